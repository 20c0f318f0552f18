/*
 * Gives every caller the one process-wide UnsentSteps counter.
 */
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

UnsentSteps& UnsentSteps::shared() {
    // A function-local static is built once, on first call, even across threads.
    static UnsentSteps steps;
    return steps;
}
