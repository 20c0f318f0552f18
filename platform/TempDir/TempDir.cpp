/*
 * Manages one per-user private directory: the constructor creates or checks it, and the file
 * operations act on names inside it without following links. Every name passes isPlainName first,
 * so no operation leaves the directory through '/', '.' or '..'. removeFiles and removeOwnFile
 * work through a directory descriptor with the *at calls, so each check and each unlink apply to
 * the same directory even if its path changes meanwhile.
 */
#include "platform/TempDir/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

void ensurePrivateDirectory(const std::filesystem::path& path) {
    // EEXIST is accepted; the entry that is already there is checked below instead.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    }
    struct stat info {};
    // lstat does not follow links, so a link at the path fails the directory test.
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot inspect " + path.string());
    }
    if (!S_ISDIR(info.st_mode)) {
        throw std::runtime_error(path.string() + " is not a directory");
    }
    if (info.st_uid != ::geteuid()) {
        throw std::runtime_error(path.string() + " belongs to another user");
    }
    // A directory of our own with group or other bits is tightened to 0700 rather than refused.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make private " + path.string());
    }
}

bool isPlainName(const std::string& name) {
    // Example: "a.tmp" passes; "", ".", ".." and "x/y" fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

TempDir::TempDir(std::filesystem::path path) : path_(std::move(path)) {
    ensurePrivateDirectory(path_);
}

TempDir TempDir::forUser() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat info {};
        // The runtime directory is used only when absolute, a directory and owned by the effective
        // user; otherwise the euid-named folder in /tmp is used.
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            return TempDir(std::filesystem::path(runtime) / "quorvane");
        }
    }
    return TempDir(std::filesystem::path("/tmp") / ("quorvane-" + std::to_string(::geteuid())));
}

int TempDir::createExclusive(const std::string& name) const {
    if (!isPlainName(name)) {
        throw std::system_error(EINVAL, std::generic_category(), "not a plain file name");
    }
    // O_EXCL with O_CREAT fails when the name exists in any form, a dangling link included.
    int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + name);
    }
    return fd;
}

int TempDir::removeFiles(const std::function<bool(const std::string&)>& matches) const {
    int dirFd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path_.string());
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int error = errno;
        ::close(dirFd);
        throw std::system_error(error, std::generic_category(), "cannot read " + path_.string());
    }
    int removed = 0;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // readdir also lists "." and "..", which isPlainName skips before the predicate is asked.
        if (!isPlainName(name) || !matches(name)) {
            continue;
        }
        struct stat info {};
        // Entries gone since the listing, and anything not a regular file, are skipped.
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (info.st_uid != ::geteuid()) {
            continue;
        }
        // A failed unlink is not counted and does not stop the walk.
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

bool TempDir::removeOwnFile(const std::filesystem::path& file, dev_t device, ino_t inode) {
    std::string name = file.filename().string();
    if (!isPlainName(name)) {
        return false;
    }
    auto parent = file.parent_path();
    // A bare file name has an empty parent and is looked up in the working directory.
    int dirFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        return false;
    }
    struct stat info {};
    // Short-circuit evaluation means unlinkat runs only after every identity check has passed.
    bool removed = ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                   info.st_dev == device && info.st_ino == inode && ::unlinkat(dirFd, name.c_str(), 0) == 0;
    ::close(dirFd);
    return removed;
}

} // namespace platform
