/*
 * Builds the tray icon for one MenuIconState. The constructor draws every frame of the state up
 * front, each as a QIcon holding the four sizes at 1x and 2x. start() then either emits the single
 * still frame or runs a timer whose advance() steps round the frames and emits each one. render
 * draws a frame from its arguments alone, so a frame depends only on the state, the frame number,
 * the size and the ratio.
 */
#include "Menu/MenuIconView.h"

#include "Styles/Assets.h"
#include "Styles/Fonts.h"
#include "Styles/SymbolImage.h"

#include "platform/Dispatch/AssertMain.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Eight ray positions make one full turn; frameInterval spreads them over 1000 ms, so each lasts
// 125 ms.
constexpr int raysFrames = 8;
// Twelve frames make one pulse; at 1200 / 12 = 100 ms each, a beat lasts 1.2 s.
constexpr int pulseFrames = 12;

// The symbol's pixmap is asked for at the box's width rounded to whole pixels; the opacity is put
// back to 1 afterwards so that later drawing on the same painter is not faded.
void drawSymbol(QPainter& painter, const std::string& name, const QColor& color, const QRectF& box, qreal dpr,
                qreal opacity = 1.0) {
    int side = static_cast<int>(std::lround(box.width()));
    painter.setOpacity(opacity);
    painter.drawPixmap(box.topLeft(), SymbolImage::pixmap(name, color, side, dpr));
    painter.setOpacity(1.0);
}

void drawBadge(QPainter& painter, const QString& text, int side) {
    // Scaled with the icon so the badge keeps its place at every tray size.
    double scale = side / 22.0;
    // At the 22-pixel size the badge uses 7.5-point text with 2 px of side padding; at 16 pixels
    // everything shrinks by 16/22, about 0.73.
    QFont font = Font::content(7.5 * scale, QFont::Medium);
    QFontMetricsF metrics(font);
    double padX = 2.0 * scale;
    double padY = 1.0 * scale;
    double width = metrics.horizontalAdvance(text) + 2 * padX;
    double height = metrics.capHeight() + 2 * padY + 1.5 * scale;
    // Anchored to the lower right corner: its right and bottom edges meet the icon's, so a longer
    // count makes the badge grow leftwards.
    QRectF badge(side - width, side - height, width, height);
    QPainterPath path;
    path.addRoundedRect(badge, 2 * scale, 2 * scale);
    painter.fillPath(path, ColorResource::brandDefault());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace

MenuIconView::MenuIconView(MenuIconState iconState, bool isLoading, QObject* parent)
    : QObject(parent), iconState_(iconState), isLoading_(isLoading) {
    // QPixmap painting belongs on the GUI thread.
    platform::assertMain();
    // Every state has at least one frame, so frames_ is never empty after construction.
    int count = frameCount(iconState_);
    frames_.reserve(count);
    for (int frame = 0; frame < count; ++frame) {
        QIcon icon;
        for (int side : sizes) {
            // Each frame holds 8 pixmaps, the four sizes at 1x and 2x, so the tray can pick the
            // one nearest its own size and screen.
            icon.addPixmap(render(iconState_, frame, side, 1.0));
            icon.addPixmap(render(iconState_, frame, side, 2.0));
        }
        frames_.push_back(icon);
    }
    connect(&timer_, &QTimer::timeout, this, &MenuIconView::advance);
}

void MenuIconView::start() {
    platform::assertMain();
    frame_ = 0;
    // Only loading (125 ms) and recording (100 ms) have a non-zero interval; every other state
    // shows its single frame without a timer.
    if (int interval = frameInterval(iconState_); interval > 0) {
        // The waiting picture turns its rays from the moment it shows.
        isLoading_ = std::holds_alternative<MenuIconState::LoadingSession>(iconState_.value()) ? true : isLoading_;
        timer_.start(interval);
    }
    // Emitted for still states too, so the owner shows frame 0 at once rather than waiting for a
    // tick.
    emit iconChanged(icon());
}

int MenuIconView::frameCount() const { return static_cast<int>(frames_.size()); }

// frame_ stays below frames_.size() because advance wraps it.
QIcon MenuIconView::icon() const { return frames_.empty() ? QIcon() : frames_[frame_]; }

void MenuIconView::advance() {
    platform::assertMain();
    // Wraps round: with 12 pulse frames, frame 11 is followed by 0.
    frame_ = (frame_ + 1) % frameCount();
    emit iconChanged(icon());
}

int MenuIconView::frameCount(const MenuIconState& state) {
    return std::visit(
        [](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, MenuIconState::LoadingSession>) {
                return raysFrames;
            } else if constexpr (std::is_same_v<Case, MenuIconState::Recording>) {
                return pulseFrames;
            } else {
                return 1;
            }
        },
        state.value());
}

