/*
 * Builds and drives the settings screen: a header, a notice line, a loading gear and a column of
 * cards, one per SettingItem, with the shortcuts card holding two recording fields. Each
 * non-spontaneous show arms the log-out guard and starts a numbered remote load; if that load
 * fails or times out, the cards switch to the locally stored values. Shortcut slots keep their
 * state in slots_, indexed by FocusField's raw value. record() and clear() change a slot and write
 * Settings through its SlotRule, then refreshSlot() repaints the field's placeholder, hint and
 * frame and both rows' chips.
 */
#include "Settings/SettingsView.h"

#include "Logging/Logger.h"
#include "Menu/MenuBarItemNavigation.h"
#include "Shared/NotificationName.h"
#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/LogoutPressGuard.h"
#include "Shared/Settings.h"
#include "Settings/ShortcutRow.h"
#include "Styles/Assets.h"
#include "Styles/CardBackground.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/Fonts.h"
#include "Styles/ScreenParts.h"
#include "Styles/ShortcutLabels.h"
#include "Styles/SymbolView.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Events/QtKeyPress.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/Ui/WindowFocus.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

using platform::EventModifiers;

namespace {

QString text(const std::string& key) { return QString::fromStdString(platform::Bundle::main().localizedString(key)); }

// The colour as a style-sheet rule, with alpha kept by the #AARRGGBB form.
QString colorStyle(const QColor& color) { return QString("color: %1;").arg(color.name(QColor::HexArgb)); }

QLabel* makeLabel(const QString& content, const QFont& font, const QColor& color) {
    auto* label = new QLabel(content);
    label->setFont(font);
    label->setStyleSheet(colorStyle(color));
    return label;
}

// A text button with no look of its own beyond its text colour.
QPushButton* makePlainButton(const QString& content, const QFont& font, const QColor& color) {
    auto* button = new QPushButton(content);
    button->setFlat(true);
    button->setFont(font);
    button->setStyleSheet(QString("QPushButton { %1 background: transparent; border: none; padding: 2px; }")
                              .arg(colorStyle(color)));
    ButtonPointerHoverModifier::apply(button);
    ButtonKeyboardModifier::apply(button);
    return button;
}

constexpr int defaultPadding = 12;  // the platform's default padding inside a card

// The localization keys for a card's title and description; a null description means the card
// shows none.
struct CardText {
    const char* title;
    const char* description;
};

CardText cardText(SettingItem item) {
    switch (item) {
    case SettingItem::workspace:
        return {"settings.title.workspace", "settings.desc.workspace"};
    case SettingItem::recordVideo:
        return {"settings.title.recordVideo", "settings.desc.recordVideo"};
    case SettingItem::applyZoom:
        return {"settings.title.applyZoom", "settings.desc.applyZoom"};
    case SettingItem::showCountdown:
        return {"settings.title.showCountdown", "settings.desc.showCountdown"};
    case SettingItem::shortcuts:
        return {"settings.title.shortcuts", nullptr};
    }
    return {"", nullptr};
}

// Reads a switch's current value from the shared Settings; the shortcuts card has no switch and
// reads false.
bool settingValue(SettingItem item) {
    auto& settings = Settings::shared();
    switch (item) {
    case SettingItem::workspace:
        return settings.sharedWithWorkspace();
    case SettingItem::recordVideo:
        return settings.recordVideo();
    case SettingItem::applyZoom:
        return settings.autoZoom();
    case SettingItem::showCountdown:
        return settings.showCountDown();
    case SettingItem::shortcuts:
        break;
    }
    return false;
}

// Writes a switch's value; shortcuts does nothing here because its card stores through the slot
// rules instead.
void setSettingValue(SettingItem item, bool value) {
    auto& settings = Settings::shared();
    switch (item) {
    case SettingItem::workspace:
        settings.setSharedWithWorkspace(value);
        break;
    case SettingItem::recordVideo:
        settings.setRecordVideo(value);
        break;
    case SettingItem::applyZoom:
        settings.setAutoZoom(value);
        break;
    case SettingItem::showCountdown:
        settings.setShowCountDown(value);
        break;
    case SettingItem::shortcuts:
        break;
    }
}

// Only the last colour follows the state: white while on, the weakest ink while off.
CustomToggleStyle toggleStyle(bool on) {
    return {ColorResource::brandDefault(), ColorResource::inkWeaker(),
            on ? QColor(Qt::white) : ColorResource::inkWeakest()};
}

// What differs between the two shortcut slots.
struct SlotRule {
    const char* titleKey;
    const char* clearNameKey;
    // Getter for the slot's stored encoded shortcut, later read through KeyboardShorts::decode.
    std::optional<platform::Data> (Settings::*storedData)() const;
    // Setter that stores a new shortcut, or KeyboardShorts::notSet() when the slot is cleared.
    void (Settings::*store)(const std::optional<KeyboardShorts>&);
    // The shortcut shown when nothing usable is stored.
    KeyboardShorts (*fallback)();
};

// Both rules are built once, on the first call; any slot other than sessionShortCut gets the
// screenshot rule.
const SlotRule& rule(SettingsView::FocusField slot) {
    static const SlotRule session{"shortcut.session.title", "a11y.shortcut.clear.session",
                                  &Settings::keyboardShortcutControlSessionData,
                                  &Settings::setControlSessionShortcut, &Settings::defaultControlSessionShortcut};
    static const SlotRule screenshot{"shortcut.screenshot.title", "a11y.shortcut.clear.screenshot",
                                     &Settings::keyboardShortcutHomeScreenshotData,
                                     &Settings::setHomeScreenshotShortcut, &Settings::defaultHomeScreenshotShortcut};
    return slot == SettingsView::FocusField::sessionShortCut ? session : screenshot;
}

// The slot order matches FocusField's raw values, so a slot's index into slots_ is its raw value.
constexpr std::array<SettingsView::FocusField, 2> allSlots{SettingsView::FocusField::sessionShortCut,
                                                          SettingsView::FocusField::screenshotShortCut};

} // namespace

