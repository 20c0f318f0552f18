#include "platform/Events/X11PointerRecord.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/X11/X11Connection.h"

#include <xcb/record.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// The kinds of data an enabled context sends (the protocol's categories).
constexpr std::uint8_t fromServer = 0;
constexpr std::uint8_t endOfData = 5;

// Recorded device events are core events of 32 bytes each.
constexpr int coreEventSize = 32;

} // namespace

std::unique_ptr<X11PointerRecord> X11PointerRecord::open(X11Connection& control, const char* displayName) {
    assertMain();
    xcb_connection_t* c = control.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_record_id);
    if (!extension || !extension->present) {
        return nullptr;
    }
    auto version = xcbReply(xcb_record_query_version_reply(c, xcb_record_query_version(c, 1, 13), nullptr));
    if (!version) {
        return nullptr;
    }
    auto data = X11Connection::open(displayName);
    if (!data) {
        return nullptr;
    }
    std::uint32_t context = xcb_generate_id(c);
    xcb_record_range_t range;
    std::memset(&range, 0, sizeof range);
    range.device_events.first = XCB_BUTTON_PRESS;
    range.device_events.last = XCB_MOTION_NOTIFY;
    const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    if (xcbReply(xcb_request_check(c, xcb_record_create_context_checked(c, context, 0, 1, 1, &clients, &range)))) {
        return nullptr;
    }
    return std::unique_ptr<X11PointerRecord>(new X11PointerRecord(control, std::move(data), context));
}

X11PointerRecord::X11PointerRecord(X11Connection& control, std::unique_ptr<X11Connection> data, std::uint32_t context)
    : control_(control), data_(std::move(data)), context_(context) {}

X11PointerRecord::~X11PointerRecord() {
    if (!control_.hasError()) {
        xcb_record_free_context(control_.get(), context_);
        xcb_flush(control_.get());
    }
}

int X11PointerRecord::fileDescriptor() const { return xcb_get_file_descriptor(data_->get()); }

bool X11PointerRecord::isOpen() const { return !data_->hasError(); }

void X11PointerRecord::setRecording(bool on) {
    assertMain();
    if (on == isRecording() || data_->hasError()) {
        return;
    }
    if (!on) {
        // Once the server has taken the disable it ends the data with an
        // end-of-data reply; what came before it is nobody's any more.
        xcbReply(xcb_request_check(control_.get(), xcb_record_disable_context_checked(control_.get(), context_)));
        const unsigned int sequence = *std::exchange(enabled_, std::nullopt);
        for (;;) {
            xcb_generic_error_t* error = nullptr;
            auto reply = xcbReply(
                static_cast<xcb_record_enable_context_reply_t*>(xcb_wait_for_reply(data_->get(), sequence, &error)));
            xcbReply(error);
            if (!reply || reply->category == endOfData) {
                return;
            }
        }
    }
    const unsigned int sequence = xcb_record_enable_context(data_->get(), context_).sequence;
    xcb_flush(data_->get());
    // The first reply says the context records from now on.
    xcb_generic_error_t* error = nullptr;
    auto first = xcbReply(xcb_wait_for_reply(data_->get(), sequence, &error));
    xcbReply(error);
    if (first) {
        enabled_ = sequence;
    }
}

std::vector<X11PointerRecord::Input> X11PointerRecord::read() {
    assertMain();
    std::vector<Input> inputs;
    if (!enabled_) {
        // Nothing is due, but a socket that became readable may have ended:
        // reading finds that out, so it is not watched again and again.
        while (auto* event = xcb_poll_for_event(data_->get())) {
            std::free(event);
        }
        return inputs;
    }
    // The read that meets the end of the connection answers "not yet", and
    // nothing more will come after it.
    if (takeReplies(*enabled_, inputs) || data_->hasError()) {
        // The data ended without a disable of ours.
        enabled_.reset();
    }
    return inputs;
}

bool X11PointerRecord::takeReplies(unsigned int sequence, std::vector<Input>& into) {
    for (;;) {
        void* raw = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(data_->get(), sequence, &raw, &error)) {
            return false;
        }
        xcbReply(error);
        if (!raw) {
            return true;
        }
        auto reply = xcbReply(static_cast<xcb_record_enable_context_reply_t*>(raw));
        if (reply->category == endOfData) {
            return true;
        }
        if (reply->category != fromServer) {
            continue;
        }
        const std::uint8_t* bytes = xcb_record_enable_context_data(reply.get());
        const int length = xcb_record_enable_context_data_length(reply.get());
        for (int at = 0; at + coreEventSize <= length; at += coreEventSize) {
            xcb_button_press_event_t event;
            std::memcpy(&event, bytes + at, sizeof event);
            Input input;
            switch (event.response_type & 0x7f) {
            case XCB_BUTTON_PRESS:
                input.kind = Kind::press;
                break;
            case XCB_BUTTON_RELEASE:
                input.kind = Kind::release;
                break;
            case XCB_MOTION_NOTIFY:
                input.kind = Kind::motion;
                break;
            default:
                continue;
            }
            input.button = input.kind == Kind::motion ? 0 : event.detail;
            input.rootPixel = {static_cast<double>(event.root_x), static_cast<double>(event.root_y)};
            input.time = event.time;
            into.push_back(input);
        }
    }
}

} // namespace platform
