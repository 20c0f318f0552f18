#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"

#include "Logging/Logger.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Imaging/PngEncoder.h"

#include <charconv>
#include <cmath>

namespace {

// PNG bytes of the step's image, or nothing when it cannot be encoded.
std::optional<platform::Data> pngData(const platform::Image& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    try {
        auto bytes = platform::encodePng(image);
        return platform::Data(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string MainCaptureResultHandler::coordinateText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Plain digits from 1e-4 up to 2^53, exponent form outside, as a
    // double's standard description writes it.
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

void MainCaptureResultHandler::handleImageStep(const ImageStepItem& item, const std::optional<DemoSession>& session,
                                               bool applyZoom) {
    if (session) {
        startImageTask(item, *session, applyZoom);
    } else {
        eventQueue_.push_back(QueueItem::image(item));
    }
}

void MainCaptureResultHandler::handleVideoStep(const VideoStepItem& item, const std::optional<DemoSession>& session) {
    if (session) {
        startVideoTask(item, *session);
    } else {
        eventQueue_.push_back(QueueItem::video(item));
    }
}

void MainCaptureResultHandler::flushQueue(const DemoSession& session, bool applyZoom) {
    auto waiting = std::move(eventQueue_);
    eventQueue_.clear();
    for (auto& item : waiting) {
        if (const auto* image = item.imagePayload()) {
            startImageTask(*image, session, applyZoom);
        } else if (const auto* video = item.videoPayload()) {
            startVideoTask(*video, session);
        }
    }
}

void MainCaptureResultHandler::startImageTask(ImageStepItem item, DemoSession session, bool applyZoom) {
    // The task holds the handler weakly: a step whose recording is gone by
    // the time the task starts is dropped.
    platform::Dispatch::pool().async([weak = weak_from_this(), item = std::move(item), session = std::move(session),
                                      applyZoom] {
        auto handler = weak.lock();
        if (!handler) {
            return;
        }
        auto png = pngData(item.file);
        if (!png) {
            return;
        }
        try {
            handler->apiClient_.imageStep(std::move(*png), session.demoId, session.userId, session.workspaceId,
                                          item.eventStep, applyZoom, coordinateText(item.clickPosition.x),
                                          coordinateText(item.clickPosition.y), item.file.width(), item.file.height(),
                                          item.clickElementType, item.clickElementValue);
        } catch (const std::exception& error) {
            reportError(error);
        }
    });
}

void MainCaptureResultHandler::startVideoTask(VideoStepItem item, DemoSession session) {
    // The task owns what it sends: a video step finished after the recording
    // ended still reaches the service.
    platform::Dispatch::pool().async([apiClient = apiClient_, item = std::move(item), session = std::move(session)] {
        try {
            apiClient.videoStep(item.data, session.demoId, session.userId, session.workspaceId, item.eventStep,
                                item.width, item.height);
        } catch (const std::exception& error) {
            reportError(error);
        }
    });
}

void MainCaptureResultHandler::stopSession(const std::string& demoId, const std::string& workspaceId,
                                           std::int64_t stepNumber) {
    platform::Dispatch::pool().async([apiClient = apiClient_, demoId, workspaceId, stepNumber] {
        try {
            apiClient.stopRecording(demoId, workspaceId, stepNumber);
        } catch (const std::exception& error) {
            reportError(error);
        }
    });
}

void MainCaptureResultHandler::cancelSession(const std::string& demoId, const std::string& workspaceId) {
    platform::Dispatch::pool().async([apiClient = apiClient_, demoId, workspaceId] {
        try {
            apiClient.cancelRecording(demoId, workspaceId);
        } catch (const std::exception& error) {
            reportError(error);
        }
    });
}
