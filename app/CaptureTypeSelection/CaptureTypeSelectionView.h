#pragma once

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "CaptureTypeSelection/CaptureTypePickerViewModel.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QTabWidget;
class QGridLayout;
class CaptureSourceCell;

// The content of the capture-source picker window: a tab of every display
// and a tab of every selectable window, each a three-column grid of live
// thumbnails; a click selects a source, share announces it through the model
// and cancel closes the picker window. The host puts it in a top-level window
// whose objectName holds "capture.type.selection.window.id"; the view sets no
// size of its own.
class CaptureTypeSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* windowIdentifier = "capture.type.selection.window.id";

    explicit CaptureTypeSelectionView(const ScreenEnvironment& environment, QWidget* parent = nullptr);
    ~CaptureTypeSelectionView() override;

    CaptureTypePickerViewModel& pickerViewModel() { return *pickerViewModel_; }
    CaptureTypeOptions selectedTab() const { return selectedTab_; }
    QWidget* keyWindow() const { return keyWindow_; }

    // Loads the sources again when both permissions hold, first turning to
    // the tab of the stored choice.
    void refreshSources();
    // A window became active: remember it and refresh when it is the picker's.
    void handleKeyWindowChange(QWidget* window);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectTab(CaptureTypeOptions tab);
    void tabChanged(int index);
    void rebuildDisplays();
    void rebuildWindows();
    void updateSelectionBorders();
    void closePickerWindow();
    // Lays the cells out three to a row in the grid.
    static void placeCells(QGridLayout* grid, const std::vector<CaptureSourceCell*>& cells);
    // Tab goes from the tabs through the cells, in the grid's reading order,
    // to Cancel and Share; cells come and go after the buttons exist.
    void orderFocusChain();

    std::shared_ptr<PermissionManager> permissionManager_;
    std::shared_ptr<CaptureTypePickerViewModel> pickerViewModel_;
    CaptureTypeOptions selectedTab_ = CaptureTypeOptions::display;
    QPointer<QWidget> keyWindow_;

    QTabWidget* tabs_ = nullptr;
    QGridLayout* displayGrid_ = nullptr;
    QGridLayout* windowGrid_ = nullptr;
    // The cells in the order of the model's lists; a source that stays
    // listed keeps its cell (and its picture) across loads.
    std::vector<CaptureSourceCell*> displayCells_;
    std::vector<CaptureSourceCell*> windowCells_;

public:
    const std::vector<CaptureSourceCell*>& displayCells() const { return displayCells_; }
    const std::vector<CaptureSourceCell*>& windowCells() const { return windowCells_; }
    QTabWidget* tabWidget() const { return tabs_; }

private:
    std::vector<platform::ObserverToken> observers_;
};
