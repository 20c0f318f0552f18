/*
 * A fixed-size widget that repaints a symbol on each tick of a QTimer-driven effect. setEffect
 * resets the phase and starts or stops the timer. Each tick advances phase_ by the effect's step
 * and asks for a repaint, and paintEvent turns phase_ into a lit ray, a rotation or an opacity.
 * The timer runs only while the widget is visible: showEvent restarts it, and hideEvent stops it
 * but keeps the phase.
 */
#include "Styles/SymbolView.h"

#include "Styles/SymbolImage.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int variableColorStepMs = 120;
// Each tick turns 360 × 33 / 1000 = 11.88 degrees, about 356 degrees over 30 ticks.
constexpr int rotateStepMs = 33;  // about 30 frames a second; one turn a second
constexpr int pulseStepMs = 50;
} // namespace

SymbolView::SymbolView(std::string name, QColor color, int size, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), color_(color), size_(size) {
    setFixedSize(size_, size_);
    setAttribute(Qt::WA_TranslucentBackground);
    // The object name follows the symbol; setSymbol keeps it in step.
    setObjectName(QString::fromStdString(name_));
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

void SymbolView::setSymbol(const std::string& name) {
    name_ = name;
    setObjectName(QString::fromStdString(name_));
    update();
}

void SymbolView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolView::setEffect(Effect effect) {
    effect_ = effect;
    phase_ = 0;
    updateTimer();
    update();
}

void SymbolView::updateTimer() {
    // A view that is not yet visible does not start the timer; showEvent starts it when the view
    // appears.
    if (effect_ == Effect::none || !isVisible()) {
        timer_.stop();
        return;
    }
    timer_.start(effect_ == Effect::variableColor ? variableColorStepMs
                 : effect_ == Effect::rotate      ? rotateStepMs
                                                  : pulseStepMs);
}

void SymbolView::showEvent(QShowEvent*) { updateTimer(); }
void SymbolView::hideEvent(QHideEvent*) { timer_.stop(); }

void SymbolView::step() {
    switch (effect_) {
    case Effect::variableColor:
        // The phase counts 0 to 7 in whole steps, and paintEvent truncates it to a ray index.
        phase_ = std::fmod(phase_ + 1, 8);
        break;
    case Effect::rotate:
        phase_ = std::fmod(phase_ + 360.0 * rotateStepMs / 1000.0, 360.0);
        break;
    case Effect::pulse:
        // The pulse phase runs from 0 to 1 in steps of 0.05, one full cycle per 20 ticks, or one
        // second.
        phase_ = std::fmod(phase_ + pulseStepMs / 1000.0, 1.0);
        break;
    case Effect::none:
        break;
    }
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    qreal dpr = devicePixelRatioF();
    QPixmap picture;
    // With the variable-colour effect, "slowmo" is drawn as the rays picture, not as its ring of
    // dots.
    if (effect_ == Effect::variableColor && (name_ == "rays" || name_ == "slowmo")) {
        picture = SymbolImage::rays(color_, size_, static_cast<int>(phase_), dpr);
    } else {
        picture = SymbolImage::pixmap(name_, color_, size_, dpr);
    }
    if (effect_ == Effect::rotate) {
        // Turning about the centre needs the move to the centre, the rotation, and the move back,
        // in that order.
        painter.translate(size_ / 2.0, size_ / 2.0);
        painter.rotate(phase_);
        painter.translate(-size_ / 2.0, -size_ / 2.0);
    } else if (effect_ == Effect::pulse) {
        // The opacity is 1.0 at phase 0 and falls to 0.1 at phase 0.5.
        painter.setOpacity(0.55 + 0.45 * std::cos(phase_ * 2 * M_PI));
    }
    painter.drawPixmap(0, 0, picture);
}
