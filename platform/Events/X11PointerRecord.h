#pragma once

#include "platform/Geometry/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class X11Connection;

// Whether server time a is not later than b (the clock wraps after 49 days).
inline bool notLater(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

// The pointer's button presses, releases and motion as the X server handled
// them, each with where the pointer was at that moment, through the RECORD
// extension. Raw input events carry no position, and a position asked for
// when the event is read is where the pointer is by then, which on a busy
// machine is often past the next move. The recorded data comes on a
// connection of its own; requests go on the caller's.
class X11PointerRecord {
public:
    enum class Kind { press, release, motion };
    struct Input {
        Kind kind = Kind::motion;
        std::uint32_t button = 0;  // presses and releases
        Point rootPixel;
        std::uint32_t time = 0;  // the server's, in milliseconds
    };

    // Nothing when the display has no RECORD extension or no second
    // connection can be made. `control` must outlive the record.
    static std::unique_ptr<X11PointerRecord> open(X11Connection& control, const char* displayName);
    ~X11PointerRecord();
    X11PointerRecord(const X11PointerRecord&) = delete;
    X11PointerRecord& operator=(const X11PointerRecord&) = delete;

    // The data connection's socket: readable when recorded input has come.
    int fileDescriptor() const;
    // Starts or stops recording. A start returns once the server records,
    // so input made after it is sure to be seen.
    void setRecording(bool on);
    bool isRecording() const { return enabled_.has_value(); }
    // False once the data connection has broken: the record then sees
    // nothing more, whether recording or not.
    bool isOpen() const;
    // The input recorded since the last read, in the order it happened.
    // Recording stops when the data ends without a stop of ours (the context
    // was freed, the connection killed).
    std::vector<Input> read();
    // The context's id, for tests that end the record from outside.
    std::uint32_t context() const { return context_; }

private:
    X11PointerRecord(X11Connection& control, std::unique_ptr<X11Connection> data, std::uint32_t context);
    // Takes the replies that have come for the enable request of the given
    // sequence; answers whether its data has ended.
    bool takeReplies(unsigned int sequence, std::vector<Input>& into);

    X11Connection& control_;
    std::unique_ptr<X11Connection> data_;
    std::uint32_t context_ = 0;
    // The sequence of the enable request whose data is coming.
    std::optional<unsigned int> enabled_;
};

} // namespace platform