// One shortcut slot's shown state, its pending refusal note and the row widget that shows them;
// row is set by makeShortcutRow and belongs to the widget tree.
struct SettingsView::Slot {
    SlotState state;
    // Why the last press in the field was not taken, shown in the field in
    // place of its chips until focus leaves it or a press is taken.
    std::string refusal;
    ShortcutRow* row = nullptr;
};

// Maps 0 and 1 to the two slots; any other value has no slot.
std::optional<SettingsView::FocusField> SettingsView::focusField(int rawValue) {
    switch (rawValue) {
    case 0:
        return FocusField::sessionShortCut;
    case 1:
        return FocusField::screenshotShortCut;
    default:
        return std::nullopt;
    }
}

std::vector<std::string> SettingsView::chipNames(const std::string& key, EventModifiers modifiers) {
    return ShortcutRow::chipNames(key, modifiers);
}

QString SettingsView::chipText(EventModifiers member) { return ShortcutLabels::modifierName(member); }

SettingsView::SettingsView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    // Sized first, because makeCard for the shortcuts card writes each slot's row pointer into
    // slots_.
    slots_.resize(allSlots.size());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addWidget(makeHeader());
    noticeLine_ = new NoticeLine("settings.notice");
    column->addWidget(noticeLine_);
    loadingView_ = makeLoadingView();
    column->addWidget(loadingView_);

    cards_ = new QWidget;
    cards_->setObjectName("cards");
    auto* cardColumn = new QVBoxLayout(cards_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(8);
    for (SettingItem item : allSettingItems()) {
        cardColumn->addWidget(makeCard(item));
    }
    column->addWidget(cards_);
    column->addStretch(1);

    // Each value the remote-load subject publishes re-runs showRemoteState; the direct call below
    // sets the gear or the cards before any value arrives.
    remoteDidLoadToken_ = Settings::shared().remoteDidLoad().subscribe([this](bool) { showRemoteState(); });
    showRemoteState();
    // Every slot has a row by now, so refreshSlot can reach both fields and refreshChips can reach
    // both rows.
    for (auto slot : allSlots) {
        refreshSlot(slot);
    }
}

