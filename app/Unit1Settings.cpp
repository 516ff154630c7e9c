// The recording settings of the main window: section "Audio" of Config.ini
// and the output folder; and which of the two hidden bands the user shows.
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "recording/FormatLists.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>
#include <QAction>
#include <QFrame>
#include <QToolButton>

namespace {
const QString kAudio = QStringLiteral("Audio");
const QString kOther = QStringLiteral("Other");
const QString kShowFilesManager = QStringLiteral("ShowFilesManager");
const QString kShowOutputSettings = QStringLiteral("ShowOutputSettings");

// A stored list position that no longer exists (a device unplugged, a
// hand-edited value) falls back to the first entry.
int positionWithin(int stored, int count)
{
    return recording::PositionWithin(stored, count, 0);
}
} // namespace

void TForm1::LoadSettings()
{
    const IniFile ini(ConfigIniPath());

    // 1. Device: selecting it refills the inputs and restarts monitoring.
    const int device = ini.ReadIntStrict(kAudio, QStringLiteral("RecordDevice"));
    if (ComboBox2->count() > 0) {
        ComboBox2->setCurrentIndex(positionWithin(device, ComboBox2->count()));
        ComboBox2Change();
    }

    // 2. Input.
    const int input = ini.ReadIntStrict(kAudio, QStringLiteral("InputChannel"));
    if (ComboBox1->count() > 0) {
        ComboBox1->setCurrentIndex(positionWithin(input, ComboBox1->count()));
        ComboBox1Change();
    }

    // 3. Level. Without a stored value the input keeps the level the system
    // gave it: a first start must not silence the user's microphone.
    if (ini.ValueExists(kAudio, QStringLiteral("Volume"))) {
        const int volume = ini.ReadIntStrict(kAudio, QStringLiteral("Volume"));
        const int before = TrackBar1->value();
        TrackBar1->setValue(qBound(0, volume, 100));
        // The level and the mute button follow the stored value even when
        // the bar already stood there.
        if (TrackBar1->value() == before)
            TrackBar1Change();
    }

    // 4. Format and its lists.
    const recording::OutputFormat format =
        recording::FormatFromIndex(ini.ReadIntStrict(kAudio, QStringLiteral("OutputFormat")));
    SetFormatIndex(format);
    FillFormatLists();

    // 5-6. Rate and channels, as positions in the format's lists.
    const int rate = ini.ReadIntStrict(kAudio, QStringLiteral("SampleRate"));
    if (ComboBox4->count() > 0)
        ComboBox4->setCurrentIndex(positionWithin(rate, ComboBox4->count()));
    const int channels = ini.ReadIntStrict(kAudio, QStringLiteral("Channels"));
    if (ComboBox5->count() > 0)
        ComboBox5->setCurrentIndex(positionWithin(channels, ComboBox5->count()));

    // 7. MP3 options only for MP3.
    SpeedButton22->setVisible(format == recording::FormatMp3);

    // 8-9. Recording channel count and rate from the selected entries.
    ComboBox5Change();
    ComboBox4Change();

    // 10. Output folder.
    const QString audioDir = ProjectDir()->AudioDir;
    if (!audioDir.isEmpty() && !QFileInfo(audioDir).isDir())
        QDir().mkpath(audioDir);
    Edit1->setText(audioDir);
}

void TForm1::SaveSettings()
{
    IniFile ini(ConfigIniPath());
    ini.WriteInteger(kAudio, QStringLiteral("RecordDevice"), ComboBox2->currentIndex());
    ini.WriteInteger(kAudio, QStringLiteral("InputChannel"), ComboBox1->currentIndex());
    ini.WriteInteger(kAudio, QStringLiteral("Volume"), TrackBar1->value());
    ini.WriteInteger(kAudio, QStringLiteral("OutputFormat"), FormatIndex());
    ini.WriteInteger(kAudio, QStringLiteral("SampleRate"), ComboBox4->currentIndex());
    ini.WriteInteger(kAudio, QStringLiteral("Channels"), ComboBox5->currentIndex());
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("AudioDir"), ProjectDir()->AudioDir);
}

// ---- Bands shown from the Options menu -------------------------------------------

void TForm1::LoadViewSettings()
{
    const IniFile ini(ConfigIniPath());
    const bool files = ini.ReadFlagStrict(kOther, kShowFilesManager);
    const bool output = ini.ReadFlagStrict(kOther, kShowOutputSettings);
    ShowFilesManager1->setChecked(files);
    ShowOutputSettings1->setChecked(output);
    Panel6->setVisible(files);
    Panel9->setVisible(output);
    FitHeightToBands();
}

void TForm1::ShowFilesManager1Click()
{
    const bool shown = ShowFilesManager1->isChecked();
    Panel6->setVisible(shown);
    FitHeightToBands();
    IniFile(ConfigIniPath()).WriteInteger(kOther, kShowFilesManager, shown ? 1 : 0);
}

void TForm1::ShowOutputSettings1Click()
{
    const bool shown = ShowOutputSettings1->isChecked();
    Panel9->setVisible(shown);
    FitHeightToBands();
    IniFile(ConfigIniPath()).WriteInteger(kOther, kShowOutputSettings, shown ? 1 : 0);
}
