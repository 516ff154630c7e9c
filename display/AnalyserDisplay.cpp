#include "display/AnalyserDisplay.h"

#include "display/IdleFrame.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace display {

namespace {
// Where the bars sit in the box: bar 0 at x = 5, base line 5 rows above the bottom.
constexpr int kSpectrumXOffset = 5;
constexpr int kSpectrumYOffset = -5;

static_assert(audio::kFftBins >= TSpectrum::kDataCount, "a picture reads 513 FFT values");
} // namespace

void SpectrumDisplay::Create(int width, int height)
{
    View = std::make_unique<TSpectrum>(width, height);
    TSpectrum &view = *View;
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

QRect SpectrumDisplay::Tick(audio::Handle capture, bool recordingPaused, audio::Handle stream)
{
    const int missed = m_missedTicks;
    m_missedTicks = 0;
    // Without an analyser (no sound server at start-up) there is nothing to draw.
    if (!View)
        return {};
    audio::Handle source = 0;
    if (capture != 0 && !recordingPaused && m_audio.activity(capture) == audio::Activity::Playing)
        source = capture;
    else if (stream != 0 && m_audio.activity(stream) == audio::Activity::Playing)
        source = stream;
    else
        return {};

    // A failed fetch draws silence rather than stale values.
    if (!m_audio.fftData(source, FftBuffer.data()))
        FftBuffer.fill(0.0f);
    View->MissTicks(missed);
    View->Draw(nullptr, FftBuffer.data(), kSpectrumXOffset, kSpectrumYOffset);
    // The box shows another picture (idle, still): all of it is new.
    return m_boxShowsSpectrum ? View->LastChange : View->DrawBitmap.rect();
}

void SpectrumDisplay::MissTicks(int ticks)
{
    if (ticks > 0)
        m_missedTicks = int(std::min<qint64>(qint64(m_missedTicks) + ticks, std::numeric_limits<int>::max()));
}

void SpectrumDisplay::Paint(QPainter &painter, const QRect &box, bool paused, bool channelExists) const
{
    m_boxShowsSpectrum = false;
    if (paused) {
        if (!StillPicture.isNull())
            painter.drawImage(QPoint(0, 0), StillPicture);
        return;
    }
    if (!channelExists) {
        DrawIdleFrame(painter, box, box.height());
        return;
    }
    // A capture or a playback exists: the last spectrum picture the timer
    // built (a paused playback keeps it, the next tick replaces it).
    if (View) {
        painter.drawImage(QPoint(0, 0), View->DrawBitmap);
        m_boxShowsSpectrum = true;
    } else {
        painter.fillRect(box, Qt::black);
    }
}

void SpectrumDisplay::TakeStillPicture(const QSize &box, bool channelExists)
{
    QImage picture(box, QImage::Format_RGB32);
    DrawIdleFrame(picture);
    if (View && channelExists) {
        QPainter painter(&picture);
        painter.drawImage(QPoint(0, 0), View->DrawBitmap);
    }
    StillPicture = std::move(picture);
}

int TicksMissed(qint64 lastTickMs, qint64 nowMs, int intervalMs)
{
    if (intervalMs <= 0 || nowMs <= lastTickMs)
        return 0;
    const qint64 due = (nowMs - lastTickMs) / intervalMs;
    return int(std::clamp<qint64>(due - 1, 0, std::numeric_limits<int>::max()));
}

} // namespace display
