#include "platform/Events/RawButtonBackup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::RawButtonBackup;
using Kind = platform::X11PointerRecord::Kind;
using Input = RawButtonBackup::Input;

namespace {

struct Step {
    bool recorded;  // else raw
    Kind kind;
    std::uint32_t button;
    std::uint32_t time;
};

Step rec(Kind kind, std::uint32_t button, std::uint32_t time) { return {true, kind, button, time}; }
Step raw(Kind kind, std::uint32_t button, std::uint32_t time) { return {false, kind, button, time}; }
Step motion(std::uint32_t time) { return {true, Kind::motion, 0, time}; }

std::string describe(const std::vector<Input>& inputs) {
    std::string text;
    for (const auto& input : inputs) {
        text += (input.kind == Kind::press ? "P" : input.kind == Kind::release ? "R" : "M") +
                std::to_string(input.button) + "@" + std::to_string(input.time) + " ";
    }
    return text;
}

} // namespace

// What the record missed is what is left once both streams are in, however
// the two connections' copies interleave.
TEST(RawButtonBackupTest, LeavesOnlyThePressesTheRecordDidNotCarry) {
    constexpr auto P = Kind::press;
    constexpr auto R = Kind::release;
    constexpr std::uint32_t nearWrap = 0xFFFFFFF0u;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string unrecorded;
    };
    const std::vector<Case> cases = {
        {"raw copies first", {raw(P, 1, 10), raw(R, 1, 12), rec(P, 1, 10), rec(R, 1, 12)}, ""},
        {"recorded first, press and release in one millisecond",
         {rec(P, 1, 10), rec(R, 1, 10), raw(P, 1, 10), raw(R, 1, 10)},
         ""},
        {"interleaved", {rec(P, 1, 10), raw(P, 1, 10), raw(R, 1, 11), motion(11), rec(R, 1, 11)}, ""},
        {"the record ended before the last click",
         {rec(P, 1, 10), raw(P, 1, 10), rec(R, 1, 12), raw(R, 1, 12), raw(P, 3, 20), raw(R, 3, 21)},
         "P3@20 R3@21 "},
        {"the record ended between a press and its release in one millisecond",
         {rec(P, 1, 10), raw(P, 1, 10), raw(R, 1, 10)},
         "R1@10 "},
        {"a copy the record went past was never its to carry", {raw(P, 2, 5), motion(6)}, ""},
        {"a late copy of what the record carried long ago", {rec(P, 1, 10), motion(15), raw(P, 1, 10)}, ""},
        {"another button at the same time is no copy", {rec(P, 1, 10), raw(P, 3, 10)}, "P3@10 "},
        {"across the server clock's wrap",
         {rec(P, 1, nearWrap), raw(P, 1, nearWrap), raw(R, 1, 3), raw(P, 2, nearWrap - 5)},
         "R1@3 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawButtonBackup backup;
        for (const auto& step : c.steps) {
            Input input;
            input.kind = step.kind;
            input.button = step.button;
            input.time = step.time;
            if (step.recorded) {
                backup.recorded(input);
            } else {
                backup.raw(input);
            }
        }
        EXPECT_EQ(describe(backup.takeUnrecorded()), c.unrecorded);
        EXPECT_TRUE(backup.takeUnrecorded().empty()) << "each is handed out once";
    }
}

TEST(RawButtonBackupTest, HandsOutUpToATimeAndForgetsOnClear) {
    RawButtonBackup backup;
    for (std::uint32_t time : {10u, 20u, 30u}) {
        Input input;
        input.kind = Kind::press;
        input.button = 1;
        input.time = time;
        backup.raw(input);
    }
    EXPECT_EQ(describe(backup.takeUnrecorded(20)), "P1@10 P1@20 ");
    backup.clear();
    EXPECT_TRUE(backup.takeUnrecorded().empty());
}
