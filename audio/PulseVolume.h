#pragma once
// The one conversion between the program's levels (0..1) and PulseAudio's
// volumes, where PA_VOLUME_NORM is 100 % (the scale pactl and mixers show).
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace audio {

inline pa_volume_t levelToVolume(float level)
{
    return pa_volume_t(std::lround(double(std::clamp(level, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}

// The average over the channels, clamped to 0..1 (the server allows more).
inline float volumeToLevel(const pa_cvolume &volume)
{
    if (!pa_cvolume_valid(&volume))
        return 0;
    const double level = double(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM;
    return float(std::clamp(level, 0.0, 1.0));
}

// A level as the server reports it back after it was set.
inline float reportedLevel(float level)
{
    return float(double(levelToVolume(level)) / PA_VOLUME_NORM);
}

} // namespace audio
