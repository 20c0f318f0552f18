/*
 * Checks that escapedLine turns control characters into visible escapes, so a value never breaks
 * or restyles a console line. It also checks that printLine writes exactly that escaped text plus
 * one newline to stdout.
 */
#include "platform/Console/Console.h"

#include <gtest/gtest.h>

TEST(ConsoleTest, EveryPrintedLineIsOneLineWhateverTheValueHolds) {
    struct Case {
        std::string given;
        std::string printed;
    } cases[] = {
        {"Received URL: quorvane://a?b=c", "Received URL: quorvane://a?b=c"},
        {"Received URL: quorvane:x\ndidOpen: true https://example.test", "Received URL: quorvane:x\\ndidOpen: true https://example.test"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[2Jdel\x7f", "\\x1b[2Jdel\\x7f"},
        {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
        // Text beyond ASCII, and a lone lead byte, stay as they are.
        {"caf\xc3\xa9 \xf0\x9f\xa7\xae \xc2\xa0 end\xc2", "caf\xc3\xa9 \xf0\x9f\xa7\xae \xc2\xa0 end\xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::escapedLine(c.given), c.printed);
        testing::internal::CaptureStdout();
        platform::printLine(c.given);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed + "\n");
    }
}
