#pragma once

#include "platform/Data/Data.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The per-user store of settings: bool, text and data values by dotted key.
// An absent key is distinct from any stored value. Safe across threads.
class UserDefaults {
public:
    using Value = std::variant<bool, std::string, Data>;
    // What an update leaves under its key: a value, or nothing (the key removed).
    using Update = std::function<std::optional<Value>(const std::optional<Value>& current)>;

    // With a path the store lives in that JSON file (mode 0600, every write
    // atomic: a crash leaves the old file or the new one, never a mix);
    // without one it lives in memory only.
    explicit UserDefaults(std::optional<std::filesystem::path> file = std::nullopt);

    std::optional<Value> value(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Reads and rewrites one key under the store's lock, so no other write
    // can come in between.
    void update(const std::string& key, const Update& change);

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Told, off the store's lock, when writes of the file start failing (once
    // until a write succeeds again). The change itself stays in memory for
    // this run and the next change tries the write again.
    void setWriteFailureHandler(std::function<void(const std::exception&)> handler);

    // The process's store: $XDG_CONFIG_HOME/quorvane/defaults.json (or
    // ~/.config/...). Tests install an in-memory one.
    static UserDefaults& standard();
    static std::shared_ptr<UserDefaults> install(std::shared_ptr<UserDefaults> defaults);
    static std::filesystem::path defaultFile();

    // Test hook: the next persist writes only this many bytes of the
    // temporary file and then fails, as a crash mid-write would.
    void failNextWriteAfter(std::size_t bytes);

private:
    void load();
    void persistLocked() const;

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    // Entries of the file this build cannot read; written back unchanged.
    std::map<std::string, std::string> opaque_;
    // Set when the file exists but cannot be read: changes then stay in
    // memory so the file is never replaced by a store that lost its contents.
    bool readOnly_ = false;
    // Set by a failed write, cleared by the next write that succeeds.
    bool writeFailing_ = false;
    std::function<void(const std::exception&)> writeFailureHandler_;
    mutable std::optional<std::size_t> failAfter_;
};

} // namespace platform
