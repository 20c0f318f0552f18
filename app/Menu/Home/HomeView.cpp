/*
 * Builds the home screen of the menu content: header buttons, a capture source choice, a record
 * button with its loading row, a screenshot row with a delay menu, notice lines, and a footer with
 * the user name and the version. The widgets are created once in the constructor. refresh rereads
 * the stored capture source and shortcuts, and updateRecordArea derives visibility, dimming and
 * the record-shortcut key monitor from showLoading_ and the navigation's quit-when-sent flag.
 * Observer callbacks hold the view through a QPointer and do nothing once it is gone. Actions go
 * to the view model, or to the navigation object when the environment has one.
 */
#include "Menu/Home/HomeView.h"

#include "Menu/MenuBarItemNavigation.h"
#include "Shared/NotificationName.h"
#include "Shared/Settings.h"
#include "Shared/WebAppURL.h"
#include "Shared/WindowLookup.h"
#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/RowButtons.h"
#include "Styles/ScreenParts.h"
#include "Styles/ShortcutChip.h"
#include "Styles/SourceOptionButton.h"
#include "Styles/SymbolView.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>

namespace {

// Looks up a localized string, falling back to the given text or, when there is none, to the key
// itself.
QString text(const char* key, const char* fallback = nullptr) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key, fallback ? fallback : key));
}

// The platform's default padding around a screen's content.
constexpr int screenPadding = 16;

using RowButtons::chipsMargin;
using RowButtons::rowHeight;
using RowButtons::screenshotLeading;

// No shortcut gives no chip keys.
std::optional<ShortcutChip::Keys> chipKeys(const std::optional<KeyboardShorts>& shortcut) {
    if (!shortcut) {
        return std::nullopt;
    }
    return ShortcutChip::Keys{shortcut->modifiers(), shortcut->key()};
}

// Greys a part out and makes it deaf to the pointer and the keys, or brings
// it back.
void dim(QWidget* part, bool dimmed) {
    // Disabling stops pointer and key input; the opacity effect only changes the look. When
    // dimming, an existing effect is left in place. When undimming, any installed effect is
    // removed, and Qt deletes it.
    part->setEnabled(!dimmed);
    auto* effect = part->graphicsEffect();
    if (dimmed && !effect) {
        // Parented to the part, which also owns the effect once it is set.
        auto* opacity = new QGraphicsOpacityEffect(part);
        opacity->setOpacity(0.3);
        part->setGraphicsEffect(opacity);
    } else if (!dimmed && effect) {
        part->setGraphicsEffect(nullptr);
    }
}

void postMenuContentHide() { platform::NotificationCenter::defaultCenter().post(NotificationName::menuContentHide); }

} // namespace

HomeView::HomeView(const ScreenEnvironment& environment, std::shared_ptr<HomeViewModel> viewModel, QWidget* parent)
    : QWidget(parent), environment_(environment), viewModel_(std::move(viewModel)) {
    // Widgets must be built on the main thread.
    platform::assertMain();
    setObjectName("home.view");
    setAutoFillBackground(true);
    // The white Window colour is painted only because autoFillBackground is on.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    column->setSpacing(0);
    // The make* helpers assign the member pointers that refresh uses below, so they must run
    // first.
    column->addWidget(makeHeader());
    column->addSpacing(10);
    column->addWidget(makeSourceRow());
    column->addSpacing(24);
    column->addWidget(makeRecordArea());
    column->addSpacing(6);
    column->addWidget(makeScreenshotRow());
    column->addWidget(makeNoticeLine());
    column->addSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFixedSize(48, 1);
    divider->setStyleSheet(QString("background: %1").arg(ColorResource::typo().name()));
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(makeFooter());

    // The QPointer guard turns a notification delivered after the view is gone into a no-op.
    selectionToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::captureTypeSelection,
        [self = QPointer<HomeView>(this)](const platform::Notification& notification) {
            if (self) {
                self->onCaptureTypeSelection(notification);
            }
        });
    // refresh reads the buttons, chips and labels created above.
    refresh();
}

