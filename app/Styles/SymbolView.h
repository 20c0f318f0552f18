#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <string>

// A symbol drawn in one colour, with the simple animations the screens use:
// the variable-colour effect (one ray after the other lit, "rays" and
// "slowmo"), a steady turn (the loading gear, once a second) and a pulse of
// the opacity. An animation runs only while the view is shown.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    enum class Effect { none, variableColor, rotate, pulse };

    SymbolView(std::string name, QColor color, int size, QWidget* parent = nullptr);

    void setSymbol(const std::string& name);
    void setColor(const QColor& color);
    void setEffect(Effect effect);
    const std::string& symbol() const { return name_; }
    Effect effect() const { return effect_; }
    bool isAnimating() const { return timer_.isActive(); }
    // The rotation in degrees (rotate) or the lit ray (variable colour).
    double phase() const { return phase_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void step();
    void updateTimer();

    std::string name_;
    QColor color_;
    int size_;
    Effect effect_ = Effect::none;
    double phase_ = 0;
    QTimer timer_;
};
