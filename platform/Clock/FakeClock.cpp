#include "platform/Clock/FakeClock.h"
