#pragma once

#include "platform/ScreenCapture/WindowIcon.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>

#include <string>

class AsyncThumbnail;
class QVBoxLayout;

// One source in the picker's grid: its live thumbnail with a selection border
// drawn inside the thumbnail's edge (green when selected, clear otherwise)
// and a caption under it. The whole cell is one button; a click selects.
class CaptureSourceCell : public QAbstractButton {
    Q_OBJECT
public:
    CaptureSourceCell(std::string sourceID, AsyncThumbnail* thumbnail, int borderWidth, QWidget* caption,
                      QWidget* parent = nullptr);

    const std::string& sourceID() const { return sourceID_; }
    AsyncThumbnail* thumbnail() const { return thumbnail_; }
    QWidget* caption() const { return caption_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    int borderWidth() const { return borderWidth_; }

    static QColor selectionColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string sourceID_;
    AsyncThumbnail* thumbnail_;
    QWidget* caption_;
    QWidget* border_;
    int borderWidth_;
    bool selected_ = false;
};

// A one-line text that ends in an ellipsis when it does not fit.
class OneLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    // The whole text's size: what is shown may be shortened, what is asked for is not.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

// The caption of a window cell: the owning application's icon (25 points,
// with a soft shadow; a 10-point square while none is known) beside
// "owner: title" on one line.
class WindowCaption : public QWidget {
    Q_OBJECT
public:
    explicit WindowCaption(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text) { label_->setFullText(text); }
    OneLineLabel* label() const { return label_; }
    // Shows the icon; an icon with neither picture nor a findable name keeps the square.
    void setIcon(const platform::WindowIcon& icon);
    bool hasIcon() const { return hasIcon_; }
    // Asks the screen capture for the window's icon off the main thread.
    void loadIcon(std::uint32_t windowID);

private:
    QLabel* icon_;
    OneLineLabel* label_;
    bool hasIcon_ = false;
};
