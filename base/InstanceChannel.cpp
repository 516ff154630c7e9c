#include "base/InstanceChannel.h"

#include "base/WireMessage.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// What one peer may send in all.
constexpr qint64 kMostBytesPerPeer = 4096;

QByteArray encode(const WindowMessage &msg)
{
    const auto bytes = wire::encodeWindowMessage(msg.message, msg.wParam, msg.lParam);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Only processes of this user may talk to the window.
bool peerIsSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

WindowMessage decode(const QByteArray &bytes)
{
    const wire::DecodedWindowMessage d =
        wire::decodeWindowMessage(reinterpret_cast<const unsigned char *>(bytes.constData()));
    WindowMessage msg;
    msg.message = d.message;
    msg.wParam = d.wParam;
    msg.lParam = d.lParam;
    return msg;
}
} // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(const QString &name)
{
    const QString dir = QString::fromStdString(wire::socketFolder());
    if (dir != qEnvironmentVariable("XDG_RUNTIME_DIR")) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir + '/' + name;
}

bool InstanceChannel::postMessage(const QString &name, const WindowMessage &msg, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(msg));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool InstanceChannel::listen(const QString &name)
{
    const QString path = socketPath(name);
    if (m_server->listen(path))
        return true;
    // Nobody answered on the socket (the caller checked): it is left over
    // from an instance that did not end cleanly.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString InstanceChannel::errorString() const
{
    return m_server->errorString();
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        // A peer that never sends a whole message is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        // More than one message is never needed; a peer that sends more than
        // a few kilobytes floods and is cut off, the rest unread.
        auto received = std::make_shared<qint64>(0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            if (*received + socket->bytesAvailable() > kMostBytesPerPeer) {
                socket->abort();
                return;
            }
            while (socket->bytesAvailable() >= WindowMessage::kWireSize) {
                *received += WindowMessage::kWireSize;
                const WindowMessage msg = decode(socket->read(WindowMessage::kWireSize));
                emit messageReceived(msg);
            }
        });
    }
}
