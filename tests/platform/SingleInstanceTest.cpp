/*
 * Checks SingleInstance's local socket in a scratch directory. The first start becomes primary and
 * makes a socket only the user may use. Later starts send their arguments to it as messageReceived
 * and end as secondary. A socket left with no listener is taken over, while one that listens but
 * never answers makes a later start fail.
 */
#include "platform/SingleInstance/SingleInstance.h"

#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <thread>

using platform::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later start, made on its own thread as a second process would block.
    std::future<SingleInstance::Role> secondStart(QStringList arguments) {
        // The later instance is made and started inside the task, so it lives on that thread
        // alone.
        return std::async(std::launch::async, [this, arguments] {
            SingleInstance later("quorvane", directory_);
            return later.start(arguments);
        });
    }
    // Waits for the later start while the first one's event loop runs.
    SingleInstance::Role finish(std::future<SingleInstance::Role>& later) {
        // qWaitFor runs this thread's event loop while waiting up to 30 seconds, so the first
        // instance can accept and read the later one's message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                    30000));
        return later.get();
    }

    QString socketPath() const { return directory_ + "/quorvane.socket"; }
    // A socket bound where the app's would be; -1 on failure.
    int bindSocket() const {
        QByteArray path = QFile::encodeName(socketPath());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed first, so copying the path's bytes leaves it NUL-terminated.
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return -1;
        }
        return fd;
    }

    testing_support::ScratchDir scratch_;
    QString directory_ = QString::fromStdString(scratch_.path().string());
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheFirstAndEnds) {
    SingleInstance first("quorvane", directory_);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is the user's only";

    QSignalSpy received(&first, &SingleInstance::messageReceived);
    // The empty list must arrive as an empty message too.
    for (const QStringList& arguments : {QStringList{"quorvane://a b", "--action=settings"}, QStringList{}}) {
        auto later = secondStart(arguments);
        EXPECT_EQ(finish(later), SingleInstance::Role::secondary);
        // The signal may already have come while finish ran the event loop, so wait only if none
        // is queued.
        ASSERT_TRUE(!received.isEmpty() || received.wait(10000));
        EXPECT_EQ(received.takeFirst().at(0).toStringList(), arguments);
    }
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashIsTakenOver) {
    // A bound socket nobody listens on refuses connections, as after a crash.
    int fd = bindSocket();
    // Closing the descriptor leaves the socket file with no listener, so connecting to it is
    // refused.
    ASSERT_GE(fd, 0);
    ::close(fd);

    SingleInstance first("quorvane", directory_);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    auto later = secondStart({"quorvane://x"});
    EXPECT_EQ(finish(later), SingleInstance::Role::secondary);
    // One message is expected, possibly already received while finish ran the event loop.
    EXPECT_TRUE(received.count() == 1 || received.wait(10000));
}

TEST_F(SingleInstanceTest, AnInstanceThatAcceptsButDoesNotAnswerIsNeverTakenOver) {
    // Listening but never reading, as a first instance still busy starting.
    int fd = bindSocket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    // Started with 200 as its third argument, the later start ends as failed rather than taking
    // over the listening socket.
    SingleInstance later("quorvane", directory_, 200);
    EXPECT_EQ(later.start({"quorvane://x"}), SingleInstance::Role::failed);
    EXPECT_FALSE(later.error().isEmpty());
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0) << "the running one's socket stays";
    ::close(fd);
}

} // namespace
