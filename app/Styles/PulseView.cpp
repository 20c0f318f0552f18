/*
 * Draws an activity dot as three soft circles at the centre: a fixed halo, a ring that grows from
 * 0.5 to 5 times the dot while it fades, and a core that beats between 1 and 2. The ring's
 * animation and the ringReset_ timer both last a second, and the timer's timeout resets the ring
 * and starts the next cycle. The beat_ timer ends each beat, which shrinks the core and starts the
 * next. Everything begins on the first show after a hide and stops on hide, and the shown_ flag
 * makes late callbacks do nothing.
 */
#include "Styles/PulseView.h"

#include <QPainter>
#include <QRadialGradient>

namespace {
constexpr double dotDiameter = 14;  // the symbol's size before scaling
constexpr int cycleMs = 1000;

// A dot with a soft edge, standing in for a blurred circle.
void drawSoftDot(QPainter& painter, QPointF centre, double radius, double blur, QColor color, double opacity) {
    // Nothing is drawn for a fully transparent or zero-size dot.
    if (opacity <= 0 || radius <= 0) {
        return;
    }
    double outer = radius + blur;
    QRadialGradient gradient(centre, outer);
    QColor solid = color;
    solid.setAlphaF(color.alphaF() * opacity);
    QColor clear = solid;
    clear.setAlphaF(0);
    // With blur, the solid part ends blur points inside the radius: radius 35 and blur 10 give an
    // outer radius of 45 and a solid stop at 25/45 ≈ 0.56. Without blur, the solid part reaches 1.
    double inner = blur > 0 ? std::max(0.0, (radius - blur) / outer) : radius / outer;
    gradient.setColorAt(0, solid);
    gradient.setColorAt(inner, solid);
    gradient.setColorAt(1, blur > 0 ? clear : solid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}
} // namespace

PulseView::PulseView(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedWidth(100);
    setAttribute(Qt::WA_TranslucentBackground);
    ring_.setDuration(cycleMs);
    ring_.setEasingCurve(QEasingCurve::InOutQuad);
    ring_.setStartValue(0.0);
    ring_.setEndValue(1.0);
    connect(&ring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        double t = value.toDouble();
        // The ring runs from its starting values to scale 5 and opacity 0: starting at 0.5 and 1,
        // halfway gives 2.75 and 0.5.
        scale_ = ringFromScale_ + (5.0 - ringFromScale_) * t;
        opacity_ = ringFromOpacity_ * (1 - t);
        update();
    });
    ringReset_.setSingleShot(true);
    connect(&ringReset_, &QTimer::timeout, this, [this] {
        // Each second the ring snaps back to half size and full opacity before the next cycle, so
        // it restarts small.
        scale_ = 0.5;
        opacity_ = 1.0;
        startRingCycle();
    });
    connect(&core_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        coreScale_ = value.toDouble();
        update();
    });
    beat_.setSingleShot(true);
    connect(&beat_, &QTimer::timeout, this, [this] { setPulsing(false); });
}

void PulseView::showEvent(QShowEvent*) {
    // Further show events without a hide between them leave the running animations alone.
    if (shown_) {
        return;
    }
    shown_ = true;
    // The core's appearance flips the first value at once, without animation,
    // which starts the beat; the ring's appearance starts its cycle.
    isPulsing_ = false;
    coreScale_ = 1.0;
    // The first beat is queued for the next turn of the event loop rather than started inside the
    // show event.
    QTimer::singleShot(0, this, [this] { setPulsing(true); });
    startRingCycle();
}

void PulseView::hideEvent(QHideEvent*) {
    shown_ = false;
    ring_.stop();
    core_.stop();
    ringReset_.stop();
    beat_.stop();
}

void PulseView::setPulsing(bool value) {
    // Timer and queued calls that arrive after a hide do nothing, so hiding stops the beat for
    // good until the next show.
    if (!shown_) {
        return;
    }
    isPulsing_ = value;
    if (value) {
        animateCore(2.0, cycleMs, QEasingCurve::InOutQuad);
        beat_.start(cycleMs);
    } else {
        animateCore(1.0, 500, QEasingCurve::OutCubic);
        // The queued setPulsing(true) runs on the next turn of the event loop and restarts the
        // core from its current scale toward 2.
        QTimer::singleShot(0, this, [this] { setPulsing(true); });
    }
}

void PulseView::animateCore(double to, int durationMs, QEasingCurve curve) {
    core_.stop();
    core_.setDuration(durationMs);
    core_.setEasingCurve(curve);
    // Starting from the current core scale means an interrupted animation continues without a
    // jump.
    core_.setStartValue(coreScale_);
    core_.setEndValue(to);
    core_.start();
}

void PulseView::startRingCycle() {
    // The start values are saved so the ring's valueChanged handler interpolates from wherever the
    // ring is now.
    ringFromScale_ = scale_;
    ringFromOpacity_ = opacity_;
    ring_.stop();
    ring_.start();
    ringReset_.start(cycleMs);
}

void PulseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPointF centre = QRectF(rect()).center();
    double radius = dotDiameter / 2;
    // The halo's radius is 7 × 5 = 35 with a blur of 10, at half opacity; it never changes.
    drawSoftDot(painter, centre, radius * 5.0, 10, color_, 0.5);
    drawSoftDot(painter, centre, radius * scale_, 7, color_, opacity_);
    // The core has no blur, so it has a hard edge.
    drawSoftDot(painter, centre, radius * coreScale_, 0, color_, 1.0);
}
