#pragma once

#include "platform/Events/X11PointerRecord.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace platform {

// While pointer input is recorded, the raw button presses and releases come
// as well, on another connection: should the record end (its connection
// killed, its context freed), the presses it never carried are still known.
// Both copies of an input carry the same server time and each stream comes
// in the server's order, so a raw press is the record's own once the record
// has carried an input later than it, or the same button at the same time.
// When the record ends, what it carried is kept until the raw stream has
// gone past it: a raw copy read after the end is still known as one.
class RawButtonBackup {
public:
    using Input = X11PointerRecord::Input;

    // An input the record carried (a press, a release or motion).
    void recorded(const Input& input);
    // A raw press or release, read while the record runs.
    void raw(const Input& input);
    // Once the record has ended and all it carried is in: the raw presses and
    // releases it did not carry, up to the given time (all without one), in
    // the order they happened. They are no longer kept.
    std::vector<Input> takeUnrecorded(std::optional<std::uint32_t> upTo = std::nullopt);
    // Once the record has ended and what it left is taken: whether a raw
    // press or release read now is the copy of one the record carried (and
    // so was taken from the record already). The first raw input later than
    // all the record carried lets go of it.
    bool carriedByEndedRecord(const Input& input);
    void clear();

private:
    // Drops what the record has gone past.
    void advanceTo(std::uint32_t time);
    // Whether a raw input is the record's own copy, or older than what the
    // record has carried; a matched copy is spent.
    bool takeRecordedCopy(const Input& input);

    // The time of the latest input the record carried.
    std::optional<std::uint32_t> recordedTime_;
    // Buttons the record carried at recordedTime_ whose raw copy has not come.
    std::vector<Input> recordedAtTime_;
    // Raw buttons the record has not carried (yet), oldest first.
    std::deque<Input> unmatched_;
};

} // namespace platform
