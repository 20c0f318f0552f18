/*
 * Holds bytes that never change behind a shared pointer to one of two storages: bytes moved into
 * memory, or an open descriptor read with pread on demand. openFile checks that the opened
 * descriptor still names the expected regular file before wrapping it. read clamps every request
 * to the size fixed at construction, so a storage is only asked for ranges that lie inside it. A
 * default SharedData has no storage and reads as empty.
 */
#include "platform/Shared/SharedData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

class SharedData::Storage {
public:
    virtual ~Storage() = default;
    virtual std::size_t size() const = 0;
    virtual bool isFile() const = 0;
    // Called only with ranges already clamped by SharedData::read; either fills all count bytes or
    // throws.
    virtual void readExactly(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) const = 0;
};

namespace {

class MemoryStorage : public SharedData::Storage {
public:
    explicit MemoryStorage(Data bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const override { return bytes_.size(); }
    bool isFile() const override { return false; }
    void readExactly(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) const override {
        // No bounds check of its own; it relies on read's clamping.
        std::memcpy(buffer, bytes_.data() + offset, count);
    }

private:
    Data bytes_;
};

class FileStorage : public SharedData::Storage {
public:
    // Takes ownership of fd and closes it on destruction, which is why copying is deleted.
    FileStorage(int fd, std::size_t size, std::filesystem::path path) : fd_(fd), size_(size), path_(std::move(path)) {}
    ~FileStorage() override { ::close(fd_); }
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    std::size_t size() const override { return size_; }
    bool isFile() const override { return true; }
    void readExactly(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) const override {
        std::size_t done = 0;
        while (done < count) {
            // pread leaves the descriptor's file position alone, so several threads can read one
            // descriptor at once. A short read loops for the rest, and an interrupted one is
            // retried.
            ssize_t n = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw std::system_error(errno, std::generic_category(), "cannot read " + path_.string());
            }
            if (n == 0) {
                // Reaching end of file before count bytes means the file shrank after size_ was
                // taken.
                throw std::system_error(ESTALE, std::generic_category(),
                                        path_.string() + " became shorter than the " + std::to_string(size_) +
                                            " bytes it had");
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::size_t size_;
    std::filesystem::path path_;
};

} // namespace

SharedData::SharedData(Data bytes) : storage_(std::make_shared<MemoryStorage>(std::move(bytes))) {}

SharedData SharedData::openFile(const std::filesystem::path& path, dev_t device, ino_t inode) {
    // O_NOFOLLOW refuses a symbolic link as the last path component.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "cannot inspect " + path.string());
    }
    // The device and inode comparison catches a different file put at the same path since the
    // caller recorded its identity.
    if (!S_ISREG(info.st_mode) || info.st_dev != device || info.st_ino != inode) {
        ::close(fd);
        throw std::system_error(ESTALE, std::generic_category(), path.string() + " is no longer the file that was written");
    }
    // Until FileStorage has been built nothing owns fd, so a throw while allocating or copying the
    // path closes it here.
    try {
        return SharedData(std::make_shared<FileStorage>(fd, static_cast<std::size_t>(info.st_size), path));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::size_t SharedData::size() const { return storage_ ? storage_->size() : 0; }

bool SharedData::isFile() const { return storage_ && storage_->isFile(); }

std::size_t SharedData::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) const {
    std::size_t total = size();
    if (offset >= total) {
        return 0;
    }
    // Example: size 10, offset 8, count 5 gives min(5, 2) = 2 bytes read; offset 10 or more
    // returned 0 above.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, total - offset));
    if (count > 0) {
        storage_->readExactly(offset, buffer, count);
    }
    return count;
}

Data SharedData::copy() const {
    Data bytes(size());
    // For a file this can throw just like read.
    read(0, bytes.data(), bytes.size());
    return bytes;
}

} // namespace platform
