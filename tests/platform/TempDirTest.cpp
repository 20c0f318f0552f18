#include "platform/TempDir/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

TEST(TempDirTest, CreatesAPrivateDirectoryAndMakesAnOpenOnePrivate) {
    testing_support::ScratchDir scratch;
    auto path = scratch.path() / "tmp";
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0777);
    platform::TempDir dir(path);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(TempDirTest, RefusesALinkInPlaceOfTheDirectory) {
    testing_support::ScratchDir scratch;
    std::filesystem::create_directory(scratch.path() / "elsewhere");
    std::filesystem::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "tmp");
    EXPECT_ANY_THROW(platform::TempDir(scratch.path() / "tmp"));
}

TEST(TempDirTest, ForUserIsUnderTheRuntimeDirectory) {
    auto dir = platform::TempDir::forUser();
    EXPECT_EQ(dir.path().filename(), "quorvane");
}

TEST(TempDirTest, CreatesFilesExclusivelyAndNeverThroughALink) {
    testing_support::ScratchDir scratch;
    platform::TempDir dir(scratch.path() / "tmp");
    int fd = dir.createExclusive("1_step.mp4");
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_THROW(dir.createExclusive("1_step.mp4"), std::system_error);

    std::ofstream(scratch.path() / "victim") << "keep";
    std::filesystem::create_symlink(scratch.path() / "victim", dir.path() / "2_step.mp4");
    EXPECT_THROW(dir.createExclusive("2_step.mp4"), std::system_error);
    EXPECT_THROW(dir.createExclusive("../escape"), std::system_error);
    EXPECT_THROW(dir.createExclusive(""), std::system_error);
}

TEST(TempDirTest, RemovesOnlyMatchingRegularFilesAndNeverFollowsLinks) {
    testing_support::ScratchDir scratch;
    platform::TempDir dir(scratch.path() / "tmp");
    std::ofstream(dir.path() / "1_a_quorvane.mp4") << "x";
    std::ofstream(dir.path() / "notes.txt") << "x";
    std::ofstream(scratch.path() / "victim_quorvane.mp4") << "keep";
    std::filesystem::create_symlink(scratch.path() / "victim_quorvane.mp4", dir.path() / "2_b_quorvane.mp4");
    std::filesystem::create_directory(dir.path() / "3_c_quorvane.mp4");

    int removed = dir.removeFiles([](const std::string& name) { return name.ends_with("_quorvane.mp4"); });

    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "1_a_quorvane.mp4"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "notes.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "2_b_quorvane.mp4"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "victim_quorvane.mp4"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "3_c_quorvane.mp4"));
}
