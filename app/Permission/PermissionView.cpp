/*
 * Shows the permission screen: an icon, a title and subtitle, one card per permission, and a
 * submit button. Each card shows either a granted mark or a grant button. The permission manager's
 * two trust channels redraw the cards through refresh, which enables submit only when every
 * permission is trusted. While the window is key or the application is active, a one-second timer
 * asks the manager to re-read accessibility until both permissions are granted. Callbacks queued
 * on the main loop hold a weak pointer to alive_ and do nothing once it has expired.
 */
#include "Permission/PermissionView.h"

#include "Logging/Logger.h"
#include "Menu/MenuBarItemNavigation.h"
#include "Shared/WindowLookup.h"
#include "Styles/Assets.h"
#include "Styles/CardBackground.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/SymbolView.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Ui/ApplicationState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

namespace {

QString text(const std::string& key) { return QString::fromStdString(platform::Bundle::main().localizedString(key)); }

QLabel* makeLabel(const QString& content, const QFont& font, const QColor& color) {
    auto* label = new QLabel(content);
    label->setFont(font);
    // The colour is written as #AARRGGBB, so its alpha survives in the style sheet.
    label->setStyleSheet(QString("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

constexpr int defaultPadding = 16;  // the platform's default padding around a stack
constexpr int iconSize = 64;

CustomButtonStyle specialButton() {
    return {CustomButtonStyle::ButtonSize::medium, CustomButtonStyle::ButtonStyleType::special(),
            ShapeType::rectangle(8)};
}

} // namespace

PermissionView::PermissionView(const ScreenEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    // A plain QWidget paints no Window role unless autoFillBackground is set, so without it the
    // white would not show.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(defaultPadding, 24, defaultPadding, 46);
    column->setSpacing(8);
    // This stretch and the one after the submit button keep the content vertically centred.
    column->addStretch(1);

    auto* icon = new QLabel;
    icon->setObjectName("LargeIcon");
    icon->setPixmap(Assets::image("LargeIcon", {iconSize, iconSize}, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    icon->setContentsMargins(0, 8, 0, 8);
    column->addWidget(icon);

    auto* title = makeLabel(text("permission.title"), Font::content(20, QFont::Bold), ColorResource::inkStrong());
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 0, 0, 4);
    column->addWidget(title);
    auto* subtitle = makeLabel(text("permission.subtitle"), Font::content(13), ColorResource::inkWeak());
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    // The bottom margin adds to the column's spacing, so the gap below the subtitle totals 24: 24
    // − 8 = 16 here.
    subtitle->setContentsMargins(0, 0, 0, 24 - column->spacing());
    column->addWidget(subtitle);

    // makeRow records each card's controls in rows_, in allPermissions' order; refresh and the
    // lookups walk that list.
    for (Permission permission : allPermissions()) {
        column->addWidget(makeRow(permission));
    }

    submitButton_ = new StyledButton(specialButton(), text("permission.cta.submit"));
    submitButton_->setObjectName("permission.cta.submit");
    submitButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addSpacing(8);
    column->addWidget(submitButton_);
    column->addStretch(1);
    // The submit runs in a later turn of the main loop, not inside the click.
    connect(submitButton_, &QAbstractButton::clicked, this, [this] {
        // If the view is gone before the queued call runs, lock fails and submit is skipped.
        platform::Dispatch::main().async([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) {
                submit();
            }
        });
    });

    // Without a manager no channel is subscribed, and refresh then counts every permission as
    // untrusted and leaves submit disabled.
    if (environment_.permissionManager) {
        // The flag is ignored: refresh reads every permission from the manager afresh.
        auto redraw = [this](bool) { refresh(); };
        subscriptions_.push_back(environment_.permissionManager->isAccessibilityTrusted().subscribe(redraw));
        subscriptions_.push_back(environment_.permissionManager->isCaptureScreenTrusted().subscribe(redraw));
    }
    // Application activation feeds the same state logic as window activation, which starts or
    // stops the re-check timer.
    platform::onApplicationStateChange(this, [this] { updateControlActiveState(); });
    // Draws the cards once now, whatever the channels do when they are subscribed.
    refresh();
}

PermissionView::~PermissionView() {
    // The subscriptions, whose callbacks hold this, are dropped before the timer is cancelled.
    subscriptions_.clear();
    stopTimer();
}

QWidget* PermissionView::makeRow(Permission permission) {
    auto* row = new CardBackground(ColorResource::inkWeakest(), ColorResource::inkWeaker());
    // The card is named by the permission's raw value, so it can be found by name.
    row->setObjectName(QString::fromStdString(std::string(rawValue(permission))));
    row->setFixedHeight(64);
    auto* content = new QHBoxLayout(row);
    content->setContentsMargins(defaultPadding, 0, defaultPadding, 0);

    auto* textColumn = new QWidget;
    auto* texts = new QVBoxLayout(textColumn);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(5);
    texts->addWidget(makeLabel(text(titleKey(permission)), Font::content(13, QFont::Bold), ColorResource::inkDefault()));
    texts->addWidget(makeLabel(text(subtitleKey(permission)), Font::content(11.1), ColorResource::inkWeak()));
    content->addWidget(textColumn, 0, Qt::AlignVCenter);
    content->addStretch(1);

    // Only one of the entry's two controls is visible at a time; refresh chooses which.
    Row entry{permission};
    entry.granted = new QWidget;
    entry.granted->setObjectName("permission.granted");
    auto* granted = new QHBoxLayout(entry.granted);
    granted->setContentsMargins(0, 0, 0, 0);
    granted->setSpacing(4);
    granted->addWidget(new SymbolView("checkmark.circle.fill", ColorResource::success(), 18));
    granted->addWidget(makeLabel(text("permission.granted"), Font::content(13, QFont::Medium), ColorResource::success()));
    content->addWidget(entry.granted);

    entry.grant = new StyledButton(specialButton(), text("permission.grant"));
    entry.grant->setObjectName("permission.grant");
    content->addWidget(entry.grant);
    connect(entry.grant, &QAbstractButton::clicked, this, [this, permission] { grant(permission); });
    // rows_ holds raw pointers; the card owns the widgets through its layout.
    rows_.push_back(entry);
    return row;
}

void PermissionView::refresh() {
    auto* manager = environment_.permissionManager.get();
    bool all = true;
    for (auto& row : rows_) {
        // A missing manager counts as untrusted. all stays true only if every row is trusted, and
        // it also stays true when there are no rows.
        bool trusted = manager && manager->flag(row.permission);
        all = all && trusted;
        row.granted->setVisible(trusted);
        row.grant->setVisible(!trusted);
    }
    submitButton_->setEnabled(all);
    submitButton_->setOpacity(all ? 1.0 : 0.5);
}

// Linear search; returns null when the permission has no row.
StyledButton* PermissionView::grantButton(Permission permission) const {
    for (const auto& row : rows_) {
        if (row.permission == permission) {
            return row.grant;
        }
    }
    return nullptr;
}

// Linear search; returns null when the permission has no row.
QWidget* PermissionView::grantedMark(Permission permission) const {
    for (const auto& row : rows_) {
        if (row.permission == permission) {
            return row.granted;
        }
    }
    return nullptr;
}

void PermissionView::grant(Permission permission) {
    // The copy is captured by the pool task below, which can run after this call returns.
    auto manager = environment_.permissionManager;
    if (!manager) {
        return;
    }
    switch (permission) {
    case Permission::accessibility:
        // Accessibility is requested directly on the calling thread.
        manager->requestAccessibility();
        break;
    case Permission::screenCapture:
        // The probe blocks; it writes its answer back on the main queue.
        platform::Dispatch::pool().async([manager] { manager->requestScreenCapture(); });
        break;
    }
}

void PermissionView::startTimer() {
    // A running timer is cancelled first, so at most one timer ticks.
    stopTimer();
    timer_ = platform::Dispatch::main().scheduleRepeating(std::chrono::seconds(1),
                                                          [this, alive = std::weak_ptr<bool>(alive_)] {
                                                              if (alive.lock()) {
                                                                  timerTick();
                                                              }
                                                          });
}

void PermissionView::stopTimer() {
    if (timer_) {
        timer_->cancel();
    }
    // Drops the handle even when timerTick has already cancelled it.
    timer_.reset();
}

void PermissionView::timerTick() {
    platform::printLine("tick - permission timer");
    auto manager = environment_.permissionManager;
    if (!manager) {
        return;
    }
    if (manager->isAccessibilityTrusted().get() && manager->isCaptureScreenTrusted().get()) {
        // Both granted: this timer is done; nothing re-checks until the next change of state.
        if (timer_) {
            // This only cancels: timer_ keeps its handle until stopTimer resets it, and a later
            // startTimer cancels it again first.
            timer_->cancel();
        }
        return;
    }
    // On a tick only accessibility is refreshed; the screen-capture flag is not polled here.
    manager->refreshAccessibility();
}

void PermissionView::submit() {
    // Closes the window found by the permission identifier; when none is found, nothing closes.
    if (QWidget* window = permissionWindow()) {
        window->close();
    }
    try {
        // If the profile cannot be read, the error is reported and no navigation happens; the
        // window was closed before either way.
        auto profile = storageDataProvider_.getProfile();
        if (environment_.navigation) {
            environment_.navigation->onHome(profile.name);
        }
    } catch (const std::exception& error) {
        reportError(error);
    }
}

PermissionView::ControlActiveState PermissionView::currentControlActiveState() const {
    // The state is key when this widget's window has focus, active when the application is active
    // otherwise, and inactive in every other case.
    if (isActiveWindow()) {
        return ControlActiveState::key;
    }
    if (platform::applicationIsActive()) {
        return ControlActiveState::active;
    }
    return ControlActiveState::inactive;
}

void PermissionView::controlActiveStateChanged(ControlActiveState state) {
    // A repeated state does nothing, so a second activation event does not restart the timer.
    if (controlActiveState_ == state) {
        return;
    }
    controlActiveState_ = state;
    switch (state) {
    // Key and active both poll; only inactive stops the timer.
    case ControlActiveState::key:
    case ControlActiveState::active:
        startTimer();
        break;
    case ControlActiveState::inactive:
        stopTimer();
        break;
    }
}

void PermissionView::updateControlActiveState() {
    // A hidden view ignores activation changes, because hideEvent has already stopped its timer.
    if (isVisible()) {
        controlActiveStateChanged(currentControlActiveState());
    }
}

void PermissionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The state the window is first shown with counts as a change, so a window
    // that opens key or active re-checks at once.
    updateControlActiveState();
}

void PermissionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden window is not in use: no re-checks, and its next showing counts
    // as a first one.
    stopTimer();
    // With the state empty, any state compares unequal in controlActiveStateChanged.
    controlActiveState_.reset();
}

void PermissionView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only window activation changes matter; other change events pass through.
    if (event->type() == QEvent::ActivationChange) {
        updateControlActiveState();
    }
}
