#pragma once

#include "platform/Events/KeyModifiers.h"

#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class DisableCopyPasteTextField;
class QPushButton;

// One row of the settings screen's shortcuts card: the slot's title, then the
// shortcut field, a rounded frame with the shortcut as key-cap chips at the
// bottom, the field's placeholder or hint over them and the clear button on
// top. The row shows what it is given; the screen decides what a press in the
// field or a click on the clear button means.
class ShortcutRow : public QWidget {
public:
    // The title names the field for a screen reader too; clearName names the
    // clear button, which shows only its symbol.
    ShortcutRow(const QString& title, const QString& fieldName, const QString& clearName, QWidget* parent = nullptr);

    DisableCopyPasteTextField* field() const { return field_; }
    QPushButton* clearButton() const { return clear_; }

    // The frame's tooltip (empty for none) and whether the chips show.
    void showFrame(const QString& toolTip, bool chipsVisible);

    // The looks chips are drawn in, widest first: the designed one, then
    // smaller chips, then Shift as the arrow printed on the key, then Super as
    // a key sign too (Linux names are wider than the symbols the field was
    // made for). fittingLook is the first look whose chips fit the field, else
    // the last.
    static std::size_t fittingLook(const std::string& key, platform::EventModifiers modifiers);
    // Shows the shortcut's chips in the look (its key label elided when they
    // are still too wide); no chips without a shortcut. Chips already shown
    // the same way are kept.
    struct Shortcut {
        std::string key;
        platform::EventModifiers modifiers;
    };
    void showChips(std::size_t look, const std::optional<Shortcut>& shortcut);

    // The chip identities a shortcut shows: one symbol name per modifier
    // ("command", "shift.fill", ...; "-" for an unknown member) in the order
    // a Linux user reads them (Ctrl, Alt, Shift, Super), then the key's label.
    static std::vector<std::string> chipNames(const std::string& key, platform::EventModifiers modifiers);

private:
    DisableCopyPasteTextField* field_ = nullptr;
    QWidget* frame_ = nullptr;
    QWidget* chips_ = nullptr;
    QPushButton* clear_ = nullptr;
    // The chips now in the field, so that a redraw with the same ones (a
    // focus change) keeps them.
    QStringList shownChips_;
};
