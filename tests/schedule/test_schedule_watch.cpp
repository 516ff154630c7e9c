// The schedule's watch and presets, with an injected clock: which ticks press
// Record and Stop and when the schedule ends.
#include "schedule/ScheduleWatch.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

namespace {

const QDateTime kT0(QDate(2026, 3, 14), QTime(9, 30, 0));

// The recording control as the watch sees it: Record is enabled while no
// recording runs (and starting may fail), Stop while one runs; Stop ends the
// schedule, as the window's Stop does.
struct FakeRecorder {
    bool recording = false;
    bool startFails = false;
    int records = 0;
    int stops = 0;
    int ends = 0;

    schedule::ScheduleActions actions()
    {
        schedule::ScheduleActions a;
        a.recordEnabled = [this] { return !recording; };
        a.pressRecord = [this] {
            ++records;
            recording = !startFails;
        };
        a.stopEnabled = [this] { return recording; };
        a.pressStop = [this] {
            ++stops;
            recording = false;
            ++ends;
        };
        a.endSchedule = [this] { ++ends; };
        return a;
    }
};

} // namespace

class TestScheduleWatch : public QObject {
    Q_OBJECT
private slots:
    void oneTick_data();
    void oneTick();
    void comparisonsAreStrict();
    void runsThroughASchedule();
    void failedStartIsRetried();
    void recordingStartedByHandIsStoppedOnly();
    void stopBeforeStartStartsAndStopsInOneTick();
    void tickWhileATickRunsDoesNothing();
    void clockSetBackDelaysTheStart();
    void momentsAreWallClockTimes();
    void nullDateIsLongPast();
    void stopPresets_data();
    void stopPresets();
    void momentText_data();
    void momentText();
};

void TestScheduleWatch::oneTick_data()
{
    QTest::addColumn<bool>("startSet");
    QTest::addColumn<bool>("stopSet");
    QTest::addColumn<int>("nowSeconds");   // start at +60 s, stop at +120 s
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("ends");         // EndSchedule calls (Stop ends it too)

    const struct {
        const char *name;
        int seconds;
    } nows[] = {{"before", 30}, {"between", 90}, {"after", 150}};
    for (const auto &now : nows) {
        const bool between = now.seconds == 90, after = now.seconds == 150;
        // Neither part: nothing pressed; over once both moments passed.
        QTest::addRow("none, %s", now.name) << false << false << now.seconds << 0 << 0 << (after ? 1 : 0);
        // Start only: the recording starts and runs on.
        QTest::addRow("start, %s", now.name)
            << true << false << now.seconds << (between || after ? 1 : 0) << 0 << (after ? 1 : 0);
        // Stop only, nothing recording: Stop is disabled, nothing pressed.
        QTest::addRow("stop, %s", now.name) << false << true << now.seconds << 0 << 0 << (after ? 1 : 0);
        // Both, after both: started and, with Stop just enabled, stopped in
        // the same tick; Stop and the watch both end the schedule.
        QTest::addRow("both, %s", now.name) << true << true << now.seconds << (between || after ? 1 : 0)
                                            << (after ? 1 : 0) << (after ? 2 : 0);
    }
}

void TestScheduleWatch::oneTick()
{
    QFETCH(bool, startSet);
    QFETCH(bool, stopSet);
    QFETCH(int, nowSeconds);
    FakeRecorder recorder;
    schedule::ScheduleWatch watch([&] { return kT0.addSecs(nowSeconds); });
    watch.Tick({startSet, kT0.addSecs(60), stopSet, kT0.addSecs(120)}, recorder.actions());
    QTEST(recorder.records, "records");
    QTEST(recorder.stops, "stops");
    QTEST(recorder.ends, "ends");
}

