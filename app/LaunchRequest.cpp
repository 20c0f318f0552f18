/*
 * Sorts command-line arguments into an action, URLs and ignored arguments. Each argument is
 * checked in turn for an action flag, then for a URL scheme, and anything that matches neither is
 * ignored.
 */
#include "LaunchRequest.h"

#include <cctype>

namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" or "." up to the colon.
bool hasScheme(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Maps the desktop entry's action names to tray row keys; any other name gives none.
std::optional<std::string> actionKey(const std::string& name) {
    if (name == "start-recording") {
        return LaunchRequest::Action::startRecording;
    }
    if (name == "settings") {
        return LaunchRequest::Action::settings;
    }
    if (name == "logout") {
        return LaunchRequest::Action::logout;
    }
    return std::nullopt;
}

} // namespace

LaunchRequest LaunchRequest::parse(const std::vector<std::string>& arguments) {
    LaunchRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string> name;
        // rfind at position 0 tests only for a prefix. "--action=" is 9 characters, so
        // "--action=settings" leaves "settings".
        if (argument.rfind("--action=", 0) == 0) {
            name = argument.substr(9);
        } else if (argument == "--action" && i + 1 < arguments.size()) {
            name = arguments[++i];
        }
        if (name) {
            if (auto key = actionKey(*name)) {
                // A later action replaces an earlier one.
                request.action = key;
            } else {
                // An unknown name records the flag argument itself; in the two-argument form the
                // consumed name is not recorded separately.
                request.ignored.push_back(argument);
            }
        } else if (argument.rfind("-", 0) != 0 && hasScheme(argument)) {
            request.urls.push_back(argument);
        } else {
            request.ignored.push_back(argument);
        }
    }
    return request;
}
