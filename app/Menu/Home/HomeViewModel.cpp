#include "Menu/Home/HomeViewModel.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Workspace/Workspace.h"

#include <QUrl>

#include <cmath>

namespace {

void openIfValid(const QString& address, bool httpsOnly) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (httpsOnly && url.scheme() != "https")) {
        return;
    }
    platform::Workspace::shared().openURL(url.toString().toStdString());
}

} // namespace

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
    if (rest > 0 || text.empty()) {
        add(rest, "s");
    }
    return text;
}