void TestScheduleWatch::comparisonsAreStrict()
{
    // Exactly at the moment is not later than it; a millisecond after is.
    FakeRecorder recorder;
    QDateTime now = kT0.addSecs(60);
    schedule::ScheduleWatch watch([&] { return now; });
    const schedule::ScheduleFields fields{true, kT0.addSecs(60), true, kT0.addSecs(60)};
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 0);
    QCOMPARE(recorder.ends, 0);
    now = now.addMSecs(1);
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 1);
    QCOMPARE(recorder.stops, 1);
}

void TestScheduleWatch::runsThroughASchedule()
{
    // Half-second ticks from before the start to after the stop: one Record
    // within half a second after the start, one Stop within half a second
    // after the stop, and the schedule over with it.
    FakeRecorder recorder;
    QDateTime now = kT0;
    schedule::ScheduleWatch watch([&] { return now; });
    const QDateTime start = kT0.addSecs(180), stop = kT0.addSecs(300);
    QDateTime startedAt, stoppedAt;
    for (int tick = 0; tick < 800 && recorder.ends == 0; ++tick) {
        now = kT0.addMSecs(250 + 500LL * tick);
        const int records = recorder.records, stops = recorder.stops;
        watch.Tick({true, start, true, stop}, recorder.actions());
        if (recorder.records > records)
            startedAt = now;
        if (recorder.stops > stops)
            stoppedAt = now;
    }
    QCOMPARE(recorder.records, 1);
    QCOMPARE(recorder.stops, 1);
    QVERIFY(recorder.ends >= 1);
    QVERIFY(startedAt > start && startedAt <= start.addMSecs(500));
    QVERIFY(stoppedAt > stop && stoppedAt <= stop.addMSecs(500));
}

void TestScheduleWatch::failedStartIsRetried()
{
    FakeRecorder recorder;
    recorder.startFails = true;
    QDateTime now = kT0.addSecs(61);
    schedule::ScheduleWatch watch([&] { return now; });
    const schedule::ScheduleFields fields{true, kT0.addSecs(60), true, kT0.addSecs(120)};
    for (int i = 0; i < 3; ++i) {
        watch.Tick(fields, recorder.actions());
        now = now.addMSecs(500);
    }
    QCOMPARE(recorder.records, 3);
    recorder.startFails = false;
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 4);
    QVERIFY(recorder.recording);
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 4);
    QCOMPARE(recorder.ends, 0);
}

void TestScheduleWatch::recordingStartedByHandIsStoppedOnly()
{
    FakeRecorder recorder;
    recorder.recording = true;
    schedule::ScheduleWatch watch([&] { return kT0.addSecs(150); });
    watch.Tick({true, kT0.addSecs(60), true, kT0.addSecs(120)}, recorder.actions());
    QCOMPARE(recorder.records, 0);
    QCOMPARE(recorder.stops, 1);
    QVERIFY(!recorder.recording);
}

void TestScheduleWatch::stopBeforeStartStartsAndStopsInOneTick()
{
    FakeRecorder recorder;
    QDateTime now = kT0.addSecs(90);
    schedule::ScheduleWatch watch([&] { return now; });
    const schedule::ScheduleFields fields{true, kT0.addSecs(120), true, kT0.addSecs(60)};
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records + recorder.stops + recorder.ends, 0);
    now = kT0.addSecs(121);
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 1);
    QCOMPARE(recorder.stops, 1);
    QVERIFY(recorder.ends >= 1);
}

void TestScheduleWatch::tickWhileATickRunsDoesNothing()
{
    // A failed start shows a message box whose loop runs the timer again:
    // that tick must not press Record a second time.
    int records = 0;
    schedule::ScheduleWatch watch([] { return kT0.addSecs(61); });
    const schedule::ScheduleFields fields{true, kT0.addSecs(60), false, kT0.addSecs(120)};
    schedule::ScheduleActions actions;
    actions.recordEnabled = [] { return true; };
    actions.stopEnabled = [] { return false; };
    actions.pressStop = [] {};
    actions.endSchedule = [] {};
    actions.pressRecord = [&] {
        ++records;
        watch.Tick(fields, actions); // the nested tick
    };
    watch.Tick(fields, actions);
    QCOMPARE(records, 1);
    watch.Tick(fields, actions);
    QCOMPARE(records, 2);
}