// Removes the view's local key monitor from the shared event monitor; the monitor's callback is
// also QPointer-guarded.
HomeView::~HomeView() { removeRecordShortcutMonitor(); }

namespace {

void showHomeNotice(NoticeLine& line, const std::optional<HomeNotice>& notice) {
    // No notice means no key and a count of 0.
    line.showNotice(notice ? std::optional<std::string>(notice->key) : std::nullopt, notice ? notice->count : 0);
}

// "Your last demo is still being sent" (or demos, when an earlier one is
// still on its way too), with the steps to go once there are any besides the
// stops themselves.
void showSending(NoticeLine& line, const MenuBarItemNavigation::Sending& sending) {
    // When no demo is being sent, the line is cleared.
    if (sending.demos == 0) {
        line.showNotice(std::nullopt);
        return;
    }
    // For example, demos 2 with stepsToGo 3 gives "home.sending.demos.steps" with count 3, and
    // demos 1 with stepsToGo 0 gives "home.sending.demo".
    std::string key = sending.demos > 1 ? "home.sending.demos" : "home.sending.demo";
    if (sending.stepsToGo == 1) {
        key += ".step";
    } else if (sending.stepsToGo > 1) {
        key += ".steps";
    }
    line.showNotice(key, sending.stepsToGo);
}

} // namespace

QWidget* HomeView::makeNoticeLine() {
    auto* lines = new QWidget(this);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    sendingLabel_ = new NoticeLine("home.sending", lines);
    quittingLabel_ = new NoticeLine("home.quitting", lines);
    noticeLabel_ = new NoticeLine("home.notice", lines);
    column->addWidget(sendingLabel_);
    column->addWidget(quittingLabel_);
    column->addWidget(noticeLabel_);
    // Without a navigation the lines keep their initial state and nothing is subscribed. Each
    // subscription is paired with an immediate show of the current value, so the line is right
    // before the first change arrives.
    if (auto navigation = environment_.navigation) {
        showHomeNotice(*noticeLabel_, navigation->homeNotice().get());
        noticeToken_ = navigation->homeNotice().subscribe(
            [self = QPointer<HomeView>(this)](const std::optional<HomeNotice>& notice) {
                if (self) {
                    showHomeNotice(*self->noticeLabel_, notice);
                }
            });
        // The flag's value is ignored here; updateRecordArea reads it again through quitsWhenSent.
        quittingToken_ = navigation->quitsWhenSent().subscribe([self = QPointer<HomeView>(this)](bool) {
            if (self) {
                self->updateRecordArea();
            }
        });
        showSending(*sendingLabel_, navigation->demosBeingSent().get());
        sendingToken_ = navigation->demosBeingSent().subscribe(
            [self = QPointer<HomeView>(this)](const MenuBarItemNavigation::Sending& sending) {
                if (self) {
                    showSending(*self->sendingLabel_, sending);
                }
            });
    }
    return lines;
}

QString HomeView::noticeText() const { return noticeLabel_->notice(); }

QString HomeView::sendingText() const { return sendingLabel_->notice(); }

QString HomeView::quittingText() const { return quittingLabel_->notice(); }

// False when the environment has no navigation.
bool HomeView::quitsWhenSent() const {
    return environment_.navigation && environment_.navigation->quitsWhenSent().get();
}

