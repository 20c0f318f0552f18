/*
 * A custom-painted single-line field with no text editing of its own: it draws its own rounded
 * outline and text, and passes each key press to keyHandler_. While focused, the outline is
 * thicker and brand-coloured, and focus changes are reported through focusHandler_. A non-empty
 * hint takes the placeholder's place and is drawn in the brand colour.
 */
#include "Settings/DisableCopyPasteTextField.h"

#include "Styles/Assets.h"
#include "Styles/Fonts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 10;
constexpr double radius = 8;
constexpr double strokeWidth = 0.6;
constexpr double listeningStrokeWidth = 1.5;
} // namespace

DisableCopyPasteTextField::DisableCopyPasteTextField(QWidget* parent) : QWidget(parent) {
    // StrongFocus lets both Tab and a click give the field focus, and both the painting and the
    // key handling depend on that focus.
    setFocusPolicy(Qt::StrongFocus);
    // No input method: composed text would be typing into the field.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(Font::content(13));
    setFixedHeight(38);
    setCursor(Qt::IBeamCursor);
}

void DisableCopyPasteTextField::setPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    update();
}

void DisableCopyPasteTextField::setHint(const QString& hint) {
    if (hint_ != hint) {
        hint_ = hint;
        update();
    }
}

void DisableCopyPasteTextField::focusInEvent(QFocusEvent* event) {
    // Repaints so the outline switches to its focused stroke and colour.
    QWidget::focusInEvent(event);
    update();
    if (focusHandler_) {
        focusHandler_(true);
    }
}

void DisableCopyPasteTextField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
    if (focusHandler_) {
        focusHandler_(false);
    }
}

bool DisableCopyPasteTextField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        // Accepting the override turns the press into an ordinary key press
        // for this field instead of triggering an application shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void DisableCopyPasteTextField::keyPressEvent(QKeyEvent* event) {
    // A key the handler does not take, or any key when no handler is set, is ignored, so it passes
    // on to the parent widget.
    if (keyHandler_ && keyHandler_(*event)) {
        event->accept();
        return;
    }
    event->ignore();
}

QVariant DisableCopyPasteTextField::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Together with the attribute cleared in the constructor, this keeps an input method from
    // composing text into the field.
    if (query == Qt::ImEnabled) {
        return false;
    }
    return QWidget::inputMethodQuery(query);
}

void DisableCopyPasteTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool listening = hasFocus();
    double stroke = listening ? listeningStrokeWidth : strokeWidth;
    // Insetting by half the stroke keeps the whole line inside the widget: with the focused 1.5
    // stroke, each side moves in by 0.75.
    QRectF bounds = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath outline;
    outline.addRoundedRect(bounds, radius, radius);
    painter.setPen(QPen(listening ? ColorResource::brandDefault() : ColorResource::inkWeaker(), stroke));
    painter.drawPath(outline);
    const QString& shown = hint_.isEmpty() ? placeholder_ : hint_;
    if (!shown.isEmpty()) {
        painter.setPen(hint_.isEmpty() ? ColorResource::inkWeak() : ColorResource::brandDefault());
        painter.setFont(font());
        // The clear button sits over the trailing end.
        QRect textRect = rect().adjusted(horizontalPadding, 0, -horizontalPadding - 24, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width()));
    }
}
