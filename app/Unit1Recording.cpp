// Record, Pause/Resume and Stop, the status timer, and the output format with
// its rate and channel lists.
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "display/PaintBox.h"
#include "files/FileListLogic.h"
#include "options/OptionValues.h"
#include "recording/FormatLists.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QSignalBlocker>
#include <chrono>
#include <optional>

namespace {

const QString kPlayingQuestion =
    QStringLiteral("A file is Playing. \n\nDo you want to stop it and Recording now?");
const QString kStoppedTitle = QStringLiteral("Tavelock Voxmere - Stop");
const QString kZeroTime = QStringLiteral("00:00:00");

// Tray pictures.
constexpr int kTrayRecording = 0;
constexpr int kTrayStopped = 1;
constexpr int kTrayPausedDim = 2;
constexpr int kTrayPausedLit = 3;
// Toolbar pictures of the pause button.
constexpr int kBarPause = 1;
constexpr int kBarPauseLit = 2;
// Tray menu pictures of Pause2.
constexpr int kMenuPause = 2;
constexpr int kMenuResume = 3;

// Monotonic milliseconds: the recorded time does not follow clock changes.
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- Controls locked while a recording runs --------------------------------

namespace {

void setLocked(TForm1 &f, bool recording)
{
    const bool idle = !recording;
    for (QAction *action : {f.Recorder1, f.GeneralOptions1, f.KeybordOptions1, f.Record1})
        action->setEnabled(idle);
    QList<QWidget *> locked{f.ToolButton1, f.ToolButton5, f.ToolButton7, f.ToolButton10,
                            f.Label1,      f.Label6,      f.ComboBox2,   f.ComboBox1,
                            f.Label4,      f.Label9,      f.Label10,     f.ComboBox3,
                            f.ComboBox4,   f.ComboBox5,   f.SpeedButton6, f.Label2,
                            f.SpeedButton22};
    for (QFrame *panel : {f.Panel4, f.Panel3})
        locked << panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *control : locked)
        control->setEnabled(idle);
    for (QAction *action : {f.Pause1, f.Stop1, f.Pause2, f.Stop2})
        action->setEnabled(recording);
    for (QToolButton *button : {f.ToolButton2, f.ToolButton3})
        button->setEnabled(recording);
}

void setTrayPicture(TForm1 &f, int picture)
{
    if (f.TrayIcon1)
        f.TrayIcon1->setIcon(f.TrayIcon.value(picture));
}

} // namespace

// ---- Record, Pause/Resume, Stop ---------------------------------------------

void TForm1::ToolButton1Click()
{
    // A second Record would end the running recording's capture; the last
    // recording's file must be complete before the next one starts.
    if (IsRecording || Saving())
        return;

    // 1. A playing file is stopped only with the user's consent, unless the
    // schedule starts this recording.
    if (PlayStream != 0 && m_audio.activity(PlayStream) != audio::Activity::Stopped &&
        DisplayMode() == TDisplayMode::Playback && !Timer2->isActive()) {
        if (!AskOkCancel(kPlayingQuestion))
            return;
        SpeedButton13Click();
    }

    // 2. No row keeps a state from before.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = ListView1->topLevelItem(i);
        if (!row->text(files::ColumnState).isEmpty()) {
            row->setText(files::ColumnState, QString());
            ListView1CustomDrawItem(row);
        }
    }

    // 3-4.
    FreeChannels();
    if (!StartRecording())
        return;

    // 5.
    setLocked(*this, true);
    look::SetTextColor(Label8, look::LimeColor());
    SetDisplayMode(TDisplayMode::Recording);
    Label3->setText(QStringLiteral("Recording"));
    Timer1Tag = 0;
    setWindowTitle(kZeroTime);
    Label8->setText(kZeroTime);
    Timer1->start();
    TrackBar2->setValue(0);
    Timer3->stop();
    // A playback the schedule's recording ended without the stop button.
    SpeedButton21->setChecked(false);
    SpeedButton12->setChecked(false);
    setTrayPicture(*this, kTrayRecording);
}

