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
    // nullptr for a missing, unreadable or non-audio file.
    static std::unique_ptr<AudioFileDecoder> open(const std::string &path);
    virtual ~AudioFileDecoder() = default;

    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Exact number of frames the file decodes to (found by decoding where the
    // container does not say it exactly, e.g. VBR MP3 without a header, OGG).
    virtual std::int64_t totalFrames() const = 0;
    // Reads up to maxFrames frames; returns the frames read, 0 at the end,
    // -1 on a decoding error.
    virtual std::int64_t read(std::int16_t *out, std::int64_t maxFrames) = 0;
    // Positions the next read() at frame (clamped to the length).
    virtual bool seekFrame(std::int64_t frame) = 0;
    virtual std::int64_t positionFrame() const = 0;
};

} // namespace audio
