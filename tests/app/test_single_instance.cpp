// One instance per desktop: a second start hands a restore message to the
// first and ends; the channel survives stale sockets and garbage.
#include "base/InstanceChannel.h"
#include "base/WindowMessages.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(WindowMessage)

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void messageRoundTrip_data();
    void messageRoundTrip();
    void secondStartRestoresFirstAndExitsZero();
    void staleSocketDoesNotBlock();
    void garbageIsIgnored_data();
    void garbageIsIgnored();
    void noInstanceMeansNoDelivery();

private:
    QScopedPointer<QTemporaryDir> m_runtime;
};

void TestSingleInstance::init()
{
    qRegisterMetaType<WindowMessage>();
    m_runtime.reset(new QTemporaryDir);
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestSingleInstance::messageRoundTrip_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<qint64>("wParam");
    QTest::addColumn<qint64>("lParam");
    QTest::newRow("restore") << WM_RESTOREAPP << qint64(0) << qint64(0);
    QTest::newRow("hot key") << WM_HOOKKEY << qint64(120) << qint64(-1);
    QTest::newRow("large values") << quint32(0xFFFFFFFF) << qint64(1) << (qint64(1) << 62);
}

void TestSingleInstance::messageRoundTrip()
{
    QFETCH(quint32, message);
    QFETCH(qint64, wParam);
    QFETCH(qint64, lParam);
    InstanceChannel channel;
    QVERIFY(channel.listen("Round Trip"));
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    QVERIFY(InstanceChannel::postMessage("Round Trip", {message, wParam, lParam}));
    QTRY_COMPARE(spy.count(), 1);
    const auto got = spy.first().first().value<WindowMessage>();
    QCOMPARE(got.message, message);
    QCOMPARE(got.wParam, wParam);
    QCOMPARE(got.lParam, lParam);
}

void TestSingleInstance::secondStartRestoresFirstAndExitsZero()
{
    // This test process plays the running instance; the real program is the
    // second start.
    InstanceChannel first;
    QVERIFY(first.listen(QString::fromLatin1(kProductTitle)));
    QSignalSpy spy(&first, &InstanceChannel::messageReceived);

    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", m_runtime->path());
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere", {});
    QVERIFY2(second.waitForStarted(), "program not built");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QCOMPARE(spy.first().first().value<WindowMessage>().message, WM_RESTOREAPP);
    if (second.state() != QProcess::NotRunning)
        QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second start made no settings of its own.
    QVERIFY(!QFileInfo::exists(home.path() + "/data/Tavelock/Voxmere/Config.ini"));
}

void TestSingleInstance::staleSocketDoesNotBlock()
{
    // A socket file left by an instance that crashed: bound, then abandoned.
    const QString path = InstanceChannel::socketPath("Stale");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!InstanceChannel::postMessage("Stale", {WM_RESTOREAPP, 0, 0}, 500));

    InstanceChannel channel;
    QVERIFY2(channel.listen("Stale"), qPrintable(channel.errorString()));
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    QVERIFY(InstanceChannel::postMessage("Stale", {WM_RESTOREAPP, 0, 0}));
    QTRY_COMPARE(spy.count(), 1);
}

void TestSingleInstance::garbageIsIgnored_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("mostMessages");
    QTest::newRow("short") << QByteArray("hello") << 0;
    // A peer is heard for at most 4096 bytes: 204 whole messages. The flood
    // would make 52428.
    QTest::newRow("flood") << QByteArray(1 << 20, '\xAB') << 204;
    QTest::newRow("nothing") << QByteArray() << 0;
}

void TestSingleInstance::garbageIsIgnored()
{
    QFETCH(QByteArray, garbage);
    QFETCH(int, mostMessages);
    InstanceChannel channel;
    QVERIFY(channel.listen("Garbage"));
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    {
        QLocalSocket peer;
        peer.connectToServer(InstanceChannel::socketPath("Garbage"));
        QVERIFY(peer.waitForConnected(2000));
        peer.write(garbage);
        // Everything is handed over, or the channel hung up.
        QTRY_VERIFY_WITH_TIMEOUT(peer.bytesToWrite() == 0 || peer.state() != QLocalSocket::ConnectedState,
                                 20000);
        QTest::qWait(200);
        peer.abort();
    }
    QTest::qWait(200);
    // A short or empty message never makes one; a flood is cut off.
    QVERIFY2(spy.count() <= mostMessages, qPrintable(QString::number(spy.count())));
    // The channel still serves well-formed messages.
    spy.clear();
    QVERIFY(InstanceChannel::postMessage("Garbage", {WM_RESTOREAPP, 0, 0}));
    QTRY_VERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().first().value<WindowMessage>().message, WM_RESTOREAPP);
}

void TestSingleInstance::noInstanceMeansNoDelivery()
{
    QVERIFY(!InstanceChannel::postMessage("Nobody", {WM_RESTOREAPP, 0, 0}, 500));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
