/*
 * Shows a thumbnail provider's current phase through a content factory, swapping in a new child
 * widget each time the provider publishes. The constructor draws the phase the provider already
 * holds and then subscribes, and every show asks the provider to load again. ThumbnailPhaseView is
 * the default content: it keeps the picture's shape, caps its width and centres it in whatever
 * space the layout gives.
 */
#include "CaptureTypeSelection/AsyncThumbnail.h"

#include "platform/Dispatch/AssertMain.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

AsyncThumbnail::AsyncThumbnail(std::shared_ptr<ThumbnailProvider> loader, Content content, QWidget* parent)
    : QWidget(parent), loader_(std::move(loader)), content_(std::move(content)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Drawn once before subscribing, so the widget has content even before the provider publishes.
    render(loader_->phase().get());
    // Written on the main thread only, so the widget is touched there.
    phaseToken_ = loader_->phase().subscribe([this](const AsyncImagePhase& phase) { render(phase); });
}

void AsyncThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show, not just the first, so each show requests a fresh picture.
    loader_->load();
}

// A null factory or a null result leaves the widget empty. The old content is hidden at once and
// deleted later, which avoids deleting a widget that may still be inside its own event.
void AsyncThumbnail::render(const AsyncImagePhase& phase) {
    platform::assertMain();
    QWidget* next = content_ ? content_(phase) : nullptr;
    if (current_) {
        layout_->removeWidget(current_);
        current_->deleteLater();
        current_->hide();
    }
    current_ = next;
    if (current_) {
        layout_->addWidget(current_);
    }
    updateGeometry();
}

// Height-for-width lets the layout give it a height that matches its picture's shape.
ThumbnailPhaseView::ThumbnailPhaseView(AsyncImagePhase phase, QWidget* parent) : QWidget(parent), phase_(std::move(phase)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(10);
}

double ThumbnailPhaseView::aspectRatio() const {
    if (phase_.kind == AsyncImagePhase::Kind::success && !phase_.image.isNull()) {
        // Example: a 1600×900 image gives a ratio of 0.5625.
        return double(phase_.image.height()) / phase_.image.width();
    }
    return 10.0 / 16.0;  // placeholders take a screen's usual shape
}

int ThumbnailPhaseView::heightForWidth(int width) const {
    // Width is capped at 200. With a ratio of 0.5625 and a width of 300, the height is
    // lround(112.5) = 113, and never less than 1.
    int used = std::min(width, widestPicture);
    return std::max(1, static_cast<int>(std::lround(used * aspectRatio())));
}

QSize ThumbnailPhaseView::sizeHint() const {
    return {widestPicture, heightForWidth(widestPicture)};
}

QRect ThumbnailPhaseView::pictureRect() const {
    int width = std::min(this->width(), widestPicture);
    int height = std::min(this->height(), heightForWidth(width));
    // A picture that is taller than the space keeps its shape by narrowing.
    if (height < heightForWidth(width)) {
        // Example: with the placeholder ratio 0.625, a widget only 100 high narrows the picture to
        // 160 wide.
        width = std::max(1, static_cast<int>(std::lround(height / aspectRatio())));
    }
    // The leftover space is split evenly, which centres the picture both ways.
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ThumbnailPhaseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = pictureRect();
    QPainterPath rounded;
    rounded.addRoundedRect(area, cornerRadius, cornerRadius);
    // All three kinds use the same rounded area, so placeholders and pictures share one shape.
    switch (phase_.kind) {
    case AsyncImagePhase::Kind::empty:
        // A clear frame, shown as a redacted placeholder.
        painter.fillPath(rounded, QColor(128, 128, 140, 46));
        break;
    case AsyncImagePhase::Kind::success:
        painter.setClipPath(rounded);
        painter.drawImage(area, phase_.image);
        break;
    case AsyncImagePhase::Kind::failure:
        painter.fillPath(rounded, QColor(255, 59, 48, 160));
        break;
    }
}

// Each phase gets a new view. The old one is deleted by AsyncThumbnail::render.
AsyncThumbnail::Content thumbnailPhaseContent() {
    return [](const AsyncImagePhase& phase) -> QWidget* { return new ThumbnailPhaseView(phase); };
}
