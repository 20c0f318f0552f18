/*
 * Builds the screenshot route's popover screen: a header with dashboard, documentation and
 * settings buttons, a cancel button, and a footer with the user's name and, when known, the app's
 * version. Each time the view is shown it asks the environment's callback for the overlays with
 * the stored delay, focuses the cancel button and installs a local key-down monitor. Hiding the
 * view or destroying it removes that monitor. A click on cancel, or the stored screenshot shortcut
 * pressed while the cancel button has focus, goes to the navigation's onCancelScreenshot with the
 * user's name.
 */
#include "Menu/Screenshot/ScreenshotWaitingView.h"

#include "Input/EventExtensions.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "Shared/WebAppURL.h"
#include "Styles/Assets.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "Styles/ButtonPointerHoverModifier.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/Fonts.h"
#include "Styles/ScreenParts.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Workspace/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Looks up a localized string from the main bundle, with the given English text as its fallback.
QString text(const char* key, const char* fallback) {
    return QString::fromStdString(platform::Bundle::main().localizedString(key, fallback));
}

// A style sheet rule for the text colour, written as `color: #rrggbb` from QColor::name().
QString colorStyle(const QColor& color) {
    return QString("color: %1").arg(color.name());
}

} // namespace

ScreenshotWaitingView::ScreenshotWaitingView(const ScreenEnvironment& environment, double waitToTakeScreenshot,
                                             std::string userName, QWidget* parent)
    : QWidget(parent),
      waitToTakeScreenshot_(waitToTakeScreenshot),
      userName_(std::move(userName)),
      navigation_(environment.navigation),
      showScreenshotOverlays_(environment.showScreenshotOverlays) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    // The three lines after the header read buttons() by index, so they rely on it keeping this
    // order: 0 dashboard, 1 documentation, 2 settings.
    auto* header = new ScreenHeader({{"house.fill", "a11y.header.dashboard", [] { openWebAppDashboard(); }},
                                     {"questionmark.circle.fill", "a11y.header.documentation",
                                      [] { platform::Workspace::shared().openURL(documentationSiteURL); }},
                                     {"slider.horizontal.3", "a11y.header.settings", [this] {
                                          // navigation_ may be null, and then the settings button
                                          // does nothing.
                                          if (navigation_) {
                                              navigation_->onSettings();
                                          }
                                      }}});
    dashboardButton_ = header->buttons()[0];
    documentationButton_ = header->buttons()[1];
    settingsButton_ = header->buttons()[2];
    column->addWidget(header);

    cancelButton_ = new StyledButton({CustomButtonStyle::ButtonSize::medium,
                                      CustomButtonStyle::ButtonStyleType::naked(ColorResource::dangerStrong()),
                                      ShapeType::rectangle(8)},
                                     text("screenshot.cta.cancel", "Cancel screenshot"));
    cancelButton_->label()->setStyleSheet("color: white");
    cancelButton_->setLabelFont(Font::content(14, QFont::DemiBold));
    cancelButton_->setFixedHeight(46);
    // StrongFocus lets the button hold keyboard focus, which focus() and the key monitor depend
    // on.
    cancelButton_->setFocusPolicy(Qt::StrongFocus);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancel(); });
    column->addWidget(cancelButton_);

    auto* divider = new QFrame;
    divider->setFixedSize(48, 1);
    divider->setStyleSheet(QString("background: %1").arg(ColorResource::typo().name()));
    column->addSpacing(4);
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* footer = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    who->setSpacing(3);
    auto* loggedIn = new QLabel(text("logged.in", "Logged in as"));
    loggedIn->setFont(Font::content(11));
    loggedIn->setStyleSheet(colorStyle(ColorResource::inkWeak()));
    auto* name = new QLabel(QString::fromStdString(userName_));
    // Plain text, so a user name containing markup characters shows literally.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Font::content(13, QFont::Medium));
    name->setStyleSheet(colorStyle(ColorResource::inkDefault()));
    who->addWidget(loggedIn);
    who->addWidget(name);
    footer->addLayout(who);
    footer->addStretch();
    // The version label is created only when a version text exists; otherwise versionLabel() stays
    // null.
    if (auto version = appVersionText()) {
        versionLabel_ = new QLabel(QString::fromStdString(*version));
        versionLabel_->setFont(Font::content(11));
        versionLabel_->setStyleSheet(colorStyle(ColorResource::inkWeak()));
        footer->addWidget(versionLabel_, 0, Qt::AlignBottom);
    }
    column->addLayout(footer);
}

// Removes a monitor that is still installed when the view is destroyed while shown.
ScreenshotWaitingView::~ScreenshotWaitingView() {
    if (keyMonitor_) {
        platform::EventMonitor::shared().removeMonitor(*keyMonitor_);
    }
}

void ScreenshotWaitingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The overlays are requested on every show, not only the first.
    showOverlay();
    // Marked, as Return and Space press it.
    ButtonKeyboardModifier::giveFocus(cancelButton_);
    // At most one monitor exists at a time: hideEvent removes it and resets the token, so the next
    // show installs a fresh one.
    if (!keyMonitor_) {
        // The cancel button's key handler: key presses reach it while it
        // holds the focus.
        QPointer<ScreenshotWaitingView> self(this);
        keyMonitor_ = platform::EventMonitor::shared().addLocalMonitor(
            platform::eventMask(platform::EventType::keyDown),
            [self](const platform::Event& event) -> std::optional<platform::Event> {
                // The QPointer guards against a view that is already gone. A press is swallowed
                // only when the cancel button holds focus and the press matches the shortcut; any
                // other press passes on unchanged.
                if (self && self->focus() && self->handleKeyPress(event)) {
                    return std::nullopt;
                }
                return event;
            });
    }
}

void ScreenshotWaitingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (keyMonitor_) {
        platform::EventMonitor::shared().removeMonitor(*keyMonitor_);
        keyMonitor_.reset();
    }
}

void ScreenshotWaitingView::showOverlay() {
    if (showScreenshotOverlays_) {
        showScreenshotOverlays_(waitToTakeScreenshot_);
    }
}

// Only the cancel button counts, so focus on a header button gives none.
std::optional<ScreenshotWaitingView::Focus> ScreenshotWaitingView::focus() const {
    // The focus the screen holds within its window (the window may not be
    // the active one yet).
    if (focusWidget() == cancelButton_) {
        return Focus::cancelScreenshot;
    }
    return std::nullopt;
}

// With no navigation, cancelling does nothing.
void ScreenshotWaitingView::cancel() {
    if (navigation_) {
        navigation_->onCancelScreenshot(userName_);
    }
}

bool ScreenshotWaitingView::handleKeyPress(const platform::Event& event) {
    // With no stored shortcut, or one that is not set, nothing matches, so every key passes
    // through.
    auto shortcut = Settings::shared().storedHomeScreenshotShortcut();
    if (!shortcut || shortcut->isNotSet()) {
        return false;
    }
    // The modifiers must be equal, not merely included: for example, a shortcut with one modifier
    // is not matched by a press that adds Shift.
    if (!shortcut->matchesKey(event) || eventModifiers(event) != shortcut->modifiers()) {
        return false;
    }
    cancel();
    return true;
}
