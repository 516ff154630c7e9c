// A recording lasts as long as Record to Stop on the private sound server:
// WAV recordings through the recording session from the sine source (which
// renders seconds of sine at once, ahead of real time) and from a pipe
// source fed in real time, with and without a pause.
#include "audio/AudioBackend.h"
#include "support/RecordLengthKit.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

constexpr double kToleranceSeconds = 0.05;
const QString kPipeSource = QStringLiteral("length_pipe");
const QString kPipeDevice = QStringLiteral("Length_Pipe");

} // namespace

class TestRecordLengthServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(audio::backend().openOutput());
    }
    void cleanupTestCase() { audio::backend().release(); }

    void lengthIsRecordToStop_data()
    {
        QTest::addColumn<QString>("source"); // "sine" or "pipe"
        QTest::addColumn<int>("recordMs");
        QTest::addColumn<int>("pauseAtMs"); // 0: no pause
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("sine source") << "sine" << 2500 << 0 << 0;
        QTest::newRow("sine source, again") << "sine" << 2300 << 0 << 0;
        QTest::newRow("sine source, paused 1 s") << "sine" << 2500 << 1200 << 1000;
        QTest::newRow("pipe source fed in real time") << "pipe" << 2500 << 0 << 0;
        QTest::newRow("pipe source, paused 1 s") << "pipe" << 2500 << 1200 << 1000;
    }
    void lengthIsRecordToStop()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, source);
        QFETCH(int, recordMs);
        QFETCH(int, pauseAtMs);
        QFETCH(int, pauseMs);
        audio::AudioBackend &audio = audio::backend();
        PipeSourceFeeder pipe;
        if (source == "pipe") {
            QVERIFY2(pipe.start(kPipeSource, kPipeDevice), qPrintable(pipe.error()));
            QVERIFY(useRecordingDevice(audio, kPipeDevice));
        } else {
            run("pactl", {"set-source-volume", "sine_input", "100%"});
            QVERIFY(useRecordingDevice(audio, "Sine"));
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        const TimedRecording r = recordWav(audio, dir.path(), recordMs, pauseAtMs, pauseMs);
        QVERIFY2(r.started && r.saved, qPrintable(r.describe()));
        QCOMPARE(r.file.rate, 44100);
        QCOMPARE(r.file.channels, 2);
        QVERIFY2(std::abs(r.errorSeconds()) <= kToleranceSeconds, qPrintable(r.describe()));
        QCOMPARE(pipe.framesDropped(), std::int64_t(0));
        qInfo("%s", qPrintable(r.describe()));
    }
};

QTEST_GUILESS_MAIN(TestRecordLengthServer)
#include "test_record_length_server.moc"
