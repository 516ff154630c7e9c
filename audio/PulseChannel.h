#pragma once
// What every channel of the PulseAudio backend offers: a capture or a file
// stream, addressed by a handle.
#include "audio/AudioBackend.h"

namespace audio {

class PulseChannel {
public:
    virtual ~PulseChannel() = default;
    virtual bool play(bool restart) = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual Activity activity() const = 0;
    // The last kFftSize frames mixed to mono, oldest first.
    virtual void recentMono(float *out) const = 0;
    // Ends the channel: disconnects its stream, joins its thread. Called once,
    // never with the main loop lock held.
    virtual void shutdown() = 0;
    // True when called from the channel's own thread (its callback): the
    // object must then outlive the call.
    virtual bool onOwnThread() const { return false; }
};

} // namespace audio