QWidget* HomeView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(text("quorvane", "quorvane"), header);
    title->setFont(Font::brand(20, QFont::DemiBold));
    title->setStyleSheet(QString("color: %1").arg(ColorResource::typo().name()));
    row->addWidget(title);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    // Every header button is built the same way; nameKey also serves as the fallback text of its
    // accessible name.
    auto makeButton = [header, buttons](const char* symbol, const char* nameKey) {
        auto* button = new StyledButton({CustomButtonStyle::ButtonSize::toolbar,
                                         CustomButtonStyle::ButtonStyleType::naked(Qt::white), ShapeType::rectangle(8)},
                                        header);
        button->setSymbol(symbol, 16);
        button->symbolView()->setColor(ColorResource::inkStrong());
        button->setAccessibleName(text(nameKey, nameKey));
        buttons->addWidget(button);
        return button;
    };
    dashboardButton_ = makeButton("house.fill", "a11y.header.dashboard");
    documentationButton_ = makeButton("questionmark.circle.fill", "a11y.header.documentation");
    settingsButton_ = makeButton("slider.horizontal.3", "a11y.header.settings");
    row->addLayout(buttons);
    connect(dashboardButton_, &QAbstractButton::clicked, this, [this] { viewModel_->openDashboard(); });
    connect(documentationButton_, &QAbstractButton::clicked, this, [this] { viewModel_->openDocumentation(); });
    // Settings does nothing without a navigation.
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        if (environment_.navigation) {
            environment_.navigation->onSettings();
        }
    });
    return header;
}

