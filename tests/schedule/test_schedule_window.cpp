// The "Schedule" dialog and the main window's watch: the dialog's rules, the
// status rows, the Schedule button's state, and scheduled recordings that
// start and stop by themselves.
#include "recording/RecordingTestKit.h"
#include "schedule/ScheduleWatch.h"
#include "schedule/Scheduleunit.h"
#include "support/WindowTestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

using recordingtest::RecordingWindow;

namespace {

// Fixed clock value, fed to the window through ScheduleClock in the tests that set one, so
// proposed moments and the Now row come out the same on every run; only scheduledRecordingEndToEnd
// uses the real clock.
const QDateTime kT0(QDate(2026, 6, 1), QTime(14, 20, 30));

// setChecked does not emit clicked, so the dialog's CheckBox1Click handler is called directly to
// enable or disable the start group as a real click would; the moment is then split across the
// date picker and the time picker.
void setStart(TScheduleForm &d, bool on, const QDateTime &moment)
{
    d.CheckBox1->setChecked(on);
    d.CheckBox1Click();
    d.DateTimePicker1->setDate(moment.date());
    d.DateTimePicker2->setTime(moment.time());
}

// Same for the stop part: CheckBox2Click, then DateTimePicker3 takes the date and DateTimePicker4
// the time.
void setStop(TScheduleForm &d, bool on, const QDateTime &moment)
{
    d.CheckBox2->setChecked(on);
    d.CheckBox2Click();
    d.DateTimePicker3->setDate(moment.date());
    d.DateTimePicker4->setTime(moment.time());
}

// Opens the dialog through the Schedule button; `edit` runs on the open
// dialog, which then closes with the button `close` (null: Escape).
void runScheduleDialog(TForm1 &f, const std::function<void(TScheduleForm &)> &edit, bool ok)
{
    // The zero-delay shot is posted before ToolButton10Click, so it can only fire inside the event
    // loop the open dialog runs; if the button returned without running one, the shot would not
    // have fired yet and the check on ran fails.
    bool ran = false;
    QTimer::singleShot(0, &f, [&] {
        TScheduleForm &d = *f.ScheduleForm;
        QVERIFY(d.isVisible());
        edit(d);
        ran = true;
        if (ok)
            d.Button1->click();
        else
            QTest::keyClick(&d, Qt::Key_Escape);
    });
    f.ToolButton10Click();
    QVERIFY(ran);
}

// Reduces the group's direct children to their distinct enabled states in first-seen order:
// {"off"} means every direct child is disabled, {"on"} every one enabled, and two entries a mix.
// The check boxes are not among these children, since they stay enabled while their groups read
// {"off"}.
QStringList groupControlsEnabled(QGroupBox *group)
{
    QStringList states;
    for (QWidget *w : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        states << (w->isEnabled() ? "on" : "off");
    states.removeDuplicates();
    return states;
}

} // namespace

class TestScheduleWindow : public QObject {
    Q_OBJECT
private slots:
    void dialogAsCreated();
    void checkBoxesEnableTheirGroups();
    void showProposesMomentsForUncheckedParts();
    void setStopTimeAddsThePreset();
    void okStartsTheWatchAndFillsTheRows_data();
    void okStartsTheWatchAndFillsTheRows();
    void escapeAndCancelLeaveTheWatch();
    void tickShowsNowAndActs();
    void manualStopEndsTheSchedule();
    void failedStartIsTriedAgain();
    void scheduledRecordingEndToEnd();
};

void TestScheduleWindow::dialogAsCreated()
{
    RecordingWindow w;
    TScheduleForm &d = *w.form->ScheduleForm;
    QCOMPARE(d.windowTitle(), QString("Schedule"));
    QCOMPARE(d.size(), QSize(527, 280));
    QCOMPARE(d.CheckBox1->text(), QString("Set Recording Start"));
    QCOMPARE(d.CheckBox2->text(), QString("Set Recording Stop"));
    QCOMPARE(d.Button3->text(), QString("Set Stop Time"));
    QCOMPARE(d.Button1->text(), QString("OK"));
    QCOMPARE(d.Button2->text(), QString("Cancel"));
    QCOMPARE(d.ComboBox1->count(), 12);
    // Index 1 of the twelve presets, the same as schedule::kDefaultStopPreset.
    QCOMPARE(d.ComboBox1->currentText(), QString("2 Minutes"));
    QCOMPARE(d.DateTimePicker2->displayFormat(), QString("HH:mm:ss"));
    QVERIFY(d.DateTimePicker1->calendarPopup());
    QVERIFY(d.CheckBox1->isEnabled() && d.CheckBox2->isEnabled());
    QCOMPARE(groupControlsEnabled(d.GroupBox1), QStringList{"off"});
    QCOMPARE(groupControlsEnabled(d.GroupBox2), QStringList{"off"});
    // The watch is off and the indicator hidden at start-up.
    QVERIFY(!w.form->Timer2->isActive());
    QVERIFY(w.form->Panel11->isHidden());
    // The Schedule button is a toggle whose checked state follows whether the watch runs, as the
    // later tests check after OK and after the schedule ends.
    QVERIFY(w.form->ToolButton10->isCheckable());
    QVERIFY(!w.form->ToolButton10->isChecked());
}

void TestScheduleWindow::checkBoxesEnableTheirGroups()
{
    RecordingWindow w;
    TScheduleForm &d = *w.form->ScheduleForm;
    // A real mouse click near the box's left edge, so this also covers the dialog's own wiring
    // from click to CheckBox1Click, which setStart skips.
    QTest::mouseClick(d.CheckBox1, Qt::LeftButton, {}, QPoint(6, d.CheckBox1->height() / 2));
    QVERIFY(d.CheckBox1->isChecked());
    QCOMPARE(groupControlsEnabled(d.GroupBox1), QStringList{"on"});
    QCOMPARE(groupControlsEnabled(d.GroupBox2), QStringList{"off"});
    QTest::mouseClick(d.CheckBox2, Qt::LeftButton, {}, QPoint(6, d.CheckBox2->height() / 2));
    QCOMPARE(groupControlsEnabled(d.GroupBox2), QStringList{"on"});
    QTest::mouseClick(d.CheckBox1, Qt::LeftButton, {}, QPoint(6, d.CheckBox1->height() / 2));
    QCOMPARE(groupControlsEnabled(d.GroupBox1), QStringList{"off"});
    // Unchecking greys out the group but not the check box itself, so the part can be turned back
    // on.
    QVERIFY(d.CheckBox1->isEnabled());
}

void TestScheduleWindow::showProposesMomentsForUncheckedParts()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    QDateTime now = kT0;
    f.ScheduleClock = [&] { return now; };
    runScheduleDialog(f, [&](TScheduleForm &d) {
        // With both parts unchecked at opening, start is proposed 180 s after the clock and stop
        // 300 s after it: 14:23:30 and 14:25:30 for kT0.
        QCOMPARE(d.StartMoment(), kT0.addSecs(180));
        QCOMPARE(d.StopMoment(), kT0.addSecs(300));
        // A checked part keeps its moment at the next opening.
        setStart(d, true, kT0.addSecs(3600));
    }, false);
    // Ten minutes later, the checked start keeps kT0+3600 even though the first opening closed
    // with Escape, while the unchecked stop is proposed again from the new clock: kT0+600+300,
    // that is 14:35:30.
    now = kT0.addSecs(600);
    runScheduleDialog(f, [&](TScheduleForm &d) {
        QCOMPARE(d.StartMoment(), kT0.addSecs(3600));
        QCOMPARE(d.StopMoment(), now.addSecs(300));
    }, false);
}

