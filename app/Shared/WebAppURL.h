#pragma once

#include <QUrl>

#include <optional>
#include <string>

// An address of the service's web application: "https://" and the bundle's
// "BASE_URL", with the path appended as one more path component. Nothing
// when "BASE_URL" is absent or does not form a valid address with a host.
std::optional<QUrl> webAppURL(const std::string& path);

// The web application's root: "https://" and "BASE_URL", nothing appended
// (the dashboard). Nothing when that does not form a valid address.
std::optional<QUrl> webAppRootURL();

// Opens the dashboard in the browser; nothing without a usable address.
void openWebAppDashboard();

// The documentation site's fixed address.
inline constexpr const char* documentationSiteURL = "https://docs.quorvane.com";

// "v" followed by the bundle's "CFBundleShortVersionString"; nothing when
// that is absent or not text.
std::optional<std::string> appVersionText();
