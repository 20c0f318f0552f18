/*
 * Checks X11PixelReader::sharedMemoryAllowed against a table of inputs: the extension query's
 * answer, the shared-memory version answer and the switch's text. Each row is one case, and only
 * the rows with the extension present, a version answered and no switch set expect true.
 */
#include "platform/X11/X11PixelReader.h"

#include <gtest/gtest.h>


using platform::X11PixelReader;

TEST(X11PixelReaderTest, SharedMemoryNeedsTheExtensionItsVersionAnswerAndNoSwitch) {
    xcb_query_extension_reply_t present{};
    present.present = 1;
    xcb_query_extension_reply_t absent{};
    xcb_shm_query_version_reply_t current{};
    current.major_version = 1;
    current.minor_version = 2;
    xcb_shm_query_version_reply_t first{};
    first.major_version = 1;
    first.minor_version = 0;

    struct Case {
        const xcb_query_extension_reply_t* extension;
        const xcb_shm_query_version_reply_t* version;
        const char* noShmSwitch;
        bool allowed;
    };
    // Each row holds pointers to the replies above, or null for a query that got no answer, plus
    // the switch's text, where null means unset.
    const Case cases[] = {
        {&present, &current, nullptr, true},
        {&present, &first, nullptr, true},   // ShmGetImage is in the first version
        {&present, &current, "1", false},
        {&present, &current, "", false},     // set, even empty, is off
        {&present, &first, "1", false},
        {&present, nullptr, nullptr, false}, // listed, yet its version query went unanswered
        {&absent, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},  // the connection could not ask
        {&absent, nullptr, "1", false},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The row number in the failure message names which case disagreed.
        EXPECT_EQ(X11PixelReader::sharedMemoryAllowed(c.extension, c.version, c.noShmSwitch), c.allowed)
            << "row " << row;
        ++row;
    }
}