SettingsView::~SettingsView() {
    // The fields outlive the slots while the widget tree is torn down.
    for (auto& slot : slots_) {
        if (slot.row) {
            // An empty handler, so a focus-out sent to a field while the children are destroyed
            // does not run refreshSlot on this view's already destroyed slots_.
            slot.row->field()->setFocusHandler({});
        }
    }
}

QWidget* SettingsView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    backButton_ = new StyledButton({CustomButtonStyle::ButtonSize::toolbar,
                                    CustomButtonStyle::ButtonStyleType::borderOnly(ColorResource::inkWeaker()),
                                    ShapeType::rectangle(8)});
    backButton_->setObjectName("arrow.backward");
    backButton_->setSymbol("arrow.backward", 15);
    backButton_->symbolView()->setColor(ColorResource::inkStrong());
    backButton_->setAccessibleName(text("a11y.settings.back"));
    row->addWidget(backButton_);
    row->addWidget(makeLabel(text("settings.back.cta"), Font::content(13, QFont::Bold), ColorResource::inkStronger()));
    row->addStretch(1);
    logoutButton_ = makePlainButton(text("settings.logout"), Font::content(13), ColorResource::inkDefault());
    logoutButton_->setObjectName("settings.logout");
    row->addWidget(logoutButton_);
    connect(backButton_, &QAbstractButton::clicked, this, [this] { goBack(); });
    // The guard filters the button's mouse presses, so a mouse press fires clicked below only once
    // the armed delay has passed; keyboard presses are untouched.
    logoutGuard_ = new LogoutPressGuard(logoutButton_);
    connect(logoutButton_, &QAbstractButton::clicked, this, [this] { logout(); });
    return header;
}

QWidget* SettingsView::makeLoadingView() {
    auto* view = new QWidget;
    view->setObjectName("loading");
    // 400 wide at most: the popover's 430 less the screen's padding is narrower.
    view->setFixedHeight(200);
    view->setMaximumWidth(400);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(view);
    row->addStretch(1);
    auto* gear = new SymbolView("gear", Qt::black, 17);
    gear->setEffect(SymbolView::Effect::rotate);
    row->addWidget(gear);
    row->addWidget(makeLabel(text("settings.loading.text"), Font::content(14.5, QFont::Bold),
                             ColorResource::inkDefault()));
    row->addStretch(1);
    return view;
}

QWidget* SettingsView::makeCard(SettingItem item) {
    auto* card = new CardBackground(ColorResource::inkWeakest(), ColorResource::inkWeaker());
    // Cards and toggles are both named by the item's raw value, so a card and its switch share one
    // object name.
    card->setObjectName(QString::fromStdString(std::string(rawValue(item))));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    CardText content = cardText(item);
    texts->addWidget(makeLabel(text(content.title), Font::content(13, QFont::DemiBold), ColorResource::inkDefault()));
    // The shortcuts card has no description key, so it gets only a title.
    if (content.description) {
        auto* description = makeLabel(text(content.description), Font::content(11.1), ColorResource::inkWeak());
        description->setWordWrap(true);
        texts->addWidget(description);
    }
    top->addLayout(texts, 1);

    // The shortcuts card gets an Edit button and the hidden rows instead of a switch, and returns
    // before any toggle is made.
    if (item == SettingItem::shortcuts) {
        editButton_ = makePlainButton(text("settings.edit.cta"), Font::content(13, QFont::Bold),
                                      ColorResource::brandDefault());
        editButton_->setObjectName("settings.edit.cta");
        top->addWidget(editButton_);
        connect(editButton_, &QAbstractButton::clicked, this, [this] { toggleShortcutList(); });
        stack->addLayout(top);

        shortcutRows_ = new QWidget;
        shortcutRows_->setObjectName("shortcutRows");
        auto* rows = new QVBoxLayout(shortcutRows_);
        rows->setContentsMargins(0, 8, 0, 0);
        rows->setSpacing(8);
        for (auto slot : allSlots) {
            rows->addWidget(makeShortcutRow(slot));
        }
        // The rows start hidden; toggleShortcutList shows them.
        shortcutRows_->setVisible(false);
        stack->addWidget(shortcutRows_);
        return card;
    }

    // The switch starts at the value stored when the card is built.
    bool on = settingValue(item);
    auto* toggle = new CustomToggle(toggleStyle(on));
    toggle->setObjectName(QString::fromStdString(std::string(rawValue(item))));
    toggle->setAccessibleName(text(content.title));
    if (content.description) {
        toggle->setAccessibleDescription(text(content.description));
    }
    toggle->setChecked(on);
    top->addSpacing(24);
    top->addWidget(toggle);
    // Each flip writes the setting at once and recolours the switch.
    connect(toggle, &QAbstractButton::toggled, this, [item, toggle](bool value) {
        setSettingValue(item, value);
        toggle->setToggleStyle(toggleStyle(value));
    });
    // Kept so toggle() can find a switch by its item.
    toggles_.emplace_back(item, toggle);
    stack->addLayout(top);
    return card;
}

