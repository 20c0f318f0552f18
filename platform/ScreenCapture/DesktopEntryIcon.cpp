/*
 * Finds a window class's icon name in desktop entry files. The two-argument lookup walks each data
 * directory's applications folder in sorted order and reads only the main group of each file. It
 * returns at once on a StartupWMClass match and keeps the first file-name match as a fallback. The
 * one-argument form builds the directory list from the environment and caches each answer per
 * class, including no answer.
 */
#include "platform/ScreenCapture/DesktopEntryIcon.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::string lowered(std::string text) {
    // Passing each byte as unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct EntryKeys {
    std::optional<std::string> icon;
    std::optional<std::string> startupWMClass;
};

// The keys of the entry's main group; localised and other groups' keys are skipped.
EntryKeys readEntry(const std::filesystem::path& file) {
    EntryKeys keys;
    std::ifstream in(file);
    std::string line;
    bool mainGroup = false;
    while (std::getline(in, line)) {
        // Drops a trailing carriage return so files with CRLF endings still match their group
        // header and keys.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // Any other bracketed line ends the main group, so keys of later groups are skipped.
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!mainGroup) {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // Localised keys such as Icon[de] keep their suffix, so they never equal Icon.
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A later non-empty value for the same key replaces an earlier one; empty values are
        // ignored.
        if (key == "Icon" && !value.empty()) {
            keys.icon = value;
        } else if (key == "StartupWMClass" && !value.empty()) {
            keys.startupWMClass = value;
        }
    }
    return keys;
}

std::vector<std::filesystem::path> entryFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // An error, such as a missing folder, ends the walk and keeps the files found so far instead
    // of throwing.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Entries at depth 3 are still listed, but folders there are not entered.
        if (it.depth() > 2) {
            it.disable_recursion_pending();
        }
        if (it->path().extension() == ".desktop" && it->is_regular_file(error)) {
            files.push_back(it->path());
        }
    }
    // Sorting makes the match order independent of the file system's listing order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::optional<std::string> desktopEntryIconName(const std::string& wmClass,
                                                const std::vector<std::filesystem::path>& dataDirectories) {
    if (wmClass.empty()) {
        return std::nullopt;
    }
    const std::string wanted = lowered(wmClass);
    std::optional<std::string> byName;
    for (const auto& directory : dataDirectories) {
        for (const auto& file : entryFiles(directory / "applications")) {
            EntryKeys keys = readEntry(file);
            if (!keys.icon) {
                continue;
            }
            // A StartupWMClass match wins outright, even over an earlier file-name match.
            if (keys.startupWMClass && lowered(*keys.startupWMClass) == wanted) {
                return keys.icon;
            }
            std::string stem = lowered(file.stem().string());
            // For com.example.Viewer.desktop the stem is com.example.viewer and the last part is
            // viewer, so class Viewer matches.
            std::string lastPart = stem.substr(stem.rfind('.') == std::string::npos ? 0 : stem.rfind('.') + 1);
            // Only the first file-name match is kept, so earlier directories and earlier sorted
            // files win.
            if (!byName && (stem == wanted || lastPart == wanted)) {
                byName = keys.icon;
            }
        }
    }
    return byName;
}

std::optional<std::string> desktopEntryIconName(const std::string& wmClass) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>> remembered;
    {
        std::lock_guard lock(mutex);
        if (auto found = remembered.find(wmClass); found != remembered.end()) {
            return found->second;
        }
    }
    std::vector<std::filesystem::path> directories;
    // XDG_DATA_HOME comes first, falling back to ~/.local/share when it is unset or empty.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        directories.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directories.emplace_back(std::filesystem::path(home) / ".local/share");
    }
    std::string dataDirs = std::getenv("XDG_DATA_DIRS") && *std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS")
                                                                                           : "/usr/local/share:/usr/share";
    // Empty parts are skipped: "a::b:" yields a and b. The <= bound lets a trailing empty part be
    // reached and skipped.
    for (std::size_t start = 0; start <= dataDirs.size();) {
        std::size_t end = dataDirs.find(':', start);
        std::string part = dataDirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            directories.emplace_back(part);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // The search runs unlocked, so two threads may search for one class; emplace keeps the first
    // stored answer.
    auto icon = desktopEntryIconName(wmClass, directories);
    std::lock_guard lock(mutex);
    remembered.emplace(wmClass, icon);
    return icon;
}

} // namespace platform
