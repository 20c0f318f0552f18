#pragma once

#include "platform/Geometry/Geometry.h"

#include <QWidget>

#include <functional>

// The pointer-following layer of a screenshot overlay: an invisible widget
// that shows the crosshair cursor and, on every pointer move over it,
// reports the pointer's position in its window (origin top left) and that
// the overlay should own the tool tip. The window and screen numbers are
// kept for the overlay only.
class MouseTrackingView : public QWidget {
    Q_OBJECT
public:
    using MouseLocationSetter = std::function<void(platform::Point)>;
    using ToolTipOwnerSetter = std::function<void(bool)>;

    MouseTrackingView(int windowNumber, int screenNumber, MouseLocationSetter setMouseLocation,
                      ToolTipOwnerSetter setShouldOwnToolTip, QWidget* parent = nullptr);

    int windowNumber() const { return windowNumber_; }
    int screenNumber() const { return screenNumber_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int windowNumber_;
    int screenNumber_;
    MouseLocationSetter setMouseLocation_;
    ToolTipOwnerSetter setShouldOwnToolTip_;
};
