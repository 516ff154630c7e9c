// Record, Pause/Resume and Stop through the main window on the fake audio
// layer (real encoders and files): the format menu and its lists, the
// controls locked while a recording runs and while its file is completed,
// the status texts, the file list rows and totals, the file names, the
// question while a file plays, and the failures (no encoder, an output folder
// that cannot be written, an encoder that dies, a full disk).
#include "RecordingTestKit.h"
#include "support/WindowTestMain.h"

#include "audio/AudioBackend.h"
#include "files/FileListLogic.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>

using namespace recordingtest;

namespace {

const QStringList kAllRates{"8.0000 kHz - Poor Quality",   "11.025 kHz - Low Quality",
                            "16.000 kHz",                  "22.050 kHz - Medium Quality",
                            "32.000 kHz",                  "44.100 kHz - CD Quality (Recommend)",
                            "48.000 kHz - DVD Quality"};

// Collects every item text in order, so a whole list is compared at once and a failure prints both
// lists.
QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QStringList filesIn(const QString &dir)
{
    // Hidden and system entries count too, so a leftover dot file in the output folder also makes
    // a test fail; folders are not listed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The controls Record locks, and the six it unlocks.
QList<QWidget *> lockedWidgets(TForm1 &f)
{
    // The order matters: ToolButton1 must stay first, because the Stop check looks at mid(1) for
    // everything but Record.
    QList<QWidget *> widgets{f.ToolButton1, f.ToolButton5, f.ToolButton7, f.ToolButton10, f.Label1,
                             f.Label6,      f.ComboBox2,   f.ComboBox1,   f.Label4,      f.Label9,
                             f.Label10,     f.ComboBox3,   f.ComboBox4,   f.ComboBox5,   f.SpeedButton6,
                             f.Label2,      f.SpeedButton22, f.ListView1, f.SpeedButton21, f.SpeedButton12,
                             f.SpeedButton13, f.TrackBar2, f.TrackBar3};
    return widgets;
}
// Enabled before any recording: all of them but the player's buttons, which
// wait for a row of the list to be clicked.
QList<QWidget *> idleWidgets(TForm1 &f)
{
    // Removes the three player buttons from the full list; the rest are expected enabled before
    // any recording.
    QList<QWidget *> widgets = lockedWidgets(f);
    for (QWidget *button : {f.SpeedButton21, f.SpeedButton12, f.SpeedButton13})
        widgets.removeAll(button);
    return widgets;
}
QList<QAction *> lockedActions(TForm1 &f)
{
    return {f.Recorder1, f.GeneralOptions1, f.KeybordOptions1, f.Record1};
}
QList<QAction *> recordingActions(TForm1 &f)
{
    return {f.Pause1, f.Stop1, f.Pause2, f.Stop2};
}

QStringList enabledOnes(const QList<QWidget *> &widgets)
{
    // Returns names instead of a count, so a failing QCOMPARE shows which widgets differ; an
    // unnamed widget is named by its class, plus its text if it is a QLabel.
    QStringList names;
    for (QWidget *w : widgets)
        if (w->isEnabled())
            names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) + ":" +
                                                       (qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                                                   : QString())
                                                 : w->objectName());
    return names;
}

int enabledCount(const QList<QAction *> &actions)
{
    // Counts only enabled actions; tests compare it with 0 or with the list's full size.
    int n = 0;
    for (QAction *a : actions)
        n += a->isEnabled() ? 1 : 0;
    return n;
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    // A copy of a QIcon keeps its cache key, so this holds only when the widget shows the very
    // icon taken from the image list, not one that merely looks the same.
    return a.cacheKey() == b.cacheKey();
}

QColor rowColor(const QTreeWidgetItem *row)
{
    // Only column 0's foreground is read; the tests treat it as the colour of the whole row.
    return row->foreground(0).color();
}

// A saved file's size with two decimals, such as "1.25 MB", unlike the "0 MB" shown while
// recording.
const QString kRowPattern = QStringLiteral(R"(^\d+\.\d\d MB$)");

} // namespace

// Each slot is a Qt test function run in declaration order; a slot ending in _data fills the rows
// its namesake runs once per row.
class TestRecordingControl : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void formatMenuFillsTheLists_data();
    void formatMenuFillsTheLists();
    void wavMonoThenWmaRecordsStereo44k();
    void controlsLockWhileRecording();
    void rowFromRecordToSaved();
    void recordWaitsUntilTheFileIsSaved();
    void pauseResumeAndBlink();
    void totalsAndNamesAfterThreeRecordings();
    void namesCountPastExistingFiles();
    void recordWhilePlayingAsksFirst();
    void noEncoderProgram_data();
    void noEncoderProgram();
    void unwritableOutputFolder_data();
    void unwritableOutputFolder();
    void shellCharactersInNames_data();
    void shellCharactersInNames();
    void encoderDiesDuringRecording_data();
    void encoderDiesDuringRecording();
    void diskFullAtRecord_data();
    void diskFullAtRecord();
    void diskFillsDuringRecording_data();
    void diskFillsDuringRecording();
};

