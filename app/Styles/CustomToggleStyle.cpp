/*
 * Draws a switch whose single position value, from 0 when off to 1 when on, drives both the track
 * colour and the thumb offset. A user's click goes through nextCheckState() and animates the
 * position over 200 ms. A change set from code goes through checkStateSet() and jumps at once. The
 * keyboard mark follows the track rather than the whole widget.
 */
#include "Styles/CustomToggleStyle.h"

#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"

#include <QPainter>

namespace {
// The gap between the thumb and the track's edge, which makes the thumb 20 − 2 × 2 = 16 across.
constexpr int thumbInset = 2;
constexpr double thumbTravel = 10;
constexpr int animationMs = 200;

// Mixes each channel, alpha included, linearly: t of 0 gives the first colour, 1 the second and
// 0.5 the halfway point.
QColor blend(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
} // namespace

CustomToggle::CustomToggle(CustomToggleStyle style, QWidget* parent) : QAbstractButton(parent), style_(style) {
    setCheckable(true);
    ButtonPointerHoverModifier::apply(this);
    // The mark rings the track, the part a click flips.
    ButtonKeyboardModifier::apply(this, [this](const QRectF& bounds) {
        // The mark's bounds may differ from the widget's; half the width difference is applied to
        // the track, so bounds 4 wider give an inset of −2 and a track grown by 2 on every side.
        const double inset = (width() - bounds.width()) / 2;
        const QRectF track = QRectF(trackRect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath path;
        path.addRoundedRect(track, track.height() / 2, track.height() / 2);
        return path;
    });
    animation_.setDuration(animationMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
}

void CustomToggle::setToggleStyle(CustomToggleStyle style) {
    style_ = style;
    update();
}

QSize CustomToggle::sizeHint() const {
    // The extra 8 matches the gap that paintEvent leaves between the text and the track.
    int labelWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 8;
    return {labelWidth + trackWidth, std::max(trackHeight, fontMetrics().height())};
}

QRect CustomToggle::trackRect() const {
    // The track sits at the trailing edge and is centred vertically: in a widget of 120 by 30 it
    // starts at x 80, y 5.
    return QRect(width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight);
}

// Position 0 gives −10, 1 gives +10 and 0.5, halfway through the move, gives 0.
double CustomToggle::thumbOffset() const { return -thumbTravel + 2 * thumbTravel * position_; }

bool CustomToggle::hitButton(const QPoint& pos) const { return trackRect().contains(pos); }

void CustomToggle::checkStateSet() {
    // Set from the program (a binding): no animation.
    animation_.stop();
    // Qt skips this handler when nextCheckState() itself changes the state, so only changes made
    // from code jump here.
    position_ = isChecked() ? 1 : 0;
    update();
}

void CustomToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void CustomToggle::animateTo(bool on) {
    animation_.stop();
    // Starting from the current position means a second click during a move reverses it from where
    // the thumb is, without a jump.
    animation_.setStartValue(position_);
    animation_.setEndValue(on ? 1.0 : 0.0);
    animation_.start();
}

void CustomToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // The text gets the width left of the track minus the 8-point gap.
        painter.drawText(QRect(0, 0, width() - trackWidth - 8, height()), Qt::AlignVCenter | Qt::AlignLeading, text());
    }
    QRectF track(trackRect());
    painter.setPen(Qt::NoPen);
    // Because the colour is blended from the same position as the thumb, the two move together.
    painter.setBrush(blend(style_.offColor, style_.onColor, position_));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    double diameter = trackHeight - 2 * thumbInset;
    QPointF centre(track.center().x() + thumbOffset(), track.center().y());
    painter.setBrush(style_.thumbColor);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}
