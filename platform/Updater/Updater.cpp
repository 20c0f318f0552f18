/*
 * Version comparison and feed parsing for the updaters. versionParts turns a dotted string into
 * numbers with trailing zeros dropped, and compareVersions compares two such lists part by part.
 * parseUpdateFeed checks the feed JSON field by field.
 */
#include "platform/Updater/Updater.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace platform {
namespace {

std::vector<unsigned long long> versionParts(const std::string& text) {
    std::vector<unsigned long long> parts;
    std::size_t position = 0;
    // The <= makes an empty part still count: "1." reads as [1,0] and an empty string as [0]. The
    // trailing-zero trim below reduces these to [1] and [].
    while (position <= text.size()) {
        std::size_t end = text.find('.', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        unsigned long long value = 0;
        // Reading stops at the first non-digit: "2rc1" gives 2, and a part with no leading digit
        // gives 0.
        for (std::size_t i = position; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            value = value * 10 + static_cast<unsigned long long>(text[i] - '0');
            // No more digits are read once the value passes 10^9, so a long run of digits cannot
            // overflow.
            if (value > 1'000'000'000ULL) {
                break;
            }
        }
        parts.push_back(value);
        position = end + 1;
    }
    while (!parts.empty() && parts.back() == 0) {
        parts.pop_back();
    }
    return parts;
}

} // namespace

int compareVersions(const std::string& a, const std::string& b) {
    auto left = versionParts(a);
    auto right = versionParts(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        auto l = i < left.size() ? left[i] : 0;
        auto r = i < right.size() ? right[i] : 0;
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateInfo> parseUpdateFeed(const std::string& body) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and is
    // rejected below.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = document.find(key);
        if (found == document.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    auto version = text("version");
    auto page = text("downloadPage");
    if (!version || version->empty() || !std::isdigit(static_cast<unsigned char>(version->front())) || !page ||
        page->rfind("https://", 0) != 0 || page->size() <= 8) {
        return std::nullopt;
    }
    return UpdateInfo{*version, *page, text("notes").value_or("")};
}

} // namespace platform
