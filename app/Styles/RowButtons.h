#pragma once

#include <QAbstractButton>
#include <QWidget>

// The home screen's full-width rows: the brand-coloured record button, the
// loading row that takes its place while a start runs, and the outlined
// screenshot row. The rows paint their own text (QAbstractButton::text())
// centred on the whole row; a visible direct child QLabel named
// "shortcut.chips" at the trailing edge moves it left only as far as needed.
namespace RowButtons {
constexpr int rowHeight = 48;
constexpr int chipsMargin = 12;       // between a row's trailing edge and its chips
constexpr int textToChips = 8;        // the least room between a row's text and its chips
constexpr int screenshotLeading = 66; // the delay menu and its divider, and a little air
} // namespace RowButtons

class RecordButton : public QAbstractButton {
public:
    explicit RecordButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

class LoadingRow : public QWidget {
public:
    explicit LoadingRow(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

class ScreenshotRowButton : public QAbstractButton {
public:
    explicit ScreenshotRowButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};
