#pragma once
// What the spectrum box shows and the state behind it: the analyser, the FFT
// values of the channel it follows, and the still picture of a paused
// recording. The window's display timer and paint handler delegate here.
#include "audio/AudioBackend.h"
#include "display/AnalyserBars.h"

#include <QImage>
#include <QRect>
#include <array>
#include <memory>

class QPainter;

namespace display {

class SpectrumDisplay {
public:
    explicit SpectrumDisplay(audio::AudioBackend &audio) : m_audio(audio) {}

    // The analyser for a box of this size, with the program's colours and style.
    void Create(int width, int height);

    // One display tick: a new picture of the running capture (unless the
    // recording is paused), else of the playing stream. Returns the part of
    // the box to repaint: empty when nothing plays (the box keeps its last
    // picture) or when the box already shows this very picture.
    QRect Tick(audio::Handle capture, bool recordingPaused, audio::Handle stream);

    // The box's picture: the still picture while paused, the idle picture
    // when no channel exists, else the last spectrum picture.
    void Paint(QPainter &painter, const QRect &box, bool paused, bool channelExists) const;

    // Ticks that did not run while the box could not be seen. The next tick
    // that draws lets the bars and peaks sink as those ticks would have
    // (TSpectrum::MissTicks); a tick that draws nothing drops them, as a
    // paused or idle display does not sink either.
    void MissTicks(int ticks);
    int MissedTicks() const { return m_missedTicks; }

    // Taken as a recording becomes paused: the last picture the timer built
    // (the idle picture when no channel exists).
    void TakeStillPicture(const QSize &box, bool channelExists);

    std::unique_ptr<TSpectrum> View;
    // Shown while a recording is paused; null until the first pause.
    QImage StillPicture;
    // FFT magnitudes of the channel the display follows, filled every tick.
    std::array<float, audio::kFftBins> FftBuffer{};

private:
    audio::AudioBackend &m_audio;
    int m_missedTicks = 0;
    // Whether the box's last paint showed the spectrum picture (not the idle
    // or the still one): only then can a tick repaint just what changed.
    mutable bool m_boxShowsSpectrum = false;
};

// How many ticks of a timer with this interval fell between its last tick
// (lastTickMs) and now without running, when a tick runs now: the ticks due
// in between, not counting the one that runs now. 0 for a bad interval or a
// clock that went back.
int TicksMissed(qint64 lastTickMs, qint64 nowMs, int intervalMs);

} // namespace display
