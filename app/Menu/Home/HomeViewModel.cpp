/*
 * Runs the home screen's recording start flow and opens its web links. startRecordingFlow loads
 * the remote workspace settings off the main thread. It then opens the capture type picker, or
 * fetches the main display on the task pool and passes its capture type to navigation's
 * onStartRecording. A failed load sets a notice key instead. The link openers build an address
 * from bundle values and open it only if it parses strictly with a host.
 */
#include "Menu/Home/HomeViewModel.h"

#include "Logging/Logger.h"
#include "Menu/MenuBarItemNavigation.h"
#include "Services/API/RequestRetry.h"
#include "Services/CaptureScreen/SCDisplay+Extension.h"
#include "Shared/NotificationName.h"
#include "Shared/Settings.h"
#include "Shared/WindowLookup.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/OffMain.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/ScreenCapture/ScreenCapture.h"
#include "platform/Workspace/Workspace.h"

#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace {

// Drops the address silently if strict parsing fails, the host is empty, or httpsOnly is set and
// the scheme is not https.
void openIfValid(const QString& address, bool httpsOnly) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (httpsOnly && url.scheme() != "https")) {
        return;
    }
    platform::Workspace::shared().openURL(url.toString().toStdString());
}

} // namespace

CaptureSourceSelection HomeViewModel::lastCaptureSourceSelection() {
    return storedCaptureSourceSelection().value_or(CaptureSourceSelection::fullScreen);
}

void HomeViewModel::startRecordingFlow(const ScreenEnvironment& environment, RecordingStartScreen screen,
                                       std::source_location reportSite) {
    platform::assertMain();
    // Clears any notice from an earlier failed start, so the line under the buttons describes only
    // this run.
    if (environment.navigation) {
        environment.navigation->homeNotice().set(std::nullopt);
    }
    // The same toggle runs before the load and once on either outcome, so the loading state always
    // flips back; an empty toggleLoading is skipped on the main queue.
    auto toggle = [toggleLoading = screen.toggleLoading] {
        platform::Dispatch::main().async([toggleLoading] {
            if (toggleLoading) {
                toggleLoading();
            }
        });
    };
    toggle();
    // Keeps the model alive inside the callbacks until the pool task ends; shared_from_this
    // requires the model to be owned by a std::shared_ptr already.
    auto model = shared_from_this();
    platform::runOffMain(
        [] {
            try {
                Settings::shared().loadRemoteSettings();
            } catch (const std::exception&) {
                throw;
            } catch (...) {
                throw std::runtime_error("unknown failure while loading the workspace settings");
            }
        },
        [model, environment, screen, toggle] {
            toggle();
            // The choice as it is now: a change made during the load counts.
            bool picker = lastCaptureSourceSelection() == CaptureSourceSelection::window ||
                          platform::ScreenCapture::shared().screens().size() >= 2;
            // Example: a stored window choice, or full screen with two displays, opens the picker;
            // full screen on one display records the main display directly.
            if (picker) {
                // If the screen cannot open the picker (no callback, or it returns false once
                // gone), the environment opens the picker window and the menu content is told to
                // hide.
                if (!screen.openCaptureTypeSelection || !screen.openCaptureTypeSelection()) {
                    environment.open(WindowIdentifier::captureTypeSelection);
                    platform::NotificationCenter::defaultCenter().post(NotificationName::menuContentHide);
                }
                return;
            }
            auto navigation = environment.navigation;
            platform::Dispatch::pool().async([navigation, model] {
                auto answer = platform::ScreenCapture::shared().shareableContent(false, true);
                fetchMainDisplay(answer, [navigation, model](const platform::ShareableDisplay& display) {
                    model->captureTypeForDisplay(display, [navigation](const CaptureType& captureType) {
                        if (navigation) {
                            navigation->onStartRecording(captureType);
                        }
                    });
                });
            });
        },
        [navigation = environment.navigation, toggle, reportSite](const std::exception& error) {
            // The start stops here; the line under the buttons says why, so
            // the press does not look ignored.
            reportError(error, reportSite);
            // Without navigation the notice key is dropped, but the toggle still runs.
            std::string notice = failureMayPass(error) ? "home.notice.unreachable" : "home.notice.settings.failed";
            if (navigation) {
                navigation->homeNotice().set(notice);
            }
            toggle();
        });
}

void HomeViewModel::openDashboard() const {
    auto host = platform::Bundle::main().infoString("BASE_URL");
    if (!host || host->empty()) {
        return;
    }
    openIfValid("https://" + QString::fromStdString(*host), false);
}

void HomeViewModel::openDocumentation() const {
    auto address = platform::Bundle::main().infoString(documentationURLKey);
    if (!address) {
        return;
    }
    openIfValid(QString::fromStdString(*address), true);
}

void HomeViewModel::captureTypeForDisplay(const platform::ShareableDisplay& display,
                                          const std::function<void(const CaptureType&)>& completion) const {
    completion(CaptureType::display(Display(display)));
}

std::string abbreviatedDelayText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return {};
    }
    // Rounds to whole seconds first: 89.6 becomes 90 and gives "1m 30s"; 3661 gives "1h 1m 1s";
    // 3600 gives "1h".
    long total = std::lround(seconds);
    long hours = total / 3600;
    long minutes = (total % 3600) / 60;
    long rest = total % 60;
    std::string text;
    auto add = [&text](long value, const char* unit) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(value) + unit;
    };
    if (hours > 0) {
        add(hours, "h");
    }
    if (minutes > 0) {
        add(minutes, "m");
    }
    // Seconds show when nonzero or when nothing else was added, so 0 or 0.4 reads "0s", not an
    // empty string.
    if (rest > 0 || text.empty()) {
        add(rest, "s");
    }
    return text;
}
