#pragma once

#include "platform/Data/Data.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sys/types.h>

namespace platform {

// Bytes that never change once made, shared by every copy: copying a
// SharedData never copies its bytes. They live in memory, or in a file that
// is kept open and read on demand (a finished video step can be hundreds of
// megabytes; it goes out from the disk, never through memory whole).
// Safe to read from several threads at once.
class SharedData {
public:
    SharedData() = default;
    // Takes the bytes over; implicit, so a Data can stand wherever bytes go.
    SharedData(Data bytes);
    SharedData(std::initializer_list<std::uint8_t> bytes) : SharedData(Data(bytes)) {}

    // The bytes of the regular file at `path`, as long as it still is the
    // file with this identity (device and inode of the descriptor that made
    // it), never through a link. The file stays open: removing it afterwards
    // takes nothing away, its space is freed when the last copy goes. Its
    // size is taken now; throws std::system_error when it cannot be opened
    // or is not that file any more.
    static SharedData openFile(const std::filesystem::path& path, dev_t device, ino_t inode);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    bool isFile() const;

    // Copies up to `count` bytes from `offset` into `buffer`; fewer only at
    // the end. Throws std::system_error when the file cannot be read or has
    // become shorter than it was: the bytes are then not the ones taken.
    std::size_t read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) const;

    // A copy of every byte in memory; for small bodies and tests.
    Data copy() const;

    // Whether both hold the very same bytes (not equal ones).
    bool sharesBytesWith(const SharedData& other) const { return storage_ && storage_ == other.storage_; }
    // How many SharedData hold these bytes (0 without any).
    long useCount() const { return storage_.use_count(); }

    class Storage;

private:
    explicit SharedData(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_;
};

} // namespace platform
