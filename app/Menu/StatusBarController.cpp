#include "Menu/StatusBarController.h"

#include "Logging/Logger.h"
#include "Menu/MenuIconView.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"
#include "Shared/Settings.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Events/ModifierMapping.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>

#include <chrono>

namespace {

QString localized(const char* key) { return QString::fromStdString(platform::Bundle::main().localizedString(key, key)); }

// Runs on the main thread: at once when already there, else queued.
void onMain(QPointer<StatusBarController> self, std::function<void(StatusBarController&)> work) {
    platform::Dispatch::onMain([self, work = std::move(work)] {
        if (self) {
            work(*self);
        }
    });
}

} // namespace

StatusBarController::StatusBarController(platform::Popover& popover, std::shared_ptr<MenuBarItemNavigation> navigation,
                                         std::unique_ptr<platform::StatusItem> statusItem, QObject* parent)
    : QObject(parent),
      popover_(popover),
      menuCoordinator_(std::move(navigation)),
      statusItem_(std::move(statusItem)),
      terminate_([] { QCoreApplication::quit(); }) {
    platform::assertMain();
    QPointer<StatusBarController> self(this);
    statusItem_->setClickHandler([self](platform::StatusItem::Click click) {
        if (self) {
            self->togglePopover(click);
        }
    });
    updateIcon(MenuIconState::idle());
    offerMenuToHost();

    // A click into another application closes the popover (and goes on to
    // that application). A press made before the popover showed does not,
    // however late it is handed on: a press on a panel waits until it is
    // plain that the panel did not call us about it, and a click on our icon
    // meanwhile may have opened the popover.
    eventMonitor_ = platform::EventMonitor::shared().addGlobalMonitor(
        platform::EventMasks::anyMouseDown, [self](const platform::Event& event) {
            onMain(self, [madeAt = event.timestamp](StatusBarController& controller) {
                if (madeAt && controller.popover_.shownAfter(*madeAt)) {
                    return;
                }
                if (!controller.popover_.wasShownByThisClick()) {
                    controller.popover_.dismiss();
                }
            });
        });

    disposeBag_.push_back(SessionStatePublisher::shared().stepSubject().subscribe([self](const MenuIconState& state) {
        onMain(self, [state](StatusBarController& controller) { controller.updateIcon(state); });
    }));
    auto& center = platform::NotificationCenter::defaultCenter();
    disposeBag_.push_back(center.addObserver(NotificationName::menuContentHide, [self](const platform::Notification&) {
        onMain(self, [](StatusBarController& controller) { controller.closePopover(); });
    }));
    disposeBag_.push_back(center.addObserver(NotificationName::stopShortcut, [self](const platform::Notification&) {
        onMain(self, [](StatusBarController& controller) { controller.updateIcon(MenuIconState::idle()); });
    }));
    disposeBag_.push_back(center.addObserver(NotificationName::screenshotDone, [self](const platform::Notification& note) {
        // An upload's end names its screenshot; the overlay's own end (Escape,
        // a failed capture) is the current one's.
        std::optional<std::uint64_t> screenshot;
        if (const auto* number = std::any_cast<std::uint64_t>(&note.object)) {
            screenshot = *number;
        }
        // Posted from the capture thread too; the work is deferred either way.
        platform::Dispatch::main().async([self, screenshot] {
            if (self) {
                self->handleScreenshotDone(screenshot);
            }
        });
    }));
    disposeBag_.push_back(
        center.addObserver(NotificationName::screenshotUploading, [self](const platform::Notification&) {
            onMain(self, [](StatusBarController& controller) { controller.handleScreenshotUploading(); });
        }));
    // With the countdown on, a chosen capture source brings the recorded
    // application forward: the popover stays open on the recording screen
    // through that loss of the focus.
    disposeBag_.push_back(
        center.addObserver(NotificationName::captureTypeSelection, [self](const platform::Notification&) {
            onMain(self, [](StatusBarController& controller) {
                if (controller.popover_.isShown()) {
                    controller.popover_.keepThroughFocusLoss();
                }
            });
        }));
    disposeBag_.push_back(center.addObserver(NotificationName::editToggle, [self](const platform::Notification& note) {
        std::any flag = note.object;
        onMain(self, [flag](StatusBarController& controller) { controller.nudgePopoverHeight(flag); });
    }));
}

