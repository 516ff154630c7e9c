// The recorded time across pauses, as the status display shows it.
#include "recording/RecordingClock.h"

#include "files/FileListLogic.h"

#include <QTest>

using namespace recording;

// Every slot passes explicit moments in milliseconds to RecordingClock instead of reading a real
// clock, so each expected elapsed time is an exact number and files::ElapsedClock turns it into
// the displayed text.
class TestRecordingClock : public QObject {
    Q_OBJECT

private slots:
    void elapsedAcrossPauses_data();
    void elapsedAcrossPauses();
    void pausedTenSecondsShowsTheSameTime();
    void repeatedPauseOrResumeChangesNothing();
    void restartForgetsThePreviousRecording();
    void title_data();
    void title();
};

void TestRecordingClock::elapsedAcrossPauses_data()
{
    // Events at moments (ms): "p" pause, "r" resume; then the elapsed time
    // read at the moment "now".
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("clock");
    // With no events the clock simply counts from Start at 0, so 65000 ms is 1 min 5 s.
    QTest::newRow("running") << QStringList() << qint64(65000) << qint64(65000) << "00:01:05";
    QTest::newRow("paused: frozen") << QStringList{"p 5000"} << qint64(60000) << qint64(5000) << "00:00:05";
    // Paused from 5000 to 15000, so at 20000 the recorded time is 20000 - 10000 = 10000.
    QTest::newRow("paused then resumed") << QStringList{"p 5000", "r 15000"} << qint64(20000) << qint64(10000)
                                         << "00:00:10";
    // Paused from 1000 to 3000 and from 4000 to 10000, 8 s in all, so at 12000 the elapsed time is
    // 12000 - 8000 = 4000.
    QTest::newRow("two pauses") << QStringList{"p 1000", "r 3000", "p 4000", "r 10000"} << qint64(12000)
                                << qint64(4000) << "00:00:04";
    // The last pause begins at 4000 with 2 s already paused, so the time stays at 2000 however
    // late it is read.
    QTest::newRow("paused again") << QStringList{"p 1000", "r 3000", "p 4000"} << qint64(99000)
                                  << qint64(2000) << "00:00:02";
    // 90061000 ms is 25 h 1 min 1 s; the clock text drops the whole day and shows 01:01:01.
    QTest::newRow("longer than a day wraps the clock") << QStringList() << qint64(90061000)
                                                       << qint64(90061000) << "01:01:01";
    // A moment before Start gives 0, never a negative time.
    QTest::newRow("clock read before the start") << QStringList() << qint64(-10) << qint64(0) << "00:00:00";
}

void TestRecordingClock::elapsedAcrossPauses()
{
    QFETCH(QStringList, events);
    QFETCH(qint64, now);
    QFETCH(qint64, elapsed);
    QFETCH(QString, clock);
    RecordingClock c;
    c.Start(0);
    for (const QString &event : events) {
        // mid(2) skips the letter and its space, so "r 15000" gives 15000; any event not starting
        // with p counts as a resume.
        const qint64 at = event.mid(2).toLongLong();
        if (event.startsWith('p'))
            c.Pause(at);
        else
            c.Resume(at);
    }
    QCOMPARE(c.ElapsedMs(now), elapsed);
    QCOMPARE(files::ElapsedClock(c.ElapsedMs(now)), clock);
}

void TestRecordingClock::pausedTenSecondsShowsTheSameTime()
{
    RecordingClock c;
    const qint64 t0 = 1'000'000'000;
    c.Start(t0);
    c.Pause(t0 + 7500);
    const QString beforePause = files::ElapsedClock(c.ElapsedMs(t0 + 7500));
    QVERIFY(c.IsPaused());
    QCOMPARE(files::ElapsedClock(c.ElapsedMs(t0 + 12000)), beforePause);
    c.Resume(t0 + 17500);
    QVERIFY(!c.IsPaused());
    QCOMPARE(files::ElapsedClock(c.ElapsedMs(t0 + 17500)), beforePause);
    // The pause from 7500 to 17500 lasted 10 s, and Resume moves the start later by exactly that:
    // t0 + 10000.
    QCOMPARE(c.RecordStart(), t0 + 10000);
    // Wall-clock 30 s later, 20 s are recorded.
    QCOMPARE(c.ElapsedMs(t0 + 30000), qint64(20000));
}

void TestRecordingClock::repeatedPauseOrResumeChangesNothing()
{
    RecordingClock c;
    c.Start(0);
    c.Resume(1000); // not paused: nothing
    QCOMPARE(c.ElapsedMs(2000), qint64(2000));
    c.Pause(3000);
    c.Pause(8000); // already paused: the first pause moment stays
    QCOMPARE(c.PauseStart(), qint64(3000));
    c.Resume(10000);
    c.Resume(12000);
    // Paused from 3000 to 10000, 7 s, so at 13000 the recorded time is 13000 - 7000 = 6000; the
    // second Pause and the second Resume added nothing.
    QCOMPARE(c.ElapsedMs(13000), qint64(6000));
}

void TestRecordingClock::restartForgetsThePreviousRecording()
{
    RecordingClock c;
    c.Start(0);
    c.Pause(5000);
    // Start while paused resets both the start moment and the paused state, so only the 1 s since
    // this Start counts.
    c.Start(100000);
    QVERIFY(!c.IsPaused());
    QCOMPARE(c.ElapsedMs(101000), qint64(1000));
}

void TestRecordingClock::title_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("title");
    QTest::newRow("recording") << false << 0 << "00:01:05 Recording";
    // While recording the tag makes no difference to the title.
    QTest::newRow("recording, tag ignored") << false << 1 << "00:01:05 Recording";
    QTest::newRow("paused, tag 1") << true << 1 << "00:01:05 Paused";
    // A paused clock gets the Paused suffix only with tag 1; with tag 0 the title is the time
    // alone.
    QTest::newRow("paused, tag 0") << true << 0 << "00:01:05";
}

void TestRecordingClock::title()
{
    QFETCH(bool, paused);
    QFETCH(int, tag);
    QFETCH(QString, title);
    QCOMPARE(RecordingTitle("00:01:05", paused, tag), title);
}

QTEST_GUILESS_MAIN(TestRecordingClock)
#include "test_recording_clock.moc"
