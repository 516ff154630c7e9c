#pragma once
// Decodes an audio file (MP3, OGG, WAV, WMA, anything FFmpeg reads) to
// interleaved 16-bit PCM at the file's own rate and channel count (at most 2
// channels; more are mixed down).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace audio {

class AudioFileDecoder {
public:
    // nullptr for a missing, unreadable or non-audio file. Opening decodes
    // only the first block: the exact length is measured when first asked for.
    static std::unique_ptr<AudioFileDecoder> open(const std::string &path);
    virtual ~AudioFileDecoder() = default;

    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Exact number of frames the file decodes to. Containers only estimate it
    // (VBR MP3 without a header, OGG), so the first call decodes the whole
    // file once, on the calling thread: about a second per hour of audio, so
    // ask from a worker. Calls from other threads meanwhile wait for the same
    // result. Safe while another thread reads or seeks. -1 once cancelled.
    virtual std::int64_t totalFrames() = 0;
    // The exact number of frames when it has been measured, else -1; never waits.
    virtual std::int64_t knownTotalFrames() const = 0;
    // A measurement in progress, and any later one, gives up with -1.
    virtual void cancelMeasuring() = 0;
    // Reads up to maxFrames frames; returns the frames read, 0 at the end,
    // -1 on a decoding error.
    virtual std::int64_t read(std::int16_t *out, std::int64_t maxFrames) = 0;
    // Positions the next read() at frame (clamped to the length). Far seeks
    // need the length: they measure it first when it is not known yet.
    virtual bool seekFrame(std::int64_t frame) = 0;
    virtual std::int64_t positionFrame() const = 0;
};

} // namespace audio