void TestRecordingControl::cleanup()
{
    // Runs after every test function, so hooks one test sets on message boxes never reach the
    // next.
    messageBoxHooks() = MessageBoxHooks();
}

void TestRecordingControl::formatMenuFillsTheLists_data()
{
    // Format indexes: 0 MP3, 1 WMA, 2 OGG, 3 WAV, as the row names show.
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<QStringList>("channels");
    QTest::newRow("MP3") << 0 << kAllRates.mid(4, 3) << QStringList{"Stereo (Recommend)"};
    QTest::newRow("WMA") << 1 << kAllRates.mid(5, 2) << QStringList{"Stereo (Recommend)"};
    QTest::newRow("OGG") << 2 << kAllRates.mid(5, 1) << QStringList{"Stereo (Recommend)"};
    QTest::newRow("WAV") << 3 << kAllRates << QStringList{"Mono", "Stereo (Recommend)"};
}

void TestRecordingControl::formatMenuFillsTheLists()
{
    QFETCH(int, format);
    QFETCH(QStringList, rates);
    QFETCH(QStringList, channels);
    RecordingWindow w;
    TForm1 &f = *w.form;
    // Start from another format, so that every list really changes.
    w.chooseFormat(format == 3 ? 0 : 3, format == 3 ? QString() : "8.0000 kHz - Poor Quality",
                   format == 3 ? QString() : "Mono");
    // The second call passes no rate or channel text, so the lists keep the defaults the format
    // itself selects.
    w.chooseFormat(format);
    QCOMPARE(f.FormatIndex(), format);
    QVERIFY(sameIcon(f.ComboBox3->icon(), f.OutputImageList1[format]));
    // Only the MP3 format shows SpeedButton22.
    QCOMPARE(f.SpeedButton22->isVisibleTo(&f), format == 0);
    QCOMPARE(comboItems(f.ComboBox4), rates);
    // Whatever was chosen before, a new format falls back to 44.1 kHz and the last channel entry,
    // stereo.
    QCOMPARE(f.ComboBox4->currentText(), QString("44.100 kHz - CD Quality (Recommend)"));
    QCOMPARE(comboItems(f.ComboBox5), channels);
    QCOMPARE(f.ComboBox5->currentIndex(), channels.size() - 1);
    QCOMPARE(f.SampleRate, 44100);
    QCOMPARE(f.ChannelCount, 2);
    // Picking a rate sets the recording rate; only WAV has a mono entry.
    w.chooseFormat(format, rates.last());
    // The last rate is 48 kHz for WAV, WMA and MP3, while OGG's only rate is 44.1 kHz.
    QCOMPARE(f.SampleRate, format == 3 ? 48000 : format == 2 ? 44100 : 48000);
    if (format == 3) {
        // Only WAV has low rates and mono, so only here can 11025 Hz and one channel be set.
        w.chooseFormat(format, "11.025 kHz - Low Quality", "Mono");
        QCOMPARE(f.SampleRate, 11025);
        QCOMPARE(f.ChannelCount, 1);
    }
}

void TestRecordingControl::wavMonoThenWmaRecordsStereo44k()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(3, "8.0000 kHz - Poor Quality", "Mono");
    QCOMPARE(f.SampleRate, 8000);
    QCOMPARE(f.ChannelCount, 1);
    // Switching to WMA must drop WAV's 8 kHz mono choice for WMA's defaults; the encoded file's
    // own stream format confirms it.
    w.chooseFormat(1);
    QCOMPARE(f.ComboBox4->currentText(), QString("44.100 kHz - CD Quality (Recommend)"));
    QCOMPARE(f.ComboBox5->currentText(), QString("Stereo (Recommend)"));
    QCOMPARE(f.SampleRate, 44100);
    QCOMPARE(f.ChannelCount, 2);
    QVERIFY(w.record(600));
    QCOMPARE(w.messages, QStringList());
    QCOMPARE(streamFormat(w.audioDir() + "Audio1.wma"), qMakePair(44100, 2));
}

