#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace testing_support {

// The root window of $DISPLAY as it was when this was made: its properties
// and the input focus. A window manager or panel that ends leaves what it
// published there behind (_NET_SUPPORTING_WM_CHECK naming a window that is
// gone, a _NET_WORKAREA that leaves out a panel that is gone, ...), and
// the next program on the display takes that for a desktop. Made before a
// test starts its desktop's programs and destroyed after they have ended,
// it leaves the display as the test found it: it waits until the server has
// done with every client whose process has ended (so nothing they sent
// lands later), then deletes the properties that appeared, writes back
// those that changed or went, and gives the focus back to the root when no
// window had it.
class ScopedRootWindowState {
public:
    ScopedRootWindowState();
    ~ScopedRootWindowState();
    ScopedRootWindowState(const ScopedRootWindowState&) = delete;
    ScopedRootWindowState& operator=(const ScopedRootWindowState&) = delete;

    // The names of the root window's properties now.
    static std::set<std::string> rootPropertyNames();

    struct Property {
        std::uint32_t type = 0;
        std::uint8_t format = 0;
        std::string bytes;
        bool operator==(const Property&) const = default;
    };

private:
    std::map<std::uint32_t, Property> properties_;
    std::uint32_t focus_ = 0;
};

} // namespace testing_support
