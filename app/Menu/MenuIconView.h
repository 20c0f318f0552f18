#pragma once

#include "Shared/MenuIconState.h"

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

// The picture in the tray: the application's mark while nothing records,
// otherwise the recording's phase (white dot with turning rays while the
// service prepares it, pulsing red record symbol while recording, black
// pause symbol while paused) with the step count on a small badge from the
// first step on.
//
// A view shows one state: its owner makes a new one for every state, so each
// change starts the animation afresh. The animations are a few frames drawn
// up front and switched by a timer, which runs only while the state animates
// and the view is started.
class MenuIconView : public QObject {
    Q_OBJECT
public:
    // The sizes in logical pixels the icon is drawn at, each at 1x and 2x.
    static constexpr int sizes[] = {16, 22, 24, 32};

    MenuIconView(MenuIconState iconState, bool isLoading = false, QObject* parent = nullptr);

    const MenuIconState& iconState() const { return iconState_; }
    bool isLoading() const { return isLoading_; }

    // Starts the animation when the state has one, and emits the first frame.
    void start();
    bool isAnimating() const { return timer_.isActive(); }
    int frameCount() const;
    int currentFrame() const { return frame_; }
    QIcon icon() const;

    // One frame of a state, filling a square of `side` logical pixels.
    static QPixmap render(const MenuIconState& state, int frame, int side, qreal devicePixelRatio);
    // The badge's text ("1", "123"); nothing for idle and for counts below 1.
    static std::optional<QString> badgeText(const MenuIconState& state);
    static int frameCount(const MenuIconState& state);
    // Milliseconds between frames; 0 for a still picture.
    static int frameInterval(const MenuIconState& state);

signals:
    void iconChanged(const QIcon& icon);

private:
    void advance();

    MenuIconState iconState_;
    bool isLoading_;
    int frame_ = 0;
    std::vector<QIcon> frames_;
    QTimer timer_;
};
