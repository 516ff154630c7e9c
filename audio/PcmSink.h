#pragma once
// Consumers of captured PCM: an encoder program fed on its standard input, a
// WAV file, a WMA file. push() runs on the capture thread and never blocks:
// data goes into a ring buffer that a writer thread of the sink drains.
#include "audio/AudioBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class PcmSink {
public:
    virtual ~PcmSink() = default;  // finishes the sink if finish() was not called

    // Queues interleaved 16-bit PCM. Never blocks and never allocates.
    // false when the sink no longer takes data (writer failed, program ended,
    // buffer overrun); the data is then lost and active() turns false.
    virtual bool push(const std::int16_t *samples, std::size_t bytes) = 0;

    // While paused, push() drops the data (and still returns true).
    virtual void setPaused(bool paused) = 0;

    // The recording's time (RecordTimeline): it runs from begin(), stands
    // still while paused and stops at end(). Once begun, the sink writes no
    // frame before its time has come (a source that delivers ahead of real
    // time waits in the queue); from end() on it takes frames up to that
    // time, also while paused, and writes none past it. A sink never begun
    // writes all it takes.
    virtual void begin() = 0;
    virtual void end() = 0;
    // Frames the time up to end() still lacks; 0 before end() and once complete.
    virtual std::int64_t framesMissing() const = 0;

    // false once the writer failed, the program ended or its pipe broke.
    virtual bool active() const = 0;

    // Drains what is queued, closes the output (pipe or file) and waits,
    // bounded, for it to be complete. Returns whether the file is complete;
    // *error gets the reason otherwise. Calling it twice returns the first result.
    virtual bool finish(std::string *error) = 0;
};

// The factories below return nullptr when the sink cannot start; *error then
// gets the reason in the user's words (with the system's own), and *code
// says which kind of failure it was.

// Starts program with arguments (no shell); writes a RIFF WAVE header with an
// unknown length, then the PCM, to its standard input; its output is
// discarded, or with outputFd >= 0 it goes to that descriptor (the program
// writes its file to standard output). ProgramMissing when the program is
// not found or cannot be run, ProgramFailed otherwise.
std::unique_ptr<PcmSink> startEncoderProcess(const std::string &program,
                                             const std::vector<std::string> &arguments,
                                             int rate, int channels, std::string *error,
                                             EncoderStartCode *code = nullptr,
                                             int outputFd = -1);

// 16-bit PCM RIFF WAVE file; the RIFF and data sizes in its header are kept
// up to date at least once a second. FileFailed when the file cannot be
// created or written, CodecUnavailable for an impossible rate/channels.
std::unique_ptr<PcmSink> createWavFile(const std::string &path, int rate, int channels,
                                       std::string *error, EncoderStartCode *code = nullptr);
// The same into an open, empty file: the writer uses a duplicate of fd and
// never opens a path (a name swapped for a symlink is not followed).
std::unique_ptr<PcmSink> createWavFileOn(int fd, int rate, int channels, std::string *error,
                                         EncoderStartCode *code = nullptr);

// WMA (wmav2 in ASF) file encoder through FFmpeg. CodecUnavailable when it
// cannot encode rate/channels here, FileFailed when the file cannot be
// created or written.
std::unique_ptr<PcmSink> createWmaFile(const std::string &path, int rate, int channels,
                                       int bitRate, std::string *error,
                                       EncoderStartCode *code = nullptr);
// The same into an open, empty file (a duplicate of fd); the PCM is also
// kept at pcmCopyPath (empty: nowhere) until the file is closed.
std::unique_ptr<PcmSink> createWmaFileOn(int fd, const std::string &pcmCopyPath, int rate, int channels, int bitRate,
                                         std::string *error, EncoderStartCode *code = nullptr);

// Whether WMA files can be encoded at rate/channels here.
bool wmaCanEncode(int rate, int channels);

// Until a WMA file is closed its PCM is also kept in this hidden file beside
// it ("dir/.name.pcm", raw interleaved 16-bit, pushed to the disk about once a
// second), because an ASF file cut off by a crash cannot be read to its end.
inline std::string wmaPcmSidePath(const std::string &wmaPath)
{
    const std::size_t slash = wmaPath.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return wmaPath.substr(0, name) + "." + wmaPath.substr(name) + ".pcm";
}

// Encodes the raw PCM of pcmPath (a side file) into a new WMA file at path.
// false with *error when it cannot; path may then hold a part of a file.
bool rebuildWmaFile(const std::string &pcmPath, const std::string &path, int rate, int channels,
                    int bitRate, std::string *error);

} // namespace audio
