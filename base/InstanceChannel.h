#pragma once
// One running instance per user desktop. The first instance listens on a
// per-user local socket named after the product title; a later start sends
// it a fixed-size window message {message, wParam, lParam} and ends.
#include "base/WireMessage.h"

#include <QObject>
#include <QString>

class QLocalServer;

struct WindowMessage {
    quint32 message = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    static constexpr int kWireSize = wire::kWindowMessageSize;
};

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Full path of the socket for a name, in the user's runtime directory
    // ($XDG_RUNTIME_DIR, else a private folder under the temporary folder).
    static QString socketPath(const QString &name);

    // Sends msg to a running instance; false when none answers.
    static bool postMessage(const QString &name, const WindowMessage &msg, int timeoutMs = 2000);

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
};
