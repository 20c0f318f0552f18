/*
 * Builds one settings row: a title beside a fixed-size frame that stacks a row of key-cap chips, a
 * text field and a clear button in one grid cell. chipsIn turns a shortcut into chips, one per
 * modifier in reading order and then the key label. chipsWidth measures them with the same font
 * and paddings that ChipLabel uses to size itself, so the width test in fittingLook predicts what
 * the row lays out. A caller picks a look index with fittingLook and passes it to showChips, which
 * rebuilds the chip widgets only when the shown texts or font size change. chipNames gives the
 * same per-chip identities that ChipLabel stores as its object name.
 */
#include "Settings/ShortcutRow.h"

#include "Settings/DisableCopyPasteTextField.h"
#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CardBackground.h"
#include "Styles/Fonts.h"
#include "Styles/ShortcutLabels.h"
#include "Styles/SymbolImage.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <array>

using platform::EventModifiers;

namespace {

// Maps a modifier member to its symbol name; any value not listed here gives "-".
std::string symbolName(EventModifiers member) {
    if (member == EventModifiers::capsLock) {
        return "capslock.fill";
    }
    if (member == EventModifiers::shift) {
        return "shift.fill";
    }
    if (member == EventModifiers::control) {
        return "control";
    }
    if (member == EventModifiers::option) {
        return "option";
    }
    if (member == EventModifiers::command) {
        return "command";
    }
    if (member == EventModifiers::numericPad) {
        return "number";
    }
    return "-";
}

// The shortcut field and what sits in it: chips from the leading padding up
// to a small gap before the clear button, which keeps its trailing padding.
constexpr int fieldWidth = 182;
constexpr int fieldHeight = 38;
constexpr int chipsLeading = 8;
constexpr int clearButtonSide = 21;
constexpr int clearTrailing = 8;
constexpr int chipsGap = 4;
// 182 - 8 - 21 - 4 = 149: the width of the chips widget, which ends 4 points before the clear
// button.
constexpr int chipsAreaWidth = fieldWidth - clearTrailing - clearButtonSide - chipsGap;
// 149 - 8 = 141: the width the chips themselves may take after the row's leading margin;
// fittingLook and fitChips both test against it.
constexpr int chipsRoom = chipsAreaWidth - chipsLeading;

// How chips are drawn in each of the shared forms (ShortcutLabels::forms),
// in the order ShortcutRow::fittingLook tries them.
struct ChipLook {
    ShortcutLabels::Form form;
    int verticalPadding;
    int horizontalPadding;
    int spacing;
};

// One entry per shared form, so chipLooks[i] pairs with ShortcutLabels::forms[i] and an index from
// fittingForm indexes both.
constexpr std::array<ChipLook, std::size(ShortcutLabels::forms)> chipLooks{{
    {ShortcutLabels::forms[0], 4, 4, 5},
    {ShortcutLabels::forms[1], 3, 4, 3},
    {ShortcutLabels::forms[2], 3, 3, 3},
    {ShortcutLabels::forms[3], 3, 3, 3},
}};

struct Chip {
    QString text;
    std::string name;
};

// Modifier chips come first, then the key; the key chip's identity is its own label text, while
// each modifier chip's identity is its symbol name.
std::vector<Chip> chipsIn(const ChipLook& look, const std::string& key, EventModifiers modifiers) {
    std::vector<Chip> chips;
    for (auto member : platform::KeyModifiers::readingOrder(modifiers)) {
        chips.push_back({ShortcutLabels::modifierName(member, look.form.shortening), symbolName(member)});
    }
    auto label = platform::KeyModifiers::keyLabel(key);
    chips.push_back({QString::fromStdString(label), label});
    return chips;
}

int chipsWidth(const ChipLook& look, const std::vector<Chip>& chips) {
    QFontMetrics metrics(Font::content(look.form.fontPixels, QFont::DemiBold));
    // Starts at minus one spacing because n chips have n-1 gaps: two chips with text widths 20 and
    // 30 in the first look give -5 + (20+8+5) + (30+8+5) = 71.
    int width = -look.spacing;
    for (const auto& chip : chips) {
        width += metrics.horizontalAdvance(chip.text) + 2 * look.horizontalPadding + look.spacing;
    }
    return width;
}

// The chips in a look, the key's label elided when they are still too wide
// (a long media key name in the smallest look).
std::vector<Chip> fitChips(const ChipLook& look, const std::string& key, EventModifiers modifiers, int room) {
    auto chips = chipsIn(look, key, modifiers);
    // Measured before any eliding; a positive excess is how many pixels too wide the unelided
    // chips are.
    int excess = chipsWidth(look, chips) - room;
    if (excess > 0) {
        QFontMetrics metrics(Font::content(look.form.fontPixels, QFont::DemiBold));
        // Only the key chip, always the last one, is shortened; the modifier chips keep their full
        // text.
        QString& label = chips.back().text;
        // The target width is the label's width minus the excess, floored at zero: a label 60 wide
        // with an excess of 25 is elided to fit in 35.
        label = metrics.elidedText(label, Qt::ElideRight, std::max(metrics.horizontalAdvance(label) - excess, 0));
    }
    return chips;
}

// One key cap: its text on a rounded "InkWeaker" ground, exactly as wide as
// the look says, so the fitting above is what the field shows.
class ChipLabel : public QLabel {
public:
    ChipLabel(const Chip& content, const ChipLook& look) : QLabel(content.text), look_(look) {
        setObjectName(QString::fromStdString(content.name));
        setTextFormat(Qt::PlainText);
        setFont(Font::content(look.form.fontPixels, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The width is chipsWidth's per-chip term without spacing, which the layout adds itself, so
    // the measured width and the laid-out width agree.
    QSize sizeHint() const override {
        QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * look_.horizontalPadding,
                metrics.height() + 2 * look_.verticalPadding};
    }
    // Matching the minimum to the hint, together with the fixed size policy, keeps the layout from
    // squeezing a chip below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The base QLabel painting is not called, so the rounded ground and the centred text drawn
    // here are all that shows.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(shape, ColorResource::inkWeaker());
        painter.setPen(ColorResource::inkStrong());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Kept for its paddings, which sizeHint adds around the text.
    ChipLook look_;
};

} // namespace

// The title takes the only stretch factor (1), so the frame keeps its fixed size at the row's
// trailing end.
ShortcutRow::ShortcutRow(const QString& title, const QString& fieldName, const QString& clearName, QWidget* parent)
    : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(Font::content(13, QFont::DemiBold));
    titleLabel->setStyleSheet(QString("color: %1;").arg(ColorResource::inkDefault().name(QColor::HexArgb)));
    titleLabel->setWordWrap(true);
    titleLabel->setFixedHeight(50);
    line->addWidget(titleLabel, 1);

