/*
 * Builds the capture-source picker: a header, a display tab and a window tab of three-column cell
 * grids, and Cancel and Share buttons. The view observes the model's lists and selections. A list
 * change reconciles the cells by source ID, places them, reorders keyboard focus and repaints the
 * borders, and a selection change repaints only the borders. Sources reload when the view is shown
 * by the app or when the picker window becomes key, and only if both permissions are granted. The
 * chosen tab is stored so that it reopens next time.
 */
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"

#include "CaptureTypeSelection/AsyncThumbnail.h"
#include "CaptureTypeSelection/CaptureSourceCell.h"
#include "CaptureTypeSelection/DisplayTypeThumbnailProvider.h"
#include "CaptureTypeSelection/KeyWindow.h"
#include "CaptureTypeSelection/WindowTypeThumbnailProvider.h"
#include "Shared/WindowLookup.h"
#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Ui/AccessibleTabBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Looks a key up in the main bundle's localized strings.
QString text(const std::string& key) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key));
}

constexpr int gridSpacing = 10;
constexpr int defaultPadding = 16;

// A tab's page: a vertical scroll view over a grid of cells.
QWidget* gridPage(QGridLayout*& grid) {
    // The page's content fills the viewport's width, and only vertical scrolling is offered.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from cell to cell (the view scrolls to the one it reaches),
    // not to the scroll view as a whole.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    grid = new QGridLayout(content);
    grid->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    grid->setHorizontalSpacing(gridSpacing);
    grid->setVerticalSpacing(gridSpacing);
    grid->setAlignment(Qt::AlignTop);
    // Three columns with equal stretch share the width evenly. The 10-pixel minimum pairs with the
    // cells' Ignored horizontal policy, so the column decides each cell's width.
    for (int column = 0; column < 3; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    scroll->setWidget(content);
    return scroll;
}

QString displayCaption(const Display& display) {
    return text("Display: %@").arg(QString::fromStdString(display.name));
}

QString windowCaption(const ApplicationWindow& window) {
    return text("%@: %@").arg(QString::fromStdString(window.ownerName()), QString::fromStdString(window.windowName()));
}

// Keeps the cells of sources still listed, makes cells for new ones and
// drops the rest; the result follows the list's order.
template <typename Source, typename IdOf, typename Make, typename Update>
std::vector<CaptureSourceCell*> reconcile(const std::vector<Source>& sources, std::vector<CaptureSourceCell*> previous,
                                          IdOf idOf, Make make, Update update) {
    std::vector<CaptureSourceCell*> cells;
    for (const Source& source : sources) {
        const std::string id = idOf(source);
        // Finds the cell already made for this ID among those not yet taken.
        auto kept = std::find_if(previous.begin(), previous.end(),
                                 [&](CaptureSourceCell* cell) { return cell && cell->sourceID() == id; });
        if (kept != previous.end()) {
            update(*kept, source);
            cells.push_back(*kept);
            *kept = nullptr;
        } else {
            cells.push_back(make(source));
        }
    }
    // Example: previous [A, B, C] and sources [C, D] give [C updated, D new]; A and B are hidden
    // now and deleted later by the event loop.
    for (CaptureSourceCell* cell : previous) {
        if (cell) {
            cell->hide();
            cell->deleteLater();
        }
    }
    return cells;
}

} // namespace

