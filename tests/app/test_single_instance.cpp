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
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Lets a WindowMessage sit in a QVariant, so the spy's recorded signal arguments can be read back
// with value<WindowMessage>().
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
    void decode_data();
    void decode();
    void foreignMessagesAreDropped_data();
    void foreignMessagesAreDropped();
    void fallbackFolder_data();
    void fallbackFolder();
    void twoStartsAtOnceMakeOneInstance();

private:
    // Owned folder that holds the sockets of one test function; resetting it in init() drops the
    // previous test's folder together with any socket file left in it.
    QScopedPointer<QTemporaryDir> m_runtime;
};

// Runs before every test function, so each one gets an empty runtime folder and no socket name
// collides with one left by an earlier test.
void TestSingleInstance::init()
{
    // The signal's argument type must also be registered at run time before a QSignalSpy can
    // record it.
    qRegisterMetaType<WindowMessage>();
    m_runtime.reset(new QTemporaryDir);
    // The channel's socket folder follows this variable (fallbackFolder unsets it to reach the
    // other folder), and the child processes get the same path so that both sides meet on one
    // socket.
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestSingleInstance::messageRoundTrip_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<qint64>("wParam");
    QTest::addColumn<qint64>("lParam");
    // The rows cover a zero message, a negative lParam and the top of each field's range
    // (0xFFFFFFFF, 2^62), so any narrowing or sign loss in the encoding shows up.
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
    // postMessage is static and needs only the name; it returns false when nobody takes the
    // message, as the tests without a listener check.
    QVERIFY(InstanceChannel::postMessage("Round Trip", {message, wParam, lParam}));
    // Delivery comes through the event loop, which QTRY_COMPARE keeps spinning while it polls the
    // count.
    QTRY_COMPARE(spy.count(), 1);
    // The first recorded emission, then the first argument of that emission.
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
    // The test listens under the name that the real program uses for its own instance, so the
    // program finds this process as the one already running.
    QVERIFY(first.listen(QString::fromLatin1(kProductTitle)));
    QSignalSpy spy(&first, &InstanceChannel::messageReceived);

    // A throwaway home, so the child never reads or writes the tester's real settings.
    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", m_runtime->path());
    // Points the child at a sound server that cannot exist, so it never reaches a real one.
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    // Lets the child run with no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    // The build folder comes from the environment; if it is unset or wrong, waitForStarted fails
    // with the message below.
    second.start(qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere", {});
    QVERIFY2(second.waitForStarted(), "program not built");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QCOMPARE(spy.first().first().value<WindowMessage>().message, WM_RESTOREAPP);
    // waitForFinished returns false for a process that has already ended, so the wait is made only
    // while the child is still running.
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
    // Bound but never listening and never unlinked, the socket file stays on disk, and a connect
    // to it is refused.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // qstrncpy cuts the path to sun_path's size and always ends it with a zero byte.
    qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    // The leftover file must not pass for a running instance; the short third argument keeps the
    // failing attempt brief.
    QVERIFY(!InstanceChannel::postMessage("Stale", {WM_RESTOREAPP, 0, 0}, 500));

    InstanceChannel channel;
    // listen has to succeed although the leftover file already holds the path.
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
    // A peer is heard for at most 4096 bytes: 146 whole messages. The flood
    // would make 37449; garbage is not even one.
    QTest::newRow("flood") << QByteArray(1 << 20, '\xAB') << 0;
    // Appends whole encoded messages until the buffer reaches 1 MiB, so it ends on a message
    // boundary. The 146 in the row below means each message is 28 bytes: 146 × 28 = 4088 fits in
    // 4096, and 147 × 28 = 4116 does not.
    QByteArray wellFormed;
    while (wellFormed.size() < (1 << 20))
        wellFormed += EncodeWindowMessage({WM_USER + 7, 0, 0});
    QTest::newRow("flood of messages") << wellFormed << 146;
    // An empty write: the peer connects, sends nothing and leaves.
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
        // Only queues the bytes; they leave while QTRY below runs the event loop.
        peer.write(garbage);
        // Everything is handed over, or the channel hung up.
        QTRY_VERIFY_WITH_TIMEOUT(peer.bytesToWrite() == 0 || peer.state() != QLocalSocket::ConnectedState,
                                 20000);
        // Gives the channel time to read what reached it before the peer goes away.
        QTest::qWait(200);
        // Drops the connection at once, together with anything still unsent.
        peer.abort();
    }
    // Lets the channel handle the disconnect before the count is judged.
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

void TestSingleInstance::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    // The values 5 and -6 are what decode() checks for the one accepted row.
    const QByteArray good = EncodeWindowMessage({WM_RESTOREAPP, 5, -6});
    QTest::newRow("well-formed") << good << true;
    QByteArray magic = good;
    // Flips the lowest bit of byte 0, inside the magic number.
    magic[0] = magic[0] ^ 1;
    QTest::newRow("wrong magic") << magic << false;
    QByteArray version = good;
    // Byte 4 is the version; rows for both a higher value and 0 show that only the encoder's own
    // version is accepted.
    version[4] = 2;
    QTest::newRow("newer version") << version << false;
    QByteArray old = good;
    old[4] = 0;
    QTest::newRow("version 0") << old << false;
    // Inputs one byte short and one byte long are both refused, so the decoder takes exactly
    // kWireSize bytes.
    QTest::newRow("short") << good.left(WindowMessage::kWireSize - 1) << false;
    QTest::newRow("long") << good + 'x' << false;
    // What the channel sent before it had a magic number: message, wParam, lParam.
    QByteArray unmarked(20, '\0');
    // The low 16 bits of WM_RESTOREAPP in little-endian order, followed by zeros for the rest of
    // the 20 bytes.
    unmarked[0] = char(WM_RESTOREAPP & 0xFF);
    unmarked[1] = char(WM_RESTOREAPP >> 8);
    QTest::newRow("unmarked") << unmarked << false;
}

