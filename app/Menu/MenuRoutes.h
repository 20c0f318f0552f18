#pragma once

#include "CaptureTypeSelection/CaptureType.h"

#include <functional>
#include <string>
#include <variant>

// The popover's screen. Routes are compared and hashed by their key text
// alone (id()): the names, delays and user names they carry take no part, and
// two recording routes are equal exactly when their capture types have the
// same identifier.
class MenuRoutes {
public:
    struct Home {
        std::string name;
    };
    struct Recording {
        CaptureType captureType;
    };
    struct Screenshot {
        double delay = 0;
        std::string userName;
    };
    struct Auth {};
    struct Settings {};
    struct UploadingScreenshot {};
    using Value = std::variant<Home, Recording, Screenshot, Auth, Settings, UploadingScreenshot>;

    static MenuRoutes home(std::string name) { return MenuRoutes(Home{std::move(name)}); }
    static MenuRoutes recording(CaptureType captureType) { return MenuRoutes(Recording{std::move(captureType)}); }
    static MenuRoutes screenshot(double delay, std::string userName) {
        return MenuRoutes(Screenshot{delay, std::move(userName)});
    }
    static MenuRoutes auth() { return MenuRoutes(Auth{}); }
    static MenuRoutes settings() { return MenuRoutes(Settings{}); }
    static MenuRoutes uploadingScreenshot() { return MenuRoutes(UploadingScreenshot{}); }

    // "home", the capture type's identifier, "screenshot", "auth", "sessions"
    // (the settings route) or "uploadingScreenshot".
    std::string id() const;

    const Value& value() const { return value_; }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value_);
    }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    bool operator==(const MenuRoutes& other) const { return id() == other.id(); }

private:
    explicit MenuRoutes(Value value) : value_(std::move(value)) {}
    Value value_;
};

template <>
struct std::hash<MenuRoutes> {
    std::size_t operator()(const MenuRoutes& route) const noexcept { return std::hash<std::string>{}(route.id()); }
};
