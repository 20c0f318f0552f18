/*
 * Checks RawButtonBackup, which pairs raw button copies with the record's copies of the same press
 * or release, in either order, and keeps only what the record did not carry. Copies match by kind,
 * button and server time. Recorded motion moves the record's time on, so a raw copy it has already
 * passed is dropped. takeUnrecorded hands each leftover out once, optionally only up to a time.
 * After the record ends, carriedByEndedRecord tells which late raw copies belong to presses it
 * carried.
 */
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
// Motion comes only through the record, with button 0.
Step motion(std::uint32_t time) { return {true, Kind::motion, 0, time}; }

Input inputOf(const Step& step) {
    Input input;
    input.kind = step.kind;
    input.button = step.button;
    input.time = step.time;
    return input;
}

// Hands the steps to the backup as the record and the raw events bring them.
void feed(RawButtonBackup& backup, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        if (step.recorded) {
            backup.recorded(inputOf(step));
        } else {
            backup.raw(inputOf(step));
        }
    }
}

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
    // Sixteen milliseconds below the 32-bit wrap of the server's millisecond clock, so a time of 3
    // counts as later than it and nearWrap - 5 as earlier.
    constexpr std::uint32_t nearWrap = 0xFFFFFFF0u;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string unrecorded;
    };
    // With the record's P1@10 matched and no recorded release, the raw R1@10 is left over. A raw
    // P3@10 matches nothing because the button differs, though the time is the same.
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
        feed(backup, c.steps);
        EXPECT_EQ(describe(backup.takeUnrecorded()), c.unrecorded);
        // Taking empties the leftovers, so a second take finds nothing.
        EXPECT_TRUE(backup.takeUnrecorded().empty()) << "each is handed out once";
    }
}

TEST(RawButtonBackupTest, HandsOutUpToATimeAndForgetsOnClear) {
    RawButtonBackup backup;
    feed(backup, {raw(Kind::press, 1, 10), raw(Kind::press, 1, 20), raw(Kind::press, 1, 30)});
    // The limit is inclusive: P1@10 and P1@20 go out, and P1@30 stays until clear drops it.
    EXPECT_EQ(describe(backup.takeUnrecorded(20)), "P1@10 P1@20 ");
    backup.clear();
    EXPECT_TRUE(backup.takeUnrecorded().empty());
}

// The record ends after carrying a press whose raw copy has not been read:
// that copy, read afterwards, is passed over, so the press is taken once;
// what the record never carried is still taken, once.
TEST(RawButtonBackupTest, ARawCopyReadAfterTheRecordEndedIsPassedOver) {
    constexpr auto P = Kind::press;
    constexpr auto R = Kind::release;
    struct Case {
        const char* name;
        std::vector<Step> whileRecording;
        std::vector<Step> rawAfterTheEnd;
        std::string handedOnAtTheEnd;
        std::string takenAfterTheEnd;
    };
    const std::vector<Case> cases = {
        {"a press's copy comes after the end",
         {rec(P, 1, 10)},
         {raw(P, 1, 10), raw(R, 1, 12), raw(P, 3, 20)},
         "",
         "R1@12 P3@20 "},
        {"press and release in one millisecond, both copies late",
         {rec(P, 1, 10), rec(R, 1, 10)},
         {raw(P, 1, 10), raw(R, 1, 10), raw(P, 1, 10)},
         "",
         "P1@10 "},
        {"one copy in before the end, the other after",
         {rec(P, 1, 10), raw(P, 1, 10), rec(R, 1, 11)},
         {raw(R, 1, 11), raw(P, 1, 15)},
         "",
         "P1@15 "},
        {"a press the record never carried, then the copy of one it did",
         {rec(P, 1, 10), raw(P, 3, 10)},
         {raw(P, 1, 10), raw(R, 3, 12)},
         "P3@10 ",
         "R3@12 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawButtonBackup backup;
        feed(backup, c.whileRecording);
        // What the record never carried before its end, like P3@10 in the last case, is handed on
        // here.
        EXPECT_EQ(describe(backup.takeUnrecorded()), c.handedOnAtTheEnd);
        std::vector<Input> taken;
        for (const auto& step : c.rawAfterTheEnd) {
            // Each recorded copy passes over one late raw copy. In the second case the raw P1@10
            // and R1@10 are passed over, but the third raw P1@10 finds no recorded press left and
            // is taken.
            if (!backup.carriedByEndedRecord(inputOf(step))) {
                taken.push_back(inputOf(step));
            }
        }
        EXPECT_EQ(describe(taken), c.takenAfterTheEnd);
    }
}
