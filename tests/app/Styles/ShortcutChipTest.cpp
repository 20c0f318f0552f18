#include "Styles/Fonts.h"
#include "Styles/RowButtons.h"
#include "Styles/ShortcutChip.h"
#include "Styles/ShortcutLabels.h"

#include <QFontMetrics>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using platform::EventModifiers;

const auto allFour = EventModifiers::command | EventModifiers::option | EventModifiers::shift | EventModifiers::control;

// A row as the home screen has them: the row's own text, a chip on it.
struct TestRow {
    explicit TestRow(const QString& text) : button(text) {
        chip = new ShortcutChip(Qt::black, Qt::gray, 0.5, &button);
    }
    // The row's width at which its text just keeps its whole width beside
    // the chip written in form (the chip then shown in that form).
    int edgeWidth(const ShortcutChip::Keys& keys, std::size_t form) {
        chip->showKeys(keys, ShortcutLabels::forms[form]);
        return QFontMetrics(font).horizontalAdvance(button.text()) + RowButtons::chipsMargin +
               RowButtons::textToChips + chip->sizeHint().width();
    }
    ShortcutChip::Row row(std::optional<ShortcutChip::Keys> keys) { return {chip, std::move(keys), &button, 0, font}; }

    QPushButton button;
    ShortcutChip* chip = nullptr;
    QFont font = Font::content(14, QFont::DemiBold);
};

} // namespace

// The first form that fits wins; the last is taken without asking, as
// nothing smaller is left to try.
TEST(ShortcutLabelsTest, FittingFormIsTheFirstThatFitsElseTheLast) {
    const struct {
        std::set<std::size_t> fitting;
        std::size_t expected;
        std::vector<std::size_t> asked;
    } cases[] = {
        {{0, 1, 2, 3}, 0, {0}},
        {{2, 3}, 2, {0, 1, 2}},
        {{1}, 1, {0, 1}},
        {{}, 3, {0, 1, 2}},
        {{3}, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> asked;
        auto form = ShortcutLabels::fittingForm([&](std::size_t index) {
            asked.push_back(index);
            return c.fitting.contains(index);
        });
        EXPECT_EQ(form, c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

// A row keeps its text whole: its chip steps down through the forms only as
// far as needed, exactly at the edge, and the tooltip keeps the full names.
TEST(ShortcutChipTest, ChipStepsDownOnlyAsFarAsTheRowsTextNeeds) {
    TestRow record("Record a demo");
    const ShortcutChip::Keys keys{allFour, "8"};
    const struct {
        int width;
        int fontPixels;
        QString text;
    } cases[] = {
        {2000, 13, "Ctrl+Alt+Shift+Super+8"},
        {record.edgeWidth(keys, 0), 13, "Ctrl+Alt+Shift+Super+8"},
        {record.edgeWidth(keys, 0) - 1, 11, "Ctrl+Alt+Shift+Super+8"},
        {record.edgeWidth(keys, 1), 11, "Ctrl+Alt+Shift+Super+8"},
        {record.edgeWidth(keys, 1) - 1, 11, QString::fromUtf8("Ctrl+Alt+\u21e7+Super+8")},
        {record.edgeWidth(keys, 2) - 1, 11, QString::fromUtf8("Ctrl+Alt+\u21e7+\u2756+8")},
        // Too narrow for any form: the last one, the text then gives way.
        {60, 11, QString::fromUtf8("Ctrl+Alt+\u21e7+\u2756+8")},
        // Before the row has a width: the designed form.
        {0, 13, "Ctrl+Alt+Shift+Super+8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        record.button.resize(c.width, RowButtons::rowHeight);
        const ShortcutChip::Row rows[] = {record.row(keys)};
        ShortcutChip::fit(rows);
        EXPECT_FALSE(record.chip->isHidden());
        EXPECT_EQ(record.chip->font().pixelSize(), c.fontPixels);
        EXPECT_EQ(record.chip->text().toStdString(), c.text.toStdString());
        EXPECT_EQ(record.chip->toolTip().toStdString(), "Ctrl+Alt+Shift+Super+8");
    }
}

// Rows share one form: the narrowest row's need shortens every chip; a row
// without a shortcut has no chip and needs no room for one.
TEST(ShortcutChipTest, RowsShareOneFormAndAnEmptyRowHidesItsChip) {
    TestRow record("Record a demo");
    TestRow screenshot("Take a screenshot");
    const ShortcutChip::Keys keys{EventModifiers::command | EventModifiers::shift, "8"};
    record.button.resize(2000, RowButtons::rowHeight);
    screenshot.button.resize(screenshot.edgeWidth(keys, 1), RowButtons::rowHeight);
    const ShortcutChip::Row both[] = {record.row(keys), screenshot.row(keys)};
    ShortcutChip::fit(both);
    EXPECT_EQ(record.chip->font().pixelSize(), 11);
    EXPECT_EQ(screenshot.chip->font().pixelSize(), 11);
    EXPECT_EQ(record.chip->text().toStdString(), "Ctrl+Shift+8");

    const ShortcutChip::Row withoutScreenshot[] = {record.row(keys), screenshot.row(std::nullopt)};
    ShortcutChip::fit(withoutScreenshot);
    EXPECT_EQ(record.chip->font().pixelSize(), 13);
    EXPECT_TRUE(screenshot.chip->isHidden());
    EXPECT_TRUE(screenshot.chip->text().isEmpty());
}
