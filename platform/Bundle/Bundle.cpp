/*
 * Loads a bundle's info dictionary and string tables from a resource folder, and keeps one
 * process-wide main bundle. load merges the table files so that the first file defining a key
 * wins; the lookups afterwards answer only from the in-memory maps. main() loads the default
 * folder on first use under a mutex, and install swaps in another bundle and hands back the one it
 * replaced.
 */
#include "platform/Bundle/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// A missing file, a parse failure (non-throwing parse) or a top level that is not an object all
// give an empty object, so that file adds no keys.
nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nlohmann::json::object();
    }
    auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() ? json : nlohmann::json::object();
}

// A counted entry: an object of texts that has at least the "other" form.
std::optional<Bundle::PluralForms> pluralForms(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("other")) {
        return std::nullopt;
    }
    Bundle::PluralForms forms;
    // One non-text form rejects the whole entry: {"one": "x", "other": 3} gives nothing, so the
    // key stays free for a later file.
    for (const auto& [category, text] : value.items()) {
        if (!text.is_string()) {
            return std::nullopt;
        }
        forms.emplace(category, text.get<std::string>());
    }
    return forms;
}

std::mutex& mainMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Bundle>& mainBundle() {
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

} // namespace

Bundle::Bundle(nlohmann::json info, std::map<std::string, std::string> strings, std::filesystem::path resources,
               std::map<std::string, PluralForms> plurals)
    : info_(std::move(info)), strings_(std::move(strings)), resources_(std::move(resources)),
      plurals_(std::move(plurals)) {}

std::shared_ptr<Bundle> Bundle::load(const std::filesystem::path& resources) {
    // The table is strings/en.json plus every strings/en/*.json in name
    // order, so each screen keeps its texts in a file of its own; the first
    // file that names a key wins.
    std::vector<std::filesystem::path> files{resources / "strings" / "en.json"};
    std::vector<std::filesystem::path> parts;
    std::error_code error;
    // A missing or unreadable directory sets the error and ends the loop, leaving en.json as the
    // only table.
    for (std::filesystem::directory_iterator it(resources / "strings" / "en", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".json") {
            parts.push_back(it->path());
        }
    }
    // directory_iterator's order is unspecified; sorting makes the precedence among part files
    // stable.
    std::sort(parts.begin(), parts.end());
    files.insert(files.end(), parts.begin(), parts.end());
    std::map<std::string, std::string> strings;
    std::map<std::string, PluralForms> plurals;
    for (const auto& file : files) {
        auto table = readJson(file);
        for (const auto& [key, value] : table.items()) {
            // Both maps are checked, so a key taken as text cannot become a counted entry in a
            // later file, or the reverse.
            if (strings.contains(key) || plurals.contains(key)) {
                continue;
            }
            if (value.is_string()) {
                strings.emplace(key, value.get<std::string>());
            } else if (auto forms = pluralForms(value)) {
                plurals.emplace(key, std::move(*forms));
            }
        }
    }
    return std::make_shared<Bundle>(readJson(resources / "Info.json"), std::move(strings), resources,
                                    std::move(plurals));
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    auto found = info_.find(key);
    if (found == info_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name) const {
    if (resources_.empty() || name.empty()) {
        return std::nullopt;
    }
    auto path = resources_ / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

std::string Bundle::localizedString(const std::string& key, const std::string& fallback) const {
    if (auto found = strings_.find(key); found != strings_.end()) {
        return found->second;
    }
    // With an empty fallback the key itself comes back: a missing "a.b" gives "a.b".
    return fallback.empty() ? key : fallback;
}

std::optional<std::string> Bundle::pluralString(const std::string& key, long long count) const {
    auto entry = plurals_.find(key);
    if (entry == plurals_.end()) {
        return std::nullopt;
    }
    const PluralForms& forms = entry->second;
    // count 1 with a "one" form gives it; count 1 without one, and counts such as 0 or 2, give
    // "other".
    if (auto one = forms.find("one"); count == 1 && one != forms.end()) {
        return one->second;
    }
    auto other = forms.find("other");
    return other != forms.end() ? std::optional<std::string>(other->second) : std::nullopt;
}

std::filesystem::path Bundle::defaultResourcePath() {
    // An empty environment value is ignored, as if unset.
    if (const char* dir = std::getenv("QUORVANE_RESOURCE_DIR"); dir && *dir) {
        return dir;
    }
    // Installed: <prefix>/bin/quorvane beside <prefix>/share/quorvane.
    std::error_code error;
    // For an executable at P/bin/x, P/share/<name> is used, but only if it holds Info.json.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = executable.parent_path().parent_path() / "share" / "quorvane";
        if (std::filesystem::is_regular_file(installed / "Info.json", error)) {
            return installed;
        }
    }
    // The build-time default directory, used when neither of the above applies.
    return QUORVANE_DEFAULT_RESOURCE_DIR;
}

Bundle& Bundle::main() {
    // The lock makes the first load happen once even when several threads call main() at the same
    // time.
    std::lock_guard lock(mainMutex());
    auto& bundle = mainBundle();
    if (!bundle) {
        bundle = load(defaultResourcePath());
    }
    return *bundle;
}

std::shared_ptr<Bundle> Bundle::install(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(mainMutex());
    // The caller gets the previous bundle back; installing nullptr clears it, so the next main()
    // loads from the default path again.
    std::swap(mainBundle(), bundle);
    return bundle;
}

} // namespace platform
