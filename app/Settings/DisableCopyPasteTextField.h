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
// not fire: the press is the user recording a shortcut.
class DisableCopyPasteTextField : public QWidget {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(const QKeyEvent& event)>;

    explicit DisableCopyPasteTextField(QWidget* parent = nullptr);

    void setPlaceholder(const QString& placeholder);
    const QString& placeholder() const { return placeholder_; }
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    QString placeholder_;
    KeyHandler keyHandler_;
};