void TestScheduleWindow::setStopTimeAddsThePreset()
{
    RecordingWindow w;
    TScheduleForm &d = *w.form->ScheduleForm;
    // The start as shown counts, checked or not.
    setStart(d, false, QDateTime(QDate(2026, 12, 31), QTime(23, 50, 0)));
    setStop(d, true, kT0);
    d.ComboBox1->setCurrentIndex(3); // "10 Minutes"
    d.Button3->click();
    // 23:50:00 plus the "10 Minutes" preset crosses midnight to 00:00:00 on 2027-01-01; the kT0
    // typed into the stop fields is replaced, and neither check box changes.
    QCOMPARE(d.StopMoment(), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)));
    QVERIFY(!d.CheckBox1->isChecked());
    QVERIFY(d.CheckBox2->isChecked());
}

void TestScheduleWindow::okStartsTheWatchAndFillsTheRows_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("stopOn");
    QTest::newRow("start and stop") << true << true;
    QTest::newRow("start only") << true << false;
    QTest::newRow("stop only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestScheduleWindow::okStartsTheWatchAndFillsTheRows()
{
    QFETCH(bool, startOn);
    QFETCH(bool, stopOn);
    RecordingWindow w;
    TForm1 &f = *w.form;
    f.ScheduleClock = [] { return kT0; };
    const QDateTime start(QDate(2026, 6, 1), QTime(15, 0, 5));
    const QDateTime stop(QDate(2026, 6, 1), QTime(15, 30, 0));
    runScheduleDialog(f, [&](TScheduleForm &d) {
        setStart(d, startOn, start);
        setStop(d, stopOn, stop);
    }, true);
    // OK starts the watch only with at least one part checked; the "neither" row shows OK with
    // both off leaves it stopped, though the 500 ms interval is set either way.
    const bool running = startOn || stopOn;
    QCOMPARE(f.Timer2->isActive(), running);
    QCOMPARE(f.Timer2->interval(), 500);
    QCOMPARE(!f.Panel11->isHidden(), running);
    QCOMPARE(f.ToolButton10->isChecked(), running);
    // The rows: captions, and "-" greyed for a part that is off.
    QCOMPARE(f.Label19->text(), QString("Now"));
    QCOMPARE(f.Label20->text(), QString("Start"));
    QCOMPARE(f.Label21->text(), QString("Stop"));
    // A checked part's row shows MomentText of its moment; an unchecked part shows "-", with both
    // its value and its caption disabled.
    QCOMPARE(f.Label17->text(), startOn ? schedule::MomentText(start) : QString("-"));
    QCOMPARE(f.Label17->isEnabled(), startOn);
    QCOMPARE(f.Label20->isEnabled(), startOn);
    QCOMPARE(f.Label18->text(), stopOn ? schedule::MomentText(stop) : QString("-"));
    QCOMPARE(f.Label18->isEnabled(), stopOn);
    QCOMPARE(f.Label21->isEnabled(), stopOn);
    if (running) {
        QCOMPARE(f.Label16->text(), schedule::MomentText(kT0));
        // Every row shows whole.
        for (QLabel *label : {f.Label16, f.Label17, f.Label18})
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        // The indicator panel sits right of the toolbar and ends inside its parent, so it neither
        // overlaps the tools nor is cut off.
        QVERIFY(f.Panel11->geometry().left() > f.ToolBar1->geometry().right());
        QVERIFY(f.Panel11->geometry().right() < f.Panel11->parentWidget()->width());
    }
}

void TestScheduleWindow::escapeAndCancelLeaveTheWatch()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    f.ScheduleClock = [] { return kT0; };
    runScheduleDialog(f, [&](TScheduleForm &d) { setStart(d, true, kT0.addSecs(60)); }, true);
    QVERIFY(f.Timer2->isActive());
    const QString startText = f.Label17->text();
    // Escape: the watch and the rows stay; the edit stays in the dialog.
    runScheduleDialog(f, [&](TScheduleForm &d) { setStart(d, false, kT0.addSecs(90)); }, false);
    QVERIFY(f.Timer2->isActive());
    QVERIFY(!f.Panel11->isHidden());
    QVERIFY(f.ToolButton10->isChecked());
    QCOMPARE(f.Label17->text(), startText);
    // Escape keeps the dialog's own edit for the next opening, while the window keeps the watch
    // and rows from the last OK.
    QVERIFY(!f.ScheduleForm->CheckBox1->isChecked());
    // Cancel likewise.
    bool ran = false;
    // Cancel is clicked here by hand because runScheduleDialog only closes with OK or Escape; no
    // edit is made first.
    QTimer::singleShot(0, &f, [&] {
        ran = true;
        f.ScheduleForm->Button2->click();
    });
    f.ToolButton10Click();
    QVERIFY(ran);
    QVERIFY(f.Timer2->isActive());
    QVERIFY(f.ToolButton10->isChecked());
}

