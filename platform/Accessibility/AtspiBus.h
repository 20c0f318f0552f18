#pragma once

#include "platform/Dispatch/SerialQueue.h"
#include "platform/Shared/BusMessage.h"
#include "platform/Shared/SessionBus.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class X11Connection;

// The connection to the accessibility bus and the one thread that uses it.
class AtspiBus : public std::enable_shared_from_this<AtspiBus> {
public:
    explicit AtspiBus(std::chrono::milliseconds timeout);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Runs the work on the bus thread and waits for it.
    template <typename R>
    R run(const std::function<R()>& work) {
        if (queue_.isCurrent()) {
            return work();
        }
        R result{};
        queue_.sync([&] { result = work(); });
        return result;
    }

    static BusMessage newCall(const std::string& destination, const std::string& path, const char* interface,
                              const char* method, const std::function<void(DBusMessageIter*)>& append = {});

    // Bus thread only. Sends every call before reading any answer, so an
    // application whose main loop is busy costs one wait for all of them,
    // not one per call. A reply per call, nothing where it failed.
    std::vector<BusMessage> callAll(const std::vector<BusMessage>& calls);
    BusMessage callOne(BusMessage message);

    // Bus thread only. A reply, or nothing on an error or a time-out.
    BusMessage call(const std::string& destination, const std::string& path, const char* interface,
                    const char* method, const std::function<void(DBusMessageIter*)>& append = {});
    BusMessage getProperty(const std::string& destination, const std::string& path, const char* interface,
                           const char* property);
    std::optional<pid_t> pidOf(const std::string& busName);

    // Bus thread only. Starts a lookup: every application may answer again.
    // The reads of the element found belong to the lookup until the next.
    void beginLookup() { unresponsive_.clear(); }

    // Bus thread only: the X11 connection used to find the window under a point.
    X11Connection* x11();

private:
    // Sends the call to its destination and waits for the reply, unless the
    // bus is out of reach or the destination did not answer in this lookup.
    BusMessage send(const std::string& destination, BusMessage message);
    bool ensureConnected();
    void disconnect();
    std::string busAddress();
    std::string rootWindowBusAddress();

    int timeoutMs_;
    PrivateBus connection_;
    std::set<std::string> unresponsive_;
    std::chrono::steady_clock::time_point retryAfter_{};
    std::unique_ptr<X11Connection> windows_;
    std::chrono::steady_clock::time_point x11RetryAfter_{};
    // Last member: destroyed first, so its thread is gone before the rest.
    SerialQueue queue_;
};

} // namespace platform
