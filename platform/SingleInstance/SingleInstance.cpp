/*
 * Decides at start-up whether this process serves or forwards its arguments, by probing the
 * per-user socket while holding a lock file. start resolves the directory, takes the lock, then
 * calls handOver; only when nobody listens does it remove a leftover socket and listen. The wire
 * format is one compact JSON array of strings ending in a newline, answered with the line "ok".
 * error_ holds the reason whenever start returns failed.
 */
#include "platform/SingleInstance/SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Used as the connect wait and, doubled, as the lock wait (6000 ms).
constexpr int waitMs = 3000;
// Most bytes a client may have waiting before its line is complete; more than that drops the
// connection.
constexpr qint64 maxMessageBytes = 64 * 1024;

// The per-user directory the socket lives in: $XDG_RUNTIME_DIR, or our own
// 0700 folder in the temporary directory, owned by this user.
QString runtimeDirectory(QString* error) {
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A directory from the environment is used as it is, with no ownership or mode check.
    if (!directory.isEmpty() && QDir(directory).exists()) {
        return directory;
    }
    directory = QDir::tempPath() + "/quorvane-" + QString::number(::getuid());
    QByteArray path = QFile::encodeName(directory);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    // lstat does not follow links, so a link at this path fails S_ISDIR; any group or other
    // permission bit fails too.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        *error = "the folder " + directory + " is not a private folder of this user";
        return {};
    }
    return directory;
}

} // namespace

SingleInstance::SingleInstance(QString name, QString directory, int answerWaitMs, QObject* parent)
    : QObject(parent), name_(std::move(name)), directory_(std::move(directory)), answerWaitMs_(answerWaitMs) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    // Example: directory "/d" and name "x" give "/d/x.socket".
    return directory_ + "/" + name_ + ".socket";
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments) {
    if (directory_.isEmpty()) {
        // The looked-up directory is kept in directory_, so socketPath uses it from here on.
        directory_ = runtimeDirectory(&error_);
        if (directory_.isEmpty()) {
            return Role::failed;
        }
    }
    QLockFile lock(directory_ + "/" + name_ + ".lock");
    // A lock file older than 10000 ms may be treated as stale, so one left by a crashed start does
    // not block later starts for long.
    lock.setStaleLockTime(10000);
    // Simultaneous starts wait here in turn; the lock is released only when start returns, after
    // listen has bound the socket, so the next start finds it listening.
    if (!lock.tryLock(waitMs * 2)) {
        error_ = "another start holds " + directory_ + "/" + name_ + ".lock";
        return Role::failed;
    }
    switch (handOver(arguments)) {
    case HandOver::delivered:
        return Role::secondary;
    case HandOver::unanswered:
        // Someone listens but does not answer (still starting, or stuck):
        // taking its socket over would make two instances serve.
        error_ = "a running Quorvane does not answer on " + socketPath();
        return Role::failed;
    case HandOver::nobodyListens:
        break;
    }
    // Nobody listens: whatever socket is there was left by a crash.
    QLocalServer::removeServer(socketPath());
    return listen() ? Role::primary : Role::failed;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(waitMs)) {
        auto error = socket.error();
        // Not found or refused means no live server; any other failure, such as a connect
        // time-out, counts as someone listening.
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? HandOver::nobodyListens
                   : HandOver::unanswered;
    }
    // Example: arguments a and b are sent as ["a","b"] followed by a newline.
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    socket.write(message + "\n");
    if (!socket.waitForBytesWritten(answerWaitMs_)) {
        return HandOver::unanswered;
    }
    // A running instance answers once its event loop runs, which can take a
    // while on a loaded machine right after it started.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerWaitMs_)) {
            return HandOver::unanswered;
        }
    }
    // trimmed drops the newline, so only the exact line "ok" counts as delivered.
    return socket.readLine().trimmed() == "ok" ? HandOver::delivered : HandOver::unanswered;
}

bool SingleInstance::listen() {
    // Parented to this object, so it is deleted along with it.
    server_ = new QLocalServer(this);
    // The socket is this user's only (mode 0700).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        error_ = "cannot listen on " + socketPath() + ": " + server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    // One newConnection signal can stand for several connections, so all pending ones are drained.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each socket deletes itself once it disconnects, whether it was answered or aborted.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Checked before a full line exists, so a client that keeps sending without a newline
            // is cut off past 64 KiB.
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) {
                // A partial line stays buffered until a later readyRead brings the rest.
                return;
            }
            QJsonDocument document = QJsonDocument::fromJson(socket->readLine());
            if (!document.isArray()) {
                socket->abort();
                return;
            }
            QStringList arguments;
            for (const auto& value : document.array()) {
                // Non-string elements become empty strings.
                arguments << value.toString();
            }
            // The answer goes out before the signal is emitted, so the later start can exit
            // without waiting for the handling.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(arguments);
        });
    }
}

} // namespace platform
