#pragma once
// Magnitude spectrum of 1024 samples (Hann window) through FFmpeg's
// transforms. One instance per user; compute() allocates nothing.
#include <memory>

namespace audio {

class FftMagnitudes {
public:
    FftMagnitudes();
    ~FftMagnitudes();
    FftMagnitudes(const FftMagnitudes &) = delete;
    FftMagnitudes &operator=(const FftMagnitudes &) = delete;

    // samples: kFftSize mono values in -1..1. magnitudes: kFftBins values,
    // scaled so that a full-scale sine peaks near 0.5 at its bin.
    void compute(const float *samples, float *magnitudes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace audio
