/*
 * Zero marks an empty slot; freeAll stops, then frees, each used slot and resets it to zero.
 */
#include "recording/AudioChannels.h"

namespace recording {

void AudioChannels::freeAll()
{
    for (audio::Handle *slot : {&record, &play}) {
        if (*slot == 0)
            continue;
        m_audio.stop(*slot);
        m_audio.free(*slot);
        *slot = 0;
    }
}

audio::Handle AudioChannels::takeRecord()
{
    const audio::Handle handle = record;
    record = 0;
    return handle;
}

} // namespace recording