bool TForm1::StartRecording()
{
    recording::RecordingRequest request;
    request.format = recording::FormatFromIndex(FormatIndex());
    request.audioDir = ProjectDir()->AudioDir;
    request.outputName = OptionValues().OutputName;
    request.sampleRate = SampleRate;
    request.channelCount = ChannelCount;
    m_recording.JournalDir = ProjectDir()->DataDir;
    const recording::StartResult started = m_recording.Start(request, monotonicMs());
    if (!started.ok) {
        if (!started.message.isEmpty())
            ShowMessage(started.note.isEmpty() ? started.message
                                               : started.message + QStringLiteral("\n\n") + started.note + '.');
        return false;
    }
    EnablePosTimer();

    // 6. The new row on top.
    const QString path = m_recording.Path();
    const QString fileName = QFileInfo(path).fileName();
    auto *row = new QTreeWidgetItem;
    const files::FileRowTexts texts = files::RecordingRow(fileName, QDateTime::currentDateTime());
    for (int column = 0; column < files::kFileColumnCount; ++column)
        row->setText(column, texts.text(column));
    SetRowIcon(row, path);
    ListView1->insertTopLevelItem(0, row);
    ListView1CustomDrawItem(row);
    look::SetPlainStatus(Label15, started.note.isEmpty()
                                      ? QStringLiteral("Record audio to ") + fileName
                                      : QStringLiteral("Record audio to %1 (%2)").arg(fileName, started.note));

    // 7.
    UpdateTotals();
    ListView1->clearSelection();
    ListView1->setCurrentItem(row);
    row->setSelected(true);
    ListView1->scrollToItem(row);
    ListView1->viewport()->update();
    return true;
}

void TForm1::ToolButton2Click()
{
    if (!IsRecording)
        return;
    // 1. The encoder drops what arrives while paused.
    m_recording.SetPaused(!IsPaused, monotonicMs());

    if (IsPaused) {
        // 2.
        ToolButton2->setText(QStringLiteral("Resume"));
        Pause2->setText(QStringLiteral("Resume"));
        Pause2->setIcon(TrayPopMenuIcon.value(kMenuResume));
        Label3->setText(QStringLiteral("Paused"));
        TakeStillPicture();
        setTrayPicture(*this, kTrayPausedLit);
    } else {
        // 3. The paused time is not recorded time (the session's clock).
        ToolButton2->setText(QStringLiteral("Pause"));
        Pause2->setText(QStringLiteral("Pause"));
        Pause2->setIcon(TrayPopMenuIcon.value(kMenuPause));
        ToolButton2->setIcon(MainBarIcon.value(kBarPause));
        Label3->setText(QStringLiteral("Recording"));
        setTrayPicture(*this, kTrayRecording);
    }
    ToolButton1->setEnabled(false);
    // 4.
    Pause1->setText(ToolButton2->text());
    // Paused in the tray, the tray icon blinks.
    keepStatusTimer();
}

void TForm1::ToolButton3Click()
{
    if (!IsRecording)
        return;

    // 1. Controls back; a stop while paused leaves no "Resume" behind.
    Timer1->stop();
    ToolButton2->setText(QStringLiteral("Pause"));
    ToolButton2->setIcon(MainBarIcon.value(kBarPause));
    Pause2->setText(QStringLiteral("Pause"));
    Pause2->setIcon(TrayPopMenuIcon.value(kMenuPause));
    setLocked(*this, false);
    Label3->setText(QStringLiteral("Recorded"));
    Pause1->setText(ToolButton2->text());

    // 2.
    EndSchedule();

    // 3-4. The file is completed on a worker; Record waits for it.
    setWindowTitle(kStoppedTitle);
    CloseRecordChannel();
    for (QAction *action : {Recorder1, Record1})
        action->setEnabled(false);
    ToolButton1->setEnabled(false);
    setTrayPicture(*this, kTrayStopped);
    PaintFrame->update();
}

void TForm1::CloseRecordChannel()
{
    m_recording.Stop();
}

void TForm1::RecordingSaved(const recording::StopResult &result)
{
    // Record is back once the file is complete, unless something else
    // (another recording cannot have started) locked it meanwhile.
    for (QAction *action : {Recorder1, Record1})
        action->setEnabled(!IsRecording);
    ToolButton1->setEnabled(!IsRecording);

    // 6. The row of this recording: saved, or why not.
    QTreeWidgetItem *row = nullptr;
    for (int i = 0; i < ListView1->topLevelItemCount() && !row; ++i) {
        QTreeWidgetItem *candidate = ListView1->topLevelItem(i);
        if (candidate->text(files::ColumnState).compare(files::kStateRecord, Qt::CaseInsensitive) == 0)
            row = candidate;
    }
    const QString path = row ? RowPath(row) : result.path;
    const QString fileName = QFileInfo(path).fileName();

    // 5. The save notice, for a file that was saved whole; one with gaps
    // says so instead.
    const QString lost = recording::LostSoundText(result.lostSeconds);
    if (result.saved && lost.isEmpty() && OptionValues().ShowSaveMessage && !path.isEmpty())
        ShowSaveNotice(path);

    if (row) {
        const files::FinishedRow finished = files::FinishRow(row->text(files::ColumnFileName), result);
        row->setText(files::ColumnDuration, finished.duration);
        row->setText(files::ColumnSize, finished.size);
        row->setText(files::ColumnState, finished.state);
        // Why it failed or what it lacks, on the row and in the status line.
        const QString why = result.saved ? lost : result.error.section(QLatin1Char('\n'), 0, 0);
        row->setToolTip(files::ColumnState, why);
        look::SetPlainStatus(Label15, why.isEmpty() ? finished.status
                                                    : finished.status + QStringLiteral(". ") + why);
        ListView1CustomDrawItem(row);
    }

    // 7.
    ListView1->viewport()->update();

    if (!result.saved)
        ShowMessage(recording::SaveFailureMessage(fileName, result));
    else if (!lost.isEmpty())
        ShowMessage(fileName + QStringLiteral(" is saved.\n\n") + lost);

    // A recording the device or the server ended: monitoring comes back
    // with them (ResumeMonitor, on their next change, or now).
    if (result.faulted && !IsRecording) {
        SetDisplayMode(TDisplayMode::Detector);
        look::SetTextColor(Label8, look::GreenColor());
        Label8->setText(kZeroTime);
        const QString status = Label15->text(); // why it failed stays in view
        ResumeMonitor();
        look::SetPlainStatus(Label15, status);
    }
}

