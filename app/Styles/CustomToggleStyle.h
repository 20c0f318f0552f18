#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

// Colours of the drawn switch: the track on and off, and the round thumb.
struct CustomToggleStyle {
    QColor onColor;
    QColor offColor;
    QColor thumbColor;
};

// A drawn switch: a 40 by 20 track with a round thumb 10 points left of the
// centre when off and right of it when on, an optional label before it. Only
// a click on the track flips it (the label does nothing); thumb and colour
// move together over 0.2 s. The pointing hand shows over it.
class CustomToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int trackWidth = 40;
    static constexpr int trackHeight = 20;

    explicit CustomToggle(CustomToggleStyle style, QWidget* parent = nullptr);

    void setToggleStyle(CustomToggleStyle style);
    const CustomToggleStyle& toggleStyle() const { return style_; }
    // The track's rectangle inside the widget.
    QRect trackRect() const;
    // The thumb's centre, relative to the track's centre (-10 off, +10 on, between while moving).
    double thumbOffset() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);

    CustomToggleStyle style_;
    double position_ = 0;  // 0 off, 1 on
    QVariantAnimation animation_;
};
