#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace platform {

class X11Connection;
class X11ShmSegment;

// Reads rectangles of a drawable as 32-bit pixels (blue, green, red, then the
// byte above the colour bits), rows packed. Through shared memory while the
// server and this system allow it: the server writes straight into a segment
// this process has attached, and the pixels stay there for as long as the
// caller holds them. Otherwise (also for good once a segment could not be
// attached) with plain GetImage requests, in bands the server takes, into
// memory the caller gives.
// One thread at a time: the owner keeps it to its thread or behind a lock.
class X11PixelReader {
public:
    // Whether reads through the connection may use shared memory: the
    // server has MIT-SHM and answers its version query, and QUORVANE_NO_SHM
    // is not set (plain reads on request, e.g. where a server's shared memory
    // misbehaves). Every owner of a reader decides with this.
    static bool sharedMemoryAllowed(X11Connection& connection);
    // The rule itself: `extension` and `version` as the server answered (null:
    // no answer), `noShmSwitch` the value of QUORVANE_NO_SHM (null: unset;
    // set to anything, even empty, it turns shared memory off). Any version
    // will do: ShmGetImage is in the first.
    static bool sharedMemoryAllowed(const xcb_query_extension_reply_t* extension,
                                    const xcb_shm_query_version_reply_t* version, const char* noShmSwitch);

    struct Options {
        // Try shared memory first (see sharedMemoryAllowed).
        bool sharedMemory = true;
        // Segments held at once; a caller that keeps pixels while reading
        // again needs one per pixels kept.
        int segmentLimit = 1;
        // Refuse pixels of a depth other than 24 and 32.
        bool trueColourOnly = false;
    };

    // Pixels read: `data` is width × 4 bytes a row, kept alive by `owner`
    // (a segment, or whatever the caller's memory came with).
    struct Pixels {
        std::shared_ptr<const void> owner;
        const std::uint8_t* data = nullptr;
        std::uint8_t depth = 0;
    };

    // Why a read gave no pixels. The reader only says why; each caller
    // decides what a failure means, and the two differ on purpose:
    // X11ScreenGrabber reports it as the screenshot's error (the user asked
    // for that one picture and is told why there is none); X11StreamGrabber
    // drops that tick's frame without a report and the next tick grabs again
    // (a stream's time line goes on, its last picture shows until the next
    // one, and a source that is really gone stops the stream through the
    // stream's own check).
    struct Failure {
        enum class Kind {
            // The server refused the read (a window gone, an area off its
            // drawable); `xErrorCode` is the X error's code, 0 when none came.
            xError,
            // A shared-memory read of a depth other than 24 and 32 (only
            // with trueColourOnly); `depth` says which.
            unsupportedDepth,
            // A plain read of an unsupported depth, or shorter than the area.
            unsupportedFormat,
            // Every segment is still held, or the caller gave no memory.
            noMemory,
        };
        Kind kind;
        std::uint8_t xErrorCode = 0;
        std::uint8_t depth = 0;
    };

    using Result = std::variant<Pixels, Failure>;

    // Memory for a plain read: `size` bytes at `data`, kept alive by `owner`
    // (null when the caller keeps it alive itself). `data` null: none free.
    struct Memory {
        std::shared_ptr<const void> owner;
        std::uint8_t* data = nullptr;
    };
    using Allocate = std::function<Memory(std::size_t size)>;

    X11PixelReader(X11Connection& connection, Options options);
    // Lets the server go of the segments and flushes what the connection
    // holds: the connection must still be open. Pixels still held stay
    // readable.
    ~X11PixelReader();
    X11PixelReader(const X11PixelReader&) = delete;
    X11PixelReader& operator=(const X11PixelReader&) = delete;

    // Reads the area (in the drawable's pixels; width and height above 0).
    // Nothing is reported here: a failure goes back to the caller (Failure).
    Result read(xcb_drawable_t drawable, int x, int y, int width, int height, const Allocate& allocate);

    bool usesSharedMemory() const { return sharedMemory_; }
    // Whether a segment no one holds has room for `size` bytes.
    bool hasFreeSegment(std::size_t size) const;

private:
    std::shared_ptr<X11ShmSegment> freeSegment(std::size_t size);
    Result readShared(std::shared_ptr<X11ShmSegment> segment, xcb_drawable_t drawable, int x, int y, int width,
                      int height);
    Result readPlain(xcb_drawable_t drawable, int x, int y, int width, int height, const Allocate& allocate);
    bool acceptsDepth(std::uint8_t depth) const;

    xcb_connection_t* connection_;
    bool sharedMemory_;
    int segmentLimit_;
    bool trueColourOnly_;
    // Pixels read through shared memory point into these: one a caller still
    // holds is not reused.
    std::vector<std::shared_ptr<X11ShmSegment>> segments_;
};

} // namespace platform
