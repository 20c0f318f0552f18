#pragma once

#include <QColor>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

// The pulsing dot that marks activity: a soft halo, a ring that grows and
// fades once a second, and a core that beats. 100 wide; the animations run
// while the view is shown.
class PulseView : public QWidget {
    Q_OBJECT
public:
    explicit PulseView(QColor color, QWidget* parent = nullptr);

    bool isPulsing() const { return isPulsing_; }
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }
    double coreScale() const { return coreScale_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override { return {100, 100}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void setPulsing(bool value);
    void startRingCycle();
    void animateCore(double to, int durationMs, QEasingCurve curve);

    bool isPulsing_ = true;
    double scale_ = 1.0;
    double opacity_ = 1.0;
    double coreScale_ = 2.0;
    QColor color_;
    bool shown_ = false;
    double ringFromScale_ = 1.0;
    double ringFromOpacity_ = 1.0;
    QVariantAnimation ring_;
    QVariantAnimation core_;
    QTimer ringReset_;
    QTimer beat_;
};
