#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The application's bundle: its info dictionary (resources/Info.json), its
// resource folder and its string tables (resources/strings/en.json and
// resources/strings/en/*.json, dotted key -> text, or for a text that
// changes with a count, dotted key -> its forms by plural category:
// {"one": "step captured", "other": "steps captured"}).
class Bundle {
public:
    // A counted entry's forms by plural category ("one", "other").
    using PluralForms = std::map<std::string, std::string>;

    Bundle(nlohmann::json info, std::map<std::string, std::string> strings, std::filesystem::path resources = {},
           std::map<std::string, PluralForms> plurals = {});
    static std::shared_ptr<Bundle> load(const std::filesystem::path& resources);

    // The text value of the info dictionary under a key, or nothing when the
    // key is absent or its value is not text.
    std::optional<std::string> infoString(const std::string& key) const;
    const nlohmann::json& infoDictionary() const { return info_; }

    const std::filesystem::path& resourcePath() const { return resources_; }
    // The path of a resource file, or nothing when it does not exist.
    std::optional<std::filesystem::path> pathForResource(const std::string& name) const;

    // The text for a dotted key; a missing entry gives the fallback, or the
    // key itself when there is no fallback.
    std::string localizedString(const std::string& key, const std::string& fallback = {}) const;
    // The form of a counted entry for `count`, chosen by the tables'
    // language (English: "one" for 1, "other" for every other count; the
    // "other" form stands in for a missing one); nothing when the key has no
    // counted entry. Screens reach it through Qt's translation lookup
    // (BundleTranslator), which puts the count in place of "%n".
    std::optional<std::string> pluralString(const std::string& key, long long count) const;

    // The main bundle: resources from $QUORVANE_RESOURCE_DIR, else the
    // resources folder the build was made from.
    static Bundle& main();
    static std::shared_ptr<Bundle> install(std::shared_ptr<Bundle> bundle);
    static std::filesystem::path defaultResourcePath();

private:
    nlohmann::json info_;
    std::map<std::string, std::string> strings_;
    std::filesystem::path resources_;
    std::map<std::string, PluralForms> plurals_;
};

} // namespace platform