QWidget* SettingsView::makeShortcutRow(FocusField slotId) {
    // slots_ must already be sized, which the constructor does first.
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    slot.row = new ShortcutRow(text(rule(slotId).titleKey),
                               slotId == FocusField::sessionShortCut ? "sessionShortCut" : "screenshotShortCut",
                               text(rule(slotId).clearNameKey));
    // A press that does not convert to a KeyPress, or that record refuses, returns false and so
    // travels on to the parent.
    slot.row->field()->setKeyHandler([this, slotId](const QKeyEvent& event) {
        auto press = platform::keyPressFrom(event);
        return press && record(slotId, *press);
    });
    slot.row->field()->setFocusHandler([this, slotId](bool focused) {
        // Losing focus drops the refusal note. Gaining and losing focus both repaint, since the
        // listening hint shows only while the field is focused.
        if (!focused) {
            slots_[static_cast<std::size_t>(slotId)].refusal.clear();
        }
        refreshSlot(slotId);
    });
    connect(slot.row->clearButton(), &QAbstractButton::clicked, this, [this, slotId] { clear(slotId); });
    return slot.row;
}

const SettingsView::SlotState& SettingsView::slotState(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].state;
}

// A linear search; shortcuts has no switch, so it returns null.
CustomToggle* SettingsView::toggle(SettingItem item) const {
    for (const auto& [entry, toggle] : toggles_) {
        if (entry == item) {
            return toggle;
        }
    }
    return nullptr;
}

DisableCopyPasteTextField* SettingsView::shortcutField(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].row->field();
}

QPushButton* SettingsView::clearButton(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].row->clearButton();
}