CaptureTypeSelectionView::CaptureTypeSelectionView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      permissionManager_(environment.permissionManager),
      pickerViewModel_(CaptureTypePickerViewModel::make()),
      keyWindow_(KeyWindow::defaultValue()) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    stack->setSpacing(28);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(text("select.capture.type.title"));
    title->setFont(Font::content(20, QFont::Medium));
    title->setStyleSheet(QString("color: %1").arg(ColorResource::inkStronger().name()));
    auto* description = new QLabel(text("select.capture.type.description"));
    description->setFont(Font::content(13, QFont::Medium));
    description->setStyleSheet(QString("color: %1").arg(ColorResource::inkDefault().name()));
    description->setWordWrap(true);
    header->addWidget(title);
    header->addWidget(description);
    stack->addLayout(header);

    // The tabs read as the other controls do: the app's mark round the
    // current tab while the bar has the keyboard, and the focus reported
    // only then.
    platform::AccessibleTabBar::install();
    tabs_ = new QTabWidget;
    tabs_->tabBar()->setFont(Font::content(14.5, QFont::Bold));
    ButtonKeyboardModifier::apply(tabs_->tabBar());
    tabs_->setDocumentMode(true);
    // The display grid is tab index 0 and the window grid is index 1; selectTab and tabChanged
    // rely on this mapping.
    tabs_->addTab(gridPage(displayGrid_), text("select.capture.type.tab.display"));
    tabs_->addTab(gridPage(windowGrid_), text("select.capture.type.tab.window"));
    stack->addWidget(tabs_, 1);
    connect(tabs_, &QTabWidget::currentChanged, this, &CaptureTypeSelectionView::tabChanged);

    using Style = CustomButtonStyle;
    auto* cancel = new StyledButton({Style::ButtonSize::medium, Style::ButtonStyleType::borderOnly(ColorResource::inkWeak()),
                                     ShapeType::rectangle(8)},
                                    text("select.capture.type.cta.cancel"));
    cancel->setObjectName("picker.cancel");
    cancel->setLabelFont(Font::content(13));
    // The style's white label is for filled buttons; on the window's light
    // background the outlined one reads in ink.
    cancel->label()->setStyleSheet(QString("color: %1").arg(ColorResource::inkStrong().name()));
    auto* share = new StyledButton({Style::ButtonSize::medium, Style::ButtonStyleType::special(), ShapeType::rectangle(8)},
                                   text("select.capture.type.cta.share"));
    share->setObjectName("picker.share");
    share->setLabelFont(Font::content(13, QFont::DemiBold));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(share, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, [this] { closePickerWindow(); });
    // Escape is the window's Cancel, wherever its focus is.
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, cancel, &QAbstractButton::click);
    // Confirms whichever tab is current, so a selection on the other tab is ignored.
    connect(share, &QAbstractButton::clicked, this, [this] { pickerViewModel_->confirmSelection(selectedTab_); });

    // The model's fields are written on the main thread, so the widgets are touched there.
    CaptureTypePickerViewModel& model = *pickerViewModel_;
    // The subscriptions are kept in observers_; each list change rebuilds that tab's cells.
    observers_.push_back(model.listOfDisplays().subscribe([this](const auto&) { rebuildDisplays(); }));
    observers_.push_back(model.listOfWindows().subscribe([this](const auto&) { rebuildWindows(); }));
    observers_.push_back(model.selectedDisplay().subscribe([this](const auto&) { updateSelectionBorders(); }));
    observers_.push_back(model.selectedWindow().subscribe([this](const auto&) { updateSelectionBorders(); }));

    // Records each key-window change and reloads when the picker's own window becomes key.
    KeyWindow::observe(this, [this](QWidget* window) { handleKeyWindowChange(window); });
}

CaptureTypeSelectionView::~CaptureTypeSelectionView() = default;

void CaptureTypeSelectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads only on a show the app caused, not on a spontaneous one coming from the window
    // system.
    if (!event->spontaneous()) {
        refreshSources();
    }
}

void CaptureTypeSelectionView::handleKeyWindowChange(QWidget* window) {
    keyWindow_ = window;
    // The picker window is recognised by its object name matching windowIdentifier.
    if (window && window->objectName() == QLatin1String(windowIdentifier)) {
        refreshSources();
    }
}

void CaptureTypeSelectionView::refreshSources() {
    // Does nothing, not even restoring the tab, unless both accessibility and screen-capture
    // access are granted.
    if (!permissionManager_ || !permissionManager_->isAccessibilityTrusted().get() ||
        !permissionManager_->isCaptureScreenTrusted().get()) {
        return;
    }
    if (auto stored = storedCaptureSourceSelection()) {
        // Restores the stored tab before loading. Setting the index fires tabChanged, which stores
        // the same choice again; nothing fires when that tab is already current.
        selectTab(*stored == CaptureSourceSelection::window ? CaptureTypeOptions::window : CaptureTypeOptions::display);
    }
    pickerViewModel_->startLoadingSources();
}

void CaptureTypeSelectionView::selectTab(CaptureTypeOptions tab) {
    selectedTab_ = tab;
    tabs_->setCurrentIndex(tab == CaptureTypeOptions::window ? 1 : 0);
}

void CaptureTypeSelectionView::tabChanged(int index) {
    selectedTab_ = index == 1 ? CaptureTypeOptions::window : CaptureTypeOptions::display;
    // Stores the choice on each switch, so the next refresh reopens this tab.
    storeCaptureSourceSelection(selectedTab_ == CaptureTypeOptions::window ? CaptureSourceSelection::window
                                                                           : CaptureSourceSelection::fullScreen);
}

void CaptureTypeSelectionView::placeCells(QGridLayout* grid, const std::vector<CaptureSourceCell*>& cells) {
    for (CaptureSourceCell* cell : cells) {
        // Removes every cell before re-adding it, so kept cells move to their new positions
        // instead of being added twice.
        grid->removeWidget(cell);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Fills the grid row by row, three cells to a row. For example, index 4 goes to row 1,
        // column 1.
        grid->addWidget(cells[i], static_cast<int>(i / 3), static_cast<int>(i % 3), Qt::AlignTop);
        // Shown now rather than on the layout's next turn: a cell on the
        // current tab starts its picture at once.
        cells[i]->show();
    }
}

