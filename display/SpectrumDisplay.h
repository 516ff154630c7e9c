#pragma once
// What the spectrum box shows and the state behind it: the analyser, the FFT
// values of the channel it follows, and the still picture of a paused
// recording. The window's display timer and paint handler delegate here.
#include "audio/AudioBackend.h"
#include "display/Spectrum_vis.h"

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
    // recording is paused), else of the playing stream. false when nothing
    // plays: the box keeps its last picture.
    bool Tick(audio::Handle capture, bool recordingPaused, audio::Handle stream);

    // The box's picture: the still picture while paused, the idle picture
    // when no channel exists, else the last spectrum picture.
    void Paint(QPainter &painter, const QRect &box, bool paused, bool channelExists) const;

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
};

} // namespace display
