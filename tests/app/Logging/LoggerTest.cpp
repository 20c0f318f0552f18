/*
 * Tests the Logger: what report sends to the crash reporter (the error plus exactly a file and an
 * integer line), how reportFilePath shortens a source path, and that the shared instance is one
 * object holding only the crash-reporter platform. ScopedRecordingReporter captures the reports in
 * each test.
 */
#include "Logging/Logger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LoggerTest, ReportCarriesExactlyFileAndLineOfItsSite) {
    testing_support::ScopedRecordingReporter recording;
    std::runtime_error error("boom");
    auto reportFromSite = [&] { Logger::shared().report(error, "Services/API/APIClient", 120); };
    reportFromSite();
    reportFromSite();
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_EQ(report.extras, (nlohmann::json{{"file", "Services/API/APIClient"}, {"line", 120}}));
        EXPECT_TRUE(report.extras["line"].is_number_integer());
        EXPECT_EQ(report.error.description, "boom");
    }
}

TEST(LoggerTest, ReportErrorTakesTheCallersLine) {
    testing_support::ScopedRecordingReporter recording;
    // reportError picks up the caller's site, so the expected line is taken just above the call
    // and the file ends in LoggerTest without an extension.
    int line = __LINE__ + 1;
    reportError(std::runtime_error("here"));
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extras["line"], line);
    EXPECT_TRUE(reports[0].extras["file"].get<std::string>().ends_with("LoggerTest")) << reports[0].extras;
}

// The app source folder prefix is cut, as is a relative path into app/, and only the last
// component's extension goes; a dot in a folder name stays, and other paths keep their prefix.
TEST(LoggerTest, FilePathIsRelativeToTheAppFolderWithoutExtension) {
    std::string root = QUORVANE_APP_SOURCE_DIR;
    EXPECT_EQ(reportFilePath(root + "Services/CaptureScreen/CaptureScreenService.cpp"),
              "Services/CaptureScreen/CaptureScreenService");
    EXPECT_EQ(reportFilePath(root + "Menu/LandingView/LandingViewModel.h"), "Menu/LandingView/LandingViewModel");
    EXPECT_EQ(reportFilePath(root + "AppDelegate.cpp"), "AppDelegate");
    EXPECT_EQ(reportFilePath("/elsewhere/dir.v2/File"), "/elsewhere/dir.v2/File");
    // As a compiler cache with a base folder passes the sources.
    EXPECT_EQ(reportFilePath("../../app/Menu/Home/HomeView.cpp"), "Menu/Home/HomeView");
    EXPECT_EQ(reportFilePath("../../tests/app/Logging/LoggerTest.cpp"), "../../tests/app/Logging/LoggerTest");
}

TEST(LoggerTest, PlatformErrorKeepsItsDomainAndCode) {
    testing_support::ScopedRecordingReporter recording;
    Logger::shared().report(platform::PlatformError({"NSCocoaErrorDomain", 4, "gone", {}}), "Input/X", 1);
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(reports[0].error.code, 4);
}

// Eight threads all get the same address from shared().
TEST(LoggerTest, SharedInstanceIsOneAcrossThreadsAndHoldsTheCrashReporter) {
    std::vector<Logger*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { seen[i] = &Logger::shared(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto* logger : seen) {
        EXPECT_EQ(logger, seen[0]);
    }
    ASSERT_EQ(seen[0]->platforms().size(), 1u);
    EXPECT_TRUE(seen[0]->platforms().contains(LogPlatform::crashReporter));
    EXPECT_EQ(rawValue(LogPlatform::crashReporter), "crashReporter");
}

// A Logger built with no platforms sends nothing, even with a recording reporter in place.
TEST(LoggerTest, WithoutTheCrashReporterEntryNothingIsReported) {
    testing_support::ScopedRecordingReporter recording;
    Logger empty({});
    empty.report(std::runtime_error("x"), "f", 1);
    EXPECT_TRUE(recording.reporter().reports().empty());
}
