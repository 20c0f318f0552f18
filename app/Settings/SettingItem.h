#pragma once

#include <array>
#include <string_view>

// The settings screen's rows, in the order it lists them. A row is
// identified by its raw value, which is also the case's name.
enum class SettingItem { workspace, recordVideo, applyZoom, showCountdown, shortcuts };

constexpr std::array<SettingItem, 5> allSettingItems() {
    return {SettingItem::workspace, SettingItem::recordVideo, SettingItem::applyZoom, SettingItem::showCountdown,
            SettingItem::shortcuts};
}

constexpr std::string_view rawValue(SettingItem item) {
    switch (item) {
    case SettingItem::workspace:
        return "workspace";
    case SettingItem::recordVideo:
        return "recordVideo";
    case SettingItem::applyZoom:
        return "applyZoom";
    case SettingItem::showCountdown:
        return "showCountdown";
    case SettingItem::shortcuts:
        return "shortcuts";
    }
    return {};
}
