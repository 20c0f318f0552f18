/*
 * Draws a rounded card: one path fills the card and strokes its edge, with the fill, stroke
 * colour, corner radius and stroke width fixed when the card is made.
 */
#include "Styles/CardBackground.h"

#include <QPainter>
#include <QPainterPath>

CardBackground::CardBackground(QColor fill, QColor stroke, double radius, double strokeWidth, QWidget* parent)
    : QWidget(parent), fill_(fill), stroke_(stroke), radius_(radius), strokeWidth_(strokeWidth) {}

void CardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is inset by half the stroke width because a pen is centred on its path; with the
    // default 0.6 stroke the inset is 0.3 on each side, so the whole stroke stays inside the
    // widget.
    QRectF bounds = QRectF(rect()).adjusted(strokeWidth_ / 2, strokeWidth_ / 2, -strokeWidth_ / 2, -strokeWidth_ / 2);
    QPainterPath path;
    path.addRoundedRect(bounds, radius_, radius_);
    painter.fillPath(path, fill_);
    painter.setPen(QPen(stroke_, strokeWidth_));
    painter.drawPath(path);
}