StatusBarController::~StatusBarController() {
    if (eventMonitor_) {
        platform::EventMonitor::shared().removeMonitor(*eventMonitor_);
    }
    if (shownMenu_) {
        delete shownMenu_.data();
    }
}

void StatusBarController::offerMenuToHost() {
    hostMenu_ = std::make_unique<QMenu>();
    if (!statusItem_->offerHostMenu(hostMenu_.get())) {
        hostMenu_.reset();
        return;
    }
    // The host reads the rows over D-Bus, and not every host asks before it
    // shows them: keep them current as the route and the popover (where the
    // settings and the profile change) move. The icon's state changes no row.
    fillTrayMenu(*hostMenu_);
    connect(hostMenu_.get(), &QMenu::aboutToShow, this, [this] { fillTrayMenu(*hostMenu_); });
    QPointer<StatusBarController> self(this);
    disposeBag_.push_back(menuCoordinator_->route().subscribe([self](const MenuRoutes&) {
        onMain(self, [](StatusBarController& controller) { controller.refreshHostMenuSoon(); });
    }));
    connect(&popover_, &platform::Popover::hidden, this, &StatusBarController::refreshHostMenuSoon);
    connect(&popover_, &platform::Popover::shown, this, &StatusBarController::refreshHostMenuSoon);
}

void StatusBarController::refreshHostMenuSoon() {
    // Queued: a row's own action moves the route, and its menu entry must
    // outlive that call.
    if (!hostMenu_ || hostMenuRefreshPending_) {
        return;
    }
    hostMenuRefreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            hostMenuRefreshPending_ = false;
            if (hostMenu_) {
                fillTrayMenu(*hostMenu_);
            }
        },
        Qt::QueuedConnection);
}

QString StatusBarController::toolTip(const MenuIconState& state) {
    const QString name = platform::StatusItem::applicationDisplayName();
    auto steps = [](const char* key, const char* oneKey, int count) {
        QString text = localized(count == 1 ? oneKey : key);
        return text.contains(QLatin1String("%1")) ? text.arg(count) : text;
    };
    return std::visit(
        [&](const auto& value) -> QString {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, MenuIconState::LoadingSession>) {
                return name + QStringLiteral(" — ") + localized("tray.tooltip.preparing");
            } else if constexpr (std::is_same_v<Case, MenuIconState::Recording>) {
                return name + QStringLiteral(" — ") +
                       steps("tray.tooltip.recording", "tray.tooltip.recording.one", value.step);
            } else if constexpr (std::is_same_v<Case, MenuIconState::Pause>) {
                return name + QStringLiteral(" — ") + steps("tray.tooltip.paused", "tray.tooltip.paused.one", value.step);
            } else {
                return name;
            }
        },
        state.value());
}

void StatusBarController::togglePopover(platform::StatusItem::Click click) {
    platform::assertMain();
    // A tray host that reports the click over D-Bus can be heard before the
    // click itself reaches the input monitors; read it first, or the press
    // on the host's panel would close the popover right after it opens.
    platform::EventMonitor::shared().deliverArrivedInput();
    if (click == platform::StatusItem::Click::context) {
        if (popover_.isShown()) {
            // Qt closes an open menu again when the window that holds the
            // keyboard focus goes away: the popover closes first.
            QPointer<StatusBarController> self(this);
            popover_.closeThen([self] {
                if (self) {
                    self->showContextMenu();
                }
            });
        } else {
            showContextMenu();
        }
        return;
    }
    if (popover_.isShown()) {
        closePopover();
    } else if (!popover_.wasDismissedByThisClick()) {
        // A click on the icon that has just closed the popover (a panel's
        // icon is another application's window) only closes it.
        showPopover();
    }
}

void StatusBarController::showPopover() {
    // Shown by the app as by a click: at the icon, also where the host keeps
    // the icon's place to itself and the pointer has gone elsewhere since.
    const QRect icon = statusItem_->geometry();
    popover_.showRelativeTo(icon, icon.isEmpty() ? statusItem_->lastClickPlace() : std::nullopt);
}

