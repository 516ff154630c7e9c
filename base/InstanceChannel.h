#pragma once
// One running instance per user desktop. The first instance listens on a
// per-user local socket named after the product title; a later start sends
// it a fixed-size window message {message, wParam, lParam} and ends. A lock
// file beside the socket decides which of two starts at the same moment
// becomes the instance.
#include "base/WireMessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

struct WindowMessage {
    quint32 message = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    // On the wire: magic, version, message, wParam, lParam, little-endian.
    static constexpr quint32 kMagic = wire::kMagic;
    static constexpr quint32 kVersion = wire::kVersion;
    static constexpr int kWireSize = wire::kWindowMessageSize;
};

// The bytes of one message, and back; nullopt for a wrong size, magic or
// version.
QByteArray EncodeWindowMessage(const WindowMessage &msg);
std::optional<WindowMessage> DecodeWindowMessage(const QByteArray &bytes);

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The user's runtime folder: $XDG_RUNTIME_DIR, else a folder of this
    // user's under the temporary folder, created with mode 0700. A fallback
    // folder that is a symbolic link, belongs to someone else or is open to
    // others is refused: empty result, the reason in *error.
    static QString runtimeDir(QString *error = nullptr);
    // Full path of the socket for a name in the runtime folder; empty when
    // the folder is refused.
    static QString socketPath(const QString &name, QString *error = nullptr);

    // Sends msg to a running instance; false when none answers, or when the
    // one answering is not this user's.
    static bool postMessage(const QString &name, const WindowMessage &msg, int timeoutMs = 2000);
    // Several, in order, on one connection.
    static bool postMessages(const QString &name, const QList<WindowMessage> &messages, int timeoutMs = 2000);

    // Starts listening; a socket left behind by a crashed instance is
    // removed first. false when the socket cannot be created.
    bool listen(const QString &name);
    QString errorString() const;

signals:
    // A well-formed message arrived. Anything else on the socket is dropped.
    void messageReceived(const WindowMessage &msg);

private:
    void acceptConnections();
    QLocalServer *m_server;
    QString m_error;
};

// Decides whether this start is the running instance: it holds a lock file
// in the runtime folder for its whole life. A start that finds the lock taken
// hands its messages to the holder as soon as it listens.
class InstanceLock {
public:
    enum class Outcome {
        Instance,   // this process holds the lock
        HandedOver, // a running instance took the messages
        NoLock,     // the runtime folder or the lock file is unusable (errorString)
        Busy,       // another start holds the lock and never listened (errorString)
    };

    explicit InstanceLock(const QString &name);
    ~InstanceLock();

    // Waits at most timeoutMs for the holder of the lock to take messages.
    Outcome claim(const QList<WindowMessage> &messages, int timeoutMs = 20000);
    QString errorString() const { return m_error; }

private:
    QString m_name;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};
