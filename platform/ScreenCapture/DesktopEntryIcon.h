#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The "Icon=" of the desktop entry of an application whose windows carry the
// given WM_CLASS class name: an entry whose StartupWMClass equals the class,
// else one whose file name (without ".desktop", or its last dotted part) equals
// it, both compared without case. Searched in the "applications" folder of each
// data directory in order. None when no entry matches or it names no icon.
std::optional<std::string> desktopEntryIconName(const std::string& wmClass,
                                                const std::vector<std::filesystem::path>& dataDirectories);
// The same over $XDG_DATA_HOME and $XDG_DATA_DIRS (with their usual defaults),
// remembered per class for the life of the process.
std::optional<std::string> desktopEntryIconName(const std::string& wmClass);

} // namespace platform
