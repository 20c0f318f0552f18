#pragma once

#include <QUrl>

#include <optional>
#include <string>

// An address of the service's web application: "https://" and the bundle's
// "BASE_URL", with the path appended as one more path component. Nothing
// when "BASE_URL" is absent or does not form a valid address with a host.
std::optional<QUrl> webAppURL(const std::string& path);

// "v" followed by the bundle's "CFBundleShortVersionString"; nothing when
// that is absent or not text.
std::optional<std::string> appVersionText();
