#include "audio/FftMagnitudes.h"

#include "audio/AudioBackend.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace audio {

struct FftMagnitudes::Impl {
    AVTXContext *context = nullptr;
    av_tx_fn transform = nullptr;
    float *input = nullptr;            // kFftSize windowed samples
    AVComplexFloat *output = nullptr;  // kFftBins complex values
    float window[kFftSize];

    Impl()
    {
        for (int i = 0; i < kFftSize; ++i)
            window[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kFftSize - 1)));
        // After the Hann window a full-scale sine peaks at N/4; 2/N brings
        // that peak to 0.5, the level the spectrum display is drawn for.
        const float scale = 2.0f / kFftSize;
        if (av_tx_init(&context, &transform, AV_TX_FLOAT_RDFT, 0, kFftSize, &scale, 0) < 0)
            context = nullptr;
        input = static_cast<float *>(av_malloc(sizeof(float) * kFftSize));
        // Zeroed: FFmpeg 5.1's real transform writes only the real part of
        // the last (Nyquist) bin, so its imaginary part must start at 0.
        output = static_cast<AVComplexFloat *>(av_mallocz(sizeof(AVComplexFloat) * (kFftBins + 1)));
    }
    ~Impl()
    {
        av_tx_uninit(&context);
        av_free(input);
        av_free(output);
    }
};

FftMagnitudes::FftMagnitudes() : d(std::make_unique<Impl>()) {}

FftMagnitudes::~FftMagnitudes() = default;

void FftMagnitudes::compute(const float *samples, float *magnitudes)
{
    if (!d->context || !d->input || !d->output) {
        std::memset(magnitudes, 0, sizeof(float) * kFftBins);
        return;
    }
    for (int i = 0; i < kFftSize; ++i)
        d->input[i] = samples[i] * d->window[i];
    d->transform(d->context, d->output, d->input, sizeof(float));
    for (int k = 0; k < kFftBins; ++k)
        magnitudes[k] = std::hypot(d->output[k].re, d->output[k].im);
}

} // namespace audio
