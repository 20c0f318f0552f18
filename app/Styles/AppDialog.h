#pragma once

#include <QMessageBox>

#include <string>

// The app's own dialog: a window-manager message box with the app's texts as
// plain text (a link or markup in them is only characters), not modal, gone
// once closed. The caller adds its buttons and opens it. Its buttons take
// the app's keyboard mark; the one Return presses (the default one, or the
// only one) holds the focus, marked, as the dialog shows. A screen reader
// finds the focus on that one button alone.
QMessageBox* makeAppDialog(QMessageBox::Icon icon, const std::string& title, const std::string& message,
                           const QString& objectName);
