#include "platform/Sound/CanberraSoundPlayer.h"

#include <gtest/gtest.h>

// On a machine without a sound server or device (CI) playing is silence:
// the call returns, nothing throws, and later calls go on doing nothing.
TEST(CanberraSoundPlayer, PlaysOrStaysSilentWithoutFailing) {
    platform::CanberraSoundPlayer player;
    EXPECT_NO_THROW(player.playEvent("camera-shutter", "Screenshot taken"));
    EXPECT_NO_THROW(player.playEvent("no-such-event-in-any-theme", "nothing"));
}
