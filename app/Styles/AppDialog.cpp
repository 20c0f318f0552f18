#include "Styles/AppDialog.h"

QMessageBox* makeAppDialog(QMessageBox::Icon icon, const std::string& title, const std::string& message,
                           const QString& objectName) {
    auto* box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(message));
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}
