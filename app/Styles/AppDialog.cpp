#include "Styles/AppDialog.h"

#include "Styles/ButtonKeyboardModifier.h"

#include "platform/Ui/AccessibleButtonBox.h"
#include "platform/Ui/WindowFocus.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>

namespace {

// Dresses the buttons as the dialog shows, once the caller has added them.
class DialogKeys : public QObject {
public:
    explicit DialogKeys(QMessageBox* box) : QObject(box), box_(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Show && !event->spontaneous()) {
            dressButtons();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void dressButtons() {
        if (box_->buttons().isEmpty()) {
            // The one Qt would add itself as it shows, added here to be dressed.
            box_->addButton(QMessageBox::Ok);
        }
        const auto buttons = box_->buttons();
        for (QAbstractButton* button : buttons) {
            ButtonKeyboardModifier::apply(button);
        }
        QAbstractButton* chosen = box_->defaultButton();
        if (!chosen && buttons.size() == 1) {
            chosen = buttons.front();
            box_->setDefaultButton(qobject_cast<QPushButton*>(chosen));
        }
        if (chosen) {
            ButtonKeyboardModifier::giveFocus(chosen);
        }
    }

    QMessageBox* box_;
};

} // namespace

QMessageBox* makeAppDialog(QMessageBox::Icon icon, const std::string& title, const std::string& message,
                           const QString& objectName) {
    // Only the focused button says it has the focus, not the box round it.
    platform::AccessibleButtonBox::install();
    auto* box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(message));
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    platform::WindowFocus::keep(box);
    new DialogKeys(box);
    return box;
}
