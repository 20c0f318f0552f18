#include "Settings/SettingsView.h"

#include "Logging/Logger.h"
#include "Menu/NotificationName.h"
#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/Settings.h"
#include "Styles/Assets.h"
#include "Styles/CardBackground.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/Fonts.h"
#include "Styles/SymbolImage.h"
#include "Styles/SymbolView.h"
#include "Styles/ButtonPointerHoverModifier.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Events/QtKeyPress.h"
#include "platform/Notifications/NotificationCenter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <exception>

using platform::EventModifiers;

namespace {

QString text(const std::string& key) { return QString::fromStdString(platform::Bundle::main().localizedString(key)); }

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
    return button;
}

constexpr int defaultPadding = 12;  // the platform's default padding inside a card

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

CustomToggleStyle toggleStyle(bool on) {
    return {ColorResource::brandDefault(), ColorResource::inkWeaker(),
            on ? QColor(Qt::white) : ColorResource::inkWeakest()};
}

// What differs between the two shortcut slots.
struct SlotSpec {
    const char* titleKey;
    std::optional<platform::Data> (Settings::*storedData)() const;
    void (Settings::*store)(const std::optional<KeyboardShorts>&);
    KeyboardShorts (*fallback)();
};

const SlotSpec& spec(SettingsView::FocusField slot) {
    static const SlotSpec session{"shortcut.session.title", &Settings::keyboardShortcutControlSessionData,
                                  &Settings::setControlSessionShortcut, &Settings::defaultControlSessionShortcut};
    static const SlotSpec screenshot{"shortcut.screenshot.title", &Settings::keyboardShortcutHomeScreenshotData,
                                     &Settings::setHomeScreenshotShortcut, &Settings::defaultHomeScreenshotShortcut};
    return slot == SettingsView::FocusField::sessionShortCut ? session : screenshot;
}

constexpr std::array<SettingsView::FocusField, 2> allSlots{SettingsView::FocusField::sessionShortCut,
                                                          SettingsView::FocusField::screenshotShortCut};

std::string symbolName(EventModifiers member) {
    if (member == EventModifiers::capsLock) {
        return "capslock.fill";
    }
    if (member == EventModifiers::shift) {
        return "shift.fill";
    }
    if (member == EventModifiers::control) {
        return "control";
    }
    if (member == EventModifiers::option) {
        return "option";
    }
    if (member == EventModifiers::command) {
        return "command";
    }
    if (member == EventModifiers::numericPad) {
        return "number";
    }
    return "-";
}

QLabel* makeChip(const QString& content, const std::string& name) {
    auto* chip = new QLabel(content);
    chip->setObjectName(QString::fromStdString(name));
    chip->setFont(Font::content(13, QFont::DemiBold));
    chip->setStyleSheet(QString("QLabel { %1 background: %2; border-radius: 3px; padding: 4px; }")
                            .arg(colorStyle(ColorResource::inkStrong()))
                            .arg(ColorResource::inkWeaker().name(QColor::HexArgb)));
    return chip;
}

} // namespace

struct SettingsView::Slot {
    SlotState state;
    DisableCopyPasteTextField* field = nullptr;
    QWidget* chips = nullptr;
    QPushButton* clear = nullptr;
};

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
    std::vector<std::string> names;
    for (auto member : modifiers.members()) {
        names.push_back(symbolName(member));
    }
    names.push_back(QString::fromStdString(key).toUpper().toStdString());
    return names;
}

QString SettingsView::chipText(EventModifiers member) {
    if (member == EventModifiers::capsLock) {
        return QStringLiteral("Caps Lock");
    }
    auto name = platform::KeyModifiers::displayName(member);
    return name.empty() ? QStringLiteral("-") : QString::fromStdString(name);
}

SettingsView::SettingsView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    slots_.resize(allSlots.size());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addWidget(makeHeader());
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

    remoteDidLoadToken_ =
        Settings::shared().remoteDidLoad().subscribe([this](bool loaded) { remoteDidLoadChanged(loaded); });
    remoteDidLoadChanged(Settings::shared().remoteDidLoad().get());
    for (auto slot : allSlots) {
        refreshSlot(slot);
    }
}

