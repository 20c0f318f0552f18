#pragma once

#include "Services/CaptureScreen/CaptureScreenHandler/ImageStepItem.h"
#include "Services/CaptureScreen/CaptureScreenHandler/VideoStepItem.h"

#include <cstddef>
#include <cstdint>
#include <variant>

// A step that waits for the demo to exist on the service.
class QueueItem {
public:
    static QueueItem video(const VideoStepItem& item) { return QueueItem(std::in_place_type<VideoStepItem>, item); }
    static QueueItem image(const ImageStepItem& item) { return QueueItem(std::in_place_type<ImageStepItem>, item); }

    const VideoStepItem* videoPayload() const { return std::get_if<VideoStepItem>(&payload_); }
    const ImageStepItem* imagePayload() const { return std::get_if<ImageStepItem>(&payload_); }

    std::int64_t eventStep() const {
        return std::visit([](const auto& item) { return item.eventStep; }, payload_);
    }
    // What the waiting step keeps in memory: its PNG, or its video bytes
    // unless they are read from the step's file.
    std::size_t bytesInMemory() const {
        const platform::SharedData& data =
            videoPayload() ? videoPayload()->data : imagePayload()->file;
        return data.isFile() ? 0 : data.size();
    }

private:
    template <typename Item>
    QueueItem(std::in_place_type_t<Item> type, const Item& item) : payload_(type, item) {}
    std::variant<VideoStepItem, ImageStepItem> payload_;
};
