/*
 * Checks how LaunchRequest::parse sorts command-line arguments into addresses, an action, or
 * ignored ones, and whether the launch counts as a reopen. Each case pairs an argument list with
 * the results expected. In the table, only the empty list is a reopen.
 */
#include "LaunchRequest.h"

#include <gtest/gtest.h>

TEST(LaunchRequestTest, ArgumentsAreReadAsAddressesActionsOrNeither) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> urls;
        std::optional<std::string> action;
        // Arguments kept as given when they are neither an address nor a known action, such as
        // "--action=format-disk".
        std::vector<std::string> ignored;
        bool reopen;
    } cases[] = {
        {{}, {}, std::nullopt, {}, true},
        {{"quorvane://open?x=1", "https://example.test/a"}, {"quorvane://open?x=1", "https://example.test/a"},
         std::nullopt, {}, false},
        {{"--action=start-recording"}, {}, "context.session.start", {}, false},
        {{"--action", "settings"}, {}, "context.settings", {}, false},
        {{"--action=logout"}, {}, "context.logout", {}, false},
        {{"--action=format-disk"}, {}, std::nullopt, {"--action=format-disk"}, false},
        {{"--verbose", "plainword", "1x:bad"}, {}, std::nullopt, {"--verbose", "plainword", "1x:bad"}, false},
    };
    for (const auto& c : cases) {
        auto request = LaunchRequest::parse(c.arguments);
        EXPECT_EQ(request.urls, c.urls);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.ignored, c.ignored);
        EXPECT_EQ(request.isReopen(), c.reopen);
    }
}
