#pragma once
#include "audio/PulseChannel.h"
namespace audio {
class PlaybackStream : public PulseChannel {};
}