// Compares the window's focus widget with each slot's field; no focus, or focus on any other
// widget, gives no slot.
std::optional<SettingsView::FocusField> SettingsView::focus() const {
    QWidget* focused = window()->focusWidget();
    for (auto slot : allSlots) {
        if (focused && focused == shortcutField(slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

void SettingsView::focusSlot(FocusField slot) { shortcutField(slot)->setFocus(Qt::OtherFocusReason); }

// The placeholder is set on every refresh. The hint goes by priority: a refusal note first, then
// listening while focused with no chips, else nothing. E.g. a focused, empty slot with no refusal
// shows the listening hint.
void SettingsView::refreshSlot(FocusField slotId) {
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    auto* field = slot.row->field();
    field->setPlaceholder(QString::fromStdString(slot.state.placeholder));
    bool hasChips = slot.state.key && slot.state.modifiers;
    bool listening = field->hasFocus();
    if (!slot.refusal.empty()) {
        field->setHint(text(slot.refusal));
    } else if (listening && !hasChips) {
        field->setHint(text("shortcut.listening"));
    } else {
        field->setHint({});
    }
    // The frame gets the shortcut's text when chips exist; its second argument is true only while
    // no refusal is pending.
    slot.row->showFrame(hasChips ? QString::fromStdString(platform::KeyModifiers::text(*slot.state.modifiers,
                                                                                       *slot.state.key))
                                 : QString(),
                        slot.refusal.empty());
    // Both rows are redrawn, because one slot's change can alter the size they share.
    refreshChips();
}

void SettingsView::refreshChips() {
    // Both fields draw their chips at one size, so the two rows read alike;
    // a field shortens its names only when it needs to itself.
    std::vector<std::size_t> looks(slots_.size(), 0);
    std::size_t smallest = 0;
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        const auto& state = slots_[index].state;
        if (state.key && state.modifiers) {
            looks[index] = ShortcutRow::fittingLook(*state.key, *state.modifiers);
            // smallest ends at 1 if any slot's look is 1 or more, else at 0; each row then uses
            // the larger of its own look and smallest. E.g. looks {0, 2} give smallest 1, and the
            // rows draw at 1 and 2.
            smallest = std::max<std::size_t>(smallest, std::min<std::size_t>(looks[index], 1));
        }
    }
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        const auto& state = slots_[index].state;
        std::optional<ShortcutRow::Shortcut> shortcut;
        if (state.key && state.modifiers) {
            shortcut = ShortcutRow::Shortcut{*state.key, *state.modifiers};
        }
        slots_[index].row->showChips(std::max(looks[index], smallest), shortcut);
    }
}

// There are three states. Loaded shows the cards with no notice. Not loaded and not given up shows
// the gear. Given up and still not loaded shows the cards with the failure notice.
void SettingsView::showRemoteState() {
    const bool loaded = Settings::shared().remoteDidLoad().get();
    const bool showCards = loaded || showingStoredSettings_;
    loadingView_->setVisible(!showCards);
    cards_->setVisible(showCards);
    std::optional<std::string> notice;
    if (showingStoredSettings_ && !loaded) {
        notice = "settings.notice.remote.failed";
    }
    // An empty optional removes any earlier notice, so a later successful load clears it.
    noticeLine_->showNotice(notice);
}

// Ignored when a newer load has started (load differs from loads_) or the remote settings have
// loaded. The failure callback and the timer may both call it; the second call only repeats the
// first.
void SettingsView::showStoredSettings(int load) {
    if (load != loads_ || Settings::shared().remoteDidLoad().get()) {
        return;
    }
    showingStoredSettings_ = true;
    showRemoteState();
}

std::chrono::milliseconds SettingsView::remoteLoadPatience() { return std::chrono::seconds(10); }

// Only non-spontaneous shows, where the application shows the widget, re-arm the guard and reload;
// a show sent by the window system, such as restoring the window, keeps the current state.
void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        logoutGuard_->arm();
        loadOnAppear();
    }
}

void SettingsView::loadOnAppear() {
    // Each appearance gets a new number, so a pending give-up from an earlier appearance finds
    // load different from loads_ and does nothing.
    const int load = ++loads_;
    showingStoredSettings_ = false;
    showRemoteState();
    // The QPointer guards against the view being gone when the timer or the load callback runs.
    auto giveUp = [self = QPointer<SettingsView>(this), load] {
        if (self) {
            self->showStoredSettings(load);
        }
    };
    // A failed load gives up at once; a success arrives through remoteDidLoad instead.
    Settings::shared().startLoadingRemoteSettings(std::source_location::current(), [giveUp](bool loaded) {
        if (!loaded) {
            giveUp();
        }
    });
    // The same give-up after the patience, for a load that neither fails nor finishes.
    platform::Dispatch::main().asyncAfter(remoteLoadPatience(), giveUp);
    auto& settings = Settings::shared();
    for (auto slotId : allSlots) {
        auto& state = slots_[static_cast<std::size_t>(slotId)].state;
        // A stored notSet shows the placeholder; absent or undecodable data shows the slot's
        // default without writing it.
        auto stored = KeyboardShorts::decode((settings.*rule(slotId).storedData)());
        if (stored && stored->isNotSet()) {
            state.placeholder = platform::Bundle::main().localizedString("shortcut.placeholder");
        } else {
            KeyboardShorts shown = stored.value_or(rule(slotId).fallback());
            state.key = shown.key();
            state.modifiers = shown.modifiers();
        }
        refreshSlot(slotId);
    }
}

