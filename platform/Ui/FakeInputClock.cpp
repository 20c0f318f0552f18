#include "platform/Ui/FakeInputClock.h"
