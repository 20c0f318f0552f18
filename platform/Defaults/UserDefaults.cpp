#include "platform/Defaults/UserDefaults.h"

#include "platform/Defaults/Base64.h"
#include "platform/Defaults/JsonMemberScanner.h"

#include "platform/Console/Console.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/TempDir/TempDir.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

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

// Reads a whole file; false when a read fails.
bool readAll(int fd, std::string& text) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

UserDefaults::UserDefaults(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    load();
}

void UserDefaults::load() {
    if (!file_) {
        return;
    }
    auto cannotBeRead = [this] {
        readOnly_ = true;
        printLine("user defaults cannot be read; changes will not be saved");
    };
    struct stat info {};
    if (::stat(file_->c_str(), &info) != 0) {
        // Nothing stored yet: no file, or a folder on the way is missing or
        // is a plain file (then the first write fails and says so).
        if (errno != ENOENT && errno != ENOTDIR) {
            cannotBeRead();
        }
        return;
    }
    std::string text;
    if (!S_ISDIR(info.st_mode)) {
        // Only a regular file is read. Anything else there (a FIFO, a device)
        // could block the start for ever, so it is opened without blocking,
        // looked at again, and otherwise left alone as unreadable.
        if (!S_ISREG(info.st_mode)) {
            cannotBeRead();
            return;
        }
        int fd = ::open(file_->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            cannotBeRead();
            return;
        }
        struct stat opened {};
        bool read = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && readAll(fd, text);
        ::close(fd);
        if (!read) {
            cannotBeRead();
            return;
        }
    }
    // Editors on other systems may begin the file with a UTF-8 byte-order
    // mark; the members are read after it.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) {
        text.erase(0, byteOrderMark.size());
    }
    // Checked without building the document, and split without recursing:
    // an entry of another build may be nested arbitrarily deep.
    auto members = nlohmann::json::accept(text) ? topLevelMembers(text) : std::nullopt;
    if (!members) {
        // Keep the unreadable file (or the folder in its place) for a person
        // to look at; start empty.
        std::error_code ignored;
        std::filesystem::rename(*file_, file_->string() + ".corrupt", ignored);
        printLine("user defaults unreadable, starting empty");
        return;
    }
    for (auto& [key, raw] : *members) {
        // Of repeated keys the last counts, as for any JSON reader.
        values_.erase(key);
        opaque_.erase(key);
        std::optional<Value> value;
        if (raw.starts_with('{')) {
            value = decode(nlohmann::json::parse(raw, nullptr, false));
        }
        if (value) {
            values_.emplace(key, std::move(*value));
        } else {
            opaque_.emplace(key, std::move(raw));
        }
    }
}

void UserDefaults::persistLocked() const {
    if (!file_ || readOnly_) {
        return;
    }
    // Entries this build cannot read go back byte for byte as they were read.
    std::map<std::string, std::string> members = opaque_;
    for (const auto& [key, value] : values_) {
        members[key] = encode(value).dump();
    }
    std::string bytes = "{";
    for (const auto& [key, text] : members) {
        bytes += (bytes.size() > 1 ? ",\n  " : "\n  ") + nlohmann::json(key).dump() + ": " + text;
    }
    bytes += members.empty() ? "}\n" : "\n}\n";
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
    std::optional<std::string> failure;
    std::function<void(const std::exception&)> handler;
    {
        std::lock_guard lock(mutex_);
        std::optional<Value> current;
        if (auto found = values_.find(key); found != values_.end()) {
            current = found->second;
        }
        auto next = change(current);
        if (next == current) {
            return;
        }
        opaque_.erase(key);
        if (next) {
            values_[key] = std::move(*next);
        } else {
            values_.erase(key);
        }
        try {
            persistLocked();
            writeFailing_ = false;
        } catch (const std::exception& error) {
            // The change stays in memory for this run: a sign-in must not be
            // lost because the folder cannot be written. The file keeps its
            // previous state, and the next change writes the whole store again.
            if (!writeFailing_) {
                writeFailing_ = true;
                failure = std::string("user defaults not saved: ") + error.what();
                handler = writeFailureHandler_;
            }
        }
    }
    if (failure) {
        printLine(*failure + "; changes are kept for this run and written with the next one");
        if (handler) {
            handler(PlatformError(ErrorObject{"UserDefaults", 1, *failure, {}}));
        }
    }
}

void UserDefaults::setWriteFailureHandler(std::function<void(const std::exception&)> handler) {
    std::lock_guard lock(mutex_);
    writeFailureHandler_ = std::move(handler);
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
