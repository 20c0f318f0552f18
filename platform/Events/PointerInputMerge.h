#pragma once

#include "platform/Events/RawButtonBackup.h"
#include "platform/Events/X11PointerRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// Puts pointer input in the server's order when it comes on two
// connections: recorded presses, releases and motion (each with its place)
// on the record's, raw events (keys, and the raw buttons kept as the
// record's backup) on the monitor's. Each read takes what the record has
// brought and walks the raw events in their order; before each raw event the
// recorded input up to its time is handed on. When the record ends, the raw
// presses and releases it did not carry take its place, in the same order,
// and from then on pointer input is raw, without taking a second time what
// the record carried.
class PointerInputMerge {
public:
    using Input = X11PointerRecord::Input;

    struct Handlers {
        // Input the record carried. moreMotionFollows: motion that the next
        // recorded input (in this read) moves on from.
        std::function<void(const Input&, bool moreMotionFollows)> recorded;
        // A press or release read raw, its place unknown.
        std::function<void(const Input&)> raw;
    };

    explicit PointerInputMerge(Handlers handlers);

    // Pointer input comes from the record from now on (raw buttons are kept
    // as its backup), or raw alone. Either way what was kept is forgotten.
    void start(bool fromRecord);
    bool fromRecord() const { return fromRecord_; }

    // A read begins: the input the record brought since the last one, and
    // whether the record has ended with it.
    void beginRead(std::vector<Input> recorded, bool recordEnded);
    // A raw event of this server time comes next: what happened before it
    // goes first.
    void catchUpTo(std::uint32_t time);
    // A raw press or release, read in this read.
    void rawButton(const Input& input);
    // The read's raw events are through: the rest of what it brought. After a
    // read the record ended with, pointer input is raw.
    void endRead();

private:
    void catchUp(std::optional<std::uint32_t> time);

    Handlers handlers_;
    bool fromRecord_ = false;
    RawButtonBackup backup_;
    std::vector<Input> recorded_;
    std::size_t nextRecorded_ = 0;
    bool recordEnded_ = false;
};

} // namespace platform
