#include "platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* writerFileVariable = "QUORVANE_TEST_DEFAULTS_WRITER_FILE";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(UserDefaultsTest, AbsentIsDistinctFromEveryStoredValue) {
    platform::UserDefaults defaults;
    EXPECT_FALSE(defaults.value("record.video"));
    EXPECT_FALSE(defaults.boolValue("record.video"));

    defaults.set("record.video", false);
    EXPECT_EQ(defaults.boolValue("record.video"), false);
    defaults.set("name", std::string());
    EXPECT_EQ(defaults.string("name"), "");
    defaults.set("blob", platform::Data{});
    EXPECT_EQ(defaults.data("blob"), platform::Data{});
    // A value of another kind reads as absent for that kind.
    EXPECT_FALSE(defaults.string("record.video"));

    defaults.remove("record.video");
    EXPECT_FALSE(defaults.value("record.video"));
}

TEST(UserDefaultsTest, FileRoundTripIsPrivateAndKeepsEveryKind) {
    testing_support::ScratchDir dir;
    auto file = dir.path() / "quorvane" / "defaults.json";
    platform::Data bytes{0, 1, 2, 250, 255, '"', '\n'};
    {
        platform::UserDefaults defaults(file);
        defaults.set("flag", true);
        defaults.set("text", std::string("h\xc3\xa9llo \"q\""));
        defaults.set("bytes", bytes);
        defaults.set("bytes1", platform::Data{7});
        defaults.set("bytes2", platform::Data{7, 8});
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    platform::UserDefaults reopened(file);
    EXPECT_EQ(reopened.boolValue("flag"), true);
    EXPECT_EQ(reopened.string("text"), "h\xc3\xa9llo \"q\"");
    EXPECT_EQ(reopened.data("bytes"), bytes);
    EXPECT_EQ(reopened.data("bytes1"), platform::Data{7});
    EXPECT_EQ(reopened.data("bytes2"), (platform::Data{7, 8}));
}

TEST(UserDefaultsTest, InterruptedWriteLeavesTheOldFileWhole) {
    testing_support::ScratchDir dir;
    auto file = dir.path() / "defaults.json";
    platform::UserDefaults defaults(file);
    defaults.set("user.Profile", std::string("old"));
    auto before = readFile(file);

    defaults.failNextWriteAfter(5);
    defaults.set("user.Profile", std::string("new"));

    EXPECT_EQ(readFile(file), before);
    // The change lives on in memory for this run.
    EXPECT_EQ(defaults.string("user.Profile"), "new");
    EXPECT_EQ(platform::UserDefaults(file).string("user.Profile"), "old");
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// The writer killed below is this test program started afresh, not a fork of
// it: the running suite already has threads (Qt's among them), and a forked
// copy of a threaded process may only call async-signal-safe functions.
TEST(UserDefaultsTest, WritesUntilKilledWhenStartedAsTheWriter) {
    const char* file = std::getenv(writerFileVariable);
    if (file == nullptr) {
        GTEST_SKIP() << "the writer of ProcessKilledWhileWritingLeavesOldOrNewNeverAMix";
    }
    platform::UserDefaults defaults{std::filesystem::path(file)};
    std::string big(200000, 'x');
    for (int i = 0;; ++i) {
        defaults.set("value", std::to_string(i) + big);
    }
}

TEST(UserDefaultsTest, ProcessKilledWhileWritingLeavesOldOrNewNeverAMix) {
    testing_support::ScratchDir dir;
    auto file = dir.path() / "defaults.json";
    std::string big(200000, 'x');
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=UserDefaultsTest.WritesUntilKilledWhenStartedAsTheWriter";
    std::vector<std::string> environment{std::string(writerFileVariable) + "=" + file.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    for (int round = 0; round < 5; ++round) {
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        // Let the first write land (however long the writer takes to start),
        // then kill somewhere in a later one.
        bool exited = false;
        int status = 0;
        while (!std::filesystem::exists(file) && !exited) {
            exited = ::waitpid(child, &status, WNOHANG) == child;
            ::usleep(1000);
        }
        ASSERT_FALSE(exited) << "the writer ended on its own, round " << round;
        ::usleep(5000 + round * 7000);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);

        platform::UserDefaults reopened(file);
        auto value = reopened.string("value");
        ASSERT_TRUE(value.has_value()) << "round " << round;
        EXPECT_TRUE(value->ends_with(big));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
    }
}

TEST(UserDefaultsTest, UnreadableFileStartsEmptyAndIsKeptAside) {
    testing_support::ScratchDir dir;
    auto file = dir.path() / "defaults.json";
    std::ofstream(file) << "{ not json";
    platform::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.value("anything"));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".corrupt"));
    defaults.set("k", true);
    EXPECT_EQ(platform::UserDefaults(file).boolValue("k"), true);
}

