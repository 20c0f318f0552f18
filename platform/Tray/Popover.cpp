#include "platform/Tray/Popover.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Ui/WindowFocus.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

Popover::Popover(QWidget* parent, const Clock& clock)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), clock_(clock) {
    platform::assertMain();
    setObjectName("menu.popover");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    WindowFocus::keep(this);
    heightAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&heightAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { resize(width(), value.toInt()); });
    // The window system's focus, not the widgets' activation: shown again
    // soon after it hid, the popover may get the focus back without its
    // widgets hearing of it.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::focusWindowChanged, this, &Popover::focusWindowChanged);
    }
}

Popover::~Popover() {
    if (filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void Popover::setContentWidget(QWidget* content) {
    if (content_) {
        layout_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        layout_->addWidget(content_);
        content_->installEventFilter(this);
    }
    fitToContent();
}

QSize Popover::contentSize() const {
    if (!content_) {
        return {400, 100};
    }
    QSize hint = content_->sizeHint();
    int width = content_->minimumWidth() > 0 ? content_->minimumWidth() : hint.width();
    int height = content_->hasHeightForWidth() ? content_->heightForWidth(width) : hint.height();
    return {std::max(width, 1), std::max(height, 1)};
}

void Popover::fitToContent() {
    heightAnimation_.stop();
    if (content_ && content_->layout()) {
        content_->layout()->activate();
    }
    QSize size = contentSize();
    targetHeight_ = size.height();
    resize(size);
    if (isVisible()) {
        place();
    }
}

void Popover::nudgeHeight(int delta, int durationMs) {
    int from = height();
    targetHeight_ += delta;
    heightAnimation_.stop();
    heightAnimation_.setStartValue(from);
    heightAnimation_.setEndValue(targetHeight_);
    heightAnimation_.setDuration(std::max(durationMs, 1));
    heightAnimation_.start();
}

void Popover::showRelativeTo(const QRect& anchor, std::optional<QPoint> iconPlace) {
    platform::assertMain();
    anchor_ = anchor;
    pointer_ = iconPlace.value_or(QCursor::pos());
    mark(shown_);
    if (!isVisible()) {
        // Opened by the pointer or by the app, not by the keyboard: no
        // control has the focus unless its screen gives it one as it shows.
        WindowFocus::clear(this);
    }
    fitToContent();
    place();
    show();
    raise();
    activateWindow();
}

void Popover::place() {
    QPoint probe = anchor_.isEmpty() ? pointer_ : anchor_.center();
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QRect whole = screen ? screen->geometry() : area;
    move(placement(anchor_, size(), area, pointer_, whole));
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& area, const QPoint& pointer,
                          const QRect& screen) {
    QPoint probe = anchor.isEmpty() ? pointer : anchor.center();
    if (area.contains(probe) || screen.isEmpty()) {
        return placement(anchor, size, area, pointer);
    }
    if (anchor.isEmpty() && area != screen) {
        // The host did not say where the icon is, and the pointer lies on a
        // panel outside the work area: the popover opens inside the work
        // area, at its edge on the pointer's side, as it would under the icon.
        QRect edge(std::clamp(pointer.x(), area.left(), area.right()), 0, 1, 1);
        if (pointer.y() > area.bottom()) {
            edge.moveTop(area.bottom() + 1);
        } else if (pointer.y() < area.top()) {
            edge.moveBottom(area.top() - 1);
        } else {
            edge.moveTop(std::clamp(pointer.y(), area.top(), area.bottom()));
        }
        return placement(edge, size, area, pointer);
    }
    // An icon on a panel outside the work area: the popover may use the whole
    // screen next to it, as a panel that reserves no room leaves it.
    return placement(anchor, size, screen, pointer);
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& area, const QPoint& pointer) {
    QRect from = anchor.isEmpty() ? QRect(pointer, QSize(1, 1)) : anchor;
    int x = from.center().x() - size.width() / 2;
    int y = from.bottom() + 1 + gap;
    if (y + size.height() > area.bottom() + 1 && from.top() - gap - size.height() >= area.top()) {
        y = from.top() - gap - size.height();
    }
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

void Popover::dismiss() {
    platform::assertMain();
    if (!isVisible()) {
        return;
    }
    mark(dismissed_);
    hide();
}

void Popover::closeThen(std::function<void()> next) {
    platform::assertMain();
    const bool focused = windowHandle() && QGuiApplication::focusWindow() == windowHandle();
    afterFocusLoss_ = {};
    hide();
    if (!focused) {
        next();
        return;
    }
    afterFocusLoss_ = std::move(next);
    // A window system that never reports the loss (no focus handling at
    // all) must not keep `next` from running.
    Dispatch::main().asyncAfter(focusLossWait, [self = QPointer<Popover>(this), attempt = ++closeAttempts_] {
        if (self && self->closeAttempts_ == attempt && self->afterFocusLoss_) {
            std::exchange(self->afterFocusLoss_, {})();
        }
    });
}

bool Popover::wasDismissedByThisClick() {
    platform::assertMain();
    return matchesThisClick(dismissed_);
}

bool Popover::wasShownByThisClick() {
    platform::assertMain();
    return matchesThisClick(shown_);
}

bool Popover::shownAfter(Clock::SteadyTime time) const { return isVisible() && shownAt_ && *shownAt_ > time; }

void Popover::mark(PointerMark& mark) const {
    mark.at = QCursor::pos();
    mark.time = clock_.now();
}

bool Popover::matchesThisClick(PointerMark& mark) const {
    if (!mark.time) {
        return false;
    }
    const auto since = clock_.now() - *std::exchange(mark.time, std::nullopt);
    const auto* hints = QGuiApplication::styleHints();
    return since <= std::chrono::milliseconds(hints->mouseDoubleClickInterval()) &&
           (QCursor::pos() - mark.at).manhattanLength() <= hints->startDragDistance();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // After the content has laid itself out anew.
        QMetaObject::invokeMethod(this, &Popover::fitToContent, Qt::QueuedConnection);
    }
    if (filtering_ && event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        // A press in another of our windows (the tray icon's among them),
        // seen before that window acts on it. Pop-ups (a list dropped from a
        // field of ours, a menu) keep the popover.
        auto* window = static_cast<QWindow*>(watched);
        if (window != windowHandle() && window->type() != Qt::Popup && window->type() != Qt::ToolTip) {
            QMetaObject::invokeMethod(this, &Popover::dismiss, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        shownAt_ = clock_.now();
    }
    hadFocus_ = false;
    afterFocusLoss_ = {};
    dismissed_.time.reset();
    if (!filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    emit shown();
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::focusWindowChanged(QWindow* focused) {
    if (afterFocusLoss_ && focused != windowHandle()) {
        std::exchange(afterFocusLoss_, {})();
    }
    if (!isVisible() || isHidden()) {
        return;
    }
    if (focused == windowHandle()) {
        hadFocus_ = true;
        return;
    }
    // A list dropped from one of its fields, or a menu, keeps it.
    if ((focused && focused->type() == Qt::Popup) || !hadFocus_) {
        return;
    }
    hadFocus_ = false;
    if (!std::exchange(keepThroughFocusLoss_, false)) {
        // The focus went elsewhere: to another application, or to another
        // window of ours.
        dismiss();
    }
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
        filtering_ = false;
    }
    keepThroughFocusLoss_ = false;
    if (heightAnimation_.state() == QAbstractAnimation::Running) {
        heightAnimation_.stop();
        resize(width(), targetHeight_);
    }
    emit hidden();
}

} // namespace platform
