/*
 * Reads screen rectangles in one of two ways: through shared-memory segments that the server
 * writes into, or through banded GetImage requests into memory the caller gives. read chooses the
 * path. freeSegment offers a segment that no Pixels still shares, and readShared fills it with one
 * ShmGetImage; otherwise readPlain copies the area band by band. Segments are held as shared_ptrs
 * whose use count shows whether a caller still holds pixels in them. The destructor detaches every
 * segment on the server and flushes.
 */
#include "platform/X11/X11PixelReader.h"

#include "platform/X11/X11Connection.h"
#include "platform/X11/X11ShmSegment.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

bool X11PixelReader::sharedMemoryAllowed(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    // A request of an extension the server lacks would close the connection:
    // the version is asked only of a server that has it.
    XcbReply<xcb_shm_query_version_reply_t> version(nullptr, &std::free);
    if (extension && extension->present) {
        version = xcbReply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    }
    // std::getenv returns null only when the variable is unset, and that is the only value that
    // leaves shared memory allowed.
    return sharedMemoryAllowed(extension, version.get(), std::getenv("QUORVANE_NO_SHM"));
}

bool X11PixelReader::sharedMemoryAllowed(const xcb_query_extension_reply_t* extension,
                                         const xcb_shm_query_version_reply_t* version, const char* noShmSwitch) {
    return extension && extension->present && version && noShmSwitch == nullptr;
}

X11PixelReader::X11PixelReader(X11Connection& connection, Options options)
    : connection_(connection.get()),
      sharedMemory_(options.sharedMemory),
      segmentLimit_(options.segmentLimit),
      trueColourOnly_(options.trueColourOnly) {}

X11PixelReader::~X11PixelReader() {
    for (auto& segment : segments_) {
        // Every segment is detached on the server, including one a caller still holds. This
        // process's mapping is dropped only in the segment's destructor, when the last shared_ptr
        // goes.
        segment->detachFromServer(connection_);
    }
    // xcb_shm_detach is not flushed by itself, so without this the detaches could stay in xcb's
    // output buffer.
    xcb_flush(connection_);
}

bool X11PixelReader::acceptsDepth(std::uint8_t depth) const { return !trueColourOnly_ || depth == 24 || depth == 32; }

bool X11PixelReader::hasFreeSegment(std::size_t size) const {
    return std::any_of(segments_.begin(), segments_.end(), [&](const std::shared_ptr<X11ShmSegment>& segment) {
        // A use count of 1 means only segments_ owns the segment and no Pixels::owner shares it.
        return segment.use_count() == 1 && segment->size() >= size;
    });
}

X11PixelReader::Result X11PixelReader::read(xcb_drawable_t drawable, int x, int y, int width, int height,
                                            const Allocate& allocate) {
    // The size is 4 bytes a pixel: a 1920×1080 area needs 8294400 bytes.
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (sharedMemory_) {
        if (auto segment = freeSegment(size)) {
            return readShared(std::move(segment), drawable, x, y, width, height);
        }
        // freeSegment clears sharedMemory_ when an attach fails, so this is still true only when
        // the limit blocked a new segment. In that case the read fails rather than falling back,
        // and a later read may find a released segment. After a failed attach the code falls
        // through to the plain read.
        if (sharedMemory_) {
            return Failure{Failure::Kind::noMemory};
        }
    }
    return readPlain(drawable, x, y, width, height, allocate);
}

