/*
 * Turns a CustomButtonStyle into colours and paths and builds StyledButton on it. One ShapeType
 * outline serves for the fill, for the clip of the border, for the hit test and for the keyboard
 * focus mark, so all four always agree. StyledButton lays its symbol, text label or custom widget
 * out in a horizontal layout whose margins are the size's padding, and its size hints come from
 * that layout. The label colour reaches the children through the palette. Painting draws the fill
 * and then the border, while the children draw the label above them.
 */
#include "Styles/CustomButtonStyle.h"

#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/SymbolView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QPainterPath ShapeType::path(const QRectF& bounds) const {
    QPainterPath path;
    if (kind == Kind::circle) {
        // A circle takes the shorter side, centred, so a button that is not square still gets a
        // round outline: bounds of 40 by 30 give a circle 30 across, 5 in from the left and right
        // edges.
        double side = std::min(bounds.width(), bounds.height());
        path.addEllipse(QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side));
    } else {
        path.addRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    return path;
}

QMargins CustomButtonStyle::padding(ButtonSize size) {
    switch (size) {
    case ButtonSize::large:
        return {48, 14, 48, 14};
    case ButtonSize::medium:
        return {30, 12, 30, 12};
    case ButtonSize::small:
        return {16, 8, 16, 8};
    case ButtonSize::toolbar:
        return {8, 8, 8, 8};
    }
    // Reached only by a value outside the four sizes, which gets no padding at all.
    return {};
}

namespace {
QColor halfOpacity(QColor color) {
    color.setAlphaF(color.alphaF() * 0.5);
    return color;
}
} // namespace

QColor CustomButtonStyle::background(bool pressed) const {
    using Kind = ButtonStyleType::Kind;
    switch (styleType.kind()) {
    case Kind::naked:
        // A naked button keeps its own colour whether pressed or not; only the filled kinds show a
        // pressed fill.
        return styleType.color();
    case Kind::borderOnly:
        return Qt::transparent;
    case Kind::special:
        return pressed ? halfOpacity(ColorResource::brandDefault()) : ColorResource::brandDefault();
    case Kind::danger:
        return pressed ? halfOpacity(ColorResource::dangerDefault()) : ColorResource::dangerDefault();
    case Kind::plain:
        return pressed ? halfOpacity(ColorResource::inkWeaker()) : ColorResource::inkWeaker();
    }
    return Qt::transparent;
}

QColor CustomButtonStyle::labelColor() const {
    // Every filled or border-only kind has a white label; only a naked button, whose fill is the
    // caller's colour, uses the strong ink.
    return styleType.kind() == ButtonStyleType::Kind::naked ? ColorResource::inkStrong() : QColor(Qt::white);
}

QColor CustomButtonStyle::borderColor() const {
    return styleType.kind() == ButtonStyleType::Kind::borderOnly ? styleType.color() : QColor(Qt::transparent);
}

void CustomButtonStyle::paintBackground(QPainter& painter, const QRectF& bounds, bool pressed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background(pressed));
    painter.drawPath(shape.path(bounds));
    painter.restore();
}

void CustomButtonStyle::paintBorder(QPainter& painter, const QRectF& bounds) const {
    QColor border = borderColor();
    // Zero alpha is how borderColor() says there is no border, so every kind but border-only
    // returns here without touching the painter.
    if (border.alpha() == 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the outline and clipped to it, so half of it shows inside.
    painter.setClipPath(shape.path(bounds));
    QPen pen(border, borderWidth);
    // A miter limit of 10 keeps sharp joins pointed rather than bevelled where the outline has
    // corners.
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(bounds));
    painter.restore();
}

