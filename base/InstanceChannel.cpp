#include "base/InstanceChannel.h"

#include "base/WireMessage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What one peer may send in all.
constexpr qint64 kMostBytesPerPeer = 4096;

// Only processes of this user may talk to the window, and a start talks
// only to this user's window.
bool peerIsSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

QByteArray EncodeWindowMessage(const WindowMessage &msg)
{
    const auto bytes = wire::encodeWindowMessage(msg.message, msg.wParam, msg.lParam);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::optional<WindowMessage> DecodeWindowMessage(const QByteArray &bytes)
{
    wire::DecodedWindowMessage decoded;
    if (bytes.size() != WindowMessage::kWireSize ||
        !wire::decodeWindowMessage(reinterpret_cast<const unsigned char *>(bytes.constData()), &decoded))
        return std::nullopt;
    WindowMessage msg;
    msg.message = decoded.message;
    msg.wParam = decoded.wParam;
    msg.lParam = decoded.lParam;
    return msg;
}

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::runtimeDir(QString *error)
{
    // The same folder the keyboard hook library finds.
    const QString dir = QString::fromStdString(wire::socketFolder());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && dir == runtime)
        return runtime;
    const QByteArray native = QFile::encodeName(dir);
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The folder %1 is not safe for the program's socket: %2.").arg(dir, why);
        return QString();
    };
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QString::fromLocal8Bit(strerror(errno)));
    // Somebody else may have made it first: it must be this user's own.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return refuse(QString::fromLocal8Bit(strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (info.st_uid != getuid())
        return refuse(QStringLiteral("it belongs to another user"));
    if ((info.st_mode & 077) != 0)
        return refuse(QStringLiteral("other users may use it (mode %1, not 700)")
                          .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0')));
    return dir;
}

QString InstanceChannel::socketPath(const QString &name, QString *error)
{
    const QString dir = runtimeDir(error);
    return dir.isEmpty() ? QString() : dir + '/' + name;
}

bool InstanceChannel::postMessage(const QString &name, const WindowMessage &msg, int timeoutMs)
{
    return postMessages(name, {msg}, timeoutMs);
}

bool InstanceChannel::postMessages(const QString &name, const QList<WindowMessage> &messages, int timeoutMs)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsSameUser(&socket))
        return false;
    QByteArray bytes;
    for (const WindowMessage &msg : messages)
        bytes += EncodeWindowMessage(msg);
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool InstanceChannel::listen(const QString &name)
{
    m_error.clear();
    const QString path = socketPath(name, &m_error);
    if (path.isEmpty())
        return false;
    if (m_server->listen(path))
        return true;
    // Nobody answered on the socket (the caller checked): it is left over
    // from an instance that did not end cleanly.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString InstanceChannel::errorString() const
{
    return m_error.isEmpty() ? m_server->errorString() : m_error;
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
                const std::optional<WindowMessage> msg = DecodeWindowMessage(socket->read(WindowMessage::kWireSize));
                // Not ours, or from another version of the program.
                if (!msg) {
                    socket->abort();
                    return;
                }
                emit messageReceived(*msg);
            }
        });
    }
}

InstanceLock::InstanceLock(const QString &name) : m_name(name) {}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::claim(const QList<WindowMessage> &messages, int timeoutMs)
{
    const auto handOver = [&] { return InstanceChannel::postMessages(m_name, messages); };
    // An instance that listens takes the messages at once.
    if (handOver())
        return Outcome::HandedOver;
    const QString dir = InstanceChannel::runtimeDir(&m_error);
    if (dir.isEmpty())
        return Outcome::NoLock;
    m_lock = std::make_unique<QLockFile>(dir + '/' + m_name + QStringLiteral(".lock"));
    // Held for the instance's whole life: stale only when its holder died.
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_lock->tryLock(0))
            return Outcome::Instance;
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_error = QStringLiteral("Cannot create the lock file in %1.").arg(dir);
            return Outcome::NoLock;
        }
        // Another start holds the lock: it listens once its window exists.
        if (handOver())
            return Outcome::HandedOver;
        if (waited.elapsed() > timeoutMs) {
            m_error = QStringLiteral("Another start of the program holds %1 and does not answer.")
                          .arg(m_lock->fileName());
            return Outcome::Busy;
        }
        QThread::msleep(50);
    }
}