void TestSingleInstance::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    // Returns an empty optional for every refused input; the fields are compared only when the row
    // expects acceptance.
    const std::optional<WindowMessage> msg = DecodeWindowMessage(bytes);
    QCOMPARE(msg.has_value(), accepted);
    if (accepted) {
        QCOMPARE(msg->message, WM_RESTOREAPP);
        QCOMPARE(msg->wParam, qint64(5));
        QCOMPARE(msg->lParam, qint64(-6));
    }
}

void TestSingleInstance::foreignMessagesAreDropped_data()
{
    QTest::addColumn<int>("byteToChange"); // in the first of two messages
    // Byte 3 belongs to the magic and byte 4 is the version, so each row spoils a different check.
    QTest::newRow("magic") << 3;
    QTest::newRow("version") << 4;
}

void TestSingleInstance::foreignMessagesAreDropped()
{
    QFETCH(int, byteToChange);
    InstanceChannel channel;
    QVERIFY(channel.listen("Foreign"));
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    QByteArray first = EncodeWindowMessage({WM_RESTOREAPP, 0, 0});
    // XOR with 0x40 changes exactly one bit of the chosen byte.
    first[byteToChange] = first[byteToChange] ^ 0x40;
    {
        QLocalSocket peer;
        peer.connectToServer(InstanceChannel::socketPath("Foreign"));
        QVERIFY(peer.waitForConnected(2000));
        // The well-formed second message is not heard either: the peer is cut off.
        peer.write(first + EncodeWindowMessage({WM_RESTOREAPP, 0, 0}));
        // Both messages must have left the peer before the test waits for the hang-up.
        QVERIFY(peer.waitForBytesWritten(2000));
        // The channel closes the connection after the bad first message; the peer sees this as
        // UnconnectedState.
        QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    }
    QCOMPARE(spy.count(), 0);
    // The channel itself keeps serving new peers.
    QVERIFY(InstanceChannel::postMessage("Foreign", {WM_RESTOREAPP, 0, 0}));
    QTRY_COMPARE(spy.count(), 1);
}

void TestSingleInstance::fallbackFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    // For a refused row, the last column is the reason text that must end the error string.
    QTest::newRow("absent: made") << "absent" << "";
    QTest::newRow("own, 0700") << "0700" << "";
    QTest::newRow("open to the group") << "0750" << "other users may use it (mode 750, not 700)";
    QTest::newRow("open to all") << "0777" << "other users may use it (mode 777, not 700)";
    QTest::newRow("symbolic link to an own folder") << "symlink" << "it is a symbolic link";
    QTest::newRow("a file") << "file" << "it is not a folder";
    QTest::newRow("another user's") << "owner" << "it belongs to another user";
}

