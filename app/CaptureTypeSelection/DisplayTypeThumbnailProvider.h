#pragma once

#include "CaptureTypeSelection/ThumbnailProvider.h"

#include <cstdint>

// The picture of one whole display, taken afresh at every load. A display
// that gives no picture is ignored: the phase stays and nothing is reported.
class DisplayTypeThumbnailProvider : public CapturedThumbnailProvider {
public:
    static std::shared_ptr<DisplayTypeThumbnailProvider> make(std::uint32_t displayID,
                                                              int maxPixelWidth = defaultThumbnailPixelWidth);
    std::uint32_t displayID() const { return displayID_.load(); }
    void setDisplayID(std::uint32_t displayID) { displayID_ = displayID; }
    void load() override;

private:
    DisplayTypeThumbnailProvider(std::uint32_t displayID, int maxPixelWidth)
        : CapturedThumbnailProvider(maxPixelWidth), displayID_(displayID) {}
    std::atomic<std::uint32_t> displayID_;
};
