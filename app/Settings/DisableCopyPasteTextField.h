#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;

// The shortcut field: takes keyboard focus but never edits. It shows only its
// placeholder (no text of its own, so nothing can be typed, pasted, deleted,
// selected or copied), draws no focus ring, and hands every key press to its
// key handler, which says whether it used the press (an unused press travels
// on to the parent). While it has focus the application's own shortcuts do
// not fire: the press is the user recording a shortcut. It shows that it is
// listening then: its outline turns to the brand colour and thickens.
class DisableCopyPasteTextField : public QWidget {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(const QKeyEvent& event)>;

    explicit DisableCopyPasteTextField(QWidget* parent = nullptr);

    void setPlaceholder(const QString& placeholder);
    const QString& placeholder() const { return placeholder_; }
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
    // Told when the field gains (true) or loses (false) keyboard focus.
    void setFocusHandler(std::function<void(bool)> handler) { focusHandler_ = std::move(handler); }
    // A note in the brand colour shown in place of the placeholder while it
    // is not empty ("Listening…", why a press was not taken).
    void setHint(const QString& hint);
    const QString& hint() const { return hint_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    QString placeholder_;
    QString hint_;
    KeyHandler keyHandler_;
    std::function<void(bool)> focusHandler_;
};
