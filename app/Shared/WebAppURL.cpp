/*
 * Builds the web application's addresses from the bundle's "BASE_URL", opens its root in the
 * browser, and formats the version text. webAppURL and openWebAppDashboard both start from
 * webAppRootURL.
 */
#include "Shared/WebAppURL.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Workspace/Workspace.h"

std::optional<QUrl> webAppRootURL() {
    auto base = platform::Bundle::main().infoString("BASE_URL");
    if (!base) {
        return std::nullopt;
    }
    QUrl url(QString::fromStdString("https://" + *base), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void openWebAppDashboard() {
    if (auto url = webAppRootURL()) {
        platform::Workspace::shared().openURL(url->toString(QUrl::FullyEncoded).toStdString());
    }
}

std::optional<QUrl> webAppURL(const std::string& path) {
    auto root = webAppRootURL();
    if (!root) {
        return std::nullopt;
    }
    QUrl url = *root;
    // The component is taken as decoded text, so "?" or "#" in it stay part
    // of the path instead of starting a query.
    QString current = url.path(QUrl::FullyDecoded);
    if (!current.endsWith('/')) {
        current += '/';
    }
    url.setPath(current + QString::fromStdString(path), QUrl::DecodedMode);
    return url;
}

std::optional<std::string> appVersionText() {
    auto version = platform::Bundle::main().infoString("CFBundleShortVersionString");
    if (!version) {
        return std::nullopt;
    }
    // For example, "1.2" becomes "v1.2".
    return "v" + *version;
}