TEST(UserDefaultsTest, UpdateReadsAndWritesUnderOneLock) {
    platform::UserDefaults defaults;
    defaults.set("count", std::string("0"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                defaults.update("count", [](const std::optional<platform::UserDefaults::Value>& current) {
                    int n = std::stoi(std::get<std::string>(*current));
                    return std::optional<platform::UserDefaults::Value>(std::to_string(n + 1));
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(defaults.string("count"), "1600");
}

TEST(UserDefaultsTest, EntriesItCannotReadSurviveLaterWrites) {
    testing_support::ScratchDir dir;
    auto file = dir.path() / "defaults.json";
    std::ofstream(file) << R"({"future": {"number": 3}, "flag": {"bool": true}})";
    {
        platform::UserDefaults defaults(file);
        EXPECT_FALSE(defaults.value("future"));
        defaults.set("other", std::string("x"));
    }
    std::ifstream in(file);
    auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["future"], (nlohmann::json{{"number", 3}}));
    EXPECT_EQ(json["flag"], (nlohmann::json{{"bool", true}}));
}

TEST(UserDefaultsTest, AFileThatCannotBeOpenedIsNeverReplaced) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    testing_support::ScratchDir dir;
    auto file = dir.path() / "defaults.json";
    std::ofstream(file) << R"({"flag": {"bool": true}})";
    ::chmod(file.c_str(), 0);
    platform::UserDefaults defaults(file);
    defaults.set("other", true);
    EXPECT_EQ(defaults.boolValue("other"), true);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(platform::UserDefaults(file).boolValue("flag"), true);
}

// Entries of another build are kept as the bytes they were read: however
// deeply nested, they neither crash the start nor change (or grow) when the
// file is written again.
TEST(UserDefaultsTest, UnknownEntriesGoBackByteForByteAtAnyDepth) {
    struct Case {
        const char* name;
        std::string entry;
    };
    std::vector<Case> cases{
        {"arrays 65,000 deep", std::string(65000, '[') + std::string(65000, ']')},
        {"objects 10,000 deep", [] {
             std::string text;
             for (int i = 0; i < 10000; ++i) {
                 text += "{\"a\":";
             }
             return text + "1" + std::string(10000, '}');
         }()},
        {"spacing, escapes and numbers as written", R"({ "n" : 1.50e2, "s": "\u00e9\"}", "l": [ true,null ] })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        auto file = dir.path() / "defaults.json";
        std::ofstream(file) << "{\"k\":" << c.entry << ", \"flag\": {\"bool\": true}}";
        {
            platform::UserDefaults defaults(file);
            EXPECT_EQ(defaults.boolValue("flag"), true);
            EXPECT_FALSE(defaults.value("k"));
            defaults.set("other", std::string("x"));
        }
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
        std::ifstream in(file);
        std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(written.find("\"k\": " + c.entry), std::string::npos) << "kept byte for byte";
        EXPECT_LT(written.size(), c.entry.size() + 100) << "not re-serialised";
        platform::UserDefaults reopened(file);
        EXPECT_EQ(reopened.string("other"), "x");
        EXPECT_EQ(reopened.boolValue("flag"), true);
    }
}

// Settings paths that must never cost the user their sign-in: each is opened
// at start, then the profile is written twice (a sign-in, a workspace update)
// and the row checks what the file and the user see.
TEST(UserDefaultsTest, OddSettingsPathsKeepTheSignIn) {
    using Path = std::filesystem::path;
    struct Case {
        const char* name;
        std::function<void(const Path& file)> prepare;
        std::optional<bool> storedFlag;  // "flag" as read at start
        int warnings;                    // lines printed, start and writes together
        int reports;                     // write failures handed on
        std::function<void(platform::UserDefaults& defaults, const Path& file)> afterwards;
    };
    std::vector<Case> cases{
        {"a byte-order mark before a valid file",
         [](const Path& file) {
             std::filesystem::create_directory(file.parent_path());
             std::ofstream(file) << "\xEF\xBB\xBF{\"flag\": {\"bool\": true}, \"future\": [1, 2]}";
         },
         true, 0, 0,
         [](platform::UserDefaults&, const Path& file) {
             EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
             EXPECT_NE(readFile(file).find("\"future\": [1, 2]"), std::string::npos);
             platform::UserDefaults reopened(file);
             EXPECT_EQ(reopened.boolValue("flag"), true);
             EXPECT_EQ(reopened.string("user.Profile"), "u2");
         }},
        {"a FIFO at the path (opening it blocking would hang here)",
         [](const Path& file) {
             std::filesystem::create_directory(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         std::nullopt, 1, 0,
         [](platform::UserDefaults&, const Path& file) {
             struct stat info {};
             ASSERT_EQ(::lstat(file.c_str(), &info), 0);
             EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "never replaced";
             EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
         }},
        // A plain file where the config folder belongs: creating the folder
        // fails even for root, which a read-only mode would not stop.
        {"a config folder that cannot be made",
         [](const Path& file) { std::ofstream(file.parent_path()) << "in the way"; },
         std::nullopt, 1, 1,
         [](platform::UserDefaults& defaults, const Path& file) {
             EXPECT_FALSE(std::filesystem::exists(file));
             std::filesystem::remove(file.parent_path());
             defaults.set("record.video", false);
             platform::UserDefaults reopened(file);
             EXPECT_EQ(reopened.string("user.Profile"), "u2") << "the next change writes what was kept";
             EXPECT_EQ(reopened.boolValue("record.video"), false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        auto file = dir.path() / "quorvane" / "defaults.json";
        c.prepare(file);
        int reports = 0;
        testing::internal::CaptureStdout();
        platform::UserDefaults defaults(file);
        defaults.setWriteFailureHandler([&](const std::exception&) { ++reports; });
        EXPECT_EQ(defaults.boolValue("flag"), c.storedFlag);
        defaults.set("user.Profile", std::string("u1"));
        defaults.set("user.Profile", std::string("u2"));
        auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), c.warnings) << printed;
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(defaults.string("user.Profile"), "u2") << "the sign-in stays for this run";
        c.afterwards(defaults, file);
    }
}
