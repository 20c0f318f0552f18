/*
 * Checks PointerInputMerge, which joins pointer input from a record stream and from raw button
 * events read alongside key presses, so that each press or release is taken once and in the
 * server's time order. The run helper drives a merge as the monitor does: start once, then for
 * each read beginRead with the recorded batch and whether the record ended, catchUpTo before each
 * raw event, rawButton for buttons, and endRead.
 */
#include "platform/Events/PointerInputMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::PointerInputMerge;
using Kind = platform::X11PointerRecord::Kind;
using Input = PointerInputMerge::Input;

namespace {

Input input(Kind kind, std::uint32_t button, std::uint32_t time) {
    Input made;
    made.kind = kind;
    made.button = button;
    made.time = time;
    return made;
}

Input press(std::uint32_t button, std::uint32_t time) { return input(Kind::press, button, time); }
Input release(std::uint32_t button, std::uint32_t time) { return input(Kind::release, button, time); }
Input motion(std::uint32_t time) { return input(Kind::motion, 0, time); }

// A raw event as the monitor's connection brings it: a button's copy, or a
// key press (button 0), which only has its place in the order.
struct RawEvent {
    // A key press carries button 0 and is never handed to the merge; only its time places it in
    // the order.
    Input input;
    bool key = false;
};
RawEvent raw(const Input& button) { return {button, false}; }
RawEvent key(std::uint32_t time) { return {input(Kind::press, 0, time), true}; }

struct Read {
    std::vector<Input> recorded;
    std::vector<RawEvent> raw;
    bool recordEnded = false;
};

std::string name(const Input& input) {
    std::string kind = input.kind == Kind::press ? "P" : input.kind == Kind::release ? "R" : "M";
    return kind + (input.kind == Kind::motion ? "" : std::to_string(input.button)) + "@" + std::to_string(input.time);
}

// Runs the reads through a merge as the monitor does, and answers what it
// took, in order: "r" before what came recorded, "K" for a key press.
std::string run(bool fromRecord, const std::vector<Read>& reads) {
    std::string taken;
    // The first callback takes what came recorded and the second the raw buttons the merge takes
    // itself, so the "r" prefix shows which path an input took.
    PointerInputMerge merge({[&](const Input& input, bool moreMotionFollows) {
                                 // A run of motion is taken once, at its end.
                                 if (!moreMotionFollows) {
                                     taken += "r" + name(input) + " ";
                                 }
                             },
                             [&](const Input& input) { taken += name(input) + " "; }});
    // With fromRecord false there is no record to wait for, and raw buttons go out as each is
    // handled.
    merge.start(fromRecord);
    for (const auto& read : reads) {
        merge.beginRead(read.recorded, read.recordEnded);
        for (const auto& event : read.raw) {
            // Catching up to each raw event's time before handling it lets earlier recorded input
            // go first, while later recorded input waits. In the first case the recorded P1@20
            // comes out after K@15.
            merge.catchUpTo(event.input.time);
            if (event.key) {
                taken += "K@" + std::to_string(event.input.time) + " ";
            } else {
                merge.rawButton(event.input);
            }
        }
        merge.endRead();
    }
    return taken;
}

} // namespace

TEST(PointerInputMergeTest, TakesEachPressOnceInTheServersOrder) {
    struct Case {
        const char* name;
        bool fromRecord;
        std::vector<Read> reads;
        std::string taken;
    };
    // In the last case the raw P1@20 is never matched by the record, so it waits until the record
    // ends in the second read. It then goes after K@25 but before K@30. Raw copies read after the
    // end, such as P1@10 in the fourth case, are passed over.
    const std::vector<Case> cases = {
        {"recorded clicks around a key, raw copies passed over",
         true,
         {{{press(1, 10), release(1, 11), press(1, 20)}, {raw(press(1, 10)), raw(release(1, 11)), key(15)}},
          {{}, {raw(press(1, 20))}}},
         "rP1@10 rR1@11 K@15 rP1@20 "},
        {"a run of motion is taken at its end",
         true,
         {{{press(1, 10), motion(11), motion(12), motion(13), release(1, 14)}, {}}},
         "rP1@10 rM@13 rR1@14 "},
        {"without a record, raw buttons are taken as they come",
         false,
         {{{}, {raw(press(3, 5)), key(6), raw(release(3, 7))}}},
         "P3@5 K@6 R3@7 "},
        {"the record ends between a press's recorded copy and its raw copy",
         true,
         {{{press(1, 10)}, {}}, {{}, {}, true}, {{}, {raw(press(1, 10)), raw(release(1, 12)), raw(press(3, 20))}}},
         "rP1@10 R1@12 P3@20 "},
        {"the record ends in the read that brings the raw copy",
         true,
         {{{press(1, 10)}, {}}, {{}, {raw(press(1, 10)), raw(release(1, 12))}, true}, {{}, {raw(press(1, 30))}}},
         "rP1@10 R1@12 P1@30 "},
        {"what the record never carried is taken once, when it ends, before later keys",
         true,
         {{{press(1, 10), release(1, 11)}, {raw(press(1, 10)), raw(release(1, 11)), raw(press(1, 20)), key(25)}},
          {{}, {raw(release(1, 21)), key(30)}, true},
          {{}, {raw(press(1, 40))}}},
         "rP1@10 rR1@11 K@25 P1@20 R1@21 K@30 P1@40 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.fromRecord, c.reads), c.taken);
    }
}
