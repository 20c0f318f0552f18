#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QVBoxLayout;

namespace platform {

// The panel that drops from the tray icon: a frameless popup on a white
// background, as wide and as tall as its content. A click anywhere outside
// it closes it (with or without a window manager), and a click on the tray
// icon while it shows only closes it.
class Popover : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 4;

    explicit Popover(QWidget* parent = nullptr);

    // The content is taken over; it decides the width, its size hint the
    // height, and the popover follows whenever its layout changes.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    // Shows the popover under the anchor (the tray icon's global rectangle),
    // or above it when there is no room below, kept on the anchor's screen.
    // An empty anchor (the tray host did not tell where the icon is) puts it
    // next to the pointer, inside the screen's work area when the pointer lies
    // on a panel outside it.
    void showRelativeTo(const QRect& anchor);
    bool isShown() const { return isVisible(); }

    // Lays the popover out again at its content's size, keeping its anchor.
    void fitToContent();
    // Changes the height by delta over durationMs; repeated nudges add up
    // until the content next changes.
    void nudgeHeight(int delta, int durationMs = 100);
    // The height once a running nudge has finished.
    int targetHeight() const { return targetHeight_; }

    // Where a popover of this size goes for this anchor on a screen with this
    // available area, the pointer standing in for an empty anchor.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area, const QPoint& pointer);
    // The same on a screen whose work area (area) may leave out panels: an
    // icon on a panel may use the whole screen beside it, while a popover at
    // a pointer on a panel (no icon geometry) stays inside the work area, at
    // the edge on the pointer's side.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area, const QPoint& pointer,
                            const QRect& screen);

signals:
    void shown();
    void hidden();
    // A press outside the popover closed it (the press goes nowhere else);
    // at the given global position, with that button.
    void closedByPressOutside(QPoint globalPosition, Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSize contentSize() const;
    void place();

    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QRect anchor_;
    QPoint pointer_;
    int targetHeight_ = 0;
    QVariantAnimation heightAnimation_;
};

} // namespace platform
