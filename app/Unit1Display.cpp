// The display timer and the spectrum box: every 50 ms the timer builds a
// spectrum picture of the running capture or playback and asks the box to
// repaint; the box shows that picture, the still picture of a paused
// recording, or the idle picture when nothing runs.
#include "app/Unit1.h"
#include "display/IdleFrame.h"
#include "display/PaintBox.h"
#include "display/Spectrum_vis.h"

#include <QPainter>
#include <QTimer>

namespace {
// Where the bars sit in the box: bar 0 at x = 5, base line 5 rows above the bottom.
constexpr int kSpectrumXOffset = 5;
constexpr int kSpectrumYOffset = -5;

static_assert(audio::kFftBins >= TSpectrum::kDataCount, "a picture reads 513 FFT values");
} // namespace

void TSpectrumDeleter::operator()(TSpectrum *spectrum) const
{
    delete spectrum;
}

void TForm1::CreateSpectrum()
{
    SpectrumView.reset(new TSpectrum(PaintFrame->width(), PaintFrame->height()));
    TSpectrum &view = *SpectrumView;
    view.BackgroundColor = 0;
    view.MaxHeight = 80;
    view.BarColor = 0x00FF00;  // lime
    view.PeakColor = 0x00FFFF; // yellow
    view.DrawStyle = 1;        // bars
    view.BinStep = 1;
    view.PeakDecay = 1;
    view.BarDecay = 3;
    view.DrawPeaks = true;
    view.BarWidth = 3;
}

void TForm1::EnablePosTimer()
{
    if (!PosTimer->isActive())
        PosTimer->start();
}

void TForm1::PosTimerTimer()
{
    // Without an analyser (no sound server at start-up) there is nothing to draw.
    if (!SpectrumView)
        return;
    audio::AudioBackend &audio = audio::backend();
    audio::Handle source = 0;
    if (audio.activity(RecordChannel) == audio::Activity::Playing && !IsPaused)
        source = RecordChannel;
    else if (audio.activity(PlayStream) == audio::Activity::Playing)
        source = PlayStream;
    else
        return; // paused or nothing running: the box keeps its last picture

    // A failed fetch draws silence rather than stale values.
    if (!audio.fftData(source, FftBuffer.data()))
        FftBuffer.fill(0.0f);
    SpectrumView->Draw(nullptr, FftBuffer.data(), kSpectrumXOffset, kSpectrumYOffset);
    PaintFrame->update();
}

void TForm1::PaintFramePaint(QPainter &painter)
{
    if (IsPaused) {
        if (!StillPicture.isNull())
            painter.drawImage(QPoint(0, 0), StillPicture);
        return;
    }
    if (PlayStream == 0 && RecordChannel == 0) {
        DrawIdleFrame(painter, PaintFrame->rect(), PaintFrame->height());
        return;
    }
    // A capture or a playback exists: the last spectrum picture the timer
    // built (a paused playback keeps it, the next tick replaces it).
    if (SpectrumView)
        painter.drawImage(QPoint(0, 0), SpectrumView->DrawBitmap);
    else
        painter.fillRect(PaintFrame->rect(), Qt::black);
}

void TForm1::TakeStillPicture()
{
    // Taken as the recording becomes paused: the box shows the last picture
    // the timer built (the idle picture only when no channel exists).
    QImage picture(PaintFrame->size(), QImage::Format_RGB32);
    DrawIdleFrame(picture);
    if (SpectrumView && (RecordChannel != 0 || PlayStream != 0)) {
        QPainter painter(&picture);
        painter.drawImage(QPoint(0, 0), SpectrumView->DrawBitmap);
    }
    StillPicture = std::move(picture);
}
