/*
 * Tests ScreenshotHandler's upload on fake HTTP and dispatch: a success gives the identifier once,
 * answerless tries are repeated, and each kind of failure is reported once and ends through the
 * failure callback. The upload helper collects what both callbacks receive across a drain, because
 * nothing is delivered before the queued work runs. Each case sets up the fake answers for the
 * upload endpoint, then checks the identifiers, the number of requests sent, the multipart fields
 * and the reports.
 */
#include "Menu/Screenshot/ScreenshotHandler.h"

#include "support/MultipartReader.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::FakeHttpTransport;
using Answer = FakeHttpTransport::Answer;

namespace {

class ScreenshotHandlerTest : public ::testing::Test {
protected:
    ScreenshotHandlerTest() : bundle_(nlohmann::json{{"API_URL", "api.test"}}) {}

    // Uploads and returns every identifier the completion was given; counts
    // the calls of the failure's callback in failures_.
    std::vector<std::string> upload(platform::Data bytes) {
        // Shared so the callbacks, which copy these pointers, can still write after upload has
        // returned; they are read once the drain is done.
        auto received = std::make_shared<std::vector<std::string>>();
        auto failures = std::make_shared<int>(0);
        handler_.uploadScreenshot(
            std::move(bytes), "user-1", "ws-1", [received](const std::string& id) { received->push_back(id); },
            [failures] { ++*failures; });
        EXPECT_TRUE(received->empty()) << "returns before the upload";
        dispatch_.drain();
        failures_ = *failures;
        return *received;
    }

    int failures_ = 0;

    testing_support::ScopedFakeDispatch dispatch_;
    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    ScreenshotHandler handler_;
};

TEST_F(ScreenshotHandlerTest, ASuccessfulUploadGivesTheIdentifierOnce) {
    http_->answer("/image/upload", Answer::json(200, R"({"data":{"screenshotId":"shot-7"}})"));
    EXPECT_EQ(upload({1, 2, 3}), std::vector<std::string>{"shot-7"});
    auto sent = http_->requests("/image/upload");
    ASSERT_EQ(sent.size(), 1u);
    // Splits the multipart body with the boundary from the request's Content-Type, or with an
    // empty one if the header is absent.
    auto form = testing_support::multipartFields(sent[0].body, sent[0].header("Content-Type").value_or(""));
    EXPECT_EQ(form["userId"].body, "user-1");
    EXPECT_EQ(form["workspaceId"].body, "ws-1");
    EXPECT_EQ(form["file"].body, std::string("\x01\x02\x03"));
    EXPECT_TRUE(reporter_.reporter().reports().empty());
    EXPECT_EQ(failures_, 0);
}

TEST_F(ScreenshotHandlerTest, AnUploadThatGotNoAnswerIsTriedAgainAndCompletesOnce) {
    // Queued answers are used first, one per request, and the standing answer serves the rest, so
    // three requests are sent.
    http_->enqueue("/image/upload", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    http_->enqueue("/image/upload", Answer::error(platform::HttpTransportError::Kind::badResponse));
    http_->answer("/image/upload", Answer::json(200, R"({"data":{"screenshotId":"shot-1"}})"));
    EXPECT_EQ(upload({1, 2, 3}), (std::vector<std::string>{"shot-1"}));
    EXPECT_EQ(http_->requests().size(), 3u);
    EXPECT_TRUE(reporter_.reporter().reports().empty());
}

TEST_F(ScreenshotHandlerTest, EveryFailureIsReportedOnceFromTheHandlerAndEndsAsFailedNotCompleted) {
    struct Case {
        const char* name;
        std::optional<Answer> answer;
        platform::Data bytes;
        std::size_t requests;
    };
    // An empty image fails before any request is sent, hence 0 requests.
    std::vector<Case> cases{
        {"empty image", std::nullopt, {}, 0},
        {"status 500", Answer::json(500, R"({"error":"x"})"), {1}, 1},
        {"200 without identifier", Answer::json(200, R"({"data":{}})"), {1}, 1},
        // No answer at all: tried again until the bound (11 tries), then one report.
        {"transport failure", Answer::error(platform::HttpTransportError::Kind::timedOut), {1}, 11},
        {"answer too large", Answer::error(platform::HttpTransportError::Kind::answerTooLarge), {1}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears answers and recorded requests between cases; the fresh reporter counts only this
        // case's reports.
        http_->clear();
        testing_support::ScopedRecordingReporter reporter;
        if (c.answer) {
            http_->answer("/image/upload", *c.answer);
        }
        EXPECT_TRUE(upload(c.bytes).empty());
        EXPECT_EQ(failures_, 1);
        EXPECT_EQ(http_->requests().size(), c.requests);
        auto reports = reporter.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], "Menu/Screenshot/ScreenshotHandler");
    }
}

} // namespace
