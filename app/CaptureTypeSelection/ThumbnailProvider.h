#pragma once

#include "platform/Imaging/Image.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Observable/Published.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Where a thumbnail stands: nothing yet, a picture, or a failure.
struct AsyncImagePhase {
    enum class Kind { empty, success, failure };
    Kind kind = Kind::empty;
    QImage image;       // success only
    std::string error;  // failure only

    static AsyncImagePhase empty() { return {}; }
    static AsyncImagePhase success(QImage image) { return {Kind::success, std::move(image), {}}; }
    static AsyncImagePhase failure(std::string error) { return {Kind::failure, {}, std::move(error)}; }
};

// Makes one thumbnail into a published phase.
class ThumbnailProvider {
public:
    virtual ~ThumbnailProvider() = default;
    virtual platform::Published<AsyncImagePhase>& phase() = 0;
    // Takes a fresh picture. Returns at once; the picture is taken on a worker
    // and reaches phase() on the main thread.
    virtual void load() = 0;
};

// Twice the widest thumbnail cell (200 points): sharp on a 2x screen, and a
// 4K display never travels to the UI at its full size.
inline constexpr int defaultThumbnailPixelWidth = 400;

// A captured picture made ready for the UI: scaled down (never up) to at most
// maxWidth pixels wide, aspect ratio kept, as a QImage that owns its pixels.
QImage thumbnailImage(const platform::Image& picture, int maxWidth);

// The shared part of the two providers: one load at a time wins (a load
// started later makes an older one's picture stale), and the hand-off to the
// main thread holds the provider weakly, so a provider released before it
// publishes nothing.
class CapturedThumbnailProvider : public ThumbnailProvider,
                                  public std::enable_shared_from_this<CapturedThumbnailProvider> {
public:
    platform::Published<AsyncImagePhase>& phase() override { return phase_; }

protected:
    explicit CapturedThumbnailProvider(int maxPixelWidth) : maxPixelWidth_(maxPixelWidth) {}
    // Starts a load and returns its number.
    std::uint64_t beginLoad() {
        platform::assertMain();
        return ++loads_;
    }
    // Any thread: scales the picture and publishes it on the main thread
    // unless a newer load has begun or the provider is gone.
    void publish(std::uint64_t load, const platform::Image& picture);
    int maxPixelWidth() const { return maxPixelWidth_; }

private:
    platform::Published<AsyncImagePhase> phase_{platform::WrittenOn::mainThread};
    std::atomic<std::uint64_t> loads_{0};
    int maxPixelWidth_;
};
