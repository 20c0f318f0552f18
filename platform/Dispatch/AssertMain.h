#pragma once

#include <source_location>

namespace platform {

// The check behind every "main thread only" rule: called at the entry of a
// function that must run on the main thread. Off the main thread it prints
// the calling site and aborts, so a test that breaks a rule fails. The main
// thread is the installed main queue's thread (under the fakes, the test's
// own thread); with no main queue installed nothing is checked.
//
// Builds with QUORVANE_THREAD_CHECKS on (the default except for Release and
// MinSizeRel, so the suite's builds check) do the check; other builds leave
// its body empty.
void assertMain(std::source_location site = std::source_location::current());

// Whether this build checks (tests of the check itself skip without it).
bool mainThreadChecksEnabled();

} // namespace platform