SettingsView::~SettingsView() = default;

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
    row->addWidget(backButton_);
    row->addWidget(makeLabel(text("settings.back.cta"), Font::content(13, QFont::Bold), ColorResource::inkStronger()));
    row->addStretch(1);
    logoutButton_ = makePlainButton(text("settings.logout"), Font::content(13), ColorResource::inkDefault());
    logoutButton_->setObjectName("settings.logout");
    row->addWidget(logoutButton_);
    connect(backButton_, &QAbstractButton::clicked, this, [this] { goBack(); });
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
    card->setObjectName(QString::fromStdString(std::string(rawValue(item))));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    CardText content = cardText(item);
    texts->addWidget(makeLabel(text(content.title), Font::content(13, QFont::DemiBold), ColorResource::inkDefault()));
    if (content.description) {
        auto* description = makeLabel(text(content.description), Font::content(11.1), ColorResource::inkWeak());
        description->setWordWrap(true);
        texts->addWidget(description);
    }
    top->addLayout(texts, 1);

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
        shortcutRows_->setVisible(false);
        stack->addWidget(shortcutRows_);
        return card;
    }

    bool on = settingValue(item);
    auto* toggle = new CustomToggle(toggleStyle(on));
    toggle->setObjectName(QString::fromStdString(std::string(rawValue(item))));
    toggle->setChecked(on);
    top->addSpacing(24);
    top->addWidget(toggle);
    connect(toggle, &QAbstractButton::toggled, this, [item, toggle](bool value) {
        setSettingValue(item, value);
        toggle->setToggleStyle(toggleStyle(value));
    });
    toggles_.emplace_back(item, toggle);
    stack->addLayout(top);
    return card;
}

QWidget* SettingsView::makeShortcutRow(FocusField slotId) {
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* title = makeLabel(text(spec(slotId).titleKey), Font::content(13, QFont::DemiBold), ColorResource::inkDefault());
    title->setWordWrap(true);
    title->setFixedHeight(50);
    line->addWidget(title, 1);

    // The field: chips at the bottom, the placeholder field over them, the
    // clear button on top.
    auto* frame = new CardBackground(Qt::white, ColorResource::inkWeakest());
    frame->setFixedSize(182, 38);
    auto* layers = new QGridLayout(frame);
    layers->setContentsMargins(0, 0, 0, 0);

    slot.chips = new QWidget;
    slot.chips->setObjectName("chips");
    slot.chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* chipRow = new QHBoxLayout(slot.chips);
    chipRow->setContentsMargins(8, 0, 0, 0);
    chipRow->setSpacing(5);
    chipRow->addStretch(1);
    layers->setHorizontalSpacing(0);
    layers->setColumnStretch(0, 1);
    // The clear button's trailing padding.
    layers->setColumnMinimumWidth(1, 8);
    layers->addWidget(slot.chips, 0, 0, 1, 2);

    slot.field = new DisableCopyPasteTextField;
    slot.field->setObjectName(slotId == FocusField::sessionShortCut ? "sessionShortCut" : "screenshotShortCut");
    slot.field->setKeyHandler([this, slotId](const QKeyEvent& event) {
        auto press = platform::keyPressFrom(event);
        return press && record(slotId, press->characters, press->modifiers);
    });
    layers->addWidget(slot.field, 0, 0, 1, 2);

    slot.clear = new QPushButton;
    slot.clear->setObjectName("xmark.circle");
    slot.clear->setFlat(true);
    slot.clear->setFocusPolicy(Qt::NoFocus);
    slot.clear->setStyleSheet("QPushButton { background: transparent; border: none; }");
    slot.clear->setIcon(QIcon(SymbolImage::pixmap("xmark.circle", ColorResource::inkStrong(), 17, devicePixelRatioF())));
    slot.clear->setIconSize({17, 17});
    slot.clear->setFixedSize(21, 21);
    ButtonPointerHoverModifier::apply(slot.clear);
    layers->addWidget(slot.clear, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(slot.clear, &QAbstractButton::clicked, this, [this, slotId] { clear(slotId); });
    slot.field->raise();
    slot.clear->raise();

    line->addStretch(0);
    line->addWidget(frame);
    return row;
}

const SettingsView::SlotState& SettingsView::slotState(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].state;
}

