// Linked into the test executables of the ThreadSanitizer build only.
//
// QPainter's span fills, QImage's format conversions and its smooth scaling
// split their rows over Qt's pooled threads: the calling thread starts one
// task per row range with QThreadPool::start(std::function) and then waits
// for them all with QSemaphore::acquire, each task ending with
// QSemaphore::release. Qt is not instrumented and both steps wait on futexes,
// so the sanitizer sees neither ordering and reports the rows, and the task
// Qt allocated on the calling thread and freed on the pooled one, as races of
// whatever call of ours started the paint. The distribution's Qt has no names
// for the functions that make those accesses, so no suppression can name them.
//
// Instead these three Qt functions are defined here, ahead of libQt6Core's
// (libQt6Gui calls them through its PLT), and each tells the sanitizer the
// ordering it makes before calling Qt's own: a task's start happens before it
// runs, and a release of a semaphore before the acquire that takes it. That
// is exactly what Qt guarantees and nothing more, so a race of ours through
// these calls (two of our threads on one image while Qt paints it) is still
// reported.

#include <QSemaphore>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

// Qt's own definition of a function defined again here.
template <typename Function>
Function qtDefinition(const char* mangledName) {
    void* found = dlsym(RTLD_NEXT, mangledName);
    if (!found) {
        std::fprintf(stderr, "QtPoolHandOffs: Qt has no %s\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

} // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
    using Start = void (*)(QThreadPool*, std::function<void()>, int);
    static const auto qtStart = qtDefinition<Start>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    // The task's closure, at the address it keeps inside the std::function
    // Qt moves around, orders this start with its run alone. The pooled
    // thread takes that ordering before it reads anything of the closure.
    struct Task {
        std::function<void()> run;
        void operator()() {
            __tsan_acquire(this);
            run();
        }
    };
    std::function<void()> task = Task{std::move(functionToRun)};
    __tsan_release(task.target<Task>());
    qtStart(this, std::move(task), priority);
}

void QSemaphore::release(int n) {
    using Release = void (*)(QSemaphore*, int);
    static const auto qtRelease = qtDefinition<Release>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    qtRelease(this, n);
}

void QSemaphore::acquire(int n) {
    using Acquire = void (*)(QSemaphore*, int);
    static const auto qtAcquire = qtDefinition<Acquire>("_ZN10QSemaphore7acquireEi");
    qtAcquire(this, n);
    __tsan_acquire(this);
}
