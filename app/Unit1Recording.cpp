// Record, Pause/Resume and Stop, the status timer, and the output format with
// its rate and channel lists.
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "audio/PcmSink.h"
#include "display/PaintBox.h"
#include "files/FileListLogic.h"
#include "options/OptionValues.h"
#include "recording/EncoderCommands.h"
#include "recording/FileNaming.h"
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
#include <chrono>

namespace {

const QString kPlayingQuestion =
    QStringLiteral("A file is Playing. \n\nDo you want to stop it and Recording now?");
const QString kStoppedTitle = QStringLiteral("Tavelock Voxmere - Stop");
const QString kZeroTime = QStringLiteral("00:00:00");
const QString kStateFailed = QStringLiteral("Failed");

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

// What the format says when its file cannot be written.
QString encoderStartMessage(recording::OutputFormat format)
{
    switch (format) {
    case recording::FormatWma: return QStringLiteral("Cannot Start WMA Encoding for WMA");
    case recording::FormatOgg: return QStringLiteral("Can''t Start encoding for OGG");
    case recording::FormatWav: return QStringLiteral("Cannot start recording for WAV");
    case recording::FormatMp3: break;
    }
    return QStringLiteral("Couldn''t start Encoding for MP3");
}

// What the format says when its capture cannot start.
QString captureStartMessage(recording::OutputFormat format)
{
    switch (format) {
    case recording::FormatWma: return QStringLiteral("Cannot start recording for WMA");
    case recording::FormatWav: return QStringLiteral("Cannot start recording for WAV");
    case recording::FormatMp3:
    case recording::FormatOgg: break;
    }
    return QStringLiteral("Couldn''t start recording");
}

// Reserves the output file before anything records into it, so that a
// recording that cannot be saved never starts: the file must be creatable
// and take a first block of data (a full disk or a quota refuses it). The
// encoders overwrite the empty file.
bool reserveOutputFile(const QString &path)
{
    constexpr qint64 kProbeBytes = 16 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray probe(kProbeBytes, '\0');
    const bool writable = file.write(probe) == kProbeBytes && file.flush() && file.resize(0);
    file.close();
    if (!writable)
        file.remove();
    return writable;
}

// Removes the file that reserveOutputFile made for a recording that did not start.
void releaseOutputFile(const QString &path)
{
    QFile::remove(path);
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
    // A second Record would end the running recording's capture.
    if (IsRecording)
        return;
    audio::AudioBackend &audio = audio::backend();

    // 1. A playing file is stopped only with the user's consent, unless the
    // schedule starts this recording.
    if (PlayStream != 0 && audio.activity(PlayStream) != audio::Activity::Stopped &&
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
    IsRecording = true;
    IsPaused = false;
    RecordStart = QDateTime::currentDateTime();
    PauseStart = RecordStart;
    RecordClock.Start(monotonicMs());
    Timer1Tag = 0;
    setWindowTitle(kZeroTime);
    Label8->setText(kZeroTime);
    Timer1->start();
    TrackBar2->setValue(0);
    Timer3->stop();
    setTrayPicture(*this, kTrayRecording);
}

bool TForm1::StartRecording()
{
    audio::AudioBackend &audio = audio::backend();
    const recording::OutputFormat format = recording::FormatFromIndex(FormatIndex());
    const QString audioDir = ProjectDir()->AudioDir;

    // 1. The output folder, with every missing parent.
    if (!recording::EnsureOutputFolder(audioDir)) {
        ShowMessage(encoderStartMessage(format));
        return false;
    }
    // 2.
    FreeChannels();
    // 3. The file name, counting past names that are taken.
    const std::optional<QString> named = recording::NextRecordingPath(
        audioDir, OptionValues().OutputName, FileCounter, recording::FormatExtension(format));
    if (!named) {
        ShowMessage(encoderStartMessage(format));
        return false;
    }
    const QString path = *named;

    // The encoder program and its arguments are settled before anything
    // starts (a bad MP3 setting raises its error here).
    recording::EncoderCommand command;
    if (format == recording::FormatMp3)
        command = recording::BuildLameCommand(path, SampleRate);
    else if (format == recording::FormatOgg)
        command = recording::BuildOggCommand(path);

    // 4. The file must be writable before the capture and encoder open.
    if (!reserveOutputFile(path)) {
        ShowMessage(encoderStartMessage(format));
        return false;
    }
    const auto fail = [&](const QString &message) {
        FreeChannels();
        if (WmaEncoder) {
            WmaEncoder->finish(nullptr);
            WmaEncoder.reset();
        }
        releaseOutputFile(path);
        ShowMessage(message);
        return false;
    };

    const recording::CaptureSettings capture =
        recording::CaptureFor(format, SampleRate, ChannelCount);
    switch (format) {
    case recording::FormatMp3:
    case recording::FormatOgg:
        RecordChannel = audio.startCapture(capture.rate, capture.channels, capture.paused,
                                           &TForm1::RecordProc);
        if (RecordChannel == 0)
            return fail(captureStartMessage(format));
        if (command.program.isEmpty() ||
            !audio.startEncoderProgram(RecordChannel, command.NativeProgram(), command.NativeArguments()))
            return fail(encoderStartMessage(format));
        break;
    case recording::FormatWma: {
        std::string error;
        WmaEncoder = audio::createWmaFile(QFile::encodeName(path).toStdString(), SampleRate,
                                          ChannelCount, 128000, &error);
        if (!WmaEncoder)
            return fail(encoderStartMessage(format));
        RecordChannel = audio.startCapture(capture.rate, capture.channels, capture.paused,
                                           [this](audio::Handle channel, const std::int16_t *samples,
                                                  std::size_t bytes) {
                                               return WmaRecordProc(channel, samples, bytes);
                                           });
        if (RecordChannel == 0)
            return fail(captureStartMessage(format));
        break;
    }
    case recording::FormatWav:
        RecordChannel = audio.startCapture(capture.rate, capture.channels, capture.paused,
                                           &TForm1::RecordProc);
        if (RecordChannel == 0)
            return fail(captureStartMessage(format));
        if (!audio.startWavWriter(RecordChannel, QFile::encodeName(path).toStdString()))
            return fail(encoderStartMessage(format));
        break;
    }

    // 5. Audio flows from here on.
    if (!audio.play(RecordChannel, false))
        return fail(captureStartMessage(format));
    EnablePosTimer();
    RecordingPath = path;

    // 6. The new row on top.
    const QString fileName = QFileInfo(path).fileName();
    auto *row = new QTreeWidgetItem;
    row->setText(files::ColumnFileName, fileName);
    SetRowIcon(row, path);
    row->setText(files::ColumnDate, files::DateText(QDateTime::currentDateTime()));
    row->setText(files::ColumnDuration, files::kDurationWhileNew);
    row->setText(files::ColumnSize, files::kSizeWhileNew);
    row->setText(files::ColumnState, files::kStateRecord);
    ListView1->insertTopLevelItem(0, row);
    ListView1CustomDrawItem(row);
    look::SetPlainStatus(Label15, QStringLiteral("Record audio to ") + fileName);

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
    // 1. The encoder drops what arrives while paused; for WMA the recording
    // callback does.
    IsPaused = !IsPaused;
    if (RecordChannel != 0)
        audio::backend().setEncoderPaused(RecordChannel, IsPaused);

    if (IsPaused) {
        // 2.
        ToolButton2->setText(QStringLiteral("Resume"));
        Pause2->setText(QStringLiteral("Resume"));
        Pause2->setIcon(TrayPopMenuIcon.value(kMenuResume));
        Label3->setText(QStringLiteral("Paused"));
        PauseStart = QDateTime::currentDateTime();
        RecordClock.Pause(monotonicMs());
        TakeStillPicture();
        setTrayPicture(*this, kTrayPausedLit);
    } else {
        // 3. The paused time is not recorded time.
        RecordStart = RecordStart.addMSecs(QDateTime::currentDateTime().toMSecsSinceEpoch() -
                                           PauseStart.toMSecsSinceEpoch());
        RecordClock.Resume(monotonicMs());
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
}

void TForm1::ToolButton3Click()
{
    if (!IsRecording)
        return;

    // 1. Controls back; a stop while paused leaves no "Resume" behind.
    Timer1->stop();
    ToolButton1->setEnabled(true);
    ToolButton2->setText(QStringLiteral("Pause"));
    ToolButton2->setIcon(MainBarIcon.value(kBarPause));
    Pause2->setText(QStringLiteral("Pause"));
    Pause2->setIcon(TrayPopMenuIcon.value(kMenuPause));
    setLocked(*this, false);
    Label3->setText(QStringLiteral("Recorded"));
    Pause1->setText(ToolButton2->text());

    // 2.
    EndSchedule();

    // 3.
    IsRecording = false;
    IsPaused = false;
    setWindowTitle(kStoppedTitle);

    // 4. The file is completed here.
    const audio::EncoderResult result = CloseRecordChannel();

    // 6. The row of this recording: saved, or why not.
    QTreeWidgetItem *row = nullptr;
    for (int i = 0; i < ListView1->topLevelItemCount() && !row; ++i) {
        QTreeWidgetItem *candidate = ListView1->topLevelItem(i);
        if (candidate->text(files::ColumnState).compare(files::kStateRecord, Qt::CaseInsensitive) == 0)
            row = candidate;
    }
    const QString path = row ? RowPath(row) : RecordingPath;
    const QFileInfo file(path);
    const bool written = file.isFile() && file.size() > 0;
    const bool saved = result.ok && written;

    // 5. The save notice, for a file that was saved.
    if (saved && OptionValues().ShowSaveMessage && ListView1->topLevelItemCount() > 0)
        ShowSaveNotice(RowPath(ListView1->topLevelItem(0)));

    if (row) {
        const QString caption = row->text(files::ColumnFileName);
        row->setText(files::ColumnDuration, written ? MeasureDuration(path) : kZeroTime);
        row->setText(files::ColumnSize, files::SizeText(written ? file.size() : 0));
        if (saved) {
            look::SetPlainStatus(Label15, caption + QStringLiteral(" is saved"));
            row->setText(files::ColumnState, files::kStateSaved);
        } else {
            look::SetPlainStatus(Label15, caption + QStringLiteral(" could not be saved"));
            row->setText(files::ColumnState, kStateFailed);
        }
        ListView1CustomDrawItem(row);
    }

    // 7.
    ListView1->viewport()->update();
    setTrayPicture(*this, kTrayStopped);
    PaintFrame->update();

    if (!saved) {
        QString reason = QString::fromStdString(result.error);
        if (reason.isEmpty())
            reason = QStringLiteral("Nothing was written to the file.");
        QString text = QStringLiteral("The recording ") + file.fileName() +
                       QStringLiteral(" could not be saved completely.\n\n") + reason;
        if (written)
            text += QStringLiteral("\n\nWhat was recorded up to then is kept in the file.");
        ShowMessage(text);
    }
}

audio::EncoderResult TForm1::CloseRecordChannel()
{
    audio::EncoderResult result;
    if (WmaEncoder) {
        // The capture ends first, so that nothing writes while the file closes.
        FreeChannels();
        std::string error;
        result.ok = WmaEncoder->finish(&error);
        result.error = error;
        WmaEncoder.reset();
        return result;
    }
    if (RecordChannel != 0)
        result = audio::backend().finishEncoder(RecordChannel);
    else
        result = {false, "The recording had ended before it was stopped."};
    FreeChannels();
    return result;
}

bool TForm1::RecordProc(audio::Handle channel, const std::int16_t *, std::size_t)
{
    // The capture lives as long as its encoder does.
    return audio::backend().encoderActive(channel);
}

bool TForm1::WmaRecordProc(audio::Handle, const std::int16_t *samples, std::size_t bytes)
{
    if (IsPaused)
        return true;
    return WmaEncoder && WmaEncoder->push(samples, bytes);
}

qint64 TForm1::RecordedMs() const
{
    return RecordClock.ElapsedMs(monotonicMs());
}

void TForm1::Timer1Timer()
{
    const QString elapsed = files::ElapsedClock(RecordedMs());
    Label8->setText(elapsed);
    if (!IsPaused) {
        setWindowTitle(recording::RecordingTitle(elapsed, false, 0));
        const QStringList states = [this] {
            QStringList list;
            for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
                list << ListView1->topLevelItem(i)->text(files::ColumnState);
            return list;
        }();
        const int position = files::FirstRowWithState(states, files::kStateRecord, Qt::CaseSensitive);
        if (position >= 0)
            ListView1->topLevelItem(position)->setText(files::ColumnDuration, elapsed);
        return;
    }
    // Paused: the title, the pause button and the tray icon blink.
    Timer1Tag = Timer1Tag == 1 ? 0 : 1;
    setWindowTitle(recording::RecordingTitle(elapsed, true, Timer1Tag));
    ToolButton2->setIcon(MainBarIcon.value(Timer1Tag == 1 ? kBarPauseLit : kBarPause));
    setTrayPicture(*this, Timer1Tag == 1 ? kTrayPausedLit : kTrayPausedDim);
}

// ---- Output format ------------------------------------------------------------

void TForm1::M1Click()
{
    SetFormatIndex(recording::FormatMp3);
    SpeedButton22->setVisible(true);
    FillFormatLists();
    ComboBox4Change();
    ComboBox5Change();
}

void TForm1::W1Click(QAction *item)
{
    SetFormatIndex(item ? item->data().toInt() : int(recording::FormatWma));
    SpeedButton22->setVisible(false);
    FillFormatLists();
    ComboBox4Change();
    ComboBox5Change();
}

void TForm1::FillFormatLists()
{
    const recording::FormatLists lists =
        recording::FillFormatLists(recording::FormatFromIndex(FormatIndex()));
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
