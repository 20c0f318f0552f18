#pragma once

#include <QAbstractButton>
#include <QString>

#include <string>

// One of the two capture-source options on the home screen: a symbol over a
// caption in a rounded tile, outlined in the brand colour when selected
// (checked).
class SourceOptionButton : public QAbstractButton {
public:
    SourceOptionButton(std::string symbol, QString caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    QString caption_;
};
