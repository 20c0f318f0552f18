#include "Settings/SettingsView.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"
#include "Settings/DisableCopyPasteTextField.h"
#include "Settings/Settings.h"
#include "Styles/Assets.h"
#include "Styles/CardBackground.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/CustomToggleStyle.h"
#include "Styles/Fonts.h"
#include "Styles/ShortcutLabels.h"
#include "Styles/SymbolImage.h"
#include "Styles/SymbolView.h"
#include "Styles/ButtonPointerHoverModifier.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Events/QtKeyPress.h"
#include "platform/Notifications/NotificationCenter.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <utility>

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

// The shortcut field and what sits in it: chips from the leading padding up
// to a small gap before the clear button, which keeps its trailing padding.
constexpr int fieldWidth = 182;
constexpr int fieldHeight = 38;
constexpr int chipsLeading = 8;
constexpr int clearButtonSide = 21;
constexpr int clearTrailing = 8;
constexpr int chipsGap = 4;
constexpr int chipsAreaWidth = fieldWidth - clearTrailing - clearButtonSide - chipsGap;
constexpr int chipsRoom = chipsAreaWidth - chipsLeading;

// How chips are drawn. A shortcut takes the first look whose chips fit the
// field: the designed one, then smaller chips, then Shift as the arrow
// printed on the key, then Super as a key sign too. Linux names are wider
// than the symbols the field was made for.
struct ChipLook {
    int fontPixels;
    int verticalPadding;
    int horizontalPadding;
    int spacing;
    ShortcutLabels::Shortening shortening;
};

constexpr std::array<ChipLook, 4> chipLooks{{
    {13, 4, 4, 5, ShortcutLabels::Shortening::none},
    {11, 3, 4, 3, ShortcutLabels::Shortening::none},
    {11, 3, 3, 3, ShortcutLabels::Shortening::shift},
    {11, 3, 3, 3, ShortcutLabels::Shortening::shiftAndSuper},
}};

struct Chip {
    QString text;
    std::string name;
};

std::vector<Chip> chipsIn(const ChipLook& look, const std::string& key, EventModifiers modifiers) {
    std::vector<Chip> chips;
    for (auto member : platform::KeyModifiers::readingOrder(modifiers)) {
        chips.push_back({ShortcutLabels::modifierName(member, look.shortening), symbolName(member)});
    }
    auto label = platform::KeyModifiers::keyLabel(key);
    chips.push_back({QString::fromStdString(label), label});
    return chips;
}

int chipsWidth(const ChipLook& look, const std::vector<Chip>& chips) {
    QFontMetrics metrics(Font::content(look.fontPixels, QFont::DemiBold));
    int width = -look.spacing;
    for (const auto& chip : chips) {
        width += metrics.horizontalAdvance(chip.text) + 2 * look.horizontalPadding + look.spacing;
    }
    return width;
}

// The first look whose chips fit `room`, else the last.
std::size_t fittingLook(const std::string& key, EventModifiers modifiers, int room) {
    for (std::size_t index = 0; index + 1 < chipLooks.size(); ++index) {
        if (chipsWidth(chipLooks[index], chipsIn(chipLooks[index], key, modifiers)) <= room) {
            return index;
        }
    }
    return chipLooks.size() - 1;
}

// The chips in a look, the key's label elided when they are still too wide
// (a long media key name in the smallest look).
std::vector<Chip> fitChips(const ChipLook& look, const std::string& key, EventModifiers modifiers, int room) {
    auto chips = chipsIn(look, key, modifiers);
    int excess = chipsWidth(look, chips) - room;
    if (excess > 0) {
        QFontMetrics metrics(Font::content(look.fontPixels, QFont::DemiBold));
        QString& label = chips.back().text;
        label = metrics.elidedText(label, Qt::ElideRight, std::max(metrics.horizontalAdvance(label) - excess, 0));
    }
    return chips;
}