QWidget* HomeView::makeSourceRow() {
    sourceRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(sourceRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    fullScreenButton_ = new SourceOptionButton("display", text("capture.source.full.screen", "Full screen"), sourceRow_);
    windowButton_ = new SourceOptionButton("macwindow", text("capture.source.window", "Window"), sourceRow_);
    row->addWidget(fullScreenButton_);
    row->addWidget(windowButton_);
    // selectCaptureSource stores the choice and refreshes, so the checked state comes from the
    // store rather than from the click itself.
    connect(fullScreenButton_, &QAbstractButton::clicked, this,
            [this] { selectCaptureSource(CaptureSourceSelection::fullScreen); });
    connect(windowButton_, &QAbstractButton::clicked, this,
            [this] { selectCaptureSource(CaptureSourceSelection::window); });
    return sourceRow_;
}

QWidget* HomeView::makeRecordArea() {
    auto* area = new QWidget(this);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    recordButton_ = new RecordButton(area);
    recordButton_->setText(text("home.record.demo.cta", "Record a demo"));
    // The layout is set on the button itself so the shortcut chips sit inside it, pushed to the
    // right edge by the stretch.
    auto* chipsRow = new QHBoxLayout(recordButton_);
    chipsRow->setContentsMargins(chipsMargin, 0, chipsMargin, 0);
    chipsRow->addStretch(1);
    recordChips_ = new ShortcutChip(Qt::white, QColor(255, 255, 255, 128), 0.15, recordButton_);
    // Centred on the row at their own height, not stretched over it.
    chipsRow->addWidget(recordChips_, 0, Qt::AlignVCenter);
    connect(recordButton_, &QAbstractButton::clicked, this, [this] { recordAction(); });
    stack->addWidget(recordButton_);

    // The loading row takes the record button's place while a recording is being prepared. It
    // starts hidden, and updateRecordArea swaps the two.
    loadingRow_ = new LoadingRow(area);
    auto* loading = new QHBoxLayout(loadingRow_);
    loading->setContentsMargins(16, 0, 16, 0);
    loading->addStretch(1);
    auto* rays = new SymbolView("rays", Qt::white, 18, loadingRow_);
    rays->setEffect(SymbolView::Effect::variableColor);
    loading->addWidget(rays);
    auto* label = new QLabel(text("session.making.loading.text", "Preparing your demo…"), loadingRow_);
    label->setFont(Font::content(14.5, QFont::Bold));
    label->setStyleSheet("color: white");
    loading->addWidget(label);
    loading->addStretch(1);
    loadingRow_->hide();
    stack->addWidget(loadingRow_);
    return area;
}

QWidget* HomeView::makeScreenshotRow() {
    screenshotButton_ = new ScreenshotRowButton(this);
    screenshotButton_->setText(text("home.screenshot.cta", "Take a screenshot"));
    // Inside the screenshot button: the delay menu button on the left, a divider, a stretch, then
    // the chips on the right.
    auto* row = new QHBoxLayout(screenshotButton_);
    row->setContentsMargins(0, 0, chipsMargin, 0);
    row->setSpacing(6);

    delayMenuButton_ = new QToolButton(screenshotButton_);
    delayMenuButton_->setObjectName("home.screenshot.delay.menu");
    delayMenuButton_->setAccessibleName(text("a11y.home.screenshot.options", "More screenshot options"));
    // InstantPopup opens the menu on press; the tool button has no action of its own.
    delayMenuButton_->setPopupMode(QToolButton::InstantPopup);
    delayMenuButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    delayMenuButton_->setIcon(QIcon(ImageResource::ellipsis(QSize(20, 20), devicePixelRatioF())));
    delayMenuButton_->setIconSize(QSize(20, 20));
    delayMenuButton_->setFixedSize(50, rowHeight - 2);
    // The menu indicator is hidden so only the ellipsis icon shows.
    delayMenuButton_->setStyleSheet("QToolButton { border: none; background: transparent; padding-left: 10px; }"
                                    "QToolButton::menu-indicator { image: none; width: 0; }");
    ButtonPointerHoverModifier::apply(delayMenuButton_);
    ButtonKeyboardModifier::apply(delayMenuButton_);
    delayMenu_ = new QMenu(delayMenuButton_);
    // The delay in the title is read once, when the row is built; takeDelayedScreenshot reads the
    // delay again when the action is triggered.
    delayedAction_ = delayMenu_->addAction(delayedScreenshotTitle(viewModel_->defaultScreenshotDelay()));
    connect(delayedAction_, &QAction::triggered, this, [this] { takeDelayedScreenshot(); });
    delayMenuButton_->setMenu(delayMenu_);
    row->addWidget(delayMenuButton_);

    auto* divider = new QFrame(screenshotButton_);
    divider->setFixedSize(2, 22);
    divider->setStyleSheet(QString("background: %1").arg(ColorResource::inkWeak().name()));
    row->addWidget(divider);
    row->addStretch(1);
    QColor outline(128, 128, 128, 26);
    screenshotChips_ = new ShortcutChip(ColorResource::inkDefault(), outline, 0.5, screenshotButton_);
    row->addWidget(screenshotChips_, 0, Qt::AlignVCenter);
    connect(screenshotButton_, &QAbstractButton::clicked, this, [this] { takeScreenshot(); });
    return screenshotButton_;
}

QWidget* HomeView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* loggedIn = new QLabel(text("logged.in", "Logged in as"), footer);
    loggedIn->setFont(Font::content(11));
    loggedIn->setStyleSheet(QString("color: %1").arg(ColorResource::inkWeak().name()));
    auto* name = new QLabel(QString::fromStdString(viewModel_->userName()), footer);
    name->setObjectName("home.user.name");
    // PlainText keeps a name that contains markup characters from being read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Font::content(13, QFont::Medium));
    name->setStyleSheet(QString("color: %1").arg(ColorResource::inkDefault().name()));
    names->addWidget(loggedIn);
    names->addWidget(name);
    row->addLayout(names);
    row->addStretch(1);
    // The version label is created only when appVersionText gives a value.
    if (auto version = appVersionText()) {
        versionLabel_ = new QLabel(QString::fromStdString(*version), footer);
        versionLabel_->setTextFormat(Qt::PlainText);
        versionLabel_->setFont(Font::content(11));
        versionLabel_->setStyleSheet(QString("color: %1").arg(ColorResource::inkWeak().name()));
        row->addWidget(versionLabel_, 0, Qt::AlignBottom);
    }
    return footer;
}

QAbstractButton* HomeView::captureSourceButton(CaptureSourceSelection selection) const {
    // Any value other than fullScreen gives the window button.
    return selection == CaptureSourceSelection::fullScreen ? fullScreenButton_ : windowButton_;
}