void TestRecordingControl::controlsLockWhileRecording()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(3);
    // Pause and Stop do nothing while no recording runs.
    const QString titleBefore = f.windowTitle();
    // Pause and Stop are clicked before any recording exists; nothing may change, not even the
    // title.
    f.ToolButton2Click();
    f.ToolButton3Click();
    QVERIFY(!f.IsPaused);
    QCOMPARE(f.windowTitle(), titleBefore);
    // Names, not counts, are compared, so a failure shows which widget is wrongly enabled.
    QCOMPARE(enabledOnes(lockedWidgets(f)), enabledOnes(idleWidgets(f)));
    QVERIFY(!f.ToolButton2->isEnabled());
    QVERIFY(!f.ToolButton3->isEnabled());
    QCOMPARE(enabledCount(recordingActions(f)), 0);

    // Record: everything in the locked list goes off, and Pause, Stop and their four actions come
    // on.
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QCOMPARE(enabledOnes(lockedWidgets(f)), QStringList());
    QCOMPARE(enabledCount(lockedActions(f)), 0);
    QVERIFY(f.ToolButton2->isEnabled());
    QVERIFY(f.ToolButton3->isEnabled());
    QCOMPARE(enabledCount(recordingActions(f)), 4);
    // The level stays adjustable.
    QVERIFY(f.TrackBar1->isEnabled());
    QVERIFY(f.SpeedButton19->isEnabled());
    // The status of a fresh recording.
    QCOMPARE(f.Label8->text(), QString("00:00:00"));
    QCOMPARE(f.Label8->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(f.windowTitle(), QString("00:00:00"));
    QCOMPARE(f.DisplayMode(), TDisplayMode::Recording);
    QCOMPARE(f.Label3->text(), QString("Recording"));
    QVERIFY(f.Timer1->isActive());
    QVERIFY(!f.Timer3->isActive());
    QVERIFY(f.PosTimer->isActive());
    QCOMPARE(f.TrackBar2->value(), 0);
    // A recording holds a nonzero channel handle; after Stop it is back to 0.
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.TrayIcon1);
    // TrayIcon[0] while recording, TrayIcon[1] after Stop, TrayIcon[3] and TrayIcon[2] while
    // paused.
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[0]));

    QTest::qWait(300);
    f.ToolButton3Click();
    // At once: the recording's own controls are off and the others back;
    // Record itself follows once the file is complete.
    QVERIFY(!f.IsRecording);
    // Guards the assumption the next line depends on: mid(1) is then every locked widget except
    // Record.
    QVERIFY(lockedWidgets(f).first() == f.ToolButton1);
    QCOMPARE(enabledOnes(lockedWidgets(f).mid(1)).size(), lockedWidgets(f).size() - 1);
    QVERIFY(!f.ToolButton2->isEnabled());
    QVERIFY(!f.ToolButton3->isEnabled());
    QCOMPARE(enabledCount(recordingActions(f)), 0);
    QCOMPARE(f.Label3->text(), QString("Recorded"));
    QCOMPARE(f.windowTitle(), QString("Tavelock Voxmere - Stop"));
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[1]));
    // The display stays in recording mode and monitoring does not restart.
    QCOMPARE(f.DisplayMode(), TDisplayMode::Recording);
    QCOMPARE(f.RecordChannel, audio::Handle(0));

    // Only once the file is saved does Record come back, so the whole locked list is enabled
    // again.
    QVERIFY(w.waitSaved());
    QCOMPARE(enabledOnes(lockedWidgets(f)).size(), lockedWidgets(f).size());
    QCOMPARE(enabledCount(lockedActions(f)), 4);
    QVERIFY(!f.ToolButton2->isEnabled());
    QVERIFY(!f.ToolButton3->isEnabled());
    QCOMPARE(enabledCount(recordingActions(f)), 0);
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(w.messages, QStringList());
}

