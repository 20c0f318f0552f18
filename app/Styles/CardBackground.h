#pragma once

#include <QColor>
#include <QWidget>

// A rounded card: a fill clipped to a rectangle of corner radius 8 with a thin
// stroke along the same outline (the permission rows, the settings cards and
// the shortcut fields). Lay the card's content out inside it.
class CardBackground : public QWidget {
public:
    CardBackground(QColor fill, QColor stroke, double radius = 8, double strokeWidth = 0.6, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
    QColor stroke_;
    double radius_;
    double strokeWidth_;
};
