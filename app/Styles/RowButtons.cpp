/*
 * Draws the full-width rows of a menu, each of fixed height with an expanding width. The record
 * button and the loading row share a rounded brand-coloured band, and only the record button has
 * stars on it. The screenshot row is white with a thin ink stroke. Both buttons draw their text
 * through drawRowText(), which centres it on the row but keeps it clear of a visible child label
 * named "shortcut.chips".
 */
#include "Styles/RowButtons.h"

#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/Fonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace RowButtons;

namespace {

// Draws a row's text centred on the whole row, as the row is drawn with or
// without shortcut chips; only when the chips at the trailing edge would
// cover it does it move left, never past the leading part, and it is elided
// when even that room is too small.
void drawRowText(QPainter& painter, const QWidget* row, int leading, const QString& content) {
    // Without visible chips the text may run to the row's far edge; if more than one chip label is
    // visible, the last one found sets the limit.
    int limit = row->width();
    for (auto* child : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == "shortcut.chips" && child->isVisible()) {
            limit = child->x() - textToChips;
        }
    }
    QFontMetrics metrics(painter.font());
    int room = std::max(0, limit - leading);
    QString shown = metrics.elidedText(content, Qt::ElideRight, room);
    int width = metrics.horizontalAdvance(shown);
    // The text is centred and then kept between the leading edge and the chips: with a row 400
    // wide and a limit of 280, text 100 wide stays at 150, while text 200 wide moves from 100 to
    // 80. Taking the max keeps the upper bound no smaller than the lower.
    int left = std::clamp((row->width() - width) / 2, leading, std::max(leading, limit - width));
    painter.drawText(QRect(left, 0, width, row->height()), Qt::AlignCenter, shown);
}

// The brand-coloured band behind the record button and the loading row.
void paintBand(QWidget* widget, bool withStars) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(widget->rect()), 8, 8);
    painter.fillPath(band, ColorResource::brandDefault());
    if (withStars) {
        painter.setClipPath(band);
        // The stars form a square 1.2 times the row's height, centred vertically, 100 left of the
        // centre and clipped to the band's rounded shape.
        QSize size(static_cast<int>(widget->height() * 1.2), static_cast<int>(widget->height() * 1.2));
        // Passing the device pixel ratio lets the stars be drawn at the screen's resolution.
        QPixmap stars = ImageResource::stars(size, widget->devicePixelRatioF());
        painter.setOpacity(0.5);
        painter.drawPixmap((widget->width() - size.width()) / 2 - 100, (widget->height() - size.height()) / 2, stars);
    }
}

} // namespace

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ButtonPointerHoverModifier::apply(this);
    ButtonKeyboardModifier::apply(this);
}

void RecordButton::paintEvent(QPaintEvent*) {
    paintBand(this, true);
    QPainter painter(this);
    painter.setFont(Font::content(14, QFont::DemiBold));
    painter.setPen(Qt::white);
    drawRowText(painter, this, 0, text());
}

LoadingRow::LoadingRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The loading row is disabled, so it takes no input while it shows.
    setEnabled(false);
}

void LoadingRow::paintEvent(QPaintEvent*) { paintBand(this, false); }

ScreenshotRowButton::ScreenshotRowButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ButtonPointerHoverModifier::apply(this);
    ButtonKeyboardModifier::apply(this);
}

void ScreenshotRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-point inset keeps nearly all of the 0.85 stroke inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(ColorResource::inkWeak(), 0.85));
    painter.drawPath(shape);
    painter.setFont(Font::content(14.5, QFont::Bold));
    painter.setPen(ColorResource::inkDefault());
    // The text never starts left of screenshotLeading, even when chips push it toward the leading
    // edge.
    drawRowText(painter, this, screenshotLeading, text());
}
