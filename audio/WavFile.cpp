// 16-bit PCM RIFF WAVE file written by a writer thread; the header's sizes
// are kept current so that the file is valid while it is being recorded.
#include "audio/BufferedSink.h"
#include "audio/FdHandle.h"
#include "audio/WavHeader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace audio {

namespace {

// Writes 16-bit PCM into a WAVE file. createWavFile opens a path, createWavFileOn duplicates a
// given descriptor, and both write a header that states no data before handing the descriptor to a
// WavFileOutput inside a BufferedSink. That sink's writer thread calls writeData with the PCM,
// afterPass after each pass, and closeOutput at the end. dataBytes_ counts what reached the file
// and headerBytes_ what the header on disk states. afterPass rewrites the header when the two
// differ: at most once per kHeaderRefresh while data keeps arriving, and at once after a pass that
// brought none.
constexpr auto kHeaderRefresh = std::chrono::seconds(1);
// The ring holds this many seconds of PCM at rate × channels × 2 bytes a second; for example,
// 48000 Hz stereo gives 48000 · 2 · 2 · 10 = 1,920,000 bytes.
constexpr int kRingSeconds = 10;

// Turns an errno into the words placed after "failed: " in messages. The two errors most likely
// while recording get plain wording, and every other code gets the C library's text.
std::string systemError(int err)
{
    if (err == ENOSPC)
        return "the disk is full";
    if (err == EFBIG)
        return "the file is too large";
    return std::strerror(err);
}

// *written counts what reached the file, also when an error stops it early.
bool writeAll(int fd, const unsigned char *data, std::size_t bytes, int *err,
              std::uint64_t *written = nullptr)
{
    // Loops because write may take fewer bytes than asked: each short write moves data on and
    // shrinks bytes. EINTR repeats the call, and any other error stops with errno in *err.
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        data += n;
        bytes -= std::size_t(n);
        // Counted after each successful call, so after a failure *written still holds the bytes
        // that did land; writeData uses this count to trim the file to whole frames.
        if (written)
            *written += std::uint64_t(n);
    }
    return true;
}

// Like writeAll, but at an absolute offset; pwrite leaves the descriptor's position alone, so the
// header at offset 0 can be rewritten between appends without moving where writeAll continues.
bool pwriteAll(int fd, const unsigned char *data, std::size_t bytes, off_t at, int *err)
{
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, data, bytes, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        data += n;
        bytes -= std::size_t(n);
        at += n;
    }
    return true;
}

// The SinkOutput for WAV. It appends PCM after the 44-byte header and keeps the header's sizes in
// step with what the file holds.
class WavFileOutput final : public SinkOutput {
public:
    WavFileOutput(FdHandle fd, int rate, int channels)
        : fd_(std::move(fd)), rate_(rate), channels_(channels)
    {
    }

    bool writeData(const unsigned char *data, std::size_t bytes, std::string *error) override
    {
        // A block that would take the data chunk past kWavMaxDataBytes is refused before any of it
        // is written, so the header's 32-bit sizes stay exact and the block is never split.
        if (dataBytes_ + bytes > kWavMaxDataBytes) {
            *error = "The WAV file reached the largest size a WAV file can have (4 GB); the "
                     "recording after that point was not saved.";
            return false;
        }
        int err = 0;
        if (!writeAll(fd_.get(), data, bytes, &err, &dataBytes_)) {
            *error = "Writing the WAV file failed: " + systemError(err) + ".";
            // Keep whole frames only, so that what was written stays playable.
            const std::uint64_t whole = dataBytes_ - dataBytes_ % std::uint64_t(channels_ * 2);
            // If the truncation fails, dataBytes_ keeps the odd count, so the header still matches
            // the file's real length.
            if (whole != dataBytes_ && ::ftruncate(fd_.get(), off_t(kWavHeaderBytes + whole)) == 0)
                dataBytes_ = whole;
            return false;
        }
        return true;
    }

    bool afterPass(bool dataArrived, std::string *error) override
    {
        const auto now = std::chrono::steady_clock::now();
        // While data flows, the header is refreshed at most every kHeaderRefresh; a pass with no
        // data rewrites it at once, so a gap in the stream leaves a header that matches the file.
        if (dataBytes_ != headerBytes_ && (!dataArrived || now - lastHeader_ >= kHeaderRefresh))
            return updateHeader(error);
        return true;
    }

