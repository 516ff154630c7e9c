// A new user's first recording, from the command line: the real program
// starts with --record (no settings yet), a second start with --stop ends the
// recording, and the file is Audio1.mp3 at 44.1 kHz and 128 kbit/s.
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QDateTime>
#include <QtTest>

class TestFirstRecording : public QObject {
    Q_OBJECT
private slots:
    void recordThenStopFromTheCommandLine();
};

void TestFirstRecording::recordThenStopFromTheCommandLine()
{
    VOX_REQUIRE_PULSE();
    QTemporaryDir home, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere";
    const QString file = home.path() + "/Documents/Tavelock/Voxmere/Audio1.mp3";

    QProcess recorder;
    recorder.setProcessEnvironment(env);
    recorder.start(program, {"--record"});
    QVERIFY2(recorder.waitForStarted(), "program not built");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 20000);
    QTest::qWait(2000);

    QProcess stop;
    stop.setProcessEnvironment(env);
    stop.start(program, {"--stop"});
    QVERIFY(stop.waitForFinished(20000));
    QCOMPARE(stop.exitCode(), 0);
    // The encoder finishes the file once its input ends (and then rewrites
    // its first frame): wait until the file has not changed for a second and
    // decodes.
    QElapsedTimer waited;
    waited.start();
    qint64 size = -1;
    QDateTime modified;
    int stillMs = 0;
    bool complete = false;
    while (!complete && waited.elapsed() < 30000) {
        QTest::qWait(250);
        const QFileInfo info(file);
        stillMs = info.size() > 0 && info.size() == size && info.lastModified() == modified ? stillMs + 250 : 0;
        size = info.size();
        modified = info.lastModified();
        complete = stillMs >= 1000 && testsupport::decodedDurationSeconds(file) > 1.0;
    }
    QVERIFY2(complete, qPrintable(QStringLiteral("%1 bytes, unchanged for %2 ms").arg(size).arg(stillMs)));
    QCOMPARE(recorder.state(), QProcess::Running);
    recorder.kill();
    recorder.waitForFinished();

    const auto probe = testsupport::run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                    "stream=codec_name,sample_rate,bit_rate", "-of",
                                                    "default=nw=1", file});
    QCOMPARE(probe.exitCode, 0);
    const QString info = QString::fromLatin1(probe.out);
    QVERIFY2(info.contains("codec_name=mp3"), qPrintable(info));
    QVERIFY2(info.contains("sample_rate=44100"), qPrintable(info));
    QVERIFY2(info.contains("bit_rate=128000"), qPrintable(info));
    // Only the one recording.
    QVERIFY(!QFileInfo::exists(home.path() + "/Documents/Tavelock/Voxmere/Audio2.mp3"));
}

QTEST_GUILESS_MAIN(TestFirstRecording)
#include "test_first_recording.moc"