CustomToggle* SettingsView::toggle(SettingItem item) const {
    for (const auto& [entry, toggle] : toggles_) {
        if (entry == item) {
            return toggle;
        }
    }
    return nullptr;
}

DisableCopyPasteTextField* SettingsView::shortcutField(FocusField slot) const {
    return slots_[static_cast<std::size_t>(slot)].field;
}

QPushButton* SettingsView::clearButton(FocusField slot) const { return slots_[static_cast<std::size_t>(slot)].clear; }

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

void SettingsView::refreshSlot(FocusField slotId) {
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    slot.field->setPlaceholder(QString::fromStdString(slot.state.placeholder));
    auto* row = static_cast<QHBoxLayout*>(slot.chips->layout());
    while (row->count() > 1) {
        auto* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (!slot.state.key || !slot.state.modifiers) {
        return;
    }
    int at = 0;
    for (auto member : slot.state.modifiers->members()) {
        row->insertWidget(at++, makeChip(chipText(member), symbolName(member)), 0, Qt::AlignVCenter);
    }
    auto key = QString::fromStdString(*slot.state.key).toUpper();
    row->insertWidget(at, makeChip(key, key.toStdString()), 0, Qt::AlignVCenter);
}

void SettingsView::remoteDidLoadChanged(bool loaded) {
    loadingView_->setVisible(!loaded);
    cards_->setVisible(loaded);
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        loadOnAppear();
    }
}

void SettingsView::loadOnAppear() {
    platform::Dispatch::pool().async([] {
        try {
            Settings::shared().loadRemoteSettings();
        } catch (const std::exception&) {
            // Reported on the main thread, from this screen.
            platform::Dispatch::main().async([failure = std::current_exception()] {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    reportError(error);
                }
            });
        }
    });
    auto& settings = Settings::shared();
    for (auto slotId : allSlots) {
        auto& state = slots_[static_cast<std::size_t>(slotId)].state;
        auto stored = KeyboardShorts::decode((settings.*spec(slotId).storedData)());
        if (stored && stored->isNotSet()) {
            state.placeholder = platform::Bundle::main().localizedString("shortcut.placeholder");
        } else {
            KeyboardShorts shown = stored.value_or(spec(slotId).fallback());
            state.key = shown.key();
            state.modifiers = shown.modifiers();
        }
        refreshSlot(slotId);
    }
}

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
    platform::Dispatch::main().async([navigation = environment_.navigation] {
        Settings::shared().authDataProvider().setStoredProfileData(std::nullopt);
        if (navigation) {
            navigation->onLogout();
        }
    });
}

void SettingsView::toggleShortcutList() {
    shortcutListContextMenu_ = !shortcutListContextMenu_;
    shortcutRows_->setVisible(shortcutListContextMenu_);
    if (shortcutListContextMenu_) {
        focusSlot(FocusField::sessionShortCut);
    }
    platform::NotificationCenter::defaultCenter().post(NotificationName::editToggle, shortcutListContextMenu_);
}

bool SettingsView::record(FocusField slotId, const std::string& characters, EventModifiers modifiers) {
    if (modifiers.isEmpty() || modifiers.contains(EventModifiers::capsLock)) {
        return false;
    }
    // A key that gives no text (a function key) could not be matched later.
    if (characters.empty()) {
        return false;
    }
    auto& state = slots_[static_cast<std::size_t>(slotId)].state;
    state.key = characters;
    state.modifiers = modifiers;
    state.placeholder.clear();
    (Settings::shared().*spec(slotId).store)(KeyboardShorts::action(characters, modifiers));
    refreshSlot(slotId);
    return true;
}

void SettingsView::clear(FocusField slotId) {
    auto& state = slots_[static_cast<std::size_t>(slotId)].state;
    state.placeholder = platform::Bundle::main().localizedString("shortcut.placeholder");
    state.key.reset();
    state.modifiers.reset();
    refreshSlot(slotId);
    focusSlot(slotId);
    (Settings::shared().*spec(slotId).store)(KeyboardShorts::notSet());
}