void TestRecordingControl::rowFromRecordToSaved()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(3);
    // The moment before Record is kept, so the row's date may show either it or the moment just
    // after.
    const QDateTime before = QDateTime::currentDateTime();
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QCOMPARE(f.ListView1->topLevelItemCount(), 1);
    QTreeWidgetItem *row = w.row(0);
    QCOMPARE(row->text(0), QString("Audio1.wav"));
    const QStringList dates{files::DateText(before), files::DateText(QDateTime::currentDateTime())};
    // Accepting either text covers the display moving on to its next value between the two
    // readings.
    QVERIFY2(dates.contains(row->text(1)), qPrintable(row->text(1)));
    QCOMPARE(row->text(2), QString("--:--:--"));
    QCOMPARE(row->text(3), QString("0 MB"));
    QCOMPARE(row->text(4), QString("Record"));
    // A row being recorded is red; once saved it turns black.
    QCOMPARE(rowColor(row), QColor(255, 0, 0));
    QCOMPARE(f.ListView1->currentItem(), row);
    QVERIFY(row->isSelected());
    QCOMPARE(f.Label15->text(), QString("Record audio to Audio1.wav"));
    QCOMPARE(f.RowPath(row), w.audioDir() + "Audio1.wav");
    QCOMPARE(f.Label11->text(), QString("Total 1 files (0 mp3, 0 wma, 0 ogg, 1 wav)"));

    // The status timer shows the elapsed time in the display, the title and the row.
    QTest::qWait(1100);
    // The timer slot is called directly after the wait instead of waiting for the timer, so the
    // display is read right after an update.
    f.Timer1Timer();
    const QString elapsed = files::ElapsedClock(f.RecordedMs());
    QCOMPARE(f.Label8->text(), elapsed);
    QCOMPARE(f.windowTitle(), elapsed + " Recording");
    QCOMPARE(row->text(2), elapsed);
    // Between 1.1 s and a little more has passed, so either whole second may be shown.
    QVERIFY(elapsed == "00:00:01" || elapsed == "00:00:02");

    QTest::qWait(500);
    QVERIFY(w.stopAndWaitSaved());
    const QString path = w.audioDir() + "Audio1.wav";
    // After saving, the duration column is measured from the file itself, not taken from the
    // clock.
    QCOMPARE(row->text(2), f.MeasureDuration(path));
    QVERIFY2(row->text(2) == "00:00:01" || row->text(2) == "00:00:02", qPrintable(row->text(2)));
    QCOMPARE(row->text(3), files::SizeText(QFileInfo(path).size()));
    QVERIFY(QRegularExpression(kRowPattern).match(row->text(3)).hasMatch());
    QCOMPARE(row->text(4), QString("Saved"));
    QCOMPARE(rowColor(row), QColor(0, 0, 0));
    QCOMPARE(f.Label15->text(), QString("Audio1.wav is saved"));
    QCOMPARE(w.messages, QStringList());
}

// Record stays off until the last recording's file is complete, so that the
// next recording never starts on a file still being written.
void TestRecordingControl::recordWaitsUntilTheFileIsSaved()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(3);
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QVERIFY(!f.Saving());
    QTest::qWait(300);
    f.ToolButton3Click();
    QVERIFY(!f.IsRecording);
    // The outcome arrives through the window's events, never inside Stop.
    QVERIFY(f.Saving());
    QVERIFY(!f.ToolButton1->isEnabled());
    QVERIFY(!f.Recorder1->isEnabled());
    QVERIFY(!f.Record1->isEnabled());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Record"));
    // Record reached by another way does nothing meanwhile.
    f.ToolButton1Click();
    QVERIFY(!f.IsRecording);
    QCOMPARE(f.ListView1->topLevelItemCount(), 1);

    QVERIFY(w.waitSaved());
    QVERIFY(f.ToolButton1->isEnabled());
    QVERIFY(f.Recorder1->isEnabled());
    QVERIFY(f.Record1->isEnabled());
    QCOMPARE(f.ListView1->topLevelItemCount(), 1);
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    QCOMPARE(w.messages, QStringList());
    // And the next recording starts.
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    // New rows go to the top, so row 0 is now the second recording.
    QCOMPARE(w.rowText(0, 0), QString("Audio2.wav"));
    QVERIFY(w.stopAndWaitSaved());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
}