void TestSingleInstance::fallbackFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir tmp;
    // QDir::tempPath() follows TMPDIR on Unix, so the fallback folder is made inside this test's
    // own temporary folder.
    qputenv("TMPDIR", tmp.path().toUtf8());
    // Without XDG_RUNTIME_DIR, the channel has to use the fallback in the temp folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString dir = QDir::tempPath() + QStringLiteral("/tavelock-voxmere-%1").arg(getuid());
    // Guards against touching the real temp folder if TMPDIR were not honoured.
    QCOMPARE(QFileInfo(dir).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    const QByteArray native = QFile::encodeName(dir);
    if (kind.startsWith('0')) {
        // The mode given to mkdir is reduced by the umask, so chmod then sets the exact mode under
        // test. For example, "0750" read as octal is 488.
        QCOMPARE(::mkdir(native, 0700), 0);
        QCOMPARE(::chmod(native, kind.toUInt(nullptr, 8)), 0);
    } else if (kind == "symlink") {
        QVERIFY(QDir().mkpath(tmp.path() + "/real"));
        QCOMPARE(::chmod(QFile::encodeName(tmp.path() + "/real"), 0700), 0);
        // The link's target is itself private (0700); the link alone has to cause the refusal.
        QVERIFY(QFile::link(tmp.path() + "/real", dir));
    } else if (kind == "file") {
        QFile file(dir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "owner") {
        QCOMPARE(::mkdir(native, 0700), 0);
        // Hands the folder to a uid and gid other than the tester's; without root, chown fails and
        // the row is skipped.
        if (::chown(native, 65534, 65534) != 0)
            QSKIP("giving a folder to another user needs root");
    }

    QString error;
    // Fills the error only when it refuses, and returns an empty string in that case.
    const QString got = InstanceChannel::runtimeDir(&error);
    InstanceChannel channel;
    const bool listens = channel.listen("Fallback");
    if (refusal.isEmpty()) {
        QCOMPARE(got, dir);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(listens, qPrintable(channel.errorString()));
        struct stat info {};
        // lstat does not follow links, so the mode read is that of the folder entry itself. The
        // absent row must have been created as 0700, and the 0700 row left as it was.
        QCOMPARE(::lstat(native, &info), 0);
        QCOMPARE(unsigned(info.st_mode & 0777), 0700u);
        QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
        QVERIFY(InstanceChannel::postMessage("Fallback", {WM_RESTOREAPP, 0, 0}));
        QTRY_COMPARE(spy.count(), 1);
    } else {
        // When refused, runtimeDir, listen and postMessage all fail, and the channel reports the
        // same text as runtimeDir.
        QCOMPARE(got, QString());
        QCOMPARE(error, QStringLiteral("The folder %1 is not safe for the program's socket: %2.").arg(dir, refusal));
        QVERIFY(!listens);
        QCOMPARE(channel.errorString(), error);
        QVERIFY(!InstanceChannel::postMessage("Fallback", {WM_RESTOREAPP, 0, 0}, 500));
        // Nothing was made through the link.
        QVERIFY(!QFileInfo::exists(tmp.path() + "/real/Fallback"));
    }
    if (kind == "owner")
        ::chown(native, getuid(), getgid());
    // Later tests get the normal temp folder back.
    qunsetenv("TMPDIR");
}

void TestSingleInstance::twoStartsAtOnceMakeOneInstance()
{
    // Two real starts at the same moment, nobody running: one becomes the
    // recorder, the other hands it its restore message and ends with 0.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", m_runtime->path());
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess a, b;
    // Both starts are issued back to back, with no wait between them, so they race for the socket.
    for (QProcess *p : {&a, &b}) {
        p->setProcessEnvironment(env);
        p->start(qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere", {});
    }
    QVERIFY2(a.waitForStarted() && b.waitForStarted(), "program not built");
    // Up to 30 s for the losing start to hand over its message and exit.
    QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 30000);
    // The one left is the instance and stays.
    QTest::qWait(500);
    // Whichever process has ended is the one that handed over; the other must still be running.
    QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
    QProcess &instance = &ended == &a ? b : a;
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    QCOMPARE(instance.state(), QProcess::Running);
    // The instance made the settings of a first start; the other made none
    // of its own (it would have had to make the same file).
    QTRY_VERIFY(QFileInfo::exists(home.path() + "/data/Tavelock/Voxmere/Config.ini"));
    // The instance never exits by itself, so the test kills it and then reaps it.
    instance.kill();
    instance.waitForFinished();
}

// Makes a QCoreApplication, whose event loop drives the local sockets without a GUI.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
