#include "platform/Defaults/UserDefaults.h"

#include "platform/Console/Console.h"
#include "platform/TempDir/TempDir.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const Data& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    if (i < bytes.size()) {
        unsigned n = bytes[i] << 16;
        if (i + 1 < bytes.size()) {
            n |= bytes[i + 1] << 8;
        }
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> fromBase64(const std::string& text) {
    Data out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        const char* at = std::strchr(kBase64, c);
        if (!at || c == '\0') {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

nlohmann::json encode(const UserDefaults::Value& value) {
    if (auto* b = std::get_if<bool>(&value)) {
        return {{"bool", *b}};
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        return {{"string", *s}};
    }
    return {{"data", toBase64(std::get<Data>(value))}};
}

std::optional<UserDefaults::Value> decode(const nlohmann::json& json) {
    if (!json.is_object() || json.size() != 1) {
        return std::nullopt;
    }
    auto first = json.begin();
    const std::string kind = first.key();
    const nlohmann::json& inner = first.value();
    if (kind == "bool" && inner.is_boolean()) {
        return UserDefaults::Value(inner.get<bool>());
    }
    if (kind == "string" && inner.is_string()) {
        return UserDefaults::Value(inner.get<std::string>());
    }
    if (kind == "data" && inner.is_string()) {
        if (auto bytes = fromBase64(inner.get<std::string>())) {
            return UserDefaults::Value(std::move(*bytes));
        }
    }
    return std::nullopt;
}

void writeAll(int fd, const std::string& bytes, std::optional<std::size_t> limit) {
    size_t total = limit ? std::min(*limit, bytes.size()) : bytes.size();
    size_t done = 0;
    while (done < total) {
        ssize_t n = ::write(fd, bytes.data() + done, total - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    if (limit) {
        throw std::runtime_error("write interrupted");
    }
}

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UserDefaults>& sharedDefaults() {
    static std::shared_ptr<UserDefaults> defaults;
    return defaults;
}

} // namespace

UserDefaults::UserDefaults(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    load();
}

void UserDefaults::load() {
    if (!file_) {
        return;
    }
    std::ifstream in(*file_, std::ios::binary);
    if (!in) {
        std::error_code error;
        if (std::filesystem::exists(*file_, error) || (error && error != std::errc::no_such_file_or_directory)) {
            readOnly_ = true;
            printLine("user defaults cannot be read; changes will not be saved");
        }
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) {
        // Keep the unreadable file for a person to look at; start empty.
        std::error_code ignored;
        std::filesystem::rename(*file_, file_->string() + ".corrupt", ignored);
        printLine("user defaults unreadable, starting empty");
        return;
    }
    for (const auto& [key, stored] : json.items()) {
        if (auto value = decode(stored)) {
            values_.emplace(key, std::move(*value));
        } else {
            opaque_.emplace(key, stored.dump());
        }
    }
}

void UserDefaults::persistLocked() const {
    if (!file_ || readOnly_) {
        return;
    }
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, stored] : opaque_) {
        if (!values_.contains(key)) {
            json[key] = nlohmann::json::parse(stored);
        }
    }
    for (const auto& [key, value] : values_) {
        json[key] = encode(value);
    }
    std::string bytes = json.dump(2);
    auto dir = file_->parent_path();
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    std::string temp = file_->string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot create temporary file: ") + std::strerror(errno));
    }
    auto limit = failAfter_;
    failAfter_.reset();
    try {
        ::fchmod(fd, 0600);
        writeAll(fd, bytes, limit);
        if (::fsync(fd) != 0) {
            throw std::runtime_error("fsync failed");
        }
        ::close(fd);
        fd = -1;
        if (::rename(temp.c_str(), file_->c_str()) != 0) {
            throw std::runtime_error(std::string("rename failed: ") + std::strerror(errno));
        }
        int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        throw;
    }
}

std::optional<UserDefaults::Value> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto stored = value(key);
    if (stored && std::holds_alternative<bool>(*stored)) {
        return std::get<bool>(*stored);
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto stored = value(key);
    if (stored && std::holds_alternative<std::string>(*stored)) {
        return std::get<std::string>(*stored);
    }
    return std::nullopt;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    auto stored = value(key);
    if (stored && std::holds_alternative<Data>(*stored)) {
        return std::get<Data>(*stored);
    }
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, Value value) {
    update(key, [&](const auto&) { return std::optional<Value>(std::move(value)); });
}

void UserDefaults::remove(const std::string& key) {
    update(key, [](const auto&) { return std::optional<Value>(); });
}

void UserDefaults::update(const std::string& key, const Update& change) {
    std::lock_guard lock(mutex_);
    std::optional<Value> current;
    if (auto found = values_.find(key); found != values_.end()) {
        current = found->second;
    }
    auto next = change(current);
    if (next == current) {
        return;
    }
    auto previous = values_;
    auto previousOpaque = opaque_;
    opaque_.erase(key);
    if (next) {
        values_[key] = std::move(*next);
    } else {
        values_.erase(key);
    }
    try {
        persistLocked();
    } catch (const std::exception& error) {
        // The file still holds the previous state; keep memory in step with it.
        values_ = std::move(previous);
        opaque_ = std::move(previousOpaque);
        printLine(std::string("user defaults not saved: ") + error.what());
    }
}

void UserDefaults::failNextWriteAfter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    failAfter_ = bytes;
}

std::filesystem::path UserDefaults::defaultFile() {
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        // No home: keep settings in the user's private temporary directory.
        return TempDir::forUser().path() / "defaults.json";
    }
    return base / "quorvane" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(sharedMutex());
    auto& defaults = sharedDefaults();
    if (!defaults) {
        defaults = std::make_shared<UserDefaults>(defaultFile());
    }
    return *defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::install(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(sharedMutex());
    std::swap(sharedDefaults(), defaults);
    return defaults;
}

} // namespace platform