void StatusBarController::stopRecording() {
    platform::assertMain();
    platform::NotificationCenter::defaultCenter().post(NotificationName::stopContextMenu);
    showPopover();
    updateIcon(MenuIconState::idle());
}

void StatusBarController::closePopover() {
    platform::assertMain();
    if (popover_.isShown()) {
        popover_.hide();
    }
}

void StatusBarController::updateIcon(const MenuIconState& state) {
    platform::assertMain();
    iconView_ = std::make_unique<MenuIconView>(state, false);
    ++iconBuilds_;
    connect(iconView_.get(), &MenuIconView::iconChanged, this,
            [this](const QIcon& icon) { statusItem_->setIcon(icon); });
    iconView_->start();
    statusItem_->setToolTip(toolTip(state));
}

std::vector<ContextMenuItem> StatusBarController::contextMenuItems(bool includeQuit) {
    platform::assertMain();
    std::vector<ContextMenuItem> rows;
    QPointer<StatusBarController> self(this);
    auto quitRow = [&] {
        if (includeQuit) {
            rows.push_back({"context.quit", localized("context.quit"), [self] {
                                if (self && self->terminate_) {
                                    self->terminate_();
                                }
                            }, std::nullopt});
        }
    };
    try {
        Settings::shared().authDataProvider().getProfile();
    } catch (const std::exception&) {
        quitRow();
        return rows;
    }

    if (auto shortcut = KeyboardShorts::decode(Settings::shared().keyboardShortcutControlSessionData())) {
        MenuRoutes route = menuCoordinator_->route().get();
        if (route.is<MenuRoutes::Home>() || route.is<MenuRoutes::Settings>()) {
            rows.push_back({"context.session.start", localized("context.session.start"), [self] {
                                if (!self) {
                                    return;
                                }
                                try {
                                    auto profile = Settings::shared().authDataProvider().getProfile();
                                    self->menuCoordinator_->onHome(profile.name);
                                    self->showPopover();
                                } catch (const std::exception& error) {
                                    reportError(error);
                                }
                            }, shortcut});
        } else if (route.is<MenuRoutes::Recording>()) {
            rows.push_back({"context.session.stop", localized("context.session.stop"), [self] {
                                if (self) {
                                    self->stopRecording();
                                }
                            }, shortcut});
        } else {
            // Nothing to start or stop from this screen: the row keeps its
            // place and its text, greyed.
            rows.push_back({"context.session.start", localized("context.session.start"), [] {}, shortcut, false});
        }
    }
    // Greyed while a recording runs: leaving its panel would end it unseen.
    // A row chosen from a menu drawn before the recording began is refused
    // by the navigation all the same; the popover then shows the panel.
    const bool mayLeave = !menuCoordinator_->isRecording();
    rows.push_back({"context.settings", localized("context.settings"), [self] {
                        if (self) {
                            self->menuCoordinator_->onSettings();
                            self->showPopover();
                        }
                    }, std::nullopt, mayLeave});
    rows.push_back({"context.logout", localized("context.logout"), [self] {
                        if (self) {
                            self->menuCoordinator_->onLogout([] {
                                Settings::shared().authDataProvider().setStoredProfileData(std::nullopt);
                            });
                            self->showPopover();
                        }
                    }, std::nullopt, mayLeave});
    quitRow();
    return rows;
}

std::unique_ptr<QMenu> StatusBarController::contextMenu(bool includeQuit) {
    auto menu = std::make_unique<QMenu>();
    addContextMenuRows(*menu, contextMenuItems(includeQuit));
    return menu;
}

void StatusBarController::addContextMenuRows(QMenu& menu, std::vector<ContextMenuItem> rows) {
    for (auto& row : rows) {
        QString title = row.title;
        std::uint64_t flags = 0;
        if (row.shortcut) {
            flags = platform::modifierFlags(row.shortcut->modifiers());
            if (!row.shortcut->isNotSet()) {
                // Shown in the menu's shortcut column as a Linux user reads it.
                title += '\t' + QString::fromStdString(
                                    platform::KeyModifiers::text(row.shortcut->modifiers(), row.shortcut->key()));
            }
        }
        QAction* action = menu.addAction(title);
        action->setObjectName(QString::fromStdString(row.key));
        action->setData(QVariant::fromValue<qulonglong>(flags));
        action->setEnabled(row.enabled);
        connect(action, &QAction::triggered, &menu, [action = std::move(row.action)] { action(); });
    }
}

