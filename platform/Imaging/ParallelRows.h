#pragma once

#include "platform/Dispatch/CpuCount.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace platform {

// Runs work(first, last) over row ranges on as many threads as the process
// may use (at most 4); small images stay on the calling thread. Every helper
// is joined on every path and hands its error back, so a failure on any
// thread reaches the caller instead of terminating. Throws std::system_error
// when no thread can be started.
template <typename Work>
void parallelRows(int rows, std::size_t pixelsPerRow, Work&& work) {
    unsigned threads = std::min(4u, availableCpuCount());
    if (threads == 1 || static_cast<std::size_t>(rows) * pixelsPerRow < 256 * 256) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> errors(threads);
    int chunk = (rows + int(threads) - 1) / int(threads);
    std::exception_ptr callerError;
    try {
        for (unsigned t = 1; t < threads; ++t) {
            int first = int(t) * chunk;
            int last = std::min(rows, first + chunk);
            if (first < last) {
                std::exception_ptr* slot = &errors[t];
                helpers.emplace_back([&work, first, last, slot] {
                    try {
                        work(first, last);
                    } catch (...) {
                        *slot = std::current_exception();
                    }
                });
            }
        }
        work(0, std::min(rows, chunk));
    } catch (...) {
        callerError = std::current_exception();
    }
    for (auto& helper : helpers) {
        helper.join();
    }
    if (callerError) {
        std::rethrow_exception(callerError);
    }
    for (auto& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

} // namespace platform
