#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace platform {

// One running instance per user. The first start listens on a local socket
// in the per-user runtime directory ($XDG_RUNTIME_DIR, else a private 0700
// folder under the temporary directory); a later start hands its arguments
// to it and ends. A socket left behind by a crash refuses connections: it is
// removed and listened on again; one that accepts but never answers is left
// alone and the start fails. The decision is made under a lock file, so
// two starts at once never both serve.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process serves: handed-over arguments arrive as messageReceived
        secondary,  // the arguments went to the running instance: exit now
        failed,     // neither: see error()
    };

    // answerWaitMs: how long a later start waits for a running instance that
    // accepted its connection to take the arguments.
    explicit SingleInstance(QString name, QString directory = {}, int answerWaitMs = 10000, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks for at most a few seconds (before the event loop runs).
    Role start(const QStringList& handOver);
    QString error() const { return error_; }
    QString socketPath() const;

signals:
    // A later start's arguments, in order, on the main thread.
    void messageReceived(const QStringList& arguments);

private:
    enum class HandOver {
        delivered,      // the running instance took the arguments
        nobodyListens,  // no socket, or one left behind that refuses connections
        unanswered,     // something listens but did not take them
    };
    HandOver handOver(const QStringList& arguments);
    bool listen();
    void acceptConnections();

    QString name_;
    QString directory_;
    QString error_;
    int answerWaitMs_;
    QLocalServer* server_ = nullptr;
};

} // namespace platform
