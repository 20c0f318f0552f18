#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The two permissions a recording needs, in the order the permissions
// window lists them.
enum class Permission { accessibility, screenCapture };

constexpr std::array<Permission, 2> allPermissions() {
    return {Permission::accessibility, Permission::screenCapture};
}

// "accessibility" or "screenCapture"; also the permission's identifier.
std::string_view rawValue(Permission permission);
// Exactly the two raw values; nothing for any other text.
std::optional<Permission> permissionFromRawValue(std::string_view raw);
// String-table keys of the permissions window's row.
std::string titleKey(Permission permission);
std::string subtitleKey(Permission permission);
