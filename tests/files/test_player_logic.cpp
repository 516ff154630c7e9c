// The player's arithmetic without a window: the position timer's step
// (rounding, the bar within its range, the end of the file, a length not
// known yet), the volume bar and the mute button, the status text, and the
// row a stop marks.
#include "files/FileListLogic.h"
#include "files/Player.h"

#include <QTest>

using namespace files;
using audio::Activity;

// Registered so that Activity can be a data column.
Q_DECLARE_METATYPE(audio::Activity)

class TestPlayerLogic : public QObject {
    Q_OBJECT
private slots:
    void followPosition_data();
    void followPosition();
    void volumeBar_data();
    void volumeBar();
    void muteButton_data();
    void muteButton();
    void playingStatus();
    void firstRowWithAnyState_data();
    void firstRowWithAnyState();
};

void TestPlayerLogic::followPosition_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("bar");        // the bar's position before the tick
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("known");
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<int>("barAfter");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<bool>("ended");

    // The bar moves to the whole seconds, held within 0..maximum, and the time shown follows it.
    // Past the end both stop at the maximum and the step ends. A known length whose maximum is 0
    // ends at once. Pausing does not end, but a stop does even before the end. With the length
    // unknown the bar stays while the time goes on, and a negative position shows 0.
    QTest::newRow("start") << qint64(0) << 0 << 10 << true << Activity::Playing << 0 << qint64(0) << false;
    QTest::newRow("middle") << qint64(4) << 3 << 10 << true << Activity::Playing << 4 << qint64(4) << false;
    // A 10.4 s file: maximum 10, reached at 9.5 s (rounded up).
    QTest::newRow("reaches the end") << qint64(10) << 9 << 10 << true << Activity::Playing << 10 << qint64(10)
                                     << true;
    QTest::newRow("past the end stays at it") << qint64(12) << 9 << 10 << true << Activity::Playing << 10
                                              << qint64(10) << true;
    QTest::newRow("under half a second: maximum 0") << qint64(0) << 0 << 0 << true << Activity::Playing << 0
                                                    << qint64(0) << true;
    QTest::newRow("paused in the middle") << qint64(4) << 4 << 10 << true << Activity::Paused << 4 << qint64(4)
                                          << false;
    QTest::newRow("stopped by itself before the end")
        << qint64(4) << 4 << 10 << true << Activity::Stopped << 4 << qint64(4) << true;
    QTest::newRow("length unknown: the bar stays, the time goes on")
        << qint64(75) << 0 << 0 << false << Activity::Playing << 0 << qint64(75) << false;
    QTest::newRow("length unknown, stream ended") << qint64(75) << 0 << 0 << false << Activity::Stopped << 0
                                                  << qint64(75) << true;
    QTest::newRow("negative position") << qint64(-3) << 2 << 10 << true << Activity::Playing << 0 << qint64(0)
                                       << false;
}

void TestPlayerLogic::followPosition()
{
    QFETCH(qint64, seconds);
    QFETCH(int, bar);
    QFETCH(int, maximum);
    QFETCH(bool, known);
    QFETCH(Activity, activity);
    QFETCH(int, barAfter);
    QFETCH(qint64, shown);
    QFETCH(bool, ended);
    // Arguments in order: seconds played, the bar before the tick, its maximum, whether the length
    // is known, and the stream's activity.
    const PositionStep step = FollowPosition(seconds, bar, maximum, known, activity);
    QCOMPARE(step.barPosition, barAfter);
    QCOMPARE(step.shownSeconds, shown);
    QCOMPARE(step.ended, ended);
}

void TestPlayerLogic::volumeBar_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("muteDown");
    QTest::addColumn<float>("volume");
    // Position 0 presses the mute button; otherwise the volume is position / 100, from 0.01 to
    // 1.0.
    QTest::newRow("0 mutes") << 0 << true << 0.0f;
    QTest::newRow("1") << 1 << false << 0.01f;
    QTest::newRow("60") << 60 << false << 0.6f;
    QTest::newRow("100") << 100 << false << 1.0f;
}

void TestPlayerLogic::volumeBar()
{
    QFETCH(int, position);
    QFETCH(bool, muteDown);
    QFETCH(float, volume);
    const VolumeStep step = VolumeBarMoved(position);
    QCOMPARE(step.muteDown, muteDown);
    QCOMPARE(step.volume, volume);
}

void TestPlayerLogic::muteButton_data()
{
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("tagAfter");
    QTest::addColumn<int>("positionAfter");
    // Muting saves the position in the tag and moves the bar to 0. Unmuting restores the tag even
    // if the bar was moved to 30 meanwhile. A tag of 0 stays at 0.
    QTest::newRow("mute at 60") << true << 60 << 0 << 60 << 0;
    QTest::newRow("unmute to 60") << false << 0 << 60 << 60 << 60;
    QTest::newRow("unmute, bar dragged to 0 before") << false << 0 << 0 << 0 << 0;
    QTest::newRow("unmute after the bar moved meanwhile") << false << 30 << 60 << 60 << 60;
}

void TestPlayerLogic::muteButton()
{
    QFETCH(bool, down);
    QFETCH(int, position);
    QFETCH(int, tag);
    QFETCH(int, tagAfter);
    QFETCH(int, positionAfter);
    const MuteStep step = MuteClicked(down, position, tag);
    QCOMPARE(step.tag, tagAfter);
    QCOMPARE(step.position, positionAfter);
}

void TestPlayerLogic::playingStatus()
{
    QCOMPARE(PlayingStatus("Audio3.mp3"), QString("Playing Audio3.mp3"));
    // An empty name still keeps the blank after "Playing".
    QCOMPARE(PlayingStatus(""), QString("Playing "));
}

void TestPlayerLogic::firstRowWithAnyState_data()
{
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("row");
    // The index of the first non-empty state, or -1 when there is none or the list is empty.
    QTest::newRow("none") << QStringList{"", "", ""} << -1;
    QTest::newRow("empty list") << QStringList{} << -1;
    QTest::newRow("a saved one below") << QStringList{"", "Saved", "Play"} << 1;
    QTest::newRow("the top one") << QStringList{"Pause", ""} << 0;
}

void TestPlayerLogic::firstRowWithAnyState()
{
    QFETCH(QStringList, states);
    QFETCH(int, row);
    QCOMPARE(FirstRowWithAnyState(states), row);
}

QTEST_APPLESS_MAIN(TestPlayerLogic)
#include "test_player_logic.moc"
