/*
 * Checks that the file reporter writes each captured error as one JSON object per line. Each line
 * carries the error's domain and code, the extras set on its scope and the event id that capture
 * returns. It also checks that an upload endpoint that refuses connections and a file that cannot
 * be written do not reach the caller. readLines parses the file back, and closedPort supplies the
 * endpoint's port. A last test checks how toErrorObject turns three kinds of exception into a
 * domain and code.
 */
#include "platform/Reporter/FileReporter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Each line is parsed on its own, so a line that is not complete JSON makes parse throw and fails
// the test instead of being skipped.
std::vector<nlohmann::json> readLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// A loopback port that nothing listens on.
int closedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port, getsockname reads back which
    // one it was, and the close releases it again, so no socket of this process holds the returned
    // port.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

TEST(FileReporterTest, WritesEachReportAsAJsonLineWithItsExtras) {
    testing_support::ScratchDir dir;
    // The test never creates the "state" folder, so finding the line afterwards shows that the
    // reporter makes missing parent folders itself.
    auto file = dir.path() / "state" / "reports.jsonl";
    platform::FileReporter reporter(file, {});
    auto id = reporter.captureError({"Quorvane.CaptureScreenError", 2, "no display", {}}, [](auto& scope) {
        scope.setExtra("file", "Services/CaptureScreen/CaptureScreenService");
        scope.setExtra("line", 42);
    });
    // The id is 32 characters long and is the same text written to the line as event_id.
    EXPECT_EQ(id.size(), 32u);
    auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"]["domain"], "Quorvane.CaptureScreenError");
    EXPECT_EQ(lines[0]["error"]["code"], 2);
    // Extras keep their JSON types: the line stays the number 42, not the text "42".
    EXPECT_EQ(lines[0]["extra"], (nlohmann::json{{"file", "Services/CaptureScreen/CaptureScreenService"}, {"line", 42}}));
    EXPECT_EQ(lines[0]["event_id"], id);
}

TEST(FileReporterTest, SwallowsAnUnreachableEndpointAndAnUnwritableFile) {
    testing_support::ScratchDir dir;
    platform::ReporterOptions options;
    options.endpoint = "https://127.0.0.1:" + std::to_string(closedPort()) + "/reports";
    platform::FileReporter reporter(dir.path() / "reports.jsonl", options);
    for (int i = 0; i < 3; ++i) {
        // Each capture still returns an id while the endpoint refuses connections, and after flush
        // all three lines are found in the local file.
        EXPECT_FALSE(reporter.captureError({"D", i, "e", {}}, nullptr).empty());
    }
    reporter.flush();
    EXPECT_EQ(readLines(dir.path() / "reports.jsonl").size(), 3u);

    // A file that cannot be written drops the line, not the caller.
    platform::FileReporter nowhere("/proc/forbidden/reports.jsonl", {});
    EXPECT_NO_THROW(nowhere.captureError({"D", 1, "e", {}}, [](auto& scope) { scope.setExtra("line", 1); }));
}

TEST(ErrorObjectTest, PlatformErrorsPassUnchangedAndCaseErrorsKeepDomainAndCode) {
    platform::PlatformError system({"NSPOSIXErrorDomain", 13, "Permission denied", {}});
    EXPECT_EQ(platform::toErrorObject(system).domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(platform::toErrorObject(system).code, 13);

    struct NoDisplay : platform::CaseError {
        std::string domain() const override { return "Quorvane.CaptureScreenService.CaptureScreenError"; }
        long code() const override { return 3; }
        const char* what() const noexcept override { return "noDisplay"; }
    };
    auto object = platform::toErrorObject(NoDisplay{});
    EXPECT_EQ(object.domain, "Quorvane.CaptureScreenService.CaptureScreenError");
    EXPECT_EQ(object.code, 3);

    // An exception that is neither a PlatformError nor a CaseError gets its type's name as its
    // domain.
    EXPECT_EQ(platform::toErrorObject(std::runtime_error("x")).domain, "std::runtime_error");
}
