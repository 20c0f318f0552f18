/*
 * Checks how sessionBusAddress and openSessionBus find a D-Bus session bus. An address in
 * DBUS_SESSION_BUS_ADDRESS is used as it stands unless it asks to autolaunch. Without one, only a
 * listening socket named bus in XDG_RUNTIME_DIR counts.
 */
#include "platform/Shared/SessionBus.h"
#include "support/TestEnvironment.h"
#include "support/TlsEchoServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

using testing_support::ScopedEnv;

namespace {

// A listening Unix socket at a path, closed when it goes.
class ListeningSocket {
public:
    // The address is zeroed and strncpy copies one byte less than sun_path holds, so the path
    // stays NUL-terminated; bound_ is true only if bind and listen both succeed.
    explicit ListeningSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 1) == 0;
    }
    ~ListeningSocket() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

} // namespace

TEST(SessionBusTest, UsesOnlyABusThatAlreadyRunsAndNeverAutolaunches) {
    testing_support::ScratchDir runtime;
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());

    // Without an address and without the user's bus socket there is none.
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
        EXPECT_EQ(platform::sessionBusAddress(), "");
        auto start = std::chrono::steady_clock::now();
        // With no bus to find, openSessionBus gives null in under a second.
        EXPECT_EQ(platform::openSessionBus(500), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // autolaunch is refused on its own and as the fallback after a path that does not exist.
    for (const char* autolaunch : {"autolaunch:", "unix:path=/nonexistent/quorvane-bus;autolaunch:"}) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", autolaunch);
        EXPECT_EQ(platform::sessionBusAddress(), "") << autolaunch;
    }

    // A plain file named bus is not a bus.
    std::ofstream(runtime.path() / "bus") << "not a socket";
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
        EXPECT_EQ(platform::sessionBusAddress(), "");
    }
    // The file must go first, since bind fails on a path that already exists.
    std::filesystem::remove(runtime.path() / "bus");

    ListeningSocket socket((runtime.path() / "bus").string());
    ASSERT_TRUE(socket.bound());
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
        EXPECT_EQ(platform::sessionBusAddress(), "unix:path=" + (runtime.path() / "bus").string());
    }
    {
        // A given address comes back unchanged, without a check that a socket is there.
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/elsewhere");
        EXPECT_EQ(platform::sessionBusAddress(), "unix:path=/run/elsewhere");
    }
}
