/*
 * Aborts, printing the caller's file, line and function on standard error, when a function meant
 * for the main thread runs on another thread. Without QUORVANE_THREAD_CHECKS, assertMain() does
 * nothing and the build reports that it does not check.
 */
#include "platform/Dispatch/AssertMain.h"

#include "platform/Dispatch/Dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace platform {

#ifdef QUORVANE_THREAD_CHECKS

void assertMain(std::source_location site) {
    MainQueue* queue = nullptr;
    try {
        // Dispatch::main() throws logic_error when no main queue is installed, and that is caught
        // below.
        queue = &Dispatch::main();
    } catch (const std::logic_error&) {
        return;  // no main queue: nothing to compare with
    }
    if (queue->isCurrent()) {
        return;
    }
    std::fprintf(stderr, "%s:%u: %s runs off the main thread\n", site.file_name(),
                 static_cast<unsigned>(site.line()), site.function_name());
    std::fflush(stderr);
    std::abort();
}

bool mainThreadChecksEnabled() { return true; }

#else

void assertMain(std::source_location) {}

bool mainThreadChecksEnabled() { return false; }

#endif

} // namespace platform
