#include "platform/Events/RawButtonBackup.h"

#include <algorithm>

namespace platform {

namespace {

bool sameButton(const X11PointerRecord::Input& a, const X11PointerRecord::Input& b) {
    return a.kind == b.kind && a.button == b.button;
}

bool earlier(std::uint32_t a, std::uint32_t b) { return a != b && notLater(a, b); }

} // namespace

void RawButtonBackup::advanceTo(std::uint32_t time) {
    if (!recordedTime_ || !notLater(time, *recordedTime_)) {
        recordedTime_ = time;
        recordedAtTime_.clear();
    }
    // Anything older the record would have carried before this: it did, or
    // it was never the record's to carry (another device's copy).
    std::erase_if(unmatched_, [&](const Input& input) { return earlier(input.time, time); });
}

void RawButtonBackup::recorded(const Input& input) {
    advanceTo(input.time);
    if (input.kind == X11PointerRecord::Kind::motion) {
        return;  // raw motion is not kept
    }
    auto copy = std::find_if(unmatched_.begin(), unmatched_.end(), [&](const Input& raw) {
        return raw.time == input.time && sameButton(raw, input);
    });
    if (copy != unmatched_.end()) {
        unmatched_.erase(copy);
        return;
    }
    recordedAtTime_.push_back(input);
}

bool RawButtonBackup::takeRecordedCopy(const Input& input) {
    if (!recordedTime_) {
        return false;
    }
    if (earlier(input.time, *recordedTime_)) {
        return true;
    }
    if (input.time == *recordedTime_) {
        auto original = std::find_if(recordedAtTime_.begin(), recordedAtTime_.end(),
                                     [&](const Input& recorded) { return sameButton(recorded, input); });
        if (original != recordedAtTime_.end()) {
            recordedAtTime_.erase(original);
            return true;
        }
    }
    return false;
}

void RawButtonBackup::raw(const Input& input) {
    if (!takeRecordedCopy(input)) {
        unmatched_.push_back(input);
    }
}

bool RawButtonBackup::carriedByEndedRecord(const Input& input) {
    if (takeRecordedCopy(input)) {
        return true;
    }
    if (recordedTime_ && input.time != *recordedTime_) {
        // The raw stream has gone past all the record carried: nothing of
        // it is kept, so times far apart are never compared.
        clear();
    }
    return false;
}

std::vector<RawButtonBackup::Input> RawButtonBackup::takeUnrecorded(std::optional<std::uint32_t> upTo) {
    std::vector<Input> taken;
    while (!unmatched_.empty() && (!upTo || notLater(unmatched_.front().time, *upTo))) {
        taken.push_back(unmatched_.front());
        unmatched_.pop_front();
    }
    return taken;
}

void RawButtonBackup::clear() {
    recordedTime_.reset();
    recordedAtTime_.clear();
    unmatched_.clear();
}

} // namespace platform
