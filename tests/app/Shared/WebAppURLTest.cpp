/*
 * Checks the web app address built from the bundle's BASE_URL: https, then the base, then exactly
 * one slash, then the path, with ? and # in the path percent-encoded. No address is built when the
 * base is missing, is not text, is empty or is not a valid host. appVersionText gives v followed
 * by the short version string, and only when that entry is text.
 */
#include "Shared/WebAppURL.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(WebAppURLTest, BuildsHttpsAddressUnderBaseURL) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // The trailing slash on the base is not doubled, a trailing slash on the path is kept, and
    // a?b#c stays one path segment rather than being split into a query and a fragment.
    const Case cases[] = {
        {"quorvane.example", "login", "https://quorvane.example/login"},
        {"127.0.0.1:47443", "signup", "https://127.0.0.1:47443/signup"},
        {"quorvane.example/app", "login", "https://quorvane.example/app/login"},
        {"quorvane.example/app/", "login", "https://quorvane.example/app/login"},
        {"quorvane.example", "demo/", "https://quorvane.example/demo/"},
        {"quorvane.example", "a?b#c", "https://quorvane.example/a%3Fb%23c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // Each iteration installs its own bundle info, and it lasts only for that case.
        testing_support::ScopedBundle bundle(nlohmann::json{{"BASE_URL", c.base}});
        auto url = webAppURL(c.path);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.expected);
    }
}

TEST(WebAppURLTest, NothingWithoutAUsableBaseURL) {
    for (nlohmann::json info : {nlohmann::json::object(), nlohmann::json{{"BASE_URL", 42}},
                                nlohmann::json{{"BASE_URL", ""}}, nlohmann::json{{"BASE_URL", "bad host name"}}}) {
        SCOPED_TRACE(info.dump());
        testing_support::ScopedBundle bundle(info);
        EXPECT_FALSE(webAppURL("login"));
    }
}

TEST(AppVersionTextTest, IsVAndTheShortVersionWhenItIsText) {
    {
        testing_support::ScopedBundle bundle(nlohmann::json{{"CFBundleShortVersionString", "1.4.2"}});
        EXPECT_EQ(appVersionText(), "v1.4.2");
    }
    for (nlohmann::json info : {nlohmann::json::object(), nlohmann::json{{"CFBundleShortVersionString", 3}}}) {
        testing_support::ScopedBundle bundle(info);
        EXPECT_EQ(appVersionText(), std::nullopt);
    }
}
