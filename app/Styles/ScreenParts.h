#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class StyledButton;
class SymbolView;

// Parts several popover screens share.

// The header row: the brand title, a spacer and the screen's icon buttons
// (white, naked toolbar buttons in a row without spacing).
class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    struct Action {
        std::string symbol;
        // The string key of what a screen reader says for the button.
        std::string nameKey;
        std::function<void()> run;
    };
    explicit ScreenHeader(const std::vector<Action>& actions, QWidget* parent = nullptr);
    // The buttons, in the order of the actions.
    const std::vector<StyledButton*>& buttons() const { return buttons_; }

private:
    std::vector<StyledButton*> buttons_;
};

// The disabled status pill: the animated "rays" symbol and a text on white,
// 46 high with rounded corners; it takes no input. Its effect starts each
// time it comes on screen.
class LoadingPill : public QWidget {
    Q_OBJECT
public:
    LoadingPill(const std::string& textKey, const std::string& fallback, QWidget* parent = nullptr);
    SymbolView* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolView* symbol_ = nullptr;
};

// A short line under a screen's buttons that says why a press came to
// nothing (the service could not be reached, ...): centred, wrapped, in the
// brand's text colour, hidden while there is nothing to say.
class NoticeLine : public QLabel {
    Q_OBJECT
public:
    explicit NoticeLine(const QString& objectName, QWidget* parent = nullptr);
    // The text of the string-table key, with `count` in place of its
    // "{count}"; nothing hides the line.
    void showNotice(const std::optional<std::string>& key, int count = 0);
    // What the line says; empty while hidden.
    QString notice() const;
};
