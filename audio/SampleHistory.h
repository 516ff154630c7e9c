#pragma once
// The last kFftSize frames a channel captured or played, for its spectrum.
// Appended by the channel's audio thread, read by the UI thread; both hold the
// lock only for a copy of at most kFftSize frames.
#include "audio/AudioBackend.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace audio {

class SampleHistory {
public:
    explicit SampleHistory(int channels) : channels_(channels < 1 ? 1 : channels) {}

    void append(const std::int16_t *samples, std::size_t frames)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frames > std::size_t(kFftSize)) {
            samples += (frames - kFftSize) * channels_;
            frames = kFftSize;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels_; ++c)
                sum += samples[f * channels_ + c];
            mono_[next_] = sum / (32768.0f * channels_);
            next_ = (next_ + 1) % kFftSize;
        }
    }

    // Oldest first; zeros where nothing was heard yet.
    void copyMono(float *out) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < kFftSize; ++i)
            out[i] = mono_[(next_ + i) % kFftSize];
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mono_.fill(0);
        next_ = 0;
    }

private:
    const int channels_;
    mutable std::mutex mutex_;
    std::array<float, kFftSize> mono_{};
    int next_ = 0;
};

} // namespace audio