    bool closeOutput(bool failedBefore, std::string *error) override
    {
        // Even after a failed write the header describes what is on disk.
        std::string headerError;
        // The header is rewritten and the descriptor closed before any result is judged, so both
        // happen even when failedBefore is set.
        const bool headerOk = updateHeader(&headerError);
        const int closeError = fd_.close() != 0 ? errno : 0;
        // *error is left alone here, so the message from the first failure is the one the caller
        // sees.
        if (failedBefore)
            return false; // the reason is already recorded
        if (!headerOk) {
            *error = headerError;
            return false;
        }
        // A close error can report a delayed write failure; it counts only when the header write
        // succeeded.
        if (closeError != 0) {
            *error = "Writing the WAV file failed: " + systemError(closeError) + ".";
            return false;
        }
        return true;
    }

private:
    bool updateHeader(std::string *error)
    {
        // dataBytes_ fits in 32 bits because writeData never lets it pass kWavMaxDataBytes. The
        // RIFF size adds 36, so 1,000,000 data bytes give a RIFF size of 1,000,036.
        const auto header = wavHeaderForData(rate_, channels_, std::uint32_t(dataBytes_));
        int err = 0;
        if (!pwriteAll(fd_.get(), header.data(), header.size(), 0, &err)) {
            *error = "Writing the WAV file failed: " + systemError(err) + ".";
            return false;
        }
        // Set only after the write succeeded, so a failed update leaves the two counts apart and
        // the next afterPass tries again.
        headerBytes_ = dataBytes_;
        lastHeader_ = std::chrono::steady_clock::now();
        return true;
    }

    FdHandle fd_;
    const int rate_;
    const int channels_;
    std::uint64_t dataBytes_ = 0;   // writer thread only
    std::uint64_t headerBytes_ = 0; // data size the header on disk states
    // Starts at construction, so while data flows the first refresh comes about kHeaderRefresh
    // after the output was made.
    std::chrono::steady_clock::time_point lastHeader_ = std::chrono::steady_clock::now();
};

} // namespace

namespace {

// Writes the first header, stating zero data, before any PCM, so the file is a valid empty WAV
// even if nothing ever arrives. The header write is the only step here that can fail.
std::unique_ptr<PcmSink> createWav(FdHandle fd, const std::string &name, int rate, int channels,
                                   std::string *error, EncoderStartCode *code)
{
    // Sets whichever of error and code the caller passed, since either may be null, and returns
    // null.
    auto fail = [&](EncoderStartCode why, const std::string &text) -> std::unique_ptr<PcmSink> {
        if (error)
            *error = text;
        if (code)
            *code = why;
        return nullptr;
    };
    const auto header = wavHeaderForData(rate, channels, 0);
    int err = 0;
    if (!writeAll(fd.get(), header.data(), header.size(), &err))
        return fail(EncoderStartCode::FileFailed,
                    "Couldn't write the file " + name + ": " + systemError(err) + ".");
    if (code)
        *code = EncoderStartCode::Started;
    return std::make_unique<BufferedSink>(
        std::make_unique<WavFileOutput>(std::move(fd), rate, channels),
        rate, channels, std::size_t(rate) * channels * 2 * kRingSeconds);
}

// A positive rate and 1 to 8 channels; the header derives blockAlign as channels × 2 and the byte
// rate as rate × blockAlign from them.
bool validFormat(int rate, int channels, std::string *error, EncoderStartCode *code)
{
    if (rate > 0 && channels >= 1 && channels <= 8)
        return true;
    if (error)
        *error = "This sample rate or channel count cannot be recorded to a WAV file.";
    if (code)
        *code = EncoderStartCode::CodecUnavailable;
    return false;
}

} // namespace

std::unique_ptr<PcmSink> createWavFile(const std::string &path, int rate, int channels,
                                       std::string *error, EncoderStartCode *code)
{
    // The format is checked before open, so an unsupported format never creates or empties the
    // file.
    if (!validFormat(rate, channels, error, code))
        return nullptr;
    // An existing file at path is emptied, and the descriptor is not inherited across exec.
    FdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        if (error)
            *error = "Couldn't create the file " + path + ": " + systemError(errno) + ".";
        if (code)
            *code = EncoderStartCode::FileFailed;
        return nullptr;
    }
    return createWav(std::move(fd), path, rate, channels, error, code);
}

std::unique_ptr<PcmSink> createWavFileOn(int fd, int rate, int channels, std::string *error,
                                         EncoderStartCode *code)
{
    if (!validFormat(rate, channels, error, code))
        return nullptr;
    // The sink owns a close-on-exec duplicate, not fd itself, so closing the sink leaves the
    // caller's descriptor open. A negative fd is refused without a call.
    FdHandle own(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!own.valid()) {
        if (error)
            *error = "Couldn't write the file: " + systemError(errno) + ".";
        if (code)
            *code = EncoderStartCode::FileFailed;
        return nullptr;
    }
    // "being recorded" stands in for the file name in messages, since only a descriptor is known.
    return createWav(std::move(own), "being recorded", rate, channels, error, code);
}

} // namespace audio
