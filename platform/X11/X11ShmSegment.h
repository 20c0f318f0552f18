#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// One System V shared-memory segment that both this process and the X server
// have attached, for grabs the server writes straight into our memory. It is
// marked for removal at once, so it goes when the last side lets go, also
// when this process dies.
class X11ShmSegment {
public:
    // A new segment of `size` bytes; none when the system has no shared
    // memory or the server cannot attach it (a server on another machine).
    static std::shared_ptr<X11ShmSegment> attach(xcb_connection_t* connection, std::size_t size);

    // Detaches this process only: the server side is let go by
    // detachFromServer, while its connection is still open.
    ~X11ShmSegment();
    X11ShmSegment(const X11ShmSegment&) = delete;
    X11ShmSegment& operator=(const X11ShmSegment&) = delete;

    // Tells the server to let go of the segment (not flushed).
    void detachFromServer(xcb_connection_t* connection);

    std::uint8_t* memory() const { return memory_; }
    std::size_t size() const { return size_; }
    xcb_shm_seg_t id() const { return id_; }

private:
    X11ShmSegment() = default;

    std::uint8_t* memory_ = nullptr;
    std::size_t size_ = 0;
    xcb_shm_seg_t id_ = 0;
    bool attachedToServer_ = false;
};

} // namespace platform
