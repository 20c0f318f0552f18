/*
 * Checks the generated API runtime helpers as tables of input and expected output: query
 * percent-encoding, which documented content types are read as JSON, Accept header text, header
 * redaction in payload descriptions, and joining server URLs with operation paths.
 */
#include "Services/API/generated/Runtime.h"

#include <gtest/gtest.h>

using namespace OpenAPIRuntime;

// Unreserved characters pass through and a space becomes %20 rather than +. Reserved characters
// and % itself are escaped, and each UTF-8 byte of a non-ASCII character is escaped on its own.
// The invalid byte \xff is replaced rather than escaped as %FF.
TEST(RuntimeTest, QueryComponentsArePercentEncodedAsUtf8Bytes) {
    std::vector<std::pair<std::string, std::string>> table = {
        {"abcXYZ019", "abcXYZ019"},
        {"-._~", "-._~"},
        {"a b", "a%20b"},
        {"+/?#&=%", "%2B%2F%3F%23%26%3D%25"},
        {"é", "%C3%A9"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"bad\xff", "bad%EF%BF%BD"},
        {"", ""},
    };
    for (const auto& [text, encoded] : table) {
        EXPECT_EQ(percentEncodeQueryComponent(text), encoded) << text;
    }
    // Names and values are both encoded, and the pairs keep their given order, joined by &.
    EXPECT_EQ(formQuery({{"userId", "a b"}, {"workspaceId", "w/1"}}), "userId=a%20b&workspaceId=w%2F1");
}

TEST(RuntimeTest, DocumentedAnswersAreJsonUnlessAConcreteOtherType) {
    // An absent type, application/json in any case with parameters or spaces, wildcards and
    // unparsable text all read as JSON. A concrete other type does not, even text/json or a +json
    // suffix.
    std::vector<std::pair<std::optional<std::string>, bool>> table = {
        {std::nullopt, true},
        {"application/json", true},
        {"Application/JSON; charset=iso-8859-1", true},
        {" application/json ;charset=utf-8", true},
        {"*/*", true},
        {"application/*", true},
        {"not a media type", true},
        {"text/plain", false},
        {"text/json", false},
        {"application/problem+json", false},
        {"text/html; charset=utf-8", false},
    };
    for (const auto& [contentType, json] : table) {
        EXPECT_EQ(acceptsAsJSON(contentType), json) << contentType.value_or("<absent>");
    }
}

TEST(RuntimeTest, AcceptableContentTypesAndAcceptEntries) {
    EXPECT_TRUE(AcceptableContentType::fromText("APPLICATION/JSON").isJSON());
    // fromText ignores case, but it treats a type with parameters as not JSON and keeps the text
    // verbatim. other compares exact text, so only the lowercase spelling equals json().
    auto withCharset = AcceptableContentType::fromText("Application/Json; charset=utf-8");
    EXPECT_FALSE(withCharset.isJSON());
    EXPECT_EQ(withCharset.text(), "Application/Json; charset=utf-8");
    EXPECT_EQ(AcceptableContentType::other("application/json"), AcceptableContentType::json());
    EXPECT_NE(AcceptableContentType::other("APPLICATION/JSON"), AcceptableContentType::json());

    // Weights are in thousandths and printed with three decimals; 1000 means q=1, so the parameter
    // is left out.
    EXPECT_EQ((AcceptHeaderEntry{AcceptableContentType::json(), 500}).text(), "application/json; q=0.500");
    EXPECT_EQ((AcceptHeaderEntry{AcceptableContentType::json(), 1000}).text(), "application/json");
    EXPECT_EQ(acceptHeaderValue({{AcceptableContentType::json(), 1000}, {AcceptableContentType::other("text/plain"), 100}}),
              "application/json, text/plain; q=0.100");
    EXPECT_EQ(acceptHeaderValue(defaultAcceptList()), "application/json");
}

TEST(RuntimeTest, PayloadDescriptionsRedactSecretHeaderValues) {
    // Header names match without regard to case, so set-cookie is redacted too. The body shows
    // only its length, 11.
    UndocumentedPayload payload{{{"Content-Type", "text/html"},
                                 {"set-cookie", "a=1"},
                                 {"Cookie", "b=2"},
                                 {"Authorization", "Bearer x"},
                                 {"WWW-Authenticate", "Basic realm=y"},
                                 {"Proxy-Authorization", "z"},
                                 {"X-Request-Id", "r1"}},
                                makeBody(std::string_view("secret body"))};
    EXPECT_EQ(payload.description(),
              "UndocumentedPayload(headerFields: [Content-Type: text/html, set-cookie: <redacted>, Cookie: <redacted>, "
              "Authorization: <redacted>, WWW-Authenticate: <redacted>, Proxy-Authorization: <redacted>, "
              "X-Request-Id: r1], body: HTTPBody(length: 11))");
}

TEST(RuntimeTest, ServerURLsAndRequestURLs) {
    // A path on the server URL is kept. A query or fragment is dropped, but the slash before it
    // stays, which gives the double slash. An empty host, a bad port, a space, a bad escape or a
    // missing scheme makes parse fail.
    std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"https://h.test", "https://h.test/extension/stop"},
        {"https://h.test:8443/a/b", "https://h.test:8443/a/b/extension/stop"},
        {"https://[::1]:443", "https://[::1]:443/extension/stop"},
        {"https://h.test/?q=1#top", "https:/" "/h.test//extension/stop"},
        {"https://", std::nullopt},
        {"https://h.test:44x", std::nullopt},
        {"https://h test", std::nullopt},
        {"https://h.test/a b", std::nullopt},
        {"https://h.test/%zz", std::nullopt},
        {"h.test", std::nullopt},
    };
    for (const auto& [text, joined] : table) {
        SCOPED_TRACE(text);
        auto server = ServerURL::parse(text);
        ASSERT_EQ(server.has_value(), joined.has_value());
        if (server) {
            EXPECT_EQ(requestURL(*server, "/extension/stop"), joined);
        }
    }
    auto server = ServerURL::parse("https://h.test/v1?old=1");
    // The server's own query is dropped and the operation path's query is kept; a space in the
    // operation path gives no URL.
    EXPECT_EQ(requestURL(*server, "/extension/settings?userId=u"), "https://h.test/v1/extension/settings?userId=u");
    EXPECT_EQ(requestURL(*server, "/bad path"), std::nullopt);
}
