#include "platform/Events/PointerInputMerge.h"

#include <utility>

namespace platform {

PointerInputMerge::PointerInputMerge(Handlers handlers) : handlers_(std::move(handlers)) {}

void PointerInputMerge::start(bool fromRecord) {
    fromRecord_ = fromRecord;
    backup_.clear();
    recorded_.clear();
    nextRecorded_ = 0;
    recordEnded_ = false;
}

void PointerInputMerge::beginRead(std::vector<Input> recorded, bool recordEnded) {
    recorded_ = std::move(recorded);
    nextRecorded_ = 0;
    recordEnded_ = recordEnded && fromRecord_;
}

void PointerInputMerge::catchUpTo(std::uint32_t time) { catchUp(time); }

void PointerInputMerge::catchUp(std::optional<std::uint32_t> time) {
    for (; nextRecorded_ < recorded_.size() && (!time || notLater(recorded_[nextRecorded_].time, *time));
         ++nextRecorded_) {
        const Input& input = recorded_[nextRecorded_];
        backup_.recorded(input);
        bool moreMotionFollows = input.kind == X11PointerRecord::Kind::motion &&
                                 nextRecorded_ + 1 < recorded_.size() &&
                                 recorded_[nextRecorded_ + 1].kind == X11PointerRecord::Kind::motion;
        handlers_.recorded(input, moreMotionFollows);
    }
    if (recordEnded_) {
        for (const Input& input : backup_.takeUnrecorded(time)) {
            handlers_.raw(input);
        }
    }
}

void PointerInputMerge::rawButton(const Input& input) {
    if (fromRecord_) {
        // Its copy may still come from the record: it is handed on once the
        // record has ended without carrying it.
        backup_.raw(input);
    } else if (!backup_.carriedByEndedRecord(input)) {
        handlers_.raw(input);
    }
}

void PointerInputMerge::endRead() {
    catchUp(std::nullopt);
    recorded_.clear();
    nextRecorded_ = 0;
    if (std::exchange(recordEnded_, false)) {
        // What the record carried stays known: its raw copies may still be
        // on their way.
        fromRecord_ = false;
    }
}

} // namespace platform
