/*
 * Converts permissions to and from their raw text identifiers, and builds the string-table keys
 * from those identifiers.
 */
#include "Services/Permission/Permission.h"

std::string_view rawValue(Permission permission) {
    switch (permission) {
    case Permission::accessibility:
        return "accessibility";
    case Permission::screenCapture:
        return "screenCapture";
    }
    return {};
}

std::optional<Permission> permissionFromRawValue(std::string_view raw) {
    // Searches allPermissions() in order and needs an exact, case-sensitive match, so a permission
    // missing from that array is never found.
    for (auto permission : allPermissions()) {
        if (rawValue(permission) == raw) {
            return permission;
        }
    }
    return std::nullopt;
}

std::string titleKey(Permission permission) {
    // For example, screenCapture gives "screenCapture.title".
    return std::string(rawValue(permission)) + ".title";
}

std::string subtitleKey(Permission permission) {
    return std::string(rawValue(permission)) + ".subtitle";
}