// The profile read can throw; the error then goes to reportError and no navigation happens.
// Without a navigation handler nothing happens.
void SettingsView::goBack() {
    try {
        auto profile = Settings::shared().authDataProvider().getProfile();
        if (environment_.navigation) {
            environment_.navigation->onBackToHome(profile.name);
        }
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void SettingsView::logout() {
    // Handed to onLogout when a navigation handler exists; without one, it runs on a later
    // main-queue turn.
    auto forgetProfile = [] { Settings::shared().authDataProvider().setStoredProfileData(std::nullopt); };
    if (environment_.navigation) {
        environment_.navigation->onLogout(forgetProfile);
    } else {
        platform::Dispatch::main().async(forgetProfile);
    }
}

std::chrono::milliseconds SettingsView::logoutPressDelay() { return LogoutPressGuard::delay(); }

void SettingsView::toggleShortcutList() {
    shortcutListContextMenu_ = !shortcutListContextMenu_;
    // A field closed while it holds the focus (Edit clicked again: a click
    // leaves the focus where it was) would make Qt pass it on to the next
    // control unasked, where Return or Space would press it.
    QWidget* focus = window()->focusWidget();
    if (!shortcutListContextMenu_ && focus && shortcutRows_->isAncestorOf(focus)) {
        platform::WindowFocus::clear(window());
    }
    shortcutRows_->setVisible(shortcutListContextMenu_);
    // Opening focuses the session field, so the first key press records there.
    if (shortcutListContextMenu_) {
        focusSlot(FocusField::sessionShortCut);
    }
    // Observers receive the new open state with the edit-toggle notification.
    platform::NotificationCenter::defaultCenter().post(NotificationName::editToggle, shortcutListContextMenu_);
}

// Checks run in order: no command, option or control modifier, then Caps Lock, then a key with no
// characters, then a clash with the other slot. Each refusal stores its note, repaints and returns
// false. E.g. Shift+K alone is refused for its modifier, before the later checks run.
bool SettingsView::record(FocusField slotId, const platform::KeyPress& press) {
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    // A refused press still travels on (Tab, Escape), but the field says why
    // it did not take it.
    auto refuse = [&](const char* reason) {
        slot.refusal = reason;
        refreshSlot(slotId);
        return false;
    };
    const auto modifiers = press.modifiers;
    // A shortcut is a chord, not typing: Shift with a key types that key's
    // Shift level (a capital letter), so it takes Ctrl, Alt or Super.
    if (!modifiers.contains(EventModifiers::command) && !modifiers.contains(EventModifiers::option) &&
        !modifiers.contains(EventModifiers::control)) {
        return refuse("shortcut.refused.modifier");
    }
    if (modifiers.contains(EventModifiers::capsLock)) {
        return refuse("shortcut.refused.capslock");
    }
    // Keys without text are stored by their key symbol's name ("F5"); only
    // a key the keyboard map knows nothing about is left.
    if (press.characters.empty()) {
        return refuse("shortcut.refused.key");
    }
    // One shortcut, one action: a chord the other field's shortcut (recorded
    // there or its default) fires on would only ever run one of the two.
    // Asked the way the shortcuts are checked, so a text stored by an
    // earlier build ("*") is known by the chord that typed it.
    const auto& other = slots_[slotId == FocusField::sessionShortCut ? 1 : 0].state;
    // A cleared other slot, having no key or modifiers, blocks nothing.
    if (other.key && other.modifiers && KeyboardShorts::action(*other.key, *other.modifiers).matches(press)) {
        return refuse("shortcut.refused.taken");
    }
    slot.refusal.clear();
    auto& state = slot.state;
    // The stored key is the press's characters and the placeholder is cleared, so the slot shows
    // chips from now on.
    state.key = press.characters;
    state.modifiers = modifiers;
    state.placeholder.clear();
    (Settings::shared().*rule(slotId).store)(KeyboardShorts::action(press.characters, modifiers));
    refreshSlot(slotId);
    return true;
}

// The slot shows its placeholder and its field takes focus, ready to record. The stored value
// becomes notSet, which later loads show as the placeholder rather than the default.
void SettingsView::clear(FocusField slotId) {
    slots_[static_cast<std::size_t>(slotId)].refusal.clear();
    auto& state = slots_[static_cast<std::size_t>(slotId)].state;
    state.placeholder = platform::Bundle::main().localizedString("shortcut.placeholder");
    state.key.reset();
    state.modifiers.reset();
    refreshSlot(slotId);
    focusSlot(slotId);
    (Settings::shared().*rule(slotId).store)(KeyboardShorts::notSet());
}
