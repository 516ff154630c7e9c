// A recording lasts as long as Record to Stop, pauses left out, whatever
// the source's timing: WAV recordings through the recording session on the
// fake audio layer, whose capture delivers in time, seconds ahead (as a
// generator that renders ahead) or late. A source that dries up ends Stop's
// wait for its last frames at once.
#include "support/FakeAudioBackend.h"
#include "support/RecordLengthKit.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// The file may differ from the time between the calls by this much.
constexpr double kToleranceSeconds = 0.05;

std::unique_ptr<testing::FakeAudioBackend> openFake(int aheadMs)
{
    auto fake = std::make_unique<testing::FakeAudioBackend>(std::vector<testing::FakeDevice>{
        {"Card", true, {{"Microphone", audio::kInputTypeLine, 1.0f, 440.0, -6.0}}}});
    if (!fake->openOutput() || !fake->openRecordingDevice(-1) || !fake->switchInputOn(0))
        return nullptr;
    fake->setCaptureAhead(std::chrono::milliseconds(aheadMs));
    return fake;
}

} // namespace

class TestRecordLength : public QObject {
    Q_OBJECT
private slots:
    void lengthIsRecordToStop_data()
    {
        QTest::addColumn<int>("aheadMs");   // negative: late
        QTest::addColumn<int>("recordMs");
        QTest::addColumn<int>("pauseAtMs"); // 0: no pause
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("in time") << 0 << 1500 << 0 << 0;
        QTest::newRow("1.5 s ahead") << 1500 << 1500 << 0 << 0;
        QTest::newRow("0.7 s late") << -700 << 1500 << 0 << 0;
        QTest::newRow("1.5 s ahead, paused 0.6 s") << 1500 << 1500 << 700 << 600;
        QTest::newRow("0.7 s late, paused 0.6 s") << -700 << 1500 << 700 << 600;
        QTest::newRow("0.7 s late, paused longer than late") << -700 << 1200 << 300 << 1000;
    }
    void lengthIsRecordToStop()
    {
        QFETCH(int, aheadMs);
        QFETCH(int, recordMs);
        QFETCH(int, pauseAtMs);
        QFETCH(int, pauseMs);
        auto fake = openFake(aheadMs);
        QVERIFY(fake);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        const TimedRecording r = recordWav(*fake, dir.path(), recordMs, pauseAtMs, pauseMs);
        QVERIFY2(r.started && r.saved, qPrintable(r.describe()));
        QCOMPARE(r.file.rate, 44100);
        QCOMPARE(r.file.channels, 2);
        QVERIFY2(std::abs(r.errorSeconds()) <= kToleranceSeconds, qPrintable(r.describe()));
        QCOMPARE(fake->openChannels(), 0);
    }

    // The server goes while the last frames of a late source are still
    // missing: Stop completes the file with what arrived, without waiting.
    void aSourceThatDriesUpEndsTheWait()
    {
        auto fake = openFake(-800);
        QVERIFY(fake);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TimedRecording r =
            recordWav(*fake, dir.path(), 1600, 0, 0, [&fake] { fake->loseServer(); });
        QVERIFY2(r.started, qPrintable(r.describe()));
        QVERIFY2(r.file.frames >= 0, qPrintable(r.describe()));
        // Frames stopped coming at 0.8 s, and the first 0.8 s came late.
        QVERIFY2(r.file.seconds() < 0.3, qPrintable(r.describe()));
        // Far below the 1.8 s the wait for a source 0.8 s late may last.
        QVERIFY2(r.stopToSavedSeconds < 0.5, qPrintable(r.describe()));
    }
};

QTEST_GUILESS_MAIN(TestRecordLength)
#include "test_record_length.moc"