StyledButton::StyledButton(CustomButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), layout_(new QHBoxLayout(this)) {
    layout_->setSpacing(6);
    layout_->setAlignment(Qt::AlignCenter);
    // The label starts hidden and setText() shows it only for a non-empty text; it lets mouse
    // events pass so that a click on the text reaches the button.
    label_ = new QLabel(this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->hide();
    layout_->addWidget(label_);
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    setFont(font);
    setAttribute(Qt::WA_Hover);
    applyPadding();
    applyLabelColor();
    ButtonPointerHoverModifier::apply(this);
    // The lambda reads style_ each time the mark is drawn, so the mark follows a shape that
    // setButtonStyle() changes later.
    ButtonKeyboardModifier::apply(this, [this](const QRectF& bounds) { return style_.shape.path(bounds); });
    // The pressed fill depends on isDown(), so a press and a release both ask for a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

StyledButton::StyledButton(CustomButtonStyle style, const QString& text, QWidget* parent)
    : StyledButton(style, parent) {
    setText(text);
}

void StyledButton::setButtonStyle(CustomButtonStyle style) {
    style_ = style;
    applyPadding();
    applyLabelColor();
    update();
}

void StyledButton::setText(const QString& text) {
    QAbstractButton::setText(text);
    label_->setText(text);
    // The text stays stored on the button even while a custom widget hides the label, so clearing
    // the custom widget and setting the text again shows it.
    label_->setVisible(!text.isEmpty() && !custom_);
    updateGeometry();
}

QString StyledButton::text() const { return QAbstractButton::text(); }

void StyledButton::setSymbol(const std::string& name, int size) {
    // An empty name removes the symbol entirely; a later non-empty name creates a new one.
    if (name.empty()) {
        delete symbol_;
        symbol_ = nullptr;
        return;
    }
    if (!symbol_) {
        symbol_ = new SymbolView(name, style_.labelColor(), size, this);
        symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Index 0 puts the symbol before the text label in the row.
        layout_->insertWidget(0, symbol_);
    } else {
        symbol_->setSymbol(name);
    }
    // A symbol set while a custom widget is in place stays hidden behind it.
    symbol_->setVisible(!custom_);
    updateGeometry();
}

void StyledButton::setLabelFont(const QFont& font) {
    setFont(font);
    label_->setFont(font);
}

void StyledButton::setLabelWidget(QWidget* widget) {
    // The earlier custom widget is destroyed. Passing null removes it and leaves the label and
    // symbol hidden until setText() or setSymbol() shows them again.
    if (custom_) {
        layout_->removeWidget(custom_);
        delete custom_;
    }
    custom_ = widget;
    label_->hide();
    if (symbol_) {
        symbol_->hide();
    }
    if (widget) {
        widget->setParent(this);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Children are made transparent too, so a click anywhere on the widget reaches the button;
        // only the children that exist at this moment are covered.
        for (auto* child : widget->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        layout_->addWidget(widget);
        widget->show();
    }
    applyLabelColor();
    updateGeometry();
}

void StyledButton::setLabelAlignment(Qt::Alignment alignment) {
    // The vertical centring is always kept, and only the horizontal part comes from the caller.
    layout_->setAlignment(alignment | Qt::AlignVCenter);
}

void StyledButton::setOpacity(double opacity) {
    opacity_ = opacity;
    // At full opacity any installed effect is removed rather than left at 1.0.
    if (opacity >= 1.0) {
        setGraphicsEffect(nullptr);
        return;
    }
    // An existing opacity effect is reused; if another kind of effect is installed, the cast gives
    // null and a new opacity effect replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void StyledButton::applyPadding() {
    layout_->setContentsMargins(CustomButtonStyle::padding(style_.size));
}

void StyledButton::applyLabelColor() {
    QPalette palette = this->palette();
    // Three roles are set because different child widgets read different ones; parts that set
    // their own colour override the palette and keep theirs.
    palette.setColor(QPalette::WindowText, style_.labelColor());
    palette.setColor(QPalette::ButtonText, style_.labelColor());
    palette.setColor(QPalette::Text, style_.labelColor());
    setPalette(palette);
    if (symbol_) {
        // The symbol is coloured directly rather than through the palette, so it needs its own
        // update on every style change.
        symbol_->setColor(style_.labelColor());
    }
}

QSize StyledButton::sizeHint() const {
    return layout_->sizeHint();
}

QSize StyledButton::minimumSizeHint() const {
    return layout_->minimumSize();
}

bool StyledButton::hitButton(const QPoint& pos) const {
    // Clicks outside the shape do nothing, for example in the corners of a circular button's
    // square.
    return style_.shape.path(QRectF(rect())).contains(pos);
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRectF bounds(rect());
    // The border is drawn after the fill so that its inner half lies on top of it.
    style_.paintBackground(painter, bounds, isDown());
    style_.paintBorder(painter, bounds);
}
