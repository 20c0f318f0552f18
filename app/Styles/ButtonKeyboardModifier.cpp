#include "Styles/ButtonKeyboardModifier.h"

#include "Styles/Assets.h"

#include "platform/Ui/WindowFocus.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>

namespace {

constexpr const char* markName = "focus.mark";
constexpr double ringWidth = 2;
constexpr double innerLineWidth = 1;

// The mark lies over the control as a child of it (drawn after the control
// and its parts, and inside its edge, where no neighbour clips it) and
// follows the control's focus and keys as a filter of its events.
class FocusMark : public QWidget {
public:
    // Where the mark goes, in the control's coordinates.
    using Area = std::function<QRect()>;

    FocusMark(QWidget* control, Area area, ButtonKeyboardModifier::Outline outline)
        : QWidget(control),
          control_(control),
          button_(qobject_cast<QAbstractButton*>(control)),
          area_(std::move(area)),
          outline_(std::move(outline)) {
        setObjectName(markName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        control->installEventFilter(this);
    }

    // The next focus the control takes, or the one it holds, shows the mark.
    void markFocus() {
        keyboard_ = true;
        refresh();
    }

    void refresh() {
        const bool shows = keyboard_ && control_->hasFocus() && control_->isEnabled();
        if (shows) {
            setGeometry(area_ ? area_() : control_->rect());
            raise();
        }
        if (shows != isVisible()) {
            setVisible(shows);
        } else if (shows) {
            update();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_) {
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
            if (button_ && pressesButton(*static_cast<QKeyEvent*>(event))) {
                event->accept();
                button_->click();
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboard_ = false;
            break;
        case QEvent::Hide:
            handFocusToWindow();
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

    // The control went off screen (its screen was replaced, or a part of it
    // hidden) while its window stays: Qt would leave the focus on it, or pass
    // it on to the next control unasked.
    void handFocusToWindow() {
        QWidget* window = control_->window();
        if (window != control_ && window->isVisible() && window->focusWidget() == control_) {
            platform::WindowFocus::clear(window);
        }
    }

    QPainterPath outline(const QRectF& bounds) const {
        if (outline_) {
            return outline_(bounds);
        }
        QPainterPath path;
        path.addRoundedRect(bounds, 8, 8);
        return path;
    }

    QWidget* control_;
    QAbstractButton* button_;
    Area area_;
    ButtonKeyboardModifier::Outline outline_;
    bool keyboard_ = false;
};

// The mark is the control's only focus look: the platform style draws the
// control as it would without the focus (no faint fill, no highlighted
// outline).
class MarkedFocusStyle : public QProxyStyle {
public:
    explicit MarkedFocusStyle(QWidget* owner) { setParent(owner); }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (!drawUnfocused<QStyleOptionButton>(element, option, painter, widget) &&
            !drawUnfocused<QStyleOptionTab>(element, option, painter, widget)) {
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    }
    // Draws the option as an Option without the focus; false when it is none.
    template <typename Option>
    bool drawUnfocused(ControlElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const {
        auto* typed = qstyleoption_cast<const Option*>(option);
        if (!typed) {
            return false;
        }
        Option unfocused(*typed);
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &unfocused, painter, widget);
        return true;
    }

    // Asked for by a style sheet's drawing, which keeps the focus state.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }
};

// The control's mark: the one child of that name.
FocusMark* markOf(const QWidget* control) {
    return control ? static_cast<FocusMark*>(control->findChild<QWidget*>(markName, Qt::FindDirectChildrenOnly))
                   : nullptr;
}

} // namespace

void ButtonKeyboardModifier::apply(QAbstractButton* button, Outline outline) {
    if (!button || markOf(button)) {
        return;
    }
    button->setFocusPolicy(Qt::TabFocus);
    if (qobject_cast<QPushButton*>(button)) {
        button->setStyle(new MarkedFocusStyle(button));
    }
    new FocusMark(button, {}, std::move(outline));
}

void ButtonKeyboardModifier::apply(QTabBar* tabs) {
    if (!tabs || markOf(tabs)) {
        return;
    }
    tabs->setStyle(new MarkedFocusStyle(tabs));
    auto* mark = new FocusMark(tabs, [tabs] { return tabs->tabRect(tabs->currentIndex()); }, {});
    QObject::connect(tabs, &QTabBar::currentChanged, mark, [mark] { mark->refresh(); });
}

void ButtonKeyboardModifier::giveFocus(QAbstractButton* button) {
    if (!button) {
        return;
    }
    if (auto* mark = markOf(button)) {
        mark->markFocus();
    }
    button->setFocus(Qt::OtherFocusReason);
}

bool ButtonKeyboardModifier::showsFocusMark(const QWidget* control) {
    auto* mark = markOf(control);
    return mark && mark->isVisible();
}
