// The hook library reaches the window the way a second start does: the same
// socket path and the same bytes for one message (base/WireMessage.h), sent
// from a plain socket without Qt.
#include "base/InstanceChannel.h"
#include "base/WindowMessages.h"
#include "base/WireMessage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Lets QVariant, and so the QSignalSpy, hold a WindowMessage.
Q_DECLARE_METATYPE(WindowMessage)

namespace {
// As the hook library sends: a fresh connection, one message, no waiting.
bool sendRaw(const QString &path, const wire::WindowMessageBytes &bytes)
{
    // Non-blocking: connect on a local socket then succeeds or fails at once, never waits for a
    // slow listener.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy cuts the path at sun_path's size and always ends it with a zero byte.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // A partial send counts as failure; MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE.
    ok = ok && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}
} // namespace

class TestHookChannel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<WindowMessage>(); }
    void socketPathsAgree_data();
    void socketPathsAgree();
    void rawBytesArrive_data();
    void rawBytesArrive();
    void encodingRoundTrip_data();
    void encodingRoundTrip();
};

void TestHookChannel::socketPathsAgree_data()
{
    QTest::addColumn<int>("runtime");  // 0 a folder, 1 a missing folder, 2 unset
    QTest::newRow("runtime folder") << 0;
    QTest::newRow("runtime folder missing") << 1;
    QTest::newRow("no runtime folder") << 2;
}

void TestHookChannel::socketPathsAgree()
{
    QFETCH(int, runtime);
    QTemporaryDir dir;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // TMPDIR points inside dir, so every row's path, with or without a runtime folder, must start
    // with dir.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp/")));
    QDir().mkpath(dir.filePath("tmp"));
    if (runtime == 0)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    else if (runtime == 1)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("gone")));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    const QString qtPath = InstanceChannel::socketPath("Tavelock Voxmere");
    const QString plainPath = QString::fromStdString(wire::socketPath("Tavelock Voxmere"));
    // Restored before any check, because a failing QCOMPARE returns at once and would leave the
    // changed environment for later tests.
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);
    QCOMPARE(plainPath, qtPath);
    QVERIFY(qtPath.startsWith(dir.path()));
}

void TestHookChannel::rawBytesArrive_data()
{
    QTest::addColumn<qint64>("wParam");
    QTest::addColumn<qint64>("lParam");
    QTest::newRow("F9 down") << qint64(120) << qint64(0x00430001);
    // The high lParam bits must survive as a positive qint64.
    QTest::newRow("F9 up") << qint64(120) << (qint64(0xC0430001));
    QTest::newRow("code 255") << qint64(255) << qint64(1);
}

void TestHookChannel::rawBytesArrive()
{
    QFETCH(qint64, wParam);
    QFETCH(qint64, lParam);
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder only has to be set while listening and while working out the path; the
    // socket stays where it was made.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    InstanceChannel channel;
    QVERIFY(channel.listen("Hook Test"));
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    const QString path = QString::fromStdString(wire::socketPath("Hook Test"));
    qputenv("XDG_RUNTIME_DIR", saved);
    // Two events, two connections, in order.
    QVERIFY(sendRaw(path, wire::encodeWindowMessage(WM_HOOKKEY, wParam, lParam)));
    QVERIFY(sendRaw(path, wire::encodeWindowMessage(WM_HOOKKEY, wParam + 1, lParam)));
    // Each message comes on its own connection, so the two may arrive in either order; hence the
    // sort below.
    QTRY_COMPARE(spy.count(), 2);
    QList<qint64> keys;
    for (const auto &args : spy) {
        const auto msg = args.first().value<WindowMessage>();
        QCOMPARE(msg.message, WM_HOOKKEY);
        QCOMPARE(msg.lParam, lParam);
        keys << msg.wParam;
    }
    std::sort(keys.begin(), keys.end());
    QCOMPARE(keys, QList<qint64>({wParam, wParam + 1}));
}

void TestHookChannel::encodingRoundTrip_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<qint64>("wParam");
    QTest::addColumn<qint64>("lParam");
    QTest::newRow("hot key") << WM_HOOKKEY << qint64(120) << qint64(0x80000001);
    QTest::newRow("restore") << WM_RESTOREAPP << qint64(0) << qint64(0);
    // An all-ones message and negative parameters check that signs are kept.
    QTest::newRow("negative") << quint32(0xFFFFFFFF) << qint64(-1) << qint64(-2);
}

void TestHookChannel::encodingRoundTrip()
{
    QFETCH(quint32, message);
    QFETCH(qint64, wParam);
    QFETCH(qint64, lParam);
    const auto bytes = wire::encodeWindowMessage(message, wParam, lParam);
    // The library's message must be exactly the size the program's channel cuts its input into.
    QCOMPARE(int(bytes.size()), WindowMessage::kWireSize);
    wire::DecodedWindowMessage back;
    // The library's own decoder reads back what it encoded.
    QVERIFY(wire::decodeWindowMessage(bytes.data(), &back));
    // What the program's channel decodes, the library's bytes say.
    const std::optional<WindowMessage> received =
        DecodeWindowMessage(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    QVERIFY(received);
    QCOMPARE(received->message, message);
    QCOMPARE(back.message, message);
    QCOMPARE(back.wParam, wParam);
    QCOMPARE(back.lParam, lParam);
}

QTEST_MAIN(TestHookChannel)
#include "test_hook_channel.moc"