// Empty while the chip is hidden, whatever text it holds.
QString HomeView::recordShortcutText() const { return recordChips_->isHidden() ? QString() : recordChips_->text(); }
QString HomeView::screenshotShortcutText() const {
    return screenshotChips_->isHidden() ? QString() : screenshotChips_->text();
}

CaptureSourceSelection HomeView::lastCaptureSourceSelection() { return HomeViewModel::lastCaptureSourceSelection(); }

// A stored shortcut that is not set counts as none, so it neither shows chips nor answers keys.
std::optional<KeyboardShorts> HomeView::countingShortcut(const std::optional<KeyboardShorts>& stored) {
    if (!stored || stored->isNotSet()) {
        return std::nullopt;
    }
    return stored;
}

// Every "%@" in the localized format is replaced with the abbreviated delay.
QString HomeView::delayedScreenshotTitle(double seconds) {
    QString delay = QString::fromStdString(abbreviatedDelayText(seconds));
    QString format = text("Capture After %@ Delay", "Capture After %@ Delay");
    return format.replace("%@", delay);
}

// Everything the screen reads afresh from the store.
void HomeView::refresh() {
    auto selection = lastCaptureSourceSelection();
    fullScreenButton_->setChecked(selection == CaptureSourceSelection::fullScreen);
    windowButton_->setChecked(selection == CaptureSourceSelection::window);
    recordShortcut_ = countingShortcut(Settings::shared().storedControlSessionShortcut());
    screenshotShortcut_ = countingShortcut(Settings::shared().storedHomeScreenshotShortcut());
    // The chips are refitted after the shortcuts change, because their keys set the room each row
    // needs.
    fitShortcutChips();
    updateRecordArea();
}

// Both rows write their shortcuts in the widest form that leaves each row's
// own text whole; before the rows have a width, in the designed form.
void HomeView::fitShortcutChips() {
    const ShortcutChip::Row rows[] = {
        {recordChips_, chipKeys(recordShortcut_), recordButton_, 0, Font::content(14, QFont::DemiBold)},
        {screenshotChips_, chipKeys(screenshotShortcut_), screenshotButton_, screenshotLeading,
         Font::content(14.5, QFont::Bold)},
    };
    ShortcutChip::fit(rows);
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can change which form of the shortcuts fits.
    fitShortcutChips();
}

void HomeView::updateRecordArea() {
    // While the app waits to quit nothing new starts here: a press meant for
    // the marked button would otherwise begin a recording the quit never
    // waits for.
    const bool quitting = quitsWhenSent();
    // The quitting line shows only while the quit flag is set.
    quittingLabel_->showNotice(quitting ? std::optional<std::string>("home.quitting") : std::nullopt);
    recordButton_->setVisible(!showLoading_);
    loadingRow_->setVisible(showLoading_);
    // The source row is also dimmed while loading, which matches selectCaptureSource's early
    // return; the record and screenshot rows are dimmed only while quitting.
    dim(sourceRow_, showLoading_ || quitting);
    dim(recordButton_, quitting);
    dim(screenshotButton_, quitting);
    // The key monitor exists only while the screen is visible, not loading and not quitting.
    // Install and remove both check monitor_, so repeated calls never add a second monitor.
    if (showLoading_ || quitting || !isVisible()) {
        removeRecordShortcutMonitor();
    } else {
        installRecordShortcutMonitor();
    }
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing rereads the store, so choices and shortcuts changed while hidden appear, and reruns
    // updateRecordArea.
    refresh();
}

void HomeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden screen answers no record shortcut.
    removeRecordShortcutMonitor();
}

void HomeView::installRecordShortcutMonitor() {
    // Only one monitor is kept at a time.
    if (monitor_) {
        return;
    }
    // As the record button comes on screen, marked, as Return and Space
    // press it; a choice made by keys keeps the focus where it is.
    ButtonKeyboardModifier::giveFocus(recordButton_);
    monitor_ = platform::EventMonitor::shared().addLocalMonitor(
        platform::EventMasks::keyDown,
        [self = QPointer<HomeView>(this)](const platform::Event& event) -> std::optional<platform::Event> {
            if (self) {
                self->handleRecordShortcut(event);
            }
            // The event is returned unchanged whether or not it matched; handleRecordShortcut's
            // result is not used here.
            return event;
        });
}

