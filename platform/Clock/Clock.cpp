/*
 * Returns one process-wide SystemClock, built on the first call; C++ makes that initialisation
 * thread-safe.
 */
#include "platform/Clock/Clock.h"

namespace platform {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace platform