void TestRecordingControl::pauseResumeAndBlink()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(2);
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QTest::qWait(300);

    f.ToolButton2Click();
    QVERIFY(f.IsPaused);
    QVERIFY(f.IsRecording);
    QCOMPARE(f.ToolButton2->text(), QString("Resume"));
    QCOMPARE(f.Pause1->text(), QString("Resume"));
    QCOMPARE(f.Pause2->text(), QString("Resume"));
    // TrayPopMenuIcon[3] is the tray menu's Resume icon and TrayPopMenuIcon[2] its Pause icon.
    QVERIFY(sameIcon(f.Pause2->icon(), f.TrayPopMenuIcon[3]));
    QCOMPARE(f.Label3->text(), QString("Paused"));
    QVERIFY(!f.ToolButton1->isEnabled());
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[3]));

    // The title, the pause button and the tray icon blink; the time stands.
    f.Timer1Timer();
    const QString frozen = f.Label8->text();
    QCOMPARE(f.windowTitle(), frozen + " Paused");
    QVERIFY(sameIcon(f.ToolButton2->icon(), f.MainBarIcon[2]));
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[3]));
    QTest::qWait(1100);
    f.Timer1Timer();
    QCOMPARE(f.Label8->text(), frozen);
    QCOMPARE(f.windowTitle(), frozen);
    QVERIFY(sameIcon(f.ToolButton2->icon(), f.MainBarIcon[1]));
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[2]));

    f.ToolButton2Click();
    QVERIFY(!f.IsPaused);
    QCOMPARE(f.ToolButton2->text(), QString("Pause"));
    QCOMPARE(f.Pause1->text(), QString("Pause"));
    QCOMPARE(f.Pause2->text(), QString("Pause"));
    QVERIFY(sameIcon(f.Pause2->icon(), f.TrayPopMenuIcon[2]));
    QVERIFY(sameIcon(f.ToolButton2->icon(), f.MainBarIcon[1]));
    QCOMPARE(f.Label3->text(), QString("Recording"));
    QVERIFY(sameIcon(f.TrayIcon1->icon(), f.TrayIcon[0]));
    // Resuming continues from the time shown before the pause.
    f.Timer1Timer();
    QCOMPARE(f.Label8->text(), frozen);

    // Stopping while paused leaves no "Resume" behind.
    f.ToolButton2Click();
    f.ToolButton3Click();
    QVERIFY(!f.IsPaused);
    QCOMPARE(f.ToolButton2->text(), QString("Pause"));
    QCOMPARE(f.Pause1->text(), QString("Pause"));
    QCOMPARE(f.Pause2->text(), QString("Pause"));
    QVERIFY(w.waitSaved());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    QCOMPARE(w.messages, QStringList());
}

void TestRecordingControl::totalsAndNamesAfterThreeRecordings()
{
    // Passes the two MP3 settings every MP3 test here uses into the window.
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(0);
    QVERIFY(w.record(400));
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    w.chooseFormat(3);
    f.ToolButton1Click();
    // A new recording empties the states of the rows before it.
    QCOMPARE(w.rowText(1, files::ColumnState), QString());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Record"));
    QTest::qWait(400);
    QVERIFY(w.stopAndWaitSaved());
    w.chooseFormat(0);
    QVERIFY(w.record(400));
    QCOMPARE(w.messages, QStringList());

    // Names count per extension: the WAV takes the free Audio1.wav, the
    // second MP3 tries Audio1.mp3 twice and takes Audio2.mp3.
    QCOMPARE(f.ListView1->topLevelItemCount(), 3);
    // Newest first: row 0 is the last recording and row 2 the first.
    QCOMPARE(w.rowText(0, 0), QString("Audio2.mp3"));
    QCOMPARE(w.rowText(1, 0), QString("Audio1.wav"));
    QCOMPARE(w.rowText(2, 0), QString("Audio1.mp3"));
    // The counter ends at 3, the same value namesCountPastExistingFiles sees after a file named
    // Audio2.
    QCOMPARE(f.FileCounter, 3);
    QCOMPARE(f.ListView1->currentItem(), w.row(0));
    QVERIFY(w.row(0)->isSelected());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    QCOMPARE(w.rowText(1, files::ColumnState), QString());
    QCOMPARE(w.rowText(2, files::ColumnState), QString());
    const QString totals = QStringLiteral("Total 3 files (2 mp3, 0 wma, 0 ogg, 1 wav)");
    QCOMPARE(f.Label11->text(), totals);
    // The status bar carries the same totals text as Label11.
    QCOMPARE(f.StatusBar1->currentMessage(), totals);
}

void TestRecordingControl::namesCountPastExistingFiles()
{
    {
        // An empty folder: Audio1, the counter stays; then Audio2.
        RecordingWindow w;
        TForm1 &f = *w.form;
        w.chooseFormat(3);
        // A fresh window starts with the counter at 1.
        QCOMPARE(f.FileCounter, 1);
        QVERIFY(w.record(300));
        QCOMPARE(f.RecordingPath(), w.audioDir() + "Audio1.wav");
        QCOMPARE(f.FileCounter, 1);
        QVERIFY(w.record(300));
        QCOMPARE(f.RecordingPath(), w.audioDir() + "Audio2.wav");
        QCOMPARE(f.FileCounter, 3);
        QCOMPARE(w.messages, QStringList());
    }
    {
        // Audio1 and Audio2 already there: Audio3, the counter then 4.
        RecordingWindow w;
        TForm1 &f = *w.form;
        w.chooseFormat(3);
        for (const char *name : {"Audio1.wav", "Audio2.wav"}) {
            QFile existing(w.audioDir() + name);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            // Four bytes each, which the size checks below expect to remain.
            existing.write("keep");
        }
        QVERIFY(w.record(300));
        // Audio1 and Audio2 are taken, so the recording becomes Audio3 and the counter moves one
        // past it, to 4.
        QCOMPARE(f.RecordingPath(), w.audioDir() + "Audio3.wav");
        QCOMPARE(f.FileCounter, 4);
        // The files that were there are untouched.
        QCOMPARE(QFileInfo(w.audioDir() + "Audio1.wav").size(), 4);
        QCOMPARE(QFileInfo(w.audioDir() + "Audio2.wav").size(), 4);
        QCOMPARE(w.messages, QStringList());
    }
}

