/*
 * Builds the shared popover parts: a header row whose title and icon buttons are looked up in the
 * string table, a white rounded status pill holding an animated symbol and a label, and a notice
 * label that stays hidden until a screen gives it a key. Each action's callback is copied into its
 * button's click handler, so the header keeps only the button pointers. The notice line is shown
 * only through showNotice with a key, and hidden and emptied again when given none.
 */
#include "Styles/ScreenParts.h"

#include "Styles/Assets.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/SymbolView.h"

#include "platform/Bundle/Bundle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

ScreenHeader::ScreenHeader(const std::vector<Action>& actions, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The title is looked up under "quorvane", with "Quorvane" as its fallback.
    auto* title = new QLabel(QString::fromStdString(platform::Bundle::main().localizedString("quorvane", "Quorvane")));
    title->setFont(Font::brand(20, QFont::DemiBold));
    title->setStyleSheet(QString("color: %1").arg(ColorResource::typo().name()));
    row->addWidget(title);
    row->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    for (const auto& action : actions) {
        // The buttons are made without a parent. Adding the buttons layout to row below gives them
        // the header as their parent.
        auto* button = new StyledButton({CustomButtonStyle::ButtonSize::toolbar,
                                         CustomButtonStyle::ButtonStyleType::naked(Qt::white), ShapeType::rectangle(8)});
        button->setSymbol(action.symbol, 15);
        button->setAccessibleName(QString::fromStdString(platform::Bundle::main().localizedString(action.nameKey)));
        ButtonPointerHoverModifier::apply(button);
        // The callback is copied into the lambda, and the button is the connection's context, so
        // the connection ends with the button. An action with an empty run gives a button that
        // does nothing when clicked.
        QObject::connect(button, &QAbstractButton::clicked, button, [run = action.run] {
            if (run) {
                run();
            }
        });
        buttons->addWidget(button);
        buttons_.push_back(button);
    }
    row->addLayout(buttons);
}

LoadingPill::LoadingPill(const std::string& textKey, const std::string& fallback, QWidget* parent) : QWidget(parent) {
    setFixedHeight(46);
    // Disabled and transparent to the mouse, the pill lets presses pass to the widget beneath it.
    setEnabled(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    symbol_ = new SymbolView("rays", ColorResource::inkDefault(), 20);
    symbol_->setEffect(SymbolView::Effect::variableColor);
    row->addSpacing(2);
    row->addWidget(symbol_);
    auto* label = new QLabel(QString::fromStdString(platform::Bundle::main().localizedString(textKey, fallback)));
    label->setFont(Font::content(14.5, QFont::Medium));
    label->setStyleSheet(QString("color: %1").arg(ColorResource::inkDefault().name()));
    row->addWidget(label);
    row->addStretch();
}

void LoadingPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only the white rounded ground is painted here; the symbol and label children paint
    // themselves on top of it.
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Qt::white);
}

NoticeLine::NoticeLine(const QString& objectName, QWidget* parent) : QLabel(parent) {
    setObjectName(objectName);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    setFont(Font::content(12));
    setStyleSheet(QString("color: %1; padding-top: 8px").arg(ColorResource::typo().name()));
    hide();
}

void NoticeLine::showNotice(const std::optional<std::string>& key, int count) {
    if (!key) {
        clear();
        hide();
        return;
    }
    // The key is its own fallback, so a key missing from the table shows as the key itself. Every
    // "{count}" is replaced: "{count} left" with count 3 reads "3 left".
    setText(QString::fromStdString(platform::Bundle::main().localizedString(*key, *key))
                .replace("{count}", QString::number(count)));
    show();
}

// isVisible is false while any ancestor is hidden, so this returns empty when the window is
// closed, even after a showNotice with a key.
QString NoticeLine::notice() const { return isVisible() ? text() : QString(); }
