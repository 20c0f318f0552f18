#include "platform/Sound/CanberraSoundPlayer.h"

#include <canberra.h>

namespace platform {

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_) {
        ca_context_destroy(context_);
    }
}

ca_context* CanberraSoundPlayer::context() {
    if (context_ || failed_) {
        return context_;
    }
    ca_context* made = nullptr;
    if (ca_context_create(&made) != CA_SUCCESS) {
        failed_ = true;
        return nullptr;
    }
    ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Quorvane", CA_PROP_APPLICATION_ID, "com.quorvane.app",
                            nullptr);
    // Opening fails on a machine without any output (no sound server, no
    // device): that machine stays silent.
    if (ca_context_open(made) != CA_SUCCESS) {
        ca_context_destroy(made);
        failed_ = true;
        return nullptr;
    }
    context_ = made;
    return context_;
}

void CanberraSoundPlayer::playEvent(const std::string& eventId, const std::string& description) {
    std::lock_guard lock(mutex_);
    ca_context* ctx = context();
    if (!ctx) {
        return;
    }
    // Asynchronous in libcanberra: returns once the sound is queued. A theme
    // without the event, or a device that went away, is silence too.
    ca_context_play(ctx, 0, CA_PROP_EVENT_ID, eventId.c_str(), CA_PROP_EVENT_DESCRIPTION, description.c_str(),
                    nullptr);
}

} // namespace platform