qint64 TForm1::RecordedMs() const
{
    return m_recording.RecordedMs(monotonicMs());
}

void TForm1::Timer1Timer()
{
    const QString elapsed = files::ElapsedClock(RecordedMs());
    // What lies inside the window waits until it can be seen.
    if (DisplaySeen())
        showRecordedTime(elapsed);
    if (IsPaused) {
        // Paused: the title, the pause button and the tray icon blink.
        Timer1Tag = Timer1Tag == 1 ? 0 : 1;
        ToolButton2->setIcon(MainBarIcon.value(Timer1Tag == 1 ? kBarPauseLit : kBarPause));
        setTrayPicture(*this, Timer1Tag == 1 ? kTrayPausedLit : kTrayPausedDim);
    }
    // The title is seen on the window and, minimised, in the task bar.
    if (DisplaySeen() || isMinimized())
        showRecordingTitle(elapsed);
    else if (!IsPaused)
        Timer1->stop(); // nothing shows the time: rests until something does (keepStatusTimer)
}

void TForm1::keepStatusTimer()
{
    if (IsRecording && !Timer1->isActive() && (DisplaySeen() || isMinimized() || IsPaused))
        Timer1->start();
}

void TForm1::showRecordingTitle(const QString &elapsed)
{
    setWindowTitle(recording::RecordingTitle(elapsed, IsPaused, IsPaused ? Timer1Tag : 0));
}

void TForm1::showRecordedTime(const QString &elapsed)
{
    Label8->setText(elapsed);
    if (IsPaused)
        return;
    // The recording's row (its State reads "Record") shows the time too.
    QStringList states;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        states << ListView1->topLevelItem(i)->text(files::ColumnState);
    const int position = files::FirstRowWithState(states, files::kStateRecord, Qt::CaseSensitive);
    if (position < 0)
        return;
    // A list nobody sees would lay its rows out again on every change for
    // nothing: its text changes quietly, and it reads it when it shows.
    std::optional<QSignalBlocker> quiet;
    if (!ListView1->isVisible())
        quiet.emplace(ListView1->model());
    ListView1->topLevelItem(position)->setText(files::ColumnDuration, elapsed);
}

// ---- Output format ------------------------------------------------------------

void TForm1::M1Click()
{
    chooseFormat(recording::FormatMp3);
}

void TForm1::W1Click(QAction *item)
{
    chooseFormat(recording::FormatFromIndex(item ? item->data().toInt() : int(recording::FormatWma)));
}

void TForm1::chooseFormat(recording::OutputFormat format)
{
    SetFormatIndex(format);
    SpeedButton22->setVisible(format == recording::FormatMp3);
    const recording::FormatChoice choice = recording::ChooseFormat(format);
    showFormatLists(choice.lists);
    SampleRate = choice.sampleRate;
    ChannelCount = choice.channelCount;
}

void TForm1::FillFormatLists()
{
    showFormatLists(recording::FillFormatLists(recording::FormatFromIndex(FormatIndex())));
}

void TForm1::showFormatLists(const recording::FormatLists &lists)
{
    ComboBox4->clear();
    ComboBox4->addItems(lists.rates);
    ComboBox4->setCurrentIndex(lists.selectedRate);
    ComboBox5->clear();
    ComboBox5->addItems(lists.channels);
    ComboBox5->setCurrentIndex(lists.selectedChannel);
}

void TForm1::ComboBox4Change()
{
    const int rate = recording::ItemSampleRate(ComboBox4->currentText());
    if (rate > 0)
        SampleRate = rate;
}

void TForm1::ComboBox5Change()
{
    ChannelCount = recording::ItemChannelCount(recording::FormatFromIndex(FormatIndex()),
                                               ComboBox5->currentIndex());
}
