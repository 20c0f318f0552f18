#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// The user's private temporary directory (mode 0700, owned by the user, never
// a link). Files are created exclusively and never through a link; clean-up
// removes only regular files, never following links.
class TempDir {
public:
    // Uses (and creates when missing) the given directory; throws
    // std::runtime_error when it is not a private directory of this user.
    explicit TempDir(std::filesystem::path path);

    // $XDG_RUNTIME_DIR/quorvane when that is usable, else /tmp/quorvane-<uid>.
    static TempDir forUser();

    const std::filesystem::path& path() const { return path_; }

    // Creates a new file in the directory (O_EXCL, O_NOFOLLOW, mode 0600) and
    // returns its open descriptor; throws std::system_error when the name
    // exists or cannot be made. The name must be a plain file name.
    int createExclusive(const std::string& name) const;

    // Removes the regular files whose names match; links, folders and other
    // kinds are left alone. Returns how many were removed; throws
    // std::system_error when the directory cannot be read.
    int removeFiles(const std::function<bool(const std::string& name)>& matches) const;

    // Removes `file` when it still is the regular file with this identity
    // (device and inode, as fstat gave them for the descriptor that created
    // it); a link, or another file put there since, is left alone. True when
    // it was removed.
    static bool removeOwnFile(const std::filesystem::path& file, dev_t device, ino_t inode);

private:
    std::filesystem::path path_;
};

} // namespace platform
