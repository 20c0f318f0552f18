/*
 * Tests the multipart runtime. Random boundaries have a fixed shape. MultipartBody frames encoded
 * and raw parts into exact bytes, gives the same bytes on every read and any chunk size, and never
 * declares a length. readAll opens a new reader on each call and keeps reading until read returns
 * 0. Part rules reject a declared name that appears twice, and through the generated Client this
 * surfaces as the multipartRuleBroken cause. A file-backed part sends the file's bytes, and fails
 * with a system_error once the file has shrunk.
 */
#include "Services/API/generated/Client.h"
#include "Services/API/generated/Multipart.h"

#include "platform/Http/FakeHttpTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

using namespace OpenAPIRuntime;

namespace {

std::string readAll(const platform::HttpBody& body, std::size_t chunk) {
    std::string out;
    auto reader = body.open();
    std::vector<std::uint8_t> buffer(chunk);
    // A count of 0 ends the loop, so a chunk size of 1 still reads the whole body one byte at a
    // time.
    while (std::size_t count = reader->read(buffer.data(), buffer.size())) {
        out.append(buffer.begin(), buffer.begin() + static_cast<long>(count));
    }
    return out;
}

} // namespace

TEST(MultipartTest, BoundariesAreFreshAndWellFormed) {
    std::string first = randomBoundary();
    std::string second = randomBoundary();
    EXPECT_NE(first, second);
    for (const auto& boundary : {first, second}) {
        // 38 characters: the 18-character prefix, then 20 decimal digits.
        ASSERT_EQ(boundary.size(), 38u);
        EXPECT_EQ(boundary.substr(0, 18), kBoundaryPrefix);
        EXPECT_TRUE(std::all_of(boundary.begin(), boundary.begin() + 18,
                                [](unsigned char c) { return std::isalnum(c) || c == '_'; }));
        EXPECT_TRUE(std::all_of(boundary.begin() + 18, boundary.end(), [](unsigned char c) { return std::isdigit(c); }));
    }
}

TEST(MultipartTest, FramingOfEmptyPartsRawPartsAndNoParts) {
    // The raw part's headers come out lowercased and sorted, and no content-length is added for
    // it. The part built by encodePart gets content-length 0 and an empty line for its empty body.
    RawPart raw{{{"X-Custom", "1"}, {"Content-Disposition", "form-data; name=\"extra\""}, {"content-type", "a/b"}},
                makeBody(std::string_view("é\r\n"))};
    MultipartBody body("B", {}, {encodePart("note", "text/plain", makeBody(std::string_view("")), std::nullopt), raw});
    EXPECT_EQ(readAll(body, 4096),
              "--B\r\ncontent-disposition: form-data; name=\"note\"\r\ncontent-length: 0\r\ncontent-type: text/plain\r\n"
              "\r\n\r\n--B\r\ncontent-disposition: form-data; name=\"extra\"\r\ncontent-type: a/b\r\nx-custom: 1\r\n"
              "\r\né\r\n\r\n--B--\r\n\r\n");
    // With no parts, only the opening delimiter and the closing one are written.
    EXPECT_EQ(readAll(MultipartBody("B", {}, {}), 7), "--B\r\n--B--\r\n\r\n");
}

TEST(MultipartTest, BodyReadsTheSameBytesAgainInAnyChunking) {
    std::string big(40000, 'v');
    MultipartBody body(randomBoundary(), {},
                       {encodePart("userId", "text/plain", makeBody(std::string_view("u1")), std::nullopt),
                        encodePart("file", "video/mp4", makeBody(big), "someVideo.mp4")});
    // The 40000-byte file part is larger than the chunk size, so this crosses several reads.
    std::string whole = readAll(body, 16384);
    EXPECT_EQ(readAll(body, 1), whole);
    EXPECT_EQ(readAll(body, 1000), whole);
    EXPECT_NE(whole.find(big), std::string::npos);
    EXPECT_EQ(body.length(), std::nullopt);
}

TEST(MultipartTest, ADeclaredPartTwiceFailsTheRequest) {
    MultipartPartRules rules;
    rules.allowedAtMostOnce = {"userId"};
    auto part = encodePart("userId", "text/plain", makeBody(std::string_view("u")), std::nullopt);
    auto undeclared = encodePart("other", "text/plain", makeBody(std::string_view("o")), std::nullopt);
    // Only names listed in allowedAtMostOnce are limited, so the undeclared part may appear twice.
    EXPECT_NO_THROW(readAll(MultipartBody("B", rules, {part, undeclared, undeclared}), 64));
    // The error comes from building or reading the body, since both happen inside the macro.
    EXPECT_THROW(readAll(MultipartBody("B", rules, {part, part}), 64), MultipartError);

    // Through the client, the broken rule is the runtime's own cause.
    auto transport = std::make_shared<platform::FakeHttpTransport>();
    // This client gets a fake transport, and the test never gives it an answer. The rule must fail
    // before anything is sent.
    Client client(*ServerURL::parse("https://api.test"), {}, {transport});
    using Part = Operations::uploadScreenshot::Input::Body::multipartFormPayload;
    Operations::uploadScreenshot::Input input;
    input.body.multipartForm = {Part::part(Part::Case::userId, makeBody(std::string_view("u"))),
                                Part::part(Part::Case::userId, makeBody(std::string_view("v")))};
    try {
        client.uploadScreenshot(input);
        FAIL() << "sent";
    } catch (const ClientRuntimeError& error) {
        EXPECT_EQ(error.cause(), ClientRuntimeError::Cause::multipartRuleBroken) << error.what();
    }
}

TEST(MultipartTest, AFilePartSendsTheFilesBytesAndAFileThatShrankFailsTheBody) {
    testing_support::ScratchDir dir;
    const auto path = dir.path() / "step.mp4";
    std::string video(50000, '\0');
    for (std::size_t i = 0; i < video.size(); ++i) {
        // Multiplying by 13 and wrapping into char fills the file with varied bytes, so a
        // misplaced chunk would change the result.
        video[i] = static_cast<char>(i * 13);
    }
    std::ofstream(path, std::ios::binary).write(video.data(), static_cast<std::streamsize>(video.size()));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file is opened by path together with its device and inode numbers from stat.
    auto fromFile = platform::SharedData::openFile(path, info.st_dev, info.st_ino);

    auto bodyWith = [](HTTPBody file) {
        return MultipartBody("B", {},
                             {encodePart("file", "video/mp4", std::move(file), "someVideo.mp4"),
                              encodePart("stepNumber", "text/plain", makeBody(std::string_view("3")), std::nullopt)});
    };
    // A part backed by the file must frame to the same bytes as one backed by the same data in
    // memory.
    EXPECT_EQ(readAll(bodyWith(makeBody(fromFile)), 16384), readAll(bodyWith(makeBody(video)), 16384));

    // Bytes that are no longer there must not go out as a shorter part under
    // the old length, and are no broken part rule either.
    std::filesystem::resize_file(path, 100);
    // After the truncation, reading throws std::system_error, not MultipartError.
    EXPECT_THROW(readAll(bodyWith(makeBody(fromFile)), 16384), std::system_error);
}
