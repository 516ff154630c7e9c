// Recording devices and their inputs, the input level and its mute, and the
// monitoring capture that feeds the display while nothing records.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "display/PaintBox.h"
#include "recording/DeviceList.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>

namespace {

// The status text of monitoring: "Detecting sound from " followed by the input ComboBox1 shows.
// StartMonitor, ResumeMonitor and EnterDetectorMode share it.
QString detectingText(const QComboBox *inputs)
{
    return QStringLiteral("Detecting sound from ") + inputs->currentText();
}
// Shows the devices in ComboBox2; positions and the current entry stay.
void showDevices(QComboBox *box, const QList<recording::ListedDevice> &devices)
{
    // Rows can be disabled only through a QStandardItemModel; with any other model the enabled
    // flag is dropped.
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    for (int position = 0; position < devices.size(); ++position) {
        const recording::ListedDevice &device = devices[position];
        // New positions are appended with the library index as item data. Existing positions only
        // get new text, so their data and the current entry stay. Entries past devices.size() are
        // not removed.
        if (position >= box->count())
            box->addItem(device.name, device.index);
        else
            box->setItemText(position, device.name);
        if (model)
            model->item(position)->setEnabled(device.enabled);
    }
}

// The inverse of showDevices: it rebuilds the shown list so UpdateDeviceList can compare it with a
// fresh reading. Without a standard model every entry counts as enabled.
QList<recording::ListedDevice> listedDevices(const QComboBox *box)
{
    QList<recording::ListedDevice> devices;
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    for (int position = 0; position < box->count(); ++position)
        devices.append({box->itemText(position), box->itemData(position).toInt(),
                        !model || model->item(position)->isEnabled()});
    return devices;
}

} // namespace

bool TForm1::OpenAudioDevices()
{
    audio::AudioBackend &audio = m_audio;
    // Both the output and the default recording device (-1) must open. On either failure the
    // backend is released and false is returned, which ends the creation sequence early.
    if (!audio.openOutput() || !audio.openRecordingDevice(-1)) {
        audio.release();
        ShowMessage(QStringLiteral("Cannot start default recording device!"));
        return false;
    }

    ComboBox2->clear();
    // A current device still at -1 means none was chosen. The message is shown, but the input list
    // and the listener are still set up and true is returned.
    if (audio.currentRecordingDevice() == -1) {
        ShowMessage(QStringLiteral("Cannot Get recording device!"));
    } else {
        // The update starts from an empty list here, so the combo gets exactly the devices read
        // now.
        showDevices(ComboBox2, recording::UpdateDeviceList({}, recording::ReadDevices(audio)));
        if (ComboBox2->count() > 0) {
            ComboBox2->setCurrentIndex(0);
            // The first entry's device is opened and selected by its library index, not by its
            // position.
            const int device = DeviceIndexAt(0);
            audio.openRecordingDevice(device);
            audio.selectRecordingDevice(device);
        }
    }
    FillInputList();
    // Devices plugged in or unplugged from now on reach the list.
    // The window's destructor clears the listener before it goes.
    audio.setChangeListener([this] {
        QMetaObject::invokeMethod(this, &TForm1::DevicesChanged, Qt::QueuedConnection);
    });
    return true;
}

void TForm1::DevicesChanged()
{
    // The shown entries are merged with a fresh reading, keeping positions stable while devices
    // come and go; then idle monitoring is tried again.
    showDevices(ComboBox2, recording::UpdateDeviceList(listedDevices(ComboBox2),
                                                       recording::ReadDevices(m_audio)));
    ResumeMonitor();
}