void TestScheduleWatch::clockSetBackDelaysTheStart()
{
    // The clock is read at every tick: set back an hour after a tick, the
    // start waits for the wall clock to reach it again.
    FakeRecorder recorder;
    QDateTime now = kT0.addSecs(50);
    schedule::ScheduleWatch watch([&] { return now; });
    const schedule::ScheduleFields fields{true, kT0.addSecs(60), false, kT0.addSecs(120)};
    watch.Tick(fields, recorder.actions());
    now = now.addSecs(-3600 + 15); // 15 s of ticking, but the clock went back
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 0);
    now = kT0.addSecs(61); // a machine woken past the start
    watch.Tick(fields, recorder.actions());
    QCOMPARE(recorder.records, 1);
}

void TestScheduleWatch::momentsAreWallClockTimes()
{
    // The moment typed as 10:00 passes when the wall clock shows 10:00:01,
    // whatever zone the clock reports in (a time zone change moves "now",
    // not the moment).
    const QDateTime typed(QDate(2026, 3, 14), QTime(10, 0, 0));
    const QDateTime inTokyo(QDate(2026, 3, 14), QTime(10, 0, 1), QTimeZone("Asia/Tokyo"));
    const QDateTime inLima(QDate(2026, 3, 14), QTime(9, 59, 59), QTimeZone("America/Lima"));
    QVERIFY(schedule::ScheduleWatch::Later(inTokyo, typed));
    QVERIFY(!schedule::ScheduleWatch::Later(inLima, typed));
}

void TestScheduleWatch::nullDateIsLongPast()
{
    QVERIFY(schedule::ScheduleWatch::Later(kT0, QDateTime(QDate(), QTime(12, 0))));
}

void TestScheduleWatch::stopPresets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("added");
    const char *rows[][2] = {{"1 Minute", "00:01:00"},   {"2 Minutes", "00:02:00"},  {"5 Minutes", "00:05:00"},
                             {"10 Minutes", "00:10:00"}, {"15 Minutes", "00:15:00"}, {"20 Minutes", "00:20:00"},
                             {"30 Minutes", "00:30:00"}, {"45 Minutes", "00:45:00"}, {"1 Hour", "01:00:00"},
                             {"2 Hours", "02:00:00"},    {"3 Hours", "03:00:00"},    {"4 Hours", "04:00:00"}};
    for (int i = 0; i < 12; ++i)
        QTest::addRow("%s", rows[i][0]) << i << QString(rows[i][0]) << QString(rows[i][1]);
}

void TestScheduleWatch::stopPresets()
{
    QFETCH(int, index);
    QFETCH(QString, added);
    QCOMPARE(int(schedule::kStopPresets.size()), 12);
    QTEST(QString::fromLatin1(schedule::kStopPresets[std::size_t(index)].caption), "caption");
    // Across midnight into the next day.
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 30, 15));
    const QDateTime stop = schedule::StopAfterPreset(start, index);
    QCOMPARE(QTime(0, 0).addSecs(int(start.secsTo(stop))).toString("HH:mm:ss"), added);
    QCOMPARE(schedule::kDefaultStopPreset, 1);
}

void TestScheduleWatch::momentText_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)) << "2026-3-5 07:08:09";
    QTest::newRow("evening") << QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59)) << "2026-12-13 23:59:59";
    QTest::newRow("midnight: the date only") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << "2027-1-1";
}

void TestScheduleWatch::momentText()
{
    QFETCH(QDateTime, moment);
    QTEST(schedule::MomentText(moment, QLocale::c()), "text");
}

QTEST_APPLESS_MAIN(TestScheduleWatch)
#include "test_schedule_watch.moc"
