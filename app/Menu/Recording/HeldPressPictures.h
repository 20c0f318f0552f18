#pragma once

#include "Services/CaptureScreen/CaptureScreenService.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// Pictures of the recorded area taken as a press is read, for the presses
// the monitors hold back before handing them on (a press on a panel, until it
// is plain it was not made on our own item): the step such a press makes
// shows the screen as it was at the press, not as it is when the press comes
// through, by when a click on our icon may have opened the popover over it.
// At most `limit` pictures are kept at a time; a press held beyond them is
// pictured when it comes through, as any other. Main thread; the captures
// answer on any thread.
class HeldPressPictures {
public:
    static constexpr std::size_t limit = 3;

    // The completion to hand the capture of the held press's picture; none
    // when `limit` pictures are kept already (or for no press).
    CaptureScreenService::ScreenshotCompletion take(std::uint64_t heldPress);
    // The held press came through: its picture goes to the completion, on a
    // worker thread, once the capture has answered. False when none was
    // taken for it: the caller captures one now.
    bool handOver(std::uint64_t heldPress, CaptureScreenService::ScreenshotCompletion completion);
    // The press will not be a step: its picture goes once the capture has
    // answered.
    void drop(std::uint64_t heldPress) { pictures_.erase(heldPress); }
    void clear() { pictures_.clear(); }
    std::size_t kept() const { return pictures_.size(); }

private:
    // Shared with the capture's completion.
    struct Picture;
    std::map<std::uint64_t, std::shared_ptr<Picture>> pictures_;
};