void TestScheduleWindow::tickShowsNowAndActs()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    QDateTime now = kT0;
    f.ScheduleClock = [&] { return now; };
    runScheduleDialog(f, [&](TScheduleForm &d) {
        setStart(d, true, kT0.addSecs(10));
        setStop(d, true, kT0.addSecs(20));
    }, true);
    // Restarted before the acting tick below, so the later isActive checks show what the schedule
    // did to the timer, not what the test did.
    f.Timer2->stop(); // the test ticks by hand
    // Before the start moment a tick only refreshes the Now row.
    f.Timer2Timer();
    QCOMPARE(f.Label16->text(), schedule::MomentText(kT0));
    QVERIFY(!f.IsRecording);
    now = kT0.addSecs(10).addMSecs(200);
    f.Timer2->start();
    f.Timer2Timer();
    QVERIFY(f.IsRecording);
    QCOMPARE(f.Label16->text(), schedule::MomentText(now));
    QVERIFY(!f.ToolButton10->isEnabled()); // no dialog while recording
    f.Timer2Timer();                       // Record is disabled: no second start
    QVERIFY(f.IsRecording);
    // 300 ms past the stop moment, Stop is pressed and the schedule ends, which stops Timer2,
    // hides the panel and unchecks the Schedule button.
    now = kT0.addSecs(20).addMSecs(300);
    f.Timer2Timer();
    QVERIFY(!f.IsRecording);
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(f.Panel11->isHidden());
    QVERIFY(!f.ToolButton10->isChecked());
    QVERIFY(w.waitSaved());
    QVERIFY(w.messages.isEmpty());
}