void TestRecordingControl::recordWhilePlayingAsksFirst()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(3);
    // A file to play: a short recording of this window.
    QVERIFY(w.record(1500));
    const QString played = w.audioDir() + "Audio1.wav";
    QVERIFY(QFileInfo(played).size() > 1000);
    audio::AudioBackend &audio = w.audio();
    // Puts the window into the playing state by hand: a playing stream in PlayStream, the playback
    // display and SpeedButton21 checked.
    const auto startPlaying = [&] {
        f.FreeChannels();
        f.PlayStream = audio.openFileStream(QFile::encodeName(played).toStdString());
        QVERIFY(f.PlayStream != 0);
        QVERIFY(audio.play(f.PlayStream, false));
        f.SetDisplayMode(TDisplayMode::Playback);
        f.SpeedButton21->setChecked(true);
    };
    const QString question = QStringLiteral("A file is Playing. \n\nDo you want to stop it and Recording now?");

    // Cancel: nothing changes.
    startPlaying();
    const audio::Handle stream = f.PlayStream;
    // The question is answered with Cancel, so the stream must keep playing and no row may appear.
    w.answerOk = false;
    f.ToolButton1Click();
    QCOMPARE(w.questions, QStringList{question});
    QVERIFY(!f.IsRecording);
    QCOMPARE(f.PlayStream, stream);
    QCOMPARE(audio.activity(stream), audio::Activity::Playing);
    QCOMPARE(f.ListView1->topLevelItemCount(), 1);
    QCOMPARE(f.DisplayMode(), TDisplayMode::Playback);

    // OK: the player stops, then the recording starts.
    w.answerOk = true;
    f.ToolButton1Click();
    // A second question for the second Record; the OK answer stops the player before recording
    // starts.
    QCOMPARE(w.questions.size(), 2);
    QVERIFY(f.IsRecording);
    QCOMPARE(f.PlayStream, audio::Handle(0));
    QVERIFY(!f.SpeedButton21->isChecked());
    QTest::qWait(300);
    QVERIFY(w.stopAndWaitSaved());

    // A running schedule records without asking; the playback simply ends.
    startPlaying();
    // A running Timer2 with Panel11 shown is the schedule state the next lines test.
    f.Timer2->start();
    f.Panel11->show();
    f.ToolButton1Click();
    // Still two questions: with a schedule running, Record asks nothing.
    QCOMPARE(w.questions.size(), 2);
    QVERIFY(f.IsRecording);
    QCOMPARE(f.PlayStream, audio::Handle(0));
    QTest::qWait(300);
    // Stop ends the schedule too.
    f.ToolButton3Click();
    // Stop ends the schedule too, stopping Timer2 and hiding Panel11.
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(f.Panel11->isHidden());
    QVERIFY(w.waitSaved());
    QCOMPARE(w.messages, QStringList());
}

void TestRecordingControl::noEncoderProgram_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    QTest::newRow("MP3 without lame") << 0 << "Couldn''t start Encoding for MP3";
    QTest::newRow("OGG without oggenc") << 2 << "Can''t Start encoding for OGG";
}

void TestRecordingControl::noEncoderProgram()
{
    QFETCH(int, format);
    QFETCH(QString, message);
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(format);
    // Neither the (empty) data folder nor PATH holds an encoder.
    QTemporaryDir emptyBin;
    // PATH points to an empty folder only for the Record click and is restored at once, so later
    // checks and tests find the usual programs.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    f.ToolButton1Click();
    qputenv("PATH", path);

    QCOMPARE(w.messages, QStringList{message});
    QVERIFY(!f.IsRecording);
    QVERIFY(!f.Timer1->isActive());
    // A failed start leaves the controls as they were before Record.
    QCOMPARE(enabledOnes(lockedWidgets(f)), enabledOnes(idleWidgets(f)));
    QCOMPARE(enabledCount(lockedActions(f)), 4);
    QVERIFY(!f.ToolButton3->isEnabled());
    QCOMPARE(enabledCount(recordingActions(f)), 0);
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(f.ListView1->topLevelItemCount(), 0);
    // No file is left behind for a recording that never started.
    QCOMPARE(filesIn(w.audioDir()), QStringList());
}