// A segment no pixels point into, large enough; a new one while under the
// limit. Free segments too small for the area are let go first (it grew).
std::shared_ptr<X11ShmSegment> X11PixelReader::freeSegment(std::size_t size) {
    // Takes the first segment, in the order held, that is unheld and large enough.
    for (auto& segment : segments_) {
        if (segment.use_count() == 1 && segment->size() >= size) {
            return segment;
        }
    }
    // Only unheld segments that are too small are dropped; held ones keep counting against the
    // limit until their pixels are released.
    std::erase_if(segments_, [&](const std::shared_ptr<X11ShmSegment>& segment) {
        if (segment.use_count() == 1 && segment->size() < size) {
            segment->detachFromServer(connection_);
            return true;
        }
        return false;
    });
    // With the default limit of 1 and the one segment held, no new segment is made, and read
    // reports noMemory.
    if (static_cast<int>(segments_.size()) >= segmentLimit_) {
        return nullptr;
    }
    auto segment = X11ShmSegment::attach(connection_, size);
    if (!segment) {
        sharedMemory_ = false;  // a remote server or no System V memory: plain reads from now on
        return nullptr;
    }
    segments_.push_back(segment);
    return segment;
}

X11PixelReader::Result X11PixelReader::readShared(std::shared_ptr<X11ShmSegment> segment, xcb_drawable_t drawable,
                                                  int x, int y, int width, int height) {
    xcb_generic_error_t* error = nullptr;
    // One ShmGetImage of all planes (~0u) into offset 0 of the segment. The reply carries only the
    // depth, because the pixels are already in the segment's memory.
    auto reply = xcbReply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0),
        &error));
    // Takes ownership of the error so that std::free runs on it on every return path.
    auto errorHolder = xcbReply(error);
    if (!reply) {
        return Failure{Failure::Kind::xError, static_cast<std::uint8_t>(error ? error->error_code : 0)};
    }
    if (!acceptsDepth(reply->depth)) {
        return Failure{Failure::Kind::unsupportedDepth, 0, reply->depth};
    }
    // Pixels takes a share of the segment, so the segment counts as held until the caller drops
    // the pixels.
    const std::uint8_t* data = segment->memory();
    return Pixels{std::move(segment), data, reply->depth};
}

X11PixelReader::Result X11PixelReader::readPlain(xcb_drawable_t drawable, int x, int y, int width, int height,
                                                 const Allocate& allocate) {
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    Memory memory = allocate(rowBytes * static_cast<std::size_t>(height));
    if (!memory.data) {
        return Failure{Failure::Kind::noMemory};
    }
    // Requests are limited in size: read bands of rows.
    std::uint32_t maximum = xcb_get_maximum_request_length(connection_) * 4;
    // xcb gives the limit in 4-byte units. With 65535 units, maximum is 262140 bytes. For a width
    // of 1920, rowBytes is 7680, and (262140 − 64) / 7680 gives bands of 34 rows, so a height of
    // 1080 takes 32 requests, the last of 26 rows. A band has at least one row even when a single
    // row exceeds the limit.
    int bandRows = std::max(1, static_cast<int>(std::min<std::size_t>(height, (maximum - 64) / rowBytes)));
    std::uint8_t depth = 0;
    // Each band is copied to its own row offset in the caller's memory; depth ends up as the last
    // band's.
    for (int top = 0; top < height; top += bandRows) {
        int rows = std::min(bandRows, height - top);
        xcb_generic_error_t* error = nullptr;
        auto reply = xcbReply(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y + top), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(rows), ~0u),
            &error));
        auto errorHolder = xcbReply(error);
        if (!reply) {
            return Failure{Failure::Kind::xError, static_cast<std::uint8_t>(error ? error->error_code : 0)};
        }
        std::size_t bandBytes = rowBytes * static_cast<std::size_t>(rows);
        // Copying bandBytes from a shorter reply would read past its data, so a short reply fails
        // the read instead.
        if (!acceptsDepth(reply->depth) || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bandBytes) {
            return Failure{Failure::Kind::unsupportedFormat, 0, reply->depth};
        }
        std::copy_n(xcb_get_image_data(reply.get()), bandBytes, memory.data + rowBytes * static_cast<std::size_t>(top));
        depth = reply->depth;
    }
    // memory.owner may be null when the caller keeps the memory alive itself; the pixels then live
    // as long as the caller says.
    return Pixels{std::move(memory.owner), memory.data, depth};
}

} // namespace platform