void CaptureTypeSelectionView::rebuildDisplays() {
    // Cells move in and out of the reconcile, so displayCells_ is empty until the result is
    // assigned back.
    displayCells_ = reconcile(
        pickerViewModel_->listOfDisplays().get(), std::move(displayCells_), [](const Display& d) { return d.id(); },
        [this](const Display& display) {
            auto* thumbnail =
                new AsyncThumbnail(DisplayTypeThumbnailProvider::make(display.scDisplay.displayID), thumbnailPhaseContent());
            auto* caption = new OneLineLabel(displayCaption(display));
            // Display cells get a 5-pixel border.
            auto* cell = new CaptureSourceCell(display.id(), thumbnail, 5, caption);
            connect(cell, &QAbstractButton::clicked, this, [this, id = display.id()] {
                // Selects the display currently listed under this ID rather than the one captured
                // when the cell was made. If it is no longer listed, nothing changes.
                for (const Display& listed : pickerViewModel_->listOfDisplays().get()) {
                    if (listed.id() == id) {
                        pickerViewModel_->selectedDisplay().set(listed);
                        return;
                    }
                }
            });
            return cell;
        },
        [](CaptureSourceCell* cell, const Display& display) {
            // A kept cell changes only its caption text; its thumbnail is the one made for it at
            // first.
            static_cast<OneLineLabel*>(cell->caption())->setFullText(displayCaption(display));
        });
    placeCells(displayGrid_, displayCells_);
    orderFocusChain();
    updateSelectionBorders();
}

void CaptureTypeSelectionView::rebuildWindows() {
    windowCells_ = reconcile(
        pickerViewModel_->listOfWindows().get(), std::move(windowCells_), [](const ApplicationWindow& w) { return w.id; },
        [this](const ApplicationWindow& window) {
            auto* thumbnail = new AsyncThumbnail(WindowTypeThumbnailProvider::make(window.sharableWindow.windowID),
                                                 thumbnailPhaseContent());
            auto* caption = new WindowCaption(windowCaption(window));
            caption->loadIcon(window.sharableWindow.windowID);
            // Window cells get a 4-pixel border. The icon load started just above is applied
            // later, on the main queue.
            auto* cell = new CaptureSourceCell(window.id, thumbnail, 4, caption);
            connect(cell, &QAbstractButton::clicked, this, [this, id = window.id] {
                for (const ApplicationWindow& listed : pickerViewModel_->listOfWindows().get()) {
                    if (listed.id == id) {
                        // Selects the window currently listed under this ID, so the selection gets
                        // its latest window-list entry.
                        pickerViewModel_->selectedWindow().set(listed);
                        return;
                    }
                }
            });
            return cell;
        },
        [](CaptureSourceCell* cell, const ApplicationWindow& window) {
            static_cast<WindowCaption*>(cell->caption())->setText(windowCaption(window));
        });
    placeCells(windowGrid_, windowCells_);
    orderFocusChain();
    updateSelectionBorders();
}

void CaptureTypeSelectionView::orderFocusChain() {
    // The focus chain runs from the tab bar through the display cells, then the window cells, then
    // Cancel and Share. Both tabs' cells are in it, so it is rebuilt after either list changes.
    QWidget* previous = tabs_->tabBar();
    for (const auto* cells : {&displayCells_, &windowCells_}) {
        for (CaptureSourceCell* cell : *cells) {
            QWidget::setTabOrder(previous, cell);
            previous = cell;
        }
    }
    for (const char* name : {"picker.cancel", "picker.share"}) {
        // The buttons are found by the object names set in the constructor.
        if (auto* button = findChild<QWidget*>(name)) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

void CaptureTypeSelectionView::updateSelectionBorders() {
    auto display = pickerViewModel_->selectedDisplay().get();
    for (CaptureSourceCell* cell : displayCells_) {
        // A cell is selected only when its ID equals the selected display's, so a selection whose
        // source has left the list marks no cell.
        cell->setSelected(display && display->id() == cell->sourceID());
    }
    auto window = pickerViewModel_->selectedWindow().get();
    for (CaptureSourceCell* cell : windowCells_) {
        cell->setSelected(window && window->id == cell->sourceID());
    }
}

void CaptureTypeSelectionView::closePickerWindow() {
    if (QWidget* window = captureTypeSelectionWindow()) {
        window->close();
    }
}
