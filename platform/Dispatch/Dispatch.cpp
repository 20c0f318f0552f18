/*
 * Holds the process's installed main queue and task pool behind one mutex. main() and pool()
 * return the installed ones, install() swaps in a new pair, and onMain() runs a task either inline
 * or queued.
 */
#include "platform/Dispatch/Dispatch.h"

#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

std::mutex& queuesMutex() {
    static std::mutex mutex;
    return mutex;
}

Dispatch::Queues& installed() {
    static Dispatch::Queues queues;
    return queues;
}

} // namespace

MainQueue& Dispatch::main() {
    std::lock_guard lock(queuesMutex());
    if (!installed().main) {
        throw std::logic_error("no main queue installed");
    }
    // The lock covers only the lookup; the reference stays valid for as long as this pair stays
    // installed.
    return *installed().main;
}

Executor& Dispatch::pool() {
    std::lock_guard lock(queuesMutex());
    if (!installed().pool) {
        throw std::logic_error("no task pool installed");
    }
    return *installed().pool;
}

Dispatch::Queues Dispatch::install(Queues queues) {
    std::lock_guard lock(queuesMutex());
    std::swap(installed(), queues);
    return queues;
}

void Dispatch::onMain(Task task) {
    auto& queue = main();
    if (queue.isCurrent()) {
        task();
    } else {
        queue.async(std::move(task));
    }
}

} // namespace platform
