#pragma once

#include "Styles/ShortcutLabels.h"

#include "platform/Events/KeyModifiers.h"

#include <QFont>
#include <QLabel>

#include <optional>
#include <span>
#include <string>

class QAbstractButton;

// A stored shortcut as one chip at the trailing edge of a home-screen row
// (named "shortcut.chips", which the row paints its text around): the Linux
// reading of its keys ("Ctrl+Shift+8") in one of the shared forms, with the
// unshortened reading as its tooltip. The chip ignores the mouse: a click
// belongs to the row.
class ShortcutChip : public QLabel {
public:
    struct Keys {
        platform::EventModifiers modifiers;
        std::string key;
    };

    // ink writes the keys; outline and a white ground of groundAlpha draw the chip.
    ShortcutChip(const QColor& ink, const QColor& outline, double groundAlpha, QWidget* parent);

    // Shows the keys in the form; hides the chip (and empties it) without keys.
    void showKeys(const std::optional<Keys>& keys, const ShortcutLabels::Form& form);

    // One row with its chip: the row's own text in font, after leading
    // pixels that the row keeps for other parts.
    struct Row {
        ShortcutChip* chip;
        std::optional<Keys> keys;
        const QAbstractButton* row;
        int leading;
        QFont font;
    };
    // Writes every row's chip in the widest form that leaves every row's text
    // whole, else in the last form; before the rows have a width, in the
    // designed form.
    static void fit(std::span<const Row> rows);

    // Whether a row's text keeps its whole width beside a chip this wide.
    static bool textFits(const Row& row, int chipWidth);
};
