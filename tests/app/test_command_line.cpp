// The command line: help, version, the toolbar's actions for the running
// recorder, and a one-line error with status 2 for anything else.
#include "app/CommandLine.h"
#include "base/InstanceChannel.h"
#include "base/WindowMessages.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets a WindowMessage travel inside a QSignalSpy argument.
Q_DECLARE_METATYPE(WindowMessage)

namespace {
QString program()
{
    // The built program is found through VOXMERE_BUILD_DIR; without it the path is relative and
    // the process tests fail to start it.
    return qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere";
}
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parse_data();
    void parse();
    void programAnswers_data();
    void programAnswers();
    void actionsGoToTheRunningRecorder_data();
    void actionsGoToTheRunningRecorder();

private:
    QScopedPointer<QTemporaryDir> m_runtime;
};

void TestCommandLine::init()
{
    qRegisterMetaType<WindowMessage>();
    m_runtime.reset(new QTemporaryDir);
    // This process and the second start in actionsGoToTheRunningRecorder are given the same fresh
    // runtime directory for each test.
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("actions"); // one letter each: S show, R record, P pause, T stop
    QTest::addColumn<QString>("error");   // what the error line contains; empty: none

    QTest::newRow("nothing") << QStringList{} << false << false << "" << "";
    QTest::newRow("help") << QStringList{"--help"} << true << false << "" << "";
    QTest::newRow("-h") << QStringList{"-h"} << true << false << "" << "";
    QTest::newRow("version") << QStringList{"--version"} << false << true << "" << "";
    QTest::newRow("record") << QStringList{"--record"} << false << false << "R" << "";
    QTest::newRow("pause") << QStringList{"--pause"} << false << false << "P" << "";
    QTest::newRow("stop") << QStringList{"--stop"} << false << false << "T" << "";
    QTest::newRow("show") << QStringList{"--show"} << false << false << "S" << "";
    // Actions are kept in the order given.
    QTest::newRow("in order") << QStringList{"--show", "--record", "--stop"} << false << false << "SRT" << "";
    // Qt's own -platform takes the next argument as its value, so "offscreen" is not reported as
    // an unexpected argument.
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen", "--record"} << false << false
                                          << "R" << "";
    QTest::newRow("Qt's flag") << QStringList{"-reverse"} << false << false << "" << "";
    QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << false << false << ""
                                                   << "option '-platform' needs a value";
    QTest::newRow("unknown option") << QStringList{"--recrod"} << false << false << ""
                                    << "unknown option '--recrod'";
    // An error does not throw away actions already parsed: "R" from --record is kept.
    QTest::newRow("unknown after a good one") << QStringList{"--record", "-x"} << false << false << "R"
                                              << "unknown option '-x'";
    QTest::newRow("a file name") << QStringList{"take.mp3"} << false << false << ""
                                 << "unexpected argument 'take.mp3'";
    // Options with a value after "=" are unknown, not read as --record.
    QTest::newRow("option with a value") << QStringList{"--record=now"} << false << false << ""
                                         << "unknown option '--record=now'";
    QTest::newRow("empty argument") << QStringList{""} << false << false << "" << "unexpected argument ''";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, actions);
    QFETCH(QString, error);
    const cli::Request request = cli::ParseCommandLine(args);
    QCOMPARE(request.help, help);
    QCOMPARE(request.version, version);
    QString got;
    // Each action is turned into a letter by its value as index into "SRPT", for example the
    // second value gives 'R'.
    for (cli::Action action : request.actions)
        got += QString("SRPT").at(int(action));
    QCOMPARE(got, actions);
    if (error.isEmpty()) {
        QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
    } else {
        QVERIFY2(request.error.contains(error), qPrintable(request.error));
        // The error must fit on one line.
        QVERIFY(!request.error.contains('\n'));
    }
}

void TestCommandLine::programAnswers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: tavelock-voxmere [OPTION]..." << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tavelock Voxmere 1.0.1\n" << "";
    QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << ""
                             << "tavelock-voxmere: unknown option '--bogus' (see --help)\n";
    QTest::newRow("argument") << QStringList{"a", "b"} << 2 << ""
                              << "tavelock-voxmere: unexpected argument 'a' (see --help)\n";
}

void TestCommandLine::programAnswers()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // No display at all: these answer before the window system is needed.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display and the xcb platform forced, any attempt to reach the window system would
    // fail, so a clean answer shows these are handled before it.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(program(), args);
    QVERIFY2(p.waitForFinished(20000), "program not built or hangs");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
    // Success checks only the start of stdout; on error stdout must be empty and stderr must be
    // exactly the one line.
    if (status == 0)
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    else
        QCOMPARE(stdOut, QString());
    QCOMPARE(stdErr, err);
}

void TestCommandLine::actionsGoToTheRunningRecorder_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<quint32>>("messages");
    // A start with no arguments asks the running recorder to come forward.
    QTest::newRow("none: come forward") << QStringList{} << QList<quint32>{WM_RESTOREAPP};
    QTest::newRow("show") << QStringList{"--show"} << QList<quint32>{WM_RESTOREAPP};
    QTest::newRow("record") << QStringList{"--record"} << QList<quint32>{WM_REMOTERECORD};
    QTest::newRow("pause") << QStringList{"--pause"} << QList<quint32>{WM_REMOTEPAUSE};
    QTest::newRow("stop") << QStringList{"--stop"} << QList<quint32>{WM_REMOTESTOP};
    QTest::newRow("show and record")
        << QStringList{"--show", "--record"} << QList<quint32>{WM_RESTOREAPP, WM_REMOTERECORD};
}

void TestCommandLine::actionsGoToTheRunningRecorder()
{
    QFETCH(QStringList, args);
    QFETCH(QList<quint32>, messages);
    // This test plays the running recorder.
    InstanceChannel running;
    // Listens under the name the second start looks for, standing in for the running recorder.
    QVERIFY(running.listen("Tavelock Voxmere"));
    QSignalSpy spy(&running, &InstanceChannel::messageReceived);

    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second start gets a fresh home and data dir, the shared runtime dir, an unreachable
    // PULSE_SERVER and the offscreen platform.
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", m_runtime->path());
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(program(), args);
    QVERIFY2(second.waitForStarted(), "program not built");
    // Up to 20 s for every expected message to arrive, checked below in order.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), messages.size(), 20000);
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(spy.at(i).first().value<WindowMessage>().message, messages[i]);
    // The second start must end by itself with status 0 once it has sent its messages.
    if (second.state() != QProcess::NotRunning)
        QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    // Handing actions to the running recorder must leave no settings file in the second start's
    // home.
    QVERIFY(!QFileInfo::exists(home.path() + "/data/Tavelock/Voxmere/Config.ini"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