void StatusBarController::fillTrayMenu(QMenu& menu) {
    auto rows = contextMenuItems(true);
    if (&menu == hostMenu_.get()) {
        auto same = [&] {
            return hostMenuRows_ && std::equal(rows.begin(), rows.end(), hostMenuRows_->begin(), hostMenuRows_->end(),
                                               [](const auto& a, const auto& b) { return a.looksLike(b); });
        };
        if (same()) {
            return;
        }
        hostMenuRows_ = rows;
    }
    // The old rows go later: one of them may be running its action now.
    for (QAction* old : menu.actions()) {
        menu.removeAction(old);
        if (old->parent() == &menu) {
            old->deleteLater();
        }
    }
    addContextMenuRows(menu, std::move(rows));
    if (&menu == hostMenu_.get()) {
        // The host draws the menu from its exported rows: the key goes in the
        // row's shortcut, not after a tab in its label. The menu never shows
        // as a window here, so the key is never live.
        for (QAction* row : menu.actions()) {
            if (QString text = row->text(); text.contains('\t')) {
                row->setText(text.section('\t', 0, 0));
                row->setShortcutContext(Qt::WidgetShortcut);
                row->setShortcut(QKeySequence::fromString(text.section('\t', 1), QKeySequence::PortableText));
            }
        }
    }
    if (entryBeforeQuit_) {
        if (QAction* entry = entryBeforeQuit_(&menu)) {
            const auto rows = menu.actions();
            menu.insertAction(rows.isEmpty() ? nullptr : rows.back(), entry);
        }
    }
    menu.setMinimumWidth(contextMenuMinimumWidth);
}

void StatusBarController::showContextMenu() {
    platform::assertMain();
    if (shownMenu_) {
        shownMenu_->close();
    }
    auto* menu = new QMenu;
    fillTrayMenu(*menu);
    connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->deleteLater(); });
    shownMenu_ = menu;
    QRect anchor = statusItem_->geometry();
    QPoint at = anchor.isEmpty() ? QCursor::pos() : anchor.bottomLeft() + QPoint(0, 1);
    menu->popup(at);
}

void StatusBarController::handleScreenshotDone(std::optional<std::uint64_t> screenshot) {
    platform::assertMain();
    if (screenshot && *screenshot != menuCoordinator_->currentScreenshot()) {
        return;
    }
    uploadingScreenshot_.reset();
    closePopover();
    try {
        auto profile = Settings::shared().authDataProvider().getProfile();
        menuCoordinator_->onHome(profile.name);
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void StatusBarController::handleScreenshotUploading() {
    platform::assertMain();
    menuCoordinator_->onUploadingScreenshot();
    const std::uint64_t screenshot = menuCoordinator_->currentScreenshot();
    uploadingScreenshot_ = screenshot;
    QPointer<StatusBarController> self(this);
    platform::Dispatch::main().asyncAfter(std::chrono::seconds(1), [self, screenshot] {
        // A quick upload has opened the screenshot's page by now: the
        // popover stays closed rather than open over the page uninvited. One
        // that failed meanwhile has gone home, whose line says so: that the
        // user must see.
        if (!self || self->uploadingScreenshot_ != screenshot) {
            return;
        }
        self->uploadingScreenshot_.reset();
        auto& navigation = *self->menuCoordinator_;
        const MenuRoutes route = navigation.route().get();
        const auto notice = navigation.homeNotice().get();
        // Home, or sign-in when no profile was there to upload for.
        const bool failed = notice && notice->key == MenuBarItemNavigation::screenshotNotUploadedNotice;
        if (route.is<MenuRoutes::UploadingScreenshot>() || failed) {
            self->showPopover();
        }
    });
}

void StatusBarController::nudgePopoverHeight(const std::any& flag) {
    platform::assertMain();
    const bool* taller = std::any_cast<bool>(&flag);
    if (!taller) {
        return;
    }
    popover_.nudgeHeight(*taller ? 1 : -1, 100);
}
