#pragma once
// The two channel slots that monitoring, recording and playback share: one
// capture and one file stream, at most one of the three running at a time.
#include "audio/AudioBackend.h"

namespace recording {

class AudioChannels {
public:
    explicit AudioChannels(audio::AudioBackend &audio) : m_audio(audio) {}
    AudioChannels(const AudioChannels &) = delete;
    AudioChannels &operator=(const AudioChannels &) = delete;

    audio::AudioBackend &audio() const { return m_audio; }

    audio::Handle record = 0; // the capture: monitoring or recording
    audio::Handle play = 0;   // the file stream being played

    // Stops and frees both channels.
    void freeAll();
    // Hands the capture over to the caller, who frees it; the slot is empty.
    audio::Handle takeRecord();

private:
    audio::AudioBackend &m_audio;
};

} // namespace recording
