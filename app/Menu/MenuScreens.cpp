// The screens the popover shows, one factory per route: the one place where
// the popover's routes meet the screens' constructors.
#include "Menu/MenuBarItem.h"

#include "Menu/Home/HomeView.h"
#include "Menu/Home/HomeViewModel.h"
#include "Menu/LandingView/LandingView.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Styles/Assets.h"
#include "Settings/SettingsView.h"
#include "Styles/Fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Stands in for a screen this build does not have yet.
QWidget* placeholder(const QString& title) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(24, 32, 24, 32);
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Font::content(15, QFont::Medium));
    label->setStyleSheet(QString("color: %1").arg(ColorResource::inkWeak().name()));
    layout->addWidget(label);
    return widget;
}

} // namespace

MenuBarItem::Screens MenuBarItem::Screens::standard() {
    Screens screens;
    screens.home = [](const ScreenEnvironment& env, const std::string& name) -> QWidget* {
        return new HomeView(env, std::make_shared<HomeViewModel>(name, HomeViewModel::standardScreenshotDelay));
    };
    screens.recording = [](const ScreenEnvironment&, std::shared_ptr<RecordingViewModel>) -> QWidget* {
        return placeholder("Recording");
    };
    screens.screenshot = [](const ScreenEnvironment&, double, const std::string&) -> QWidget* {
        return placeholder("Screenshot");
    };
    screens.auth = [](const ScreenEnvironment& env) -> QWidget* { return new LandingView(env, nullptr, 10, 48); };
    screens.settings = [](const ScreenEnvironment& env) -> QWidget* { return new SettingsView(env); };
    screens.uploadingScreenshot = [](const ScreenEnvironment&) -> QWidget* { return placeholder("Uploading"); };
    screens.recordingViewModel = [](const CaptureType& captureType) {
        return RecordingViewModel::make(captureType);
    };
    return screens;
}
