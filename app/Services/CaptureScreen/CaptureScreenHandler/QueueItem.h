#pragma once

#include "Services/CaptureScreen/CaptureScreenHandler/ImageStepItem.h"
#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"

#include <variant>

// A step that waits for the demo to exist on the service.
class QueueItem {
public:
    static QueueItem video(const VideoStepItem& item) { return QueueItem(std::in_place_type<VideoStepItem>, item); }
    static QueueItem image(const ImageStepItem& item) { return QueueItem(std::in_place_type<ImageStepItem>, item); }

    const VideoStepItem* videoPayload() const { return std::get_if<VideoStepItem>(&payload_); }
    const ImageStepItem* imagePayload() const { return std::get_if<ImageStepItem>(&payload_); }

private:
    template <typename Item>
    QueueItem(std::in_place_type_t<Item> type, const Item& item) : payload_(type, item) {}
    std::variant<VideoStepItem, ImageStepItem> payload_;
};
