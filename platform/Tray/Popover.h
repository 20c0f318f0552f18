#pragma once

#include "platform/Clock/Clock.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;
class QWindow;

namespace platform {

// The panel that drops from the tray icon: a frameless tool window on a
// white background, above the other windows, as wide and as tall as its
// content. It never holds the pointer: a click outside it reaches whatever
// lies there. It takes the keyboard while it shows (for its own fields, with
// no control focused until Tab moves there or the screen gives one) and
// closes on Escape, when it loses the focus, and on a press in another of
// this application's windows; its owner closes it on a click into another
// application (dismiss()).
class Popover : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 4;

    explicit Popover(QWidget* parent = nullptr, const Clock& clock = Clock::system());
    ~Popover() override;

    // The content is taken over; it decides the width, its size hint the
    // height, and the popover follows whenever its layout changes.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    // Shows the popover under the anchor (the tray icon's global rectangle),
    // or above it when there is no room below, kept on the anchor's screen.
    // An empty anchor (the tray host did not tell where the icon is) puts it
    // next to `iconPlace` (where the icon was last clicked), or next to the
    // pointer without one, inside the screen's work area when that place
    // lies on a panel outside it.
    void showRelativeTo(const QRect& anchor, std::optional<QPoint> iconPlace = std::nullopt);
    bool isShown() const { return isVisible(); }

    // Closes the popover because the user did something outside it. The
    // click that did so may also reach the tray icon, which then reports it
    // as a click of its own (after its press, or after its release on a
    // StatusNotifierItem host): wasDismissedByThisClick() tells that click
    // apart from a later one.
    void dismiss();
    // True, once, for a click at the pointer's place within a double-click
    // interval of a dismissal that happened there.
    bool wasDismissedByThisClick();
    // The other way round: a panel may report the click on its icon before
    // the press itself is seen as one into another application. True, once,
    // for a press at the pointer's place within a double-click interval of
    // the popover's showing there.
    bool wasShownByThisClick();
    // True while the popover shows, when it was shown after `time`: a press
    // made before it showed is no click outside it, however late it is
    // handed on (a press on a panel is held until the panel's calls tell
    // whether it was on our icon).
    bool shownAfter(Clock::SteadyTime time) const;
    // Closes the popover and runs `next` once the window system has taken
    // the keyboard focus from it (at once when it did not hold it): a menu
    // opened while the popover still holds the focus closes with it. Showing
    // the popover again drops `next`. Without word of the loss (about a
    // tenth of a second on X11) `next` runs after focusLossWait.
    void closeThen(std::function<void()> next);
    static constexpr std::chrono::milliseconds focusLossWait{500};
    // The application is about to bring another application forward itself
    // (not the user's doing): the focus loss that follows leaves the popover
    // open. Holds for one loss of the focus, until the popover next closes.
    void keepThroughFocusLoss() { keepThroughFocusLoss_ = true; }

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void focusWindowChanged(QWindow* focused);
    QSize contentSize() const;
    void place();

    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QRect anchor_;
    QPoint pointer_;
    int targetHeight_ = 0;
    QVariantAnimation heightAnimation_;
    const Clock& clock_;
    // Where the pointer was when the popover was last dismissed or shown,
    // and when; spent once a click has been matched against it.
    struct PointerMark {
        QPoint at;
        std::optional<Clock::SteadyTime> time;
    };
    void mark(PointerMark& mark) const;
    bool matchesThisClick(PointerMark& mark) const;
    PointerMark dismissed_;
    PointerMark shown_;
    // When it last began to show.
    std::optional<Clock::SteadyTime> shownAt_;
    bool filtering_ = false;
    // Whether it has had the focus since it was last shown.
    bool hadFocus_ = false;
    bool keepThroughFocusLoss_ = false;
    std::function<void()> afterFocusLoss_;
    int closeAttempts_ = 0;
};

} // namespace platform