void TForm1::ResumeMonitor()
{
    // Only idle monitoring: a recording notices its own faults, and
    // playback or a stopped recording's display are left as they are.
    if (IsRecording || Saving() || DisplayMode() != TDisplayMode::Detector)
        return;
    audio::AudioBackend &audio = m_audio;
    // A null handle has no health to ask and counts as no fault. With handle 0 the code therefore
    // goes on to a restart attempt.
    const audio::CaptureFault fault =
        RecordChannel != 0 ? audio.captureHealth(RecordChannel).fault : audio::CaptureFault::None;
    if (RecordChannel != 0 && fault == audio::CaptureFault::None)
        return; // running
    // A faulted capture is freed and the frame repainted, so the bars do not stand on the last
    // spectrum.
    if (fault != audio::CaptureFault::None) {
        FreeChannels(); // its bars would stand still
        PaintFrame->update();
    }
    // Without a current device nothing can capture yet. The status line names a cause only for the
    // two faults; with a null handle and no fault it keeps its text.
    if (audio.currentRecordingDevice() == -1) {
        if (fault == audio::CaptureFault::ServerLost)
            look::SetPlainStatus(Label15, QStringLiteral("The sound server is gone; waiting for it to return."));
        else if (fault == audio::CaptureFault::DeviceGone)
            look::SetPlainStatus(Label15, QStringLiteral("The recording device went away; waiting for it to return."));
        return;
    }
    // Back: a fresh capture, quietly (no message if it fails: the next
    // change tries again).
    FreeChannels();
    // The same capture as StartMonitorCapture: 44100 Hz, two channels, samples dropped by
    // MonitorProc.
    RecordChannel = audio.startCapture(44100, 2, true, &TForm1::MonitorProc);
    if (RecordChannel == 0)
        return;
    if (!audio.play(RecordChannel, false)) {
        FreeChannels();
        return;
    }
    EnablePosTimer();
    look::SetPlainStatus(Label15, detectingText(ComboBox1));
}

int TForm1::DeviceIndexAt(int position) const
{
    // Out-of-range positions and item data that is not an integer both give -1, so callers test
    // for device >= 0. An empty ComboBox2 always gives -1.
    if (position < 0 || position >= ComboBox2->count())
        return -1;
    bool ok = false;
    const int index = ComboBox2->itemData(position).toInt(&ok);
    return ok ? index : -1;
}

void TForm1::FillInputList()
{
    audio::AudioBackend &audio = m_audio;
    ComboBox1->clear();
    int preferred = -1;
    // Inputs are counted from 0 until inputInfo answers kNoInput; nothing else bounds the loop.
    for (int i = 0;; ++i) {
        const std::int64_t flags = audio.inputInfo(i, nullptr);
        if (flags == audio::kNoInput)
            break;
        ComboBox1->addItem(QString::fromStdString(audio.inputName(i)));
        // The card's own output mix; the last one wins.
        if (audio::inputType(flags) == audio::kInputTypeWaveMix)
            preferred = i;
    }
    if (ComboBox1->count() == 0)
        return;
    // Example: inputs 0 microphone, 1 line, 2 wave mix choose 2. With no wave-mix input, input 0
    // is chosen and switched on.
    const int chosen = preferred == -1 ? 0 : preferred;
    ComboBox1->setCurrentIndex(chosen);
    audio.switchInputOn(chosen);
}

void TForm1::ComboBox2Change()
{
    audio::AudioBackend &audio = m_audio;
    // A position without a valid index changes no device, yet the inputs are refilled and
    // monitoring restarts.
    const int device = DeviceIndexAt(ComboBox2->currentIndex());
    if (device >= 0) {
        audio.openRecordingDevice(device);
        audio.selectRecordingDevice(device);
    }
    FillInputList();
    StartMonitor();
}

void TForm1::ComboBox1Change()
{
    const int input = ComboBox1->currentIndex();
    if (input >= 0)
        m_audio.switchInputOn(input);
    StartMonitor();
}

// Returning true keeps the capture running.
bool TForm1::MonitorProc(audio::Handle, const std::int16_t *, std::size_t)
{
    // The data is not needed: the display reads the channel's spectrum.
    return true;
}

bool TForm1::StartMonitor()
{
    audio::AudioBackend &audio = m_audio;
    // 1. The bar shows the input's level. Rounded, not cut: a level the
    // server stores as 0.5999 must not step the level down on every restart.
    const int input = ComboBox1->currentIndex();
    if (input >= 0) {
        float volume = 0;
        if (audio.inputInfo(input, &volume) != audio::kNoInput)
            TrackBar1->setValue(qBound(0, qRound(volume * 100.0f), 100));
    }
    if (!StartMonitorCapture())
        return false;
    // The status text is written only in Detector mode, leaving a recording's or playback's text
    // alone.
    if (DisplayMode() == TDisplayMode::Detector)
        Label15->setText(detectingText(ComboBox1));
    return true;
}

