/*
 * Checks SharedData, which holds bytes in memory or as a file opened by path, device and inode.
 * Copies share one set of bytes, and reads past the end come back short. A path that leads to
 * another file is refused, and a read fails once the file has shrunk below it.
 */
#include "platform/Shared/SharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <system_error>

namespace {

platform::Data pattern(std::size_t size) {
    platform::Data bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte i is i * 31 + 7 cut to 8 bits, for example byte 9 is 286 − 256 = 30, so
        // neighbouring bytes differ and a read at a wrong offset shows.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const platform::Data& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct stat identity(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

// Stats the path first and passes its device and inode, so only the file just written may be
// opened.
platform::SharedData openFile(const std::filesystem::path& path) {
    auto info = identity(path);
    return platform::SharedData::openFile(path, info.st_dev, info.st_ino);
}

} // namespace

TEST(SharedDataTest, CopiesShareOneSetOfBytesInMemoryOrInAFile) {
    testing_support::ScratchDir dir;
    const auto bytes = pattern(1000);
    writeFile(dir.path() / "step.mp4", bytes);
    for (const auto& original : {platform::SharedData(bytes), openFile(dir.path() / "step.mp4")}) {
        platform::SharedData copy = original;
        EXPECT_TRUE(copy.sharesBytesWith(original));
        EXPECT_EQ(original.useCount(), 2);
        EXPECT_FALSE(platform::SharedData(bytes).sharesBytesWith(original)) << "equal bytes are not the same bytes";
        EXPECT_EQ(copy.copy(), bytes);
    }
    EXPECT_FALSE(platform::SharedData().sharesBytesWith(platform::SharedData()));
    EXPECT_TRUE(platform::SharedData().empty());
}

TEST(SharedDataTest, AFileReadsInAnyPiecesAndOutlivesItsRemoval) {
    testing_support::ScratchDir dir;
    const auto path = dir.path() / "step.mp4";
    const auto bytes = pattern(5000);
    writeFile(path, bytes);
    auto data = openFile(path);
    // The path is removed while the file is open, yet its bytes stay readable through data.
    std::filesystem::remove(path);
    ASSERT_TRUE(data.isFile());
    ASSERT_EQ(data.size(), bytes.size());

    struct Row {
        std::uint64_t offset;
        std::size_t count;
        std::size_t expected;
    };
    // read returns how many bytes it gave: from 4990 only 10 of 64 remain, and at or past 5000
    // none, without an error.
    for (auto row : {Row{0, 5000, 5000}, Row{4096, 100, 100}, Row{4990, 64, 10}, Row{5000, 8, 0}, Row{9000, 8, 0}}) {
        platform::Data buffer(row.count);
        ASSERT_EQ(data.read(row.offset, buffer.data(), row.count), row.expected) << row.offset;
        buffer.resize(row.expected);
        // Offsets past the end are clamped to 5000, so the expected slice stays inside bytes.
        EXPECT_EQ(buffer, platform::Data(bytes.begin() + static_cast<long>(std::min<std::uint64_t>(row.offset, 5000)),
                                         bytes.begin() + static_cast<long>(std::min<std::uint64_t>(row.offset, 5000) +
                                                                           row.expected)))
            << row.offset;
    }
}

TEST(SharedDataTest, OnlyTheFileThatWasWrittenIsOpened) {
    testing_support::ScratchDir dir;
    const auto written = dir.path() / "written.mp4";
    const auto other = dir.path() / "other.mp4";
    const auto link = dir.path() / "link.mp4";
    writeFile(written, pattern(10));
    writeFile(other, pattern(20));
    std::filesystem::create_symlink(written, link);
    auto info = identity(written);
    // Each is refused with std::system_error: another file, a symbolic link to the written file
    // itself, and a path with no file.
    for (const auto& path : {other, link, dir.path() / "missing.mp4"}) {
        EXPECT_THROW(platform::SharedData::openFile(path, info.st_dev, info.st_ino), std::system_error) << path;
    }
}

TEST(SharedDataTest, AFileThatShrankFailsTheReadInsteadOfGivingOtherBytes) {
    testing_support::ScratchDir dir;
    const auto path = dir.path() / "step.mp4";
    writeFile(path, pattern(4096));
    auto data = openFile(path);
    // The file is cut to 1000 bytes after being opened at 4096.
    std::filesystem::resize_file(path, 1000);
    platform::Data buffer(4096);
    EXPECT_EQ(data.read(0, buffer.data(), 1000), 1000u);
    // A read inside what is left still works, but asking for all 4096 throws rather than returning
    // 1000 bytes.
    EXPECT_THROW(data.read(0, buffer.data(), buffer.size()), std::system_error);
}
