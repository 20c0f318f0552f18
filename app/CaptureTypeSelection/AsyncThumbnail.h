#pragma once

#include "CaptureTypeSelection/ThumbnailProvider.h"

#include "platform/Notifications/NotificationCenter.h"

#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

// Shows a provider's phase through a content function and asks the provider
// for a fresh picture every time it is shown. The widget owns the provider it
// was made with for its whole life; each phase the provider publishes
// replaces the content.
class AsyncThumbnail : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(const AsyncImagePhase&)>;

    AsyncThumbnail(std::shared_ptr<ThumbnailProvider> loader, Content content, QWidget* parent = nullptr);

    ThumbnailProvider& loader() const { return *loader_; }
    QWidget* contentWidget() const { return current_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render(const AsyncImagePhase& phase);

    std::shared_ptr<ThumbnailProvider> loader_;
    Content content_;
    QVBoxLayout* layout_;
    QWidget* current_ = nullptr;
    platform::ObserverToken phaseToken_;
};

// The picker's drawing of a phase: a clear placeholder while empty, the
// picture fitted to the width (at most 200 points, centred) with rounded
// corners on success, a red placeholder on failure.
class ThumbnailPhaseView : public QWidget {
    Q_OBJECT
public:
    static constexpr int widestPicture = 200;
    static constexpr double cornerRadius = 8;

    explicit ThumbnailPhaseView(AsyncImagePhase phase, QWidget* parent = nullptr);
    const AsyncImagePhase& phase() const { return phase_; }
    // Where the picture or placeholder is drawn inside the widget.
    QRect pictureRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double aspectRatio() const;  // height over width
    AsyncImagePhase phase_;
};

// The content function that draws phases as ThumbnailPhaseView.
AsyncThumbnail::Content thumbnailPhaseContent();