bool TForm1::StartMonitorCapture()
{
    // A fresh capture in the shared slot, thrown away by MonitorProc.
    audio::AudioBackend &audio = m_audio;
    // Whatever m_channels holds is freed first, so the new capture takes the shared slot alone.
    FreeChannels();
    RecordChannel = audio.startCapture(44100, 2, true, &TForm1::MonitorProc);
    if (RecordChannel == 0) {
        ShowMessage(QStringLiteral("Couldn''t start recording"));
        return false;
    }
    if (!audio.play(RecordChannel, false)) {
        FreeChannels();
        ShowMessage(QStringLiteral("Couldn''t start recording"));
        return false;
    }
    EnablePosTimer();
    return true;
}

void TForm1::FreeChannels()
{
    m_channels.freeAll();
}

bool TForm1::EnterDetectorMode()
{
    // The mode is set before the capture starts. If the capture fails, Label8 and Label15 keep
    // their old text and false follows the message.
    SetDisplayMode(TDisplayMode::Detector);
    if (!StartMonitorCapture())
        return false;
    look::SetTextColor(Label8, look::GreenColor());
    Label8->setText(QStringLiteral("00:00:00"));
    look::SetPlainStatus(Label15, detectingText(ComboBox1));
    return true;
}

void TForm1::TrackBar1Change()
{
    const int position = TrackBar1->value();
    // A zero position lights the mute button; leaving zero clears it. The position maps to a level
    // by 0.01, e.g. 75 gives 0.75.
    if (position == 0) {
        SpeedButton19->setChecked(true);
        SpeedButton19->setIcon(SoundIcon.value(1));
    } else if (SpeedButton19->isChecked()) {
        SpeedButton19->setChecked(false);
        SpeedButton19->setIcon(SoundIcon.value(0));
    }
    const int input = ComboBox1->currentIndex();
    if (input >= 0)
        m_audio.setInputVolume(input, float(position) * 0.01f);
}

void TForm1::SpeedButton19Click()
{
    // The checked state has already toggled when this runs. Muting keeps the position in
    // TrackBar1Tag; unmuting puts it back.
    const bool muted = SpeedButton19->isChecked();
    SpeedButton19->setIcon(SoundIcon.value(muted ? 1 : 0));
    if (muted) {
        TrackBar1Tag = TrackBar1->value();
        TrackBar1->setValue(0);
    } else {
        TrackBar1->setValue(TrackBar1Tag);
    }
    const int input = ComboBox1->currentIndex();
    // The level is taken from the slider after the change: 0 while muted.
    if (input >= 0)
        m_audio.setInputVolume(input, float(TrackBar1->value()) * 0.01f);
}

TDisplayMode TForm1::DisplayMode() const
{
    // The mode is not stored anywhere. It is read back from which label SetDisplayMode coloured
    // lime: Label3 means recording, Label7 playback, and anything else Detector.
    if (Label3->palette().color(QPalette::WindowText) == look::LimeColor())
        return TDisplayMode::Recording;
    if (Label7->palette().color(QPalette::WindowText) == look::LimeColor())
        return TDisplayMode::Playback;
    return TDisplayMode::Detector;
}

void TForm1::SetDisplayMode(TDisplayMode mode)
{
    // Label2 stands for Detector mode.
    QLabel *active = mode == TDisplayMode::Recording  ? Label3
                     : mode == TDisplayMode::Playback ? Label7
                                                      : Label2;
    for (QLabel *label : {Label2, Label3, Label7})
        look::SetTextColor(label, label == active ? look::LimeColor() : look::GreenColor());
    // Image1 marks the active label by moving to its vertical position; its horizontal place
    // stays.
    Image1->move(Image1->x(), active->y());
    Image1->show();
}