// One key cap: its text on a rounded "InkWeaker" ground, exactly as wide as
// the look says, so the fitting above is what the field shows.
class ChipLabel : public QLabel {
public:
    ChipLabel(const Chip& content, const ChipLook& look) : QLabel(content.text), look_(look) {
        setObjectName(QString::fromStdString(content.name));
        setTextFormat(Qt::PlainText);
        setFont(Font::content(look.fontPixels, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * look_.horizontalPadding,
                metrics.height() + 2 * look_.verticalPadding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(shape, ColorResource::inkWeaker());
        painter.setPen(ColorResource::inkStrong());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ChipLook look_;
};

} // namespace

struct SettingsView::Slot {
    SlotState state;
    // Why the last press in the field was not taken, shown in the field in
    // place of its chips until focus leaves it or a press is taken.
    std::string refusal;
    // The chips now in the field, so that a redraw with the same ones (a
    // focus change) keeps them.
    QStringList shownChips;
    DisableCopyPasteTextField* field = nullptr;
    QWidget* frame = nullptr;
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
    for (auto member : platform::KeyModifiers::readingOrder(modifiers)) {
        names.push_back(symbolName(member));
    }
    names.push_back(platform::KeyModifiers::keyLabel(key));
    return names;
}

QString SettingsView::chipText(EventModifiers member) { return ShortcutLabels::modifierName(member); }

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

SettingsView::~SettingsView() {
    // The fields outlive the slots while the widget tree is torn down.
    for (auto& slot : slots_) {
        if (slot.field) {
            slot.field->setFocusHandler({});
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
    frame->setFixedSize(fieldWidth, fieldHeight);
    slot.frame = frame;
    auto* layers = new QGridLayout(frame);
    layers->setContentsMargins(0, 0, 0, 0);

    // The chips stop short of the clear button, whatever they hold.
    slot.chips = new QWidget;
    slot.chips->setObjectName("chips");
    slot.chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    slot.chips->setFixedWidth(chipsAreaWidth);
    auto* chipRow = new QHBoxLayout(slot.chips);
    chipRow->setContentsMargins(chipsLeading, 0, 0, 0);
    chipRow->setSpacing(chipLooks.front().spacing);
    chipRow->addStretch(1);
    layers->setHorizontalSpacing(0);
    layers->setColumnStretch(0, 1);
    // The clear button's trailing padding.
    layers->setColumnMinimumWidth(1, clearTrailing);
    layers->addWidget(slot.chips, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    slot.field = new DisableCopyPasteTextField;
    slot.field->setObjectName(slotId == FocusField::sessionShortCut ? "sessionShortCut" : "screenshotShortCut");
    slot.field->setKeyHandler([this, slotId](const QKeyEvent& event) {
        auto press = platform::keyPressFrom(event);
        return press && record(slotId, press->characters, press->modifiers);
    });
    slot.field->setFocusHandler([this, slotId](bool focused) {
        if (!focused) {
            slots_[static_cast<std::size_t>(slotId)].refusal.clear();
        }
        refreshSlot(slotId);
    });
    layers->addWidget(slot.field, 0, 0, 1, 2);

    slot.clear = new QPushButton;
    slot.clear->setObjectName("xmark.circle");
    slot.clear->setFlat(true);
    slot.clear->setFocusPolicy(Qt::NoFocus);
    slot.clear->setStyleSheet("QPushButton { background: transparent; border: none; }");
    slot.clear->setIcon(QIcon(SymbolImage::pixmap("xmark.circle", ColorResource::inkStrong(), 17, devicePixelRatioF())));
    slot.clear->setIconSize({17, 17});
    slot.clear->setFixedSize(clearButtonSide, clearButtonSide);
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
    bool hasChips = slot.state.key && slot.state.modifiers;
    bool listening = slot.field->hasFocus();
    if (!slot.refusal.empty()) {
        slot.field->setHint(text(slot.refusal));
    } else if (listening && !hasChips) {
        slot.field->setHint(text("shortcut.listening"));
    } else {
        slot.field->setHint({});
    }
    slot.frame->setToolTip(hasChips ? QString::fromStdString(platform::KeyModifiers::text(*slot.state.modifiers,
                                                                                          *slot.state.key))
                                    : QString());
    slot.chips->setVisible(slot.refusal.empty());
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
            looks[index] = fittingLook(*state.key, *state.modifiers, chipsRoom);
            smallest = std::max<std::size_t>(smallest, std::min<std::size_t>(looks[index], 1));
        }
    }
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        auto& slot = slots_[index];
        const ChipLook& look = chipLooks[std::max(looks[index], smallest)];
        std::vector<Chip> chips;
        QStringList shown;
        if (slot.state.key && slot.state.modifiers) {
            chips = fitChips(look, *slot.state.key, *slot.state.modifiers, chipsRoom);
            shown << QString::number(look.fontPixels);
            for (const auto& chip : chips) {
                shown << chip.text;
            }
        }
        if (shown == slot.shownChips) {
            continue;
        }
        slot.shownChips = shown;
        auto* row = static_cast<QHBoxLayout*>(slot.chips->layout());
        while (row->count() > 1) {
            auto* item = row->takeAt(0);
            delete item->widget();
            delete item;
        }
        row->setSpacing(look.spacing);
        int at = 0;
        for (const auto& chip : chips) {
            row->insertWidget(at++, new ChipLabel(chip, look), 0, Qt::AlignVCenter);
        }
    }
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
    auto& slot = slots_[static_cast<std::size_t>(slotId)];
    // A refused press still travels on (Tab, Escape), but the field says why
    // it did not take it.
    auto refuse = [&](const char* reason) {
        slot.refusal = reason;
        refreshSlot(slotId);
        return false;
    };
    if (modifiers.isEmpty()) {
        return refuse("shortcut.refused.modifier");
    }
    if (modifiers.contains(EventModifiers::capsLock)) {
        return refuse("shortcut.refused.capslock");
    }
    // Keys without text are stored by their key symbol's name ("F5"); only
    // a key the keyboard map knows nothing about is left.
    if (characters.empty()) {
        return refuse("shortcut.refused.key");
    }
    slot.refusal.clear();
    auto& state = slot.state;
    state.key = characters;
    state.modifiers = modifiers;
    state.placeholder.clear();
    (Settings::shared().*spec(slotId).store)(KeyboardShorts::action(characters, modifiers));
    refreshSlot(slotId);
    return true;
}

void SettingsView::clear(FocusField slotId) {
    slots_[static_cast<std::size_t>(slotId)].refusal.clear();
    auto& state = slots_[static_cast<std::size_t>(slotId)].state;
    state.placeholder = platform::Bundle::main().localizedString("shortcut.placeholder");
    state.key.reset();
    state.modifiers.reset();
    refreshSlot(slotId);
    focusSlot(slotId);
    (Settings::shared().*spec(slotId).store)(KeyboardShorts::notSet());
}
