/*
 * Builds the popover's root widget, which follows the navigation's route observable. Each route
 * value goes to showRoute. It keeps the current screen when the payload is unchanged; otherwise it
 * deletes the screen, builds the route's screen through the Screens factories, gives the widget
 * the route's width and emits screenChanged. The recording view model is made, kept and started
 * around these swaps, so it follows the recording route and not the screen.
 */
#include "Menu/MenuBarItem.h"

#include "Menu/MenuBarItemNavigation.h"
#include "Menu/Recording/RecordingViewModel.h"

#include "platform/Dispatch/AssertMain.h"

#include <QVBoxLayout>

namespace {

// Same route and same payload: the screen on show stays.
bool samePayload(const MenuRoutes& a, const MenuRoutes& b) {
    // Routes that differ under == are never the same; past this check b is taken to hold the same
    // case as a, so its as<> result is dereferenced unchecked.
    if (!(a == b)) {
        return false;
    }
    if (auto home = a.as<MenuRoutes::Home>()) {
        return home->name == b.as<MenuRoutes::Home>()->name;
    }
    if (auto shot = a.as<MenuRoutes::Screenshot>()) {
        auto other = b.as<MenuRoutes::Screenshot>();
        return shot->delay == other->delay && shot->userName == other->userName;
    }
    return true;
}

} // namespace

MenuBarItem::MenuBarItem(ScreenEnvironment environment, double appFrameWidth, double settingsFrameWidth,
                         Screens screens, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      appFrameWidth_(appFrameWidth),
      settingsFrameWidth_(settingsFrameWidth),
      screens_(std::move(screens)) {
    platform::assertMain();
    setObjectName("menu.bar.item");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Without a navigation the widget stays empty. The current route is shown before subscribing,
    // so the first screen is in place when construction ends.
    if (environment_.navigation) {
        showRoute(environment_.navigation->route().get());
        routeToken_ = environment_.navigation->route().subscribe([this](const MenuRoutes& route) { showRoute(route); });
    }
}

void MenuBarItem::showRoute(const MenuRoutes& route) {
    platform::assertMain();
    // A repeated write of the same route leaves the screen, its state and the recording model as
    // they are.
    if (screen_ && shownRoute_ && samePayload(*shownRoute_, route)) {
        return;
    }
    auto recording = route.as<MenuRoutes::Recording>();
    // True when the new route is a recording equal to the one on show; the existing model is then
    // kept and not started again.
    bool sameRecording = recording && shownRoute_ && shownRoute_->is<MenuRoutes::Recording>() && *shownRoute_ == route;
    if (!sameRecording) {
        recordingViewModel_.reset();
        if (recording && screens_.recordingViewModel) {
            recordingViewModel_ = screens_.recordingViewModel(recording->captureType);
        }
    }
    // The old screen is detached, hidden and deleted later, so a route change that starts inside
    // that screen's own handlers does not destroy it under them.
    if (screen_) {
        layout_->removeWidget(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    shownRoute_ = route;
    screen_ = makeScreen(route);
    // A route without a factory gets an empty widget, so the layout always holds one screen.
    if (!screen_) {
        screen_ = new QWidget;
    }
    // With the defaults this is 430 for Settings and 400 for every other route. The screen and
    // this widget both take that fixed width, and adjustSize takes the height from the content.
    int width = static_cast<int>(route.is<MenuRoutes::Settings>() ? settingsFrameWidth_ : appFrameWidth_);
    screen_->setFixedWidth(width);
    setFixedWidth(width);
    layout_->addWidget(screen_);
    screen_->show();
    layout_->activate();
    adjustSize();
    // Entering the route starts the recording, whether or not the popover is
    // on screen: the picker closes the popover before it reports the source,
    // and a start tied to the panel showing would leave the user clicking
    // into a recording that never began.
    if (!sameRecording && recordingViewModel_) {
        recordingViewModel_->startRecording();
    }
    emit screenChanged();
}

// The recording screen gets the model showRoute made just before. Any case not matched above is
// built by the uploadingScreenshot factory.
QWidget* MenuBarItem::makeScreen(const MenuRoutes& route) {
    const auto& env = environment_;
    return std::visit(
        [&](const auto& value) -> QWidget* {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, MenuRoutes::Home>) {
                return screens_.home ? screens_.home(env, value.name) : nullptr;
            } else if constexpr (std::is_same_v<Case, MenuRoutes::Recording>) {
                return screens_.recording ? screens_.recording(env, recordingViewModel_) : nullptr;
            } else if constexpr (std::is_same_v<Case, MenuRoutes::Screenshot>) {
                return screens_.screenshot ? screens_.screenshot(env, value.delay, value.userName) : nullptr;
            } else if constexpr (std::is_same_v<Case, MenuRoutes::Auth>) {
                return screens_.auth ? screens_.auth(env) : nullptr;
            } else if constexpr (std::is_same_v<Case, MenuRoutes::Settings>) {
                return screens_.settings ? screens_.settings(env) : nullptr;
            } else {
                return screens_.uploadingScreenshot ? screens_.uploadingScreenshot(env) : nullptr;
            }
        },
        route.value());
}