int MenuIconView::frameInterval(const MenuIconState& state) {
    if (std::holds_alternative<MenuIconState::LoadingSession>(state.value())) {
        return 1000 / raysFrames;
    }
    if (std::holds_alternative<MenuIconState::Recording>(state.value())) {
        return 1200 / pulseFrames;
    }
    return 0;
}

std::optional<QString> MenuIconView::badgeText(const MenuIconState& state) {
    auto step = state.step();
    // A missing step, or a count of 0 or below, leaves the icon without a badge; step 7 gives "7".
    if (!step || *step < 1) {
        return std::nullopt;
    }
    return QString::number(*step);
}

QPixmap MenuIconView::render(const MenuIconState& state, int frame, int side, qreal devicePixelRatio) {
    // The pixmap has side × ratio device pixels, for example 44 × 44 for side 22 at 2x, while the
    // device pixel ratio keeps painting in logical units.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Starts transparent so that only the drawn shapes cover the tray.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The phase symbols sit at the left edge, vertically centred, leaving the
    // lower right corner to the badge.
    double symbol = std::round(side * 0.82);
    // At side 22 the symbol is round(18.04) = 18 wide, placed 1.32 from the left and (22 − 18) / 2
    // = 2 from the top; at side 16 the left inset is held at 1.
    QRectF box(std::max(1.0, side * 0.06), (side - symbol) / 2, symbol, symbol);

    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, MenuIconState::Idle>) {
                // The idle mark fills the whole square instead of the symbol box.
                painter.drawPixmap(0, 0, Assets::image("MenuBarIcon", QSize(side, side), devicePixelRatio));
            } else if constexpr (std::is_same_v<Case, MenuIconState::LoadingSession>) {
                drawSymbol(painter, "circle.fill", Qt::white, box, devicePixelRatio);
                // A thin dark rim keeps the white dot visible on a light panel.
                double rim = std::max(1.0, side / 22.0);
                // The rim circles the inner 80 % of the box, and the inset of half its width keeps
                // the stroke inside that disc; the rim is 1 px at side 22 and never thinner.
                QRectF disc(box.x() + box.width() * 0.1, box.y() + box.height() * 0.1, box.width() * 0.8,
                            box.height() * 0.8);
                painter.setPen(QPen(QColor(0x3A, 0x3A, 0x3C, 210), rim));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(disc.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
                // The rays take 80 % of the symbol, are centred on the box, and are turned to
                // position frame % 8.
                int raysSide = static_cast<int>(std::lround(symbol * 0.8));
                QPointF corner = box.center() - QPointF(raysSide / 2.0, raysSide / 2.0);
                painter.drawPixmap(corner, SymbolImage::rays(ColorResource::inkDefault(), raysSide,
                                                             frame % raysFrames, devicePixelRatio));
            } else if constexpr (std::is_same_v<Case, MenuIconState::Recording>) {
                // One beat: the red symbol fades to 45% and back.
                double phase = static_cast<double>(frame % pulseFrames) / pulseFrames;
                // At frame 0 the cosine is 1 and the opacity 1.0; at frame 6 it is −1 and the
                // opacity 0.45, the faintest point.
                double opacity = 0.45 + 0.55 * (0.5 + 0.5 * std::cos(phase * 2 * M_PI));
                // The white disc under the red symbol fades with it, so the whole symbol pulses.
                drawSymbol(painter, "circle.fill", Qt::white, box, devicePixelRatio, opacity);
                drawSymbol(painter, "record.circle.fill", QColor(0xE5, 0x25, 0x25), box, devicePixelRatio, opacity);
            } else {
                // Every other state shows a still black pause symbol on a white disc.
                drawSymbol(painter, "circle.fill", Qt::white, box, devicePixelRatio);
                drawSymbol(painter, "pause.circle.fill", Qt::black, box, devicePixelRatio);
            }
        },
        state.value());

    // The badge is drawn last, above the symbol.
    if (auto text = badgeText(state)) {
        drawBadge(painter, *text, side);
    }
    return pixmap;
}
