// The recorded-file list and the player.
#include "app/Projectdir.h"
#include "app/Unit1.h"

#include <QDesktopServices>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

void TForm1::ListView1ColumnClick(int) {}

void TForm1::UpdateTotals() {}

QString TForm1::MeasureDuration(const QString &)
{
    return QStringLiteral("00:00:00");
}

void TForm1::SpeedButton7Click()
{
    // Opens the audio folder with the desktop's default handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(ProjectDir()->AudioDir));
}

void TForm1::SpeedButton13Click()
{
    // A zero handle marks the slot empty, so the stream is freed only once.
    if (PlayStream != 0) {
        audio::backend().stop(PlayStream);
        audio::backend().free(PlayStream);
        PlayStream = 0;
    }
    SpeedButton21->setChecked(false);
}

void TForm1::SpeedButton21Click() {}

void TForm1::SpeedButton12Click() {}

void TForm1::Timer3Timer() {}

void TForm1::SetPlaybackVolumeFromOutput()
{
    // A negative volume is left out, keeping the bar where it is. Otherwise 0..1 maps to 0..100,
    // so 0.57 gives 57.
    const float volume = audio::backend().outputVolume();
    if (volume >= 0)
        TrackBar3->setValue(qRound(volume * 100.0f));
}
