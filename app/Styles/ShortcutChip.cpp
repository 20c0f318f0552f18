/*
 * Draws a stored shortcut as a small outlined label, and picks one shared form for a set of
 * home-screen rows in which every row's text still fits beside its chip. fit writes all chips in
 * each candidate form in turn, measures them through sizeHint, and stops at the first form that
 * passes textFits for every row. The chips are left written in the chosen form.
 */
#include "Styles/ShortcutChip.h"

#include "Styles/Fonts.h"
#include "Styles/RowButtons.h"

#include <QAbstractButton>
#include <QFontMetrics>

#include <algorithm>

namespace {

// A Qt style sheet takes the alpha as a fraction, so alphaF is used: half opacity gives "rgba(r,
// g, b, 0.5)".
QString rgba(const QColor& color) {
    return QString("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

} // namespace

ShortcutChip::ShortcutChip(const QColor& ink, const QColor& outline, double groundAlpha, QWidget* parent)
    : QLabel(parent) {
    setObjectName("shortcut.chips");
    setTextFormat(Qt::PlainText);
    // The chip starts out in the designed form's size, until showKeys sets a form.
    setFont(Font::content(ShortcutLabels::forms[0].fontPixels, QFont::Medium));
    setStyleSheet(QString("QLabel { color: %1; background: rgba(255, 255, 255, %2); border: 1px solid %3;"
                          " border-radius: 5px; padding: 2px 4px; }")
                      .arg(rgba(ink))
                      .arg(groundAlpha)
                      .arg(rgba(outline)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ShortcutChip::showKeys(const std::optional<Keys>& keys, const ShortcutLabels::Form& form) {
    if (!keys) {
        clear();
        hide();
        return;
    }
    setFont(Font::content(form.fontPixels, QFont::Medium));
    setText(ShortcutLabels::text(keys->modifiers, keys->key, form.shortening));
    setToolTip(QString::fromStdString(platform::KeyModifiers::text(keys->modifiers, keys->key)));
    show();
}

bool ShortcutChip::textFits(const Row& row, int chipWidth) {
    // Example: a row 300 wide, a chip 60 wide and no leading give 300 - 12 - 60 - 8 - 0 = 220, so
    // text up to 220 pixels fits.
    int room = row.row->width() - RowButtons::chipsMargin - chipWidth - RowButtons::textToChips - row.leading;
    return QFontMetrics(row.font).horizontalAdvance(row.row->text()) <= room;
}

void ShortcutChip::fit(std::span<const Row> rows) {
    auto showAll = [rows](const ShortcutLabels::Form& form) {
        for (const auto& row : rows) {
            row.chip->showKeys(row.keys, form);
        }
    };
    // A row without a width has not been laid out yet, and measuring it would fail every form, so
    // the designed form is used.
    if (std::ranges::any_of(rows, [](const Row& row) { return row.row->width() <= 0; })) {
        showAll(ShortcutLabels::forms[0]);
        return;
    }
    auto form = ShortcutLabels::fittingForm([&](std::size_t index) {
        showAll(ShortcutLabels::forms[index]);
        return std::ranges::all_of(rows, [](const Row& row) {
            // A hidden chip (a row without keys) counts as zero width, so that row only needs room
            // for its own text.
            return textFits(row, row.chip->isHidden() ? 0 : row.chip->sizeHint().width());
        });
    });
    // The last probe may have left the chips in a different form, and the last form is never
    // probed at all, so every chip is rewritten.
    showAll(ShortcutLabels::forms[form]);
}
