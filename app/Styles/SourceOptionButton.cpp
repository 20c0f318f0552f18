/*
 * Paints a checkable tile by hand: a filled rounded rectangle, an outline, and then a symbol
 * stacked above a caption, centred as one block. The checked state picks brand colours, a heavier
 * outline and a bolder caption. Unchecked, the tile uses ink colours, with the fill at half its
 * alpha.
 */
#include "Styles/SourceOptionButton.h"

#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/Fonts.h"
#include "Styles/SymbolImage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

SourceOptionButton::SourceOptionButton(std::string symbol, QString caption, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), caption_(std::move(caption)) {
    setCheckable(true);
    // Drawn by hand: the caption is the name a screen reader says.
    setAccessibleName(caption_);
    // The fixed height of 58 is the room the centring in paintEvent divides among the symbol, the
    // gap and the caption.
    setFixedHeight(58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ButtonPointerHoverModifier::apply(this);
    ButtonKeyboardModifier::apply(this);
}

void SourceOptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool selected = isChecked();
    // Insetting by 0.6 keeps the widest pen (1.2, half of it outside the path) inside the widget,
    // so the stroke is not clipped.
    QRectF bounds = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath tile;
    tile.addRoundedRect(bounds, 8, 8);
    QColor fill = selected ? ColorResource::brandWeaker() : ColorResource::inkWeaker();
    if (!selected) {
        fill.setAlphaF(fill.alphaF() * 0.5);
    }
    painter.fillPath(tile, fill);
    QPainterPath outline;
    outline.addRoundedRect(bounds, 6, 6);
    painter.setPen(QPen(selected ? ColorResource::brandDefault() : ColorResource::inkWeaker(), selected ? 1.2 : 1.0));
    painter.drawPath(outline);

    QColor ink = selected ? ColorResource::brandDefault() : ColorResource::inkWeak();
    constexpr int symbolSide = 22;
    QFont font = Font::content(11, selected ? QFont::DemiBold : QFont::Medium);
    int textHeight = QFontMetrics(font).height();
    // Example: height 58, symbol 22, gap 6 and a text 14 high give (58 - 22 - 6 - 14) / 2 = 8. The
    // symbol then sits at 8, and the caption runs from 36 to 50.
    int top = (height() - symbolSide - 6 - textHeight) / 2;
    // The pixmap is made at the widget's device pixel ratio, so it stays sharp on high-density
    // screens.
    painter.drawPixmap((width() - symbolSide) / 2, top, SymbolImage::pixmap(symbol_, ink, symbolSide, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(0, top + symbolSide + 6, width(), textHeight), Qt::AlignCenter, caption_);
}