void TestRecordingControl::unwritableOutputFolder_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    QTest::newRow("MP3") << 0 << "Couldn''t start Encoding for MP3";
    QTest::newRow("WMA") << 1 << "Cannot Start WMA Encoding for WMA";
    QTest::newRow("OGG") << 2 << "Can''t Start encoding for OGG";
    QTest::newRow("WAV") << 3 << "Cannot start recording for WAV";
}

void TestRecordingControl::unwritableOutputFolder()
{
    QFETCH(int, format);
    QFETCH(QString, message);
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(format);
    // A folder below a regular file can be neither made nor written, also
    // for root.
    const QString blocker = w.data.filePath("blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The output folder lies below a regular file, so it can be neither made nor written.
    ProjectDir()->SetAudioDir(blocker + "/out");
    f.ToolButton1Click();

    QCOMPARE(w.messages, QStringList{message});
    QVERIFY(!f.IsRecording);
    QCOMPARE(enabledOnes(lockedWidgets(f)), enabledOnes(idleWidgets(f)));
    QVERIFY(!f.ToolButton3->isEnabled());
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    // A failed WMA start keeps no encoder object behind.
    QVERIFY(!f.WmaEncoder);
    QCOMPARE(f.ListView1->topLevelItemCount(), 0);
}

void TestRecordingControl::shellCharactersInNames_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("MP3") << 0 << ".mp3";
    QTest::newRow("OGG") << 2 << ".ogg";
}

void TestRecordingControl::shellCharactersInNames()
{
    QFETCH(int, format);
    QFETCH(QString, extension);
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(format);
    // The folder name holds spaces, $, ;, backquotes and both kinds of quotes, each of which a
    // shell would treat as special.
    const QString folder = w.data.filePath("out dir $HOME;`touch SHELLRAN` 'q' \"dq\"");
    ProjectDir()->SetAudioDir(folder);
    QVERIFY(QFileInfo(folder).isDir());
    // The output name holds command substitutions and an &, which would run commands if passed
    // through a shell.
    OptionValues().OutputName = QStringLiteral("Rec \"x\" 'y' $(touch SHELLRAN); `touch SHELLRAN` & ");
    // A shell started by mistake would leave its file in the working folder.
    const QString workingFolder = QDir::currentPath();
    // The data folder becomes the working folder, so a stray touch SHELLRAN would land where it is
    // looked for.
    QDir::setCurrent(w.data.path());
    f.ToolButton1Click();
    // The results are kept and checked only after the working folder is restored, because a
    // failing QVERIFY returns at once and would leave it changed.
    const bool started = f.IsRecording;
    QTest::qWait(800);
    const bool saved = w.stopAndWaitSaved();
    QDir::setCurrent(workingFolder);
    QVERIFY2(started, qPrintable(w.messages.join(" | ")));
    QVERIFY(saved);

    QCOMPARE(w.messages, QStringList());
    // The counter value 1 follows the output name, then the format's extension.
    const QString name = OptionValues().OutputName + "1" + extension;
    const QString path = folder + "/" + name;
    QCOMPARE(w.rowText(0, 0), name);
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    QCOMPARE(filesIn(folder), QStringList{name});
    // More than 0.4 s of the about 0.8 s recorded must decode, so the name did not keep the
    // encoder from writing.
    QVERIFY(testsupport::decodedDurationSeconds(path) > 0.4);
    // Nothing was run by a shell.
    QVERIFY(!QFileInfo::exists(w.data.filePath("SHELLRAN")));
    QVERIFY(!QFileInfo::exists(folder + "/SHELLRAN"));
}

void TestRecordingControl::encoderDiesDuringRecording_data()
{
    QTest::addColumn<bool>("writesFirst");
    QTest::newRow("ends at once, nothing written") << false;
    QTest::newRow("ends after about a second") << true;
}

