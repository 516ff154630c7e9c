#pragma once
// A small web server on 127.0.0.1 for the update check's tests: each path
// gets a fixed reply, a redirect, a body larger than any page, or silence.
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace testsupport {

class PageServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray location;   // a redirect's target
        bool silent = false;   // reads the request, never answers
        qint64 hugeBytes = 0;  // a body this long, written as the client takes it
    };

    PageServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    void close() { m_server.close(); }
    void setRoute(const QByteArray &path, const Route &route) { m_routes.insert(path, route); }
    QString url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path));
    }
    int requests(const QByteArray &path) const { return m_requests.value(path); }
    // Every reply waits this long after its request (a slow network).
    void setDelay(int ms) { m_delayMs = ms; }
    // Body bytes of huge replies handed to the network so far.
    qint64 hugeBytesSent() const { return m_hugeSent; }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(&m_server);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            if (request->endsWith("\r\n\r\n"))
                return; // answered already
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            const QByteArray path = words.value(1);
            ++m_requests[path];
            *request = "\r\n\r\n";
            const Route route = m_routes.value(path, Route{404, "no such page", {}, false, 0});
            if (m_delayMs > 0)
                QTimer::singleShot(m_delayMs, socket, [this, socket, route] { answer(socket, route); });
            else
                answer(socket, route);
        });
    }

    void answer(QTcpSocket *socket, const Route &route)
    {
        if (route.silent)
            return;
        const qint64 length = route.hugeBytes ? route.hugeBytes : route.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Reply\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        head += "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(length)
                + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        if (!route.hugeBytes) {
            socket->write(route.body);
            socket->disconnectFromHost();
            return;
        }
        // The body in pieces, each as the client takes the last: a client that
        // stops reading stops the server too.
        auto left = std::make_shared<qint64>(route.hugeBytes);
        auto first = std::make_shared<QByteArray>(route.body);
        const auto more = [this, socket, left, first] {
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024
                   && socket->state() == QAbstractSocket::ConnectedState) {
                QByteArray piece = first->isEmpty() ? QByteArray(64 * 1024, 'x') : *first;
                first->clear();
                piece.truncate(*left);
                *left -= piece.size();
                m_hugeSent += piece.size();
                socket->write(piece);
            }
            if (*left == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_requests;
    qint64 m_hugeSent = 0;
    int m_delayMs = 0;
};

// A product page naming a version and a release date.
inline QByteArray productPage(const QByteArray &version, const QByteArray &date)
{
    return "<html>\r\n<body>\r\n<div class=\"product\">\r\n"
           "  <h1>Tavelock Voxmere</h1>\r\n"
           "  <div class=\"product-version\">V" + version + "</div>\r\n"
           "  <div class=\"product-release\">" + date + "</div>\r\n"
           "</div>\r\n</body>\r\n</html>\r\n";
}

} // namespace testsupport
