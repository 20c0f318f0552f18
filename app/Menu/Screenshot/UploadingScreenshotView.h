#pragma once

#include <QWidget>

#include <optional>
#include <string>

struct ScreenEnvironment;
class StyledButton;
class SymbolView;

// The popover screen of the uploading route: the header with the dashboard
// and documentation links, the pulse, and a disabled pill that says the
// screenshot is being uploaded. Nothing on it leaves the screen: the route
// changes when "screenshot.done" is posted, or goes home with a line saying
// so when the screenshot could not be uploaded.
class UploadingScreenshotView : public QWidget {
    Q_OBJECT
public:
    explicit UploadingScreenshotView(const ScreenEnvironment& environment, QWidget* parent = nullptr);

    // "https://" and "BASE_URL"; nothing without a usable "BASE_URL".
    void openDashboard();
    void openDocumentation();

    bool isSymbolAnimating() const { return isSymbolAnimating_; }
    StyledButton* dashboardButton() const { return dashboardButton_; }
    StyledButton* documentationButton() const { return documentationButton_; }
    QWidget* statusPill() const { return statusPill_; }
    SymbolView* statusSymbol() const { return statusSymbol_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isSymbolAnimating_ = false;
    StyledButton* dashboardButton_ = nullptr;
    StyledButton* documentationButton_ = nullptr;
    QWidget* statusPill_ = nullptr;
    SymbolView* statusSymbol_ = nullptr;
};
