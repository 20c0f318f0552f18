#pragma once

#include "CaptureTypeSelection/ThumbnailProvider.h"

#include "platform/Reporter/ErrorObject.h"

#include <cstdint>

// The picture of one window, taken afresh at every load. A window that gives
// no picture is reported (noImageFound) and keeps the phase it had.
class WindowTypeThumbnailProvider : public CapturedThumbnailProvider {
public:
    class ProviderError : public platform::CaseError {
    public:
        enum class Case { noImageFound };
        explicit ProviderError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "WindowTypeThumbnailProvider.ProviderError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return "WindowTypeThumbnailProvider.ProviderError.noImageFound"; }

    private:
        Case case_;
    };

    static std::shared_ptr<WindowTypeThumbnailProvider> make(std::uint32_t windowID,
                                                             int maxPixelWidth = defaultThumbnailPixelWidth);
    std::uint32_t windowID() const { return windowID_; }
    void load() override;

private:
    WindowTypeThumbnailProvider(std::uint32_t windowID, int maxPixelWidth)
        : CapturedThumbnailProvider(maxPixelWidth), windowID_(windowID) {}
    const std::uint32_t windowID_;
};