void TestScheduleWindow::manualStopEndsTheSchedule()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    f.ScheduleClock = [] { return kT0; };
    // Only a stop an hour away is set; the user's own Record and Stop end the schedule, the way
    // the window's Stop does in the watch's model.
    runScheduleDialog(f, [&](TScheduleForm &d) { setStop(d, true, kT0.addSecs(3600)); }, true);
    QVERIFY(!f.Panel11->isHidden());
    f.ToolButton1Click();
    QVERIFY(f.IsRecording);
    QVERIFY(w.stopAndWaitSaved());
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(f.Panel11->isHidden());
    QVERIFY(!f.ToolButton10->isChecked());
}

void TestScheduleWindow::failedStartIsTriedAgain()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    QDateTime now = kT0;
    f.ScheduleClock = [&] { return now; };
    runScheduleDialog(f, [&](TScheduleForm &d) { setStart(d, true, kT0.addSecs(5)); }, true);
    f.Timer2->stop(); // the test ticks by hand
    now = kT0.addSecs(6);
    // The next capture fails, so the first tick past the start presses Record without a recording
    // coming of it.
    w.fake->failNextCapture();
    f.Timer2->start();
    f.Timer2Timer();
    QVERIFY(!f.IsRecording);
    QCOMPARE(w.messages.size(), 1);      // the failure is said
    QVERIFY(f.Timer2->isActive());       // and the schedule goes on
    QVERIFY(f.ToolButton1->isEnabled());
    // Record is enabled again after the failure, so the very next tick presses it once more and
    // this time it succeeds.
    f.Timer2Timer();
    QVERIFY(f.IsRecording);
    // Only the start was set: the recording runs on; the schedule ends
    // once the unchecked stop fields' moment has passed too.
    now = f.ScheduleForm->StopMoment().addSecs(1);
    f.Timer2Timer();
    QVERIFY(f.IsRecording);
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(f.Panel11->isHidden());
    QVERIFY(w.stopAndWaitSaved());
}

void TestScheduleWindow::scheduledRecordingEndToEnd()
{
    // On the real clock: a recording set to start a moment from now and to
    // stop three seconds later starts and stops by itself and leaves a file
    // that decodes to three seconds.
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(0, QStringLiteral("44.100 kHz - CD Quality (Recommend)"));
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime start = now.addSecs(2);
    // Cut down to whole seconds to match what the HH:mm:ss pickers hold, so the start lies 1 to 2
    // s ahead: from now at x.7 s, now+2 is x+2.7, cut to x+2, 1.3 s away.
    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    const QDateTime stop = start.addSecs(3);
    runScheduleDialog(f, [&](TScheduleForm &d) {
        setStart(d, true, start);
        setStop(d, true, stop);
    }, true);
    QVERIFY(f.Timer2->isActive());
    // 6000 ms covers the wait of up to 2 s plus a half-second tick, with room to spare on a slow
    // machine.
    QVERIFY(QTest::qWaitFor([&] { return f.IsRecording; }, 6000));
    QVERIFY(QDateTime::currentDateTime() > start);
    // The stop is 3 s after the start, so 8000 ms leaves ample margin.
    QVERIFY(QTest::qWaitFor([&] { return !f.IsRecording; }, 8000));
    QVERIFY(QDateTime::currentDateTime() > stop);
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(f.Panel11->isHidden());
    QVERIFY(!f.ToolButton10->isChecked());
    QVERIFY(w.waitSaved());
    QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('\n')));
    const QStringList files = QDir(w.audioDir()).entryList({"*.mp3"}, QDir::Files);
    // Exactly one new file in the audio directory, named Audio1.mp3 for the first recording of a
    // fresh window in format 0.
    QCOMPARE(files, QStringList{"Audio1.mp3"});
    // Starting up to 0.5 s late and stopping up to 0.5 s late gives 2.5 to 3.5 s of sound; the 2.4
    // and 3.6 bounds leave 0.1 s either way.
    const double seconds = testsupport::decodedDurationSeconds(w.audioDir() + files.first());
    // Each end lies within one half-second tick after its moment.
    QVERIFY2(seconds > 2.4 && seconds < 3.6, qPrintable(QString::number(seconds)));
}

VOX_WINDOW_TEST_MAIN(TestScheduleWindow)
#include "test_schedule_window.moc"
