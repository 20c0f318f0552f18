#pragma once

#include "platform/Dispatch/AssertMain.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace testing_support {

// Runs the work on a thread of its own and waits for it.
inline void onAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

// A test of the main-thread checks: skipped in builds without them. The
// suite runs other threads (the task pool), so a death test re-runs the
// binary rather than forking it.
class MainThreadCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::mainThreadChecksEnabled()) {
            GTEST_SKIP() << "this build leaves the main-thread checks out";
        }
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

} // namespace testing_support
