/*
 * Creates a private System V segment, maps it into this process, has the server attach it under a
 * fresh xcb id, and marks it for removal straight away. Letting go is split between
 * detachFromServer (the server side) and the destructor (this process's mapping).
 */
#include "platform/X11/X11ShmSegment.h"

#include "platform/X11/X11Connection.h"

#include <sys/shm.h>

namespace platform {

std::shared_ptr<X11ShmSegment> X11ShmSegment::attach(xcb_connection_t* connection, std::size_t size) {
    // IPC_PRIVATE always makes a new segment, readable and writable only by this user.
    int shmId = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmId < 0) {
        return nullptr;
    }
    void* address = ::shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    std::shared_ptr<X11ShmSegment> segment(new X11ShmSegment());
    segment->memory_ = static_cast<std::uint8_t*>(address);
    segment->size_ = size;
    segment->id_ = xcb_generate_id(connection);
    // The checked request waits for the server's answer, so a refused attach shows up here. On
    // error, dropping the returned shared_ptr's object unmaps the memory in the destructor.
    auto error = xcbReply(xcb_request_check(connection, xcb_shm_attach_checked(connection, segment->id_, shmId, 0)));
    // Once the server holds it (or failed to), the segment goes with the last detach.
    ::shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        return nullptr;
    }
    segment->attachedToServer_ = true;
    return segment;
}

X11ShmSegment::~X11ShmSegment() {
    if (memory_) {
        ::shmdt(memory_);
    }
}

void X11ShmSegment::detachFromServer(xcb_connection_t* connection) {
    if (attachedToServer_) {
        xcb_shm_detach(connection, id_);
        attachedToServer_ = false;
    }
}

} // namespace platform