void HomeView::removeRecordShortcutMonitor() {
    if (monitor_) {
        platform::EventMonitor::shared().removeMonitor(*monitor_);
        monitor_.reset();
    }
}

bool HomeView::handleRecordShortcut(const platform::Event& keyDown) {
    // The shortcut is read from the store on every key press rather than from recordShortcut_, so
    // a change applies before the next refresh.
    auto shortcut = countingShortcut(Settings::shared().storedControlSessionShortcut());
    if (!shortcut || !shortcut->matches(keyDown)) {
        return false;
    }
    recordAction();
    return true;
}

void HomeView::recordAction() {
    // Nothing new starts while the app waits to quit.
    if (quitsWhenSent()) {
        return;
    }
    auto& permissions = environment_.permissionManager;
    // Both accessibility and screen capture permission must be granted. A missing permission
    // manager counts as not granted, and the permission window opens before the menu content is
    // hidden.
    bool granted = permissions && permissions->isAccessibilityTrusted().get() &&
                   permissions->isCaptureScreenTrusted().get();
    if (granted) {
        startRecordingFlow();
        return;
    }
    environment_.open(WindowIdentifier::permission);
    postMenuContentHide();
}

void HomeView::toggleLoading() {
    // Each call flips the state, so the callbacks must call it in pairs for the record button to
    // return.
    showLoading_ = !showLoading_;
    updateRecordArea();
}

void HomeView::startRecordingFlow() {
    platform::assertMain();
    // The callbacks handed to the view model hold only a QPointer. Once the view is gone,
    // toggleLoading does nothing and openCaptureTypeSelection returns false.
    QPointer<HomeView> self(this);
    RecordingStartScreen screen;
    screen.toggleLoading = [self] {
        if (self) {
            self->toggleLoading();
        }
    };
    screen.openCaptureTypeSelection = [self] {
        if (!self) {
            return false;
        }
        self->openCaptureTypeSelection();
        return true;
    };
    viewModel_->startRecordingFlow(environment_, std::move(screen));
}

void HomeView::openCaptureTypeSelection() {
    environment_.open(WindowIdentifier::captureTypeSelection);
    // The window is looked up after it is opened so it can be kept on top and given focus. If it
    // is not found, only the menu content is hidden.
    if (QWidget* window = captureTypeSelectionWindow()) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
        window->raise();
        window->activateWindow();
    }
    postMenuContentHide();
}

void HomeView::selectCaptureSource(CaptureSourceSelection selection) {
    // While loading, the source choice cannot change.
    if (showLoading_) {
        return;
    }
    storeCaptureSourceSelection(selection);
    refresh();
}

void HomeView::takeScreenshot() {
    // An immediate screenshot uses a delay of 0; nothing is taken while quitting or without a
    // navigation.
    if (environment_.navigation && !quitsWhenSent()) {
        environment_.navigation->onTakeScreenshot(0, viewModel_->userName());
    }
}

void HomeView::takeDelayedScreenshot() {
    // The delay is read again at the moment of the press.
    if (environment_.navigation && !quitsWhenSent()) {
        environment_.navigation->onTakeScreenshot(viewModel_->defaultScreenshotDelay(), viewModel_->userName());
    }
}

void HomeView::onCaptureTypeSelection(const platform::Notification& notification) {
    // any_cast on a pointer gives null when the notification's object is not a CaptureType, so any
    // other payload is ignored.
    const auto* captureType = std::any_cast<CaptureType>(&notification.object);
    if (captureType && environment_.navigation) {
        environment_.navigation->onStartRecording(*captureType);
    }
}
