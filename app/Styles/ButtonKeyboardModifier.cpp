#include "Styles/ButtonKeyboardModifier.h"

#include "Styles/Assets.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr const char* markName = "focus.mark";
constexpr double ringWidth = 2;
constexpr double innerLineWidth = 1;

// The mark lies over the button as a child of it (drawn after the button and
// its parts, and inside its edge, where no neighbour clips it) and follows the
// button's focus and keys as a filter of the button's events.
class FocusMark : public QWidget {
public:
    FocusMark(QAbstractButton* button, ButtonKeyboardModifier::Outline outline)
        : QWidget(button), button_(button), outline_(std::move(outline)) {
        setObjectName(markName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != button_) {
            return QWidget::eventFilter(watched, event);
        }
        switch (event->type()) {
        case QEvent::FocusIn:
            keyboard_ = keyboard_ || byKeyboard(static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut: {
            // A window or a menu taking the focus for a while gives it back
            // the way it found it.
            auto reason = static_cast<QFocusEvent*>(event)->reason();
            keyboard_ = keyboard_ && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            break;
        }
        case QEvent::KeyPress:
            keyboard_ = true;
            refresh();
            if (pressesButton(*static_cast<QKeyEvent*>(event))) {
                event->accept();
                button_->click();
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboard_ = false;
            break;
        case QEvent::Resize:
        case QEvent::EnabledChange:
            break;
        default:
            return false;
        }
        refresh();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const QRectF bounds(rect());
        const double ringInset = ringWidth / 2;
        painter.setPen(QPen(ColorResource::brandDefault(), ringWidth));
        painter.drawPath(outline(bounds.adjusted(ringInset, ringInset, -ringInset, -ringInset)));
        const double lineInset = ringWidth + innerLineWidth / 2;
        painter.setPen(QPen(Qt::white, innerLineWidth));
        painter.drawPath(outline(bounds.adjusted(lineInset, lineInset, -lineInset, -lineInset)));
    }

private:
    static bool byKeyboard(Qt::FocusReason reason) {
        return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    }

    // Return and Enter (the keypad's too) without a modifier, once per press.
    static bool pressesButton(const QKeyEvent& key) {
        if (key.isAutoRepeat() || (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)) {
            return false;
        }
        return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

    QPainterPath outline(const QRectF& bounds) const {
        if (outline_) {
            return outline_(bounds);
        }
        QPainterPath path;
        path.addRoundedRect(bounds, 8, 8);
        return path;
    }

    void refresh() {
        const bool shows = keyboard_ && button_->hasFocus() && button_->isEnabled();
        if (shows) {
            setGeometry(button_->rect());
            raise();
        }
        if (shows != isVisible()) {
            setVisible(shows);
        } else if (shows) {
            update();
        }
    }

    QAbstractButton* button_;
    ButtonKeyboardModifier::Outline outline_;
    bool keyboard_ = false;
};

} // namespace

void ButtonKeyboardModifier::apply(QAbstractButton* button, Outline outline) {
    if (!button || button->findChild<QWidget*>(markName, Qt::FindDirectChildrenOnly)) {
        return;
    }
    button->setFocusPolicy(Qt::TabFocus);
    new FocusMark(button, std::move(outline));
}

bool ButtonKeyboardModifier::showsFocusMark(const QAbstractButton* button) {
    auto* mark = button ? button->findChild<QWidget*>(markName, Qt::FindDirectChildrenOnly) : nullptr;
    return mark && mark->isVisible();
}