    // The field: chips at the bottom, the placeholder field over them, the
    // clear button on top.
    auto* frame = new CardBackground(Qt::white, ColorResource::inkWeakest());
    frame->setFixedSize(fieldWidth, fieldHeight);
    frame_ = frame;
    auto* layers = new QGridLayout(frame);
    layers->setContentsMargins(0, 0, 0, 0);

    // The chips stop short of the clear button, whatever they hold.
    chips_ = new QWidget;
    chips_->setObjectName("chips");
    // The chips only display; they let clicks through to the field and the clear button.
    chips_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chips_->setFixedWidth(chipsAreaWidth);
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(chipsLeading, 0, 0, 0);
    chipRow->setSpacing(chipLooks.front().spacing);
    // This stretch stays as the layout's last item: showChips removes everything before it and
    // inserts chips at the front, which keeps the chips left-aligned.
    chipRow->addStretch(1);
    layers->setHorizontalSpacing(0);
    layers->setColumnStretch(0, 1);
    // The clear button's trailing padding.
    layers->setColumnMinimumWidth(1, clearTrailing);
    layers->addWidget(chips_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    field_ = new DisableCopyPasteTextField;
    field_->setObjectName(fieldName);
    field_->setAccessibleName(title);
    // The field spans both columns, so it covers the whole frame.
    layers->addWidget(field_, 0, 0, 1, 2);

    clear_ = new QPushButton;
    clear_->setObjectName("xmark.circle");
    clear_->setAccessibleName(clearName);
    clear_->setFlat(true);
    clear_->setStyleSheet("QPushButton { background: transparent; border: none; }");
    clear_->setIcon(QIcon(SymbolImage::pixmap("xmark.circle", ColorResource::inkStrong(), 17, devicePixelRatioF())));
    clear_->setIconSize({17, 17});
    clear_->setFixedSize(clearButtonSide, clearButtonSide);
    ButtonPointerHoverModifier::apply(clear_);
    ButtonKeyboardModifier::apply(clear_, [](const QRectF& bounds) {
        QPainterPath path;
        path.addEllipse(bounds);
        return path;
    });
    // Placed in column 0 and aligned right, the button ends where column 1's 8-point padding
    // begins.
    layers->addWidget(clear_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Raising sets the stacking order: chips at the bottom, then the field, then the clear button;
    // without this the field, which spans both columns, would cover the button.
    field_->raise();
    clear_->raise();

    line->addStretch(0);
    line->addWidget(frame);
}

void ShortcutRow::showFrame(const QString& toolTip, bool chipsVisible) {
    frame_->setToolTip(toolTip);
    chips_->setVisible(chipsVisible);
}

// Each candidate look is tested on its unelided chips against chipsRoom; fittingForm decides which
// index to return.
std::size_t ShortcutRow::fittingLook(const std::string& key, EventModifiers modifiers) {
    return ShortcutLabels::fittingForm([&](std::size_t index) {
        return chipsWidth(chipLooks[index], chipsIn(chipLooks[index], key, modifiers)) <= chipsRoom;
    });
}

void ShortcutRow::showChips(std::size_t lookIndex, const std::optional<Shortcut>& shortcut) {
    const ChipLook& look = chipLooks[lookIndex];
    std::vector<Chip> chips;
    QStringList shown;
    if (shortcut) {
        chips = fitChips(look, shortcut->key, shortcut->modifiers, chipsRoom);
        // The font size goes into the signature next to the texts, so the same texts in a look of
        // a different size still trigger a rebuild.
        shown << QString::number(look.form.fontPixels);
        for (const auto& chip : chips) {
            shown << chip.text;
        }
    }
    // An unchanged signature returns early and keeps the existing widgets; with no shortcut the
    // signature is empty and matches an earlier empty state.
    if (shown == shownChips_) {
        return;
    }
    shownChips_ = shown;
    // The cast relies on the constructor having given chips_ a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(chips_->layout());
    // Every item except the last is removed and deleted; the last one is the stretch added in the
    // constructor.
    while (row->count() > 1) {
        auto* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    row->setSpacing(look.spacing);
    int at = 0;
    for (const auto& chip : chips) {
        // Inserting at increasing positions keeps the chips in order, all of them ahead of the
        // stretch.
        row->insertWidget(at++, new ChipLabel(chip, look), 0, Qt::AlignVCenter);
    }
}

// Yields the same names in the same order as the chips built by chipsIn, without needing a look or
// a font.
std::vector<std::string> ShortcutRow::chipNames(const std::string& key, EventModifiers modifiers) {
    std::vector<std::string> names;
    for (auto member : platform::KeyModifiers::readingOrder(modifiers)) {
        names.push_back(symbolName(member));
    }
    names.push_back(platform::KeyModifiers::keyLabel(key));
    return names;
}