void TestRecordingControl::encoderDiesDuringRecording()
{
    QFETCH(bool, writesFirst);
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(0);
    // A "lame" in the data folder that ends early: found before the one on PATH.
    const QString realLame = QStandardPaths::findExecutable("lame");
    // The script below hands the audio on to the real lame, so the test needs one on PATH.
    QVERIFY(!realLame.isEmpty());
    QFile script(ProjectDir()->DataDir + "lame");
    QVERIFY(script.open(QIODevice::WriteOnly));
    if (writesFirst)
        script.write(("#!/bin/sh\nhead -c 180000 | \"" + realLame + "\" --quiet \"$@\"\n").toUtf8());
    else
        script.write("#!/bin/sh\nexit 3\n");
    script.close();
    // Without the owner execute bit the script could not be started as the encoder.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    // The recording stops by itself once its encoder is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!f.IsRecording, 8000);
    QVERIFY(w.waitSaved());

    // Told once the file is settled, with the reason; the row is not "Saved".
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].startsWith("The recording Audio1.mp3 could not be saved completely."),
             qPrintable(w.messages[0]));
    QVERIFY2(w.messages[0].contains("encoder program"), qPrintable(w.messages[0]));
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Failed"));
    QVERIFY2(f.Label15->text().startsWith("Audio1.mp3 could not be saved. The recording stopped at "),
             qPrintable(f.Label15->text()));
    // A failed row is black like a saved one; only its state says Failed.
    QCOMPARE(rowColor(w.row(0)), QColor(0, 0, 0));
    QVERIFY(f.ToolButton1->isEnabled());
    QVERIFY(!f.ToolButton3->isEnabled());

    const QString path = w.audioDir() + "Audio1.mp3";
    if (writesFirst) {
        // What the encoder wrote stays: about a second of audio.
        QVERIFY(w.messages[0].contains("kept in the file"));
        const double seconds = testsupport::decodedDurationSeconds(path);
        // 0.7 to 1.5 s: the part that passed through head before the encoder ended.
        QVERIFY2(seconds > 0.7 && seconds < 1.5, qPrintable(QString::number(seconds)));
        QCOMPARE(w.rowText(0, files::ColumnSize), files::SizeText(QFileInfo(path).size()));
    } else {
        QVERIFY(!w.messages[0].contains("kept in the file"));
        // Nothing was encoded, so the file is left empty and its row shows 0.00 MB.
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(w.rowText(0, files::ColumnSize), QString("0.00 MB"));
    }
}

void TestRecordingControl::diskFullAtRecord_data()
{
    // The same formats and messages as for an unwritable folder.
    unwritableOutputFolder_data();
}

// A disk with (almost) no room left: Record fails with the format's message
// instead of starting a recording that cannot be saved.
void TestRecordingControl::diskFullAtRecord()
{
    QFETCH(int, format);
    QFETCH(QString, message);
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(format);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
    // test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // A limit of 4096 bytes, which the format's start is expected to run into.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    f.ToolButton1Click();
    const bool started = f.IsRecording;
    // Stop is clicked in any case, so a recording that did start does not stay running.
    f.ToolButton3Click();
    // The limit and the signal handler are restored before any check, because a failing QVERIFY
    // returns at once and would leave them set for the next tests.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!started);
    QCOMPARE(w.messages, QStringList{message});
    QCOMPARE(enabledOnes(lockedWidgets(f)), enabledOnes(idleWidgets(f)));
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(f.ListView1->topLevelItemCount(), 0);
    QCOMPARE(filesIn(w.audioDir()), QStringList());
}

void TestRecordingControl::diskFillsDuringRecording_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("fileLimit");
    // The WAV writer gets a larger limit than the two encoded formats.
    QTest::newRow("WAV writer") << 3 << ".wav" << 100000;
    QTest::newRow("WMA writer") << 1 << ".wma" << 20000;
    QTest::newRow("MP3 encoder program") << 0 << ".mp3" << 20000;
}

// A file size limit stands in for a full disk: writes past it fail (EFBIG)
// in the program's own writers and in the encoder program that inherits it.
void TestRecordingControl::diskFillsDuringRecording()
{
    QFETCH(int, format);
    QFETCH(QString, extension);
    QFETCH(int, fileLimit);
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(format);

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = rlim_t(fileLimit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    f.ToolButton1Click();
    const bool started = f.IsRecording;
    // Records 2.5 s only if started, so writes run into the limit while recording.
    if (started)
        QTest::qWait(2500);
    // The disk stays full until the file is as complete as it gets.
    const bool saved = w.stopAndWaitSaved();
    // The limit is lifted only after saving, so the file is completed while writes still fail.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(started, qPrintable(w.messages.join(" | ")));
    QVERIFY(saved);

    const QString name = "Audio1" + extension;
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].startsWith("The recording " + name + " could not be saved completely."),
             qPrintable(w.messages[0]));
    QVERIFY2(w.messages[0].contains("kept in the file"), qPrintable(w.messages[0]));
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Failed"));
    // What was written before the disk was full stays.
    const QFileInfo file(w.audioDir() + name);
    QVERIFY(file.size() > 0);
    // Something was written, and never more than the limit allowed.
    QVERIFY(file.size() <= fileLimit);
    QVERIFY(f.ToolButton1->isEnabled());
}

VOX_WINDOW_TEST_MAIN(TestRecordingControl)
#include "test_recording_control.moc"
