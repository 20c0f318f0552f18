#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPainterPath>

#include <string>

class QHBoxLayout;
class QLabel;
class SymbolView;

// The outline a button is filled, stroked and clipped to.
struct ShapeType {
    enum class Kind { rectangle, circle };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0;

    static ShapeType rectangle(double cornerRadius) { return {Kind::rectangle, cornerRadius}; }
    static ShapeType circle() { return {Kind::circle, 0}; }
    QPainterPath path(const QRectF& bounds) const;
    bool operator==(const ShapeType&) const = default;
};

// The app's one button look: four sizes (padding) and five style types
// (fill, pressed fill, label colour and border).
struct CustomButtonStyle {
    enum class ButtonSize { large, medium, small, toolbar };

    class ButtonStyleType {
    public:
        enum class Kind { naked, borderOnly, special, danger, plain };
        static ButtonStyleType naked(QColor color) { return {Kind::naked, color}; }
        static ButtonStyleType borderOnly(QColor color) { return {Kind::borderOnly, color}; }
        static ButtonStyleType special() { return {Kind::special, {}}; }
        static ButtonStyleType danger() { return {Kind::danger, {}}; }
        static ButtonStyleType plain() { return {Kind::plain, {}}; }
        Kind kind() const { return kind_; }
        // The colour a naked or border-only style carries.
        QColor color() const { return color_; }

    private:
        ButtonStyleType(Kind kind, QColor color) : kind_(kind), color_(color) {}
        Kind kind_;
        QColor color_;
    };

    ButtonSize size;
    ButtonStyleType styleType;
    ShapeType shape;

    static constexpr double borderWidth = 2;

    // Padding around the label: vertical on top and bottom, horizontal on
    // the leading and trailing edges.
    static QMargins padding(ButtonSize size);
    QColor background(bool pressed) const;
    QColor labelColor() const;
    // Transparent where the style draws no border.
    QColor borderColor() const;

    // Fills the shape, leaving the label to the caller.
    void paintBackground(QPainter& painter, const QRectF& bounds, bool pressed) const;
    // The 2-point outline laid over the label.
    void paintBorder(QPainter& painter, const QRectF& bounds) const;
};

// A push button drawn with CustomButtonStyle. Its label is a symbol and/or a
// text in the label colour (medium weight), or any widget given with
// setLabelWidget() (a part that sets its own colour keeps it). An enabled and a
// disabled button look alike: callers that want a disabled look lower the
// opacity themselves. The pointing hand shows over it.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyledButton(CustomButtonStyle style, QWidget* parent = nullptr);
    StyledButton(CustomButtonStyle style, const QString& text, QWidget* parent = nullptr);

    const CustomButtonStyle& style() const { return style_; }
    void setButtonStyle(CustomButtonStyle style);
    void setText(const QString& text);
    QString text() const;
    // A symbol before the text; empty removes it.
    void setSymbol(const std::string& name, int size = 16);
    SymbolView* symbolView() const { return symbol_; }
    QLabel* label() const { return label_; }
    void setLabelFont(const QFont& font);
    // Replaces the symbol and text with a widget of the caller's (taken over).
    void setLabelWidget(QWidget* widget);
    // Lays out the label centred (default) or at the leading edge.
    void setLabelAlignment(Qt::Alignment alignment);
    // Sets an opacity for the whole button (the permissions window's 0.5
    // while submit is disabled).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void applyLabelColor();
    void applyPadding();

    CustomButtonStyle style_;
    QHBoxLayout* layout_;
    SymbolView* symbol_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* custom_ = nullptr;
    double opacity_ = 1.0;
};
