// WMA (wmav2 in an ASF file) through FFmpeg. The writer thread converts the
// captured 16-bit interleaved PCM to the encoder's float planar format,
// collects it in fixed-size frames and encodes and writes them. An ASF file
// is complete only once closed, so the PCM is also kept in a side file
// (wmaPcmSidePath) until then: a recording cut off by a crash is encoded
// again from it at the next start (rebuildWmaFile).
#include "audio/BufferedSink.h"
#include "audio/FdHandle.h"
#include "audio/FfmpegHandles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace audio {

namespace {

// Records into WMA. createWmaFile or createWmaFileOn obtain the file, openWmaOutput builds the
// encoder, resampler, FIFO, frame and packet and writes the ASF header, and recordingSink wraps
// the result in a BufferedSink with an optional side file for the raw PCM. On the writer thread,
// writeData copies the PCM to the side file, converts 16-bit interleaved samples to float planar,
// queues them in the FIFO and encodes each full codec frame. closeOutput drains the FIFO and the
// encoder, writes the trailer, closes the file and deletes the side file. rebuildWmaFile feeds a
// saved side file through the same path.
constexpr int kRingSeconds = 10;
// The most frames one swr_convert call takes, and the frames per channel that convertBuffer_
// holds; writeData splits larger blocks into pieces of this size.
constexpr int kMaxConvertFrames = 16384;
// How often the file and the side file are pushed to the disk.
constexpr auto kFlushEvery = std::chrono::seconds(1);

const AVCodec *wmaEncoder() { return avcodec_find_encoder(AV_CODEC_ID_WMAV2); }

// A codec that lists no sample formats is taken to accept float planar; otherwise its list, ended
// by AV_SAMPLE_FMT_NONE, is searched.
bool supportsFloatPlanar(const AVCodec *codec)
{
    if (!codec->sample_fmts)
        return true;
    for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP)
            return true;
    return false;
}

// An opened wmav2 encoder for rate/channels/bitRate, or null.
ff::CodecContext openEncoder(int rate, int channels, int bitRate, bool globalHeader,
                             std::string *error)
{
    ff::quietLogs();
    const AVCodec *codec = wmaEncoder();
    if (!codec || !supportsFloatPlanar(codec)) {
        *error = "WMA encoding is not available on this system.";
        return nullptr;
    }
    ff::CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        *error = "Not enough memory to start WMA encoding.";
        return nullptr;
    }
    // The encoder is fed float planar at the capture rate with one time-base tick per sample, so
    // frame pts values are sample counts (see samplesSent_).
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = bitRate;
    ctx->time_base = AVRational{1, rate};
    ctx->thread_count = 1;
    // Set when the container asks for global headers; openWmaOutput passes the ASF format's flag,
    // while wmaCanEncode passes false.
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Only mono and stereo pass. The rate and channel tests run before avcodec_open2 by
    // short-circuit. A frame_size of 0 is refused because convertAndEncode's loop, which runs
    // while the FIFO holds at least frame_size samples, would never end.
    if (rate <= 0 || channels < 1 || channels > 2 || avcodec_open2(ctx.get(), codec, nullptr) < 0 ||
        ctx->frame_size <= 0) {
        *error = "WMA encoding does not support " + std::to_string(rate) + " Hz with " +
                 std::to_string(channels) + (channels == 1 ? " channel." : " channels.");
        return nullptr;
    }
    return ctx;
}

// FFmpeg writes the file through this descriptor (the file opened once,
// never by its path again).
class FdIo {
public:
    explicit FdIo(FdHandle fd) : fd_(std::move(fd)) {}
    FdIo(const FdIo &) = delete;
    FdIo &operator=(const FdIo &) = delete;
    // The buffer is freed through ctx_->buffer, the one the context holds at the end, before the
    // context itself.
    ~FdIo()
    {
        if (ctx_) {
            av_freep(&ctx_->buffer);
            avio_context_free(&ctx_);
        }
    }

    // false without memory.
    bool open()
    {
        // FFmpeg gathers its output in this 64 KiB buffer and calls write() when it fills or is
        // flushed.
        constexpr int kBufferBytes = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
        if (!buffer)
            return false;
        // The write flag is 1 and there is no read callback, so the context only writes. opaque is
        // this, so the static callbacks reach fd_, and seek lets the muxer move within the file.
        ctx_ = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &FdIo::write, &FdIo::seek);
        // When the context cannot be made, nothing owns the buffer yet, so it is freed here.
        if (!ctx_)
            av_free(buffer);
        return ctx_ != nullptr;
    }
    AVIOContext *context() const { return ctx_; }
    // Closes the descriptor; its result (a delayed write error) as an errno, 0 when fine.
    int closeFile() { return fd_.close() == 0 ? 0 : errno; }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    // Loops over short writes and EINTR. It returns size once every byte is written, or a negative
    // AVERROR from errno, which FFmpeg records in the context's error field that closeFile checks.
    static int write(void *opaque, const std::uint8_t *buf, int size)
#else
    static int write(void *opaque, std::uint8_t *buf, int size)
#endif
    {
        const int fd = static_cast<FdIo *>(opaque)->fd_.get();
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, buf + done, std::size_t(size - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return AVERROR(errno);
            }
            done += int(n);
        }
        return size;
    }
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence)
    {
        const int fd = static_cast<FdIo *>(opaque)->fd_.get();
        // AVSEEK_SIZE asks for the file's size, not a move, and is answered from fstat.
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is only a hint and is masked off; the remaining whence goes to lseek
        // unchanged.
        const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    FdHandle fd_;
    AVIOContext *ctx_ = nullptr;
};

// Owns the FFmpeg objects and the side file of one WMA file. It is driven by BufferedSink's writer
// thread, or directly by rebuildWmaFile.
class WmaFileOutput final : public SinkOutput {
public:
    WmaFileOutput(std::unique_ptr<FdIo> io, ff::OutputFormat format, ff::CodecContext codec, AVStream *stream,
                  ff::Resampler toFloat, ff::AudioFifo fifo, ff::Frame frame, ff::Packet packet,
                  std::uint8_t **convertBuffer, int channels)
        : io_(std::move(io)), format_(std::move(format)), codec_(std::move(codec)), stream_(stream),
          toFloat_(std::move(toFloat)), fifo_(std::move(fifo)), frame_(std::move(frame)),
          packet_(std::move(packet)), convertBuffer_(convertBuffer), channels_(channels)
    {
    }

    // The PCM also goes to fd (at path), removed once the file is closed.
    void keepPcmIn(FdHandle fd, std::string path)
    {
        side_ = std::move(fd);
        sidePath_ = std::move(path);
    }
    ~WmaFileOutput() override
    {
        // convertBuffer_ came from av_samples_alloc_array_and_samples: one block for all planes,
        // reached through convertBuffer_[0], plus the pointer array. Both are freed here, the
        // array last.
        if (convertBuffer_)
            av_freep(&convertBuffer_[0]);
        av_freep(&convertBuffer_);
    }

    bool writeData(const unsigned char *data, std::size_t bytes, std::string *error) override
    {
        // The side file gets every byte as it came, before any framing, so a rebuild reads exactly
        // the stream the encoder was given.
        if (side_.valid())
            writeSide(data, bytes);
        // At most 4 bytes, because openEncoder accepts only 1 or 2 channels, which carry_ (16
        // bytes) holds.
        const int frameBytes = 2 * channels_;
        // Whole frames only; a partial one waits for the next call.
        while (bytes > 0) {
            // Example in stereo (4-byte frames): a 10-byte block with no carry converts 2 frames
            // whole, then its last 2 bytes go to carry_. The next block's first 2 bytes complete
            // that frame, which is converted alone before the rest.
            if (carryBytes_ > 0 || bytes < std::size_t(frameBytes)) {
                const std::size_t n = std::min(bytes, std::size_t(frameBytes - carryBytes_));
                std::memcpy(carry_ + carryBytes_, data, n);
                carryBytes_ += int(n);
                data += n;
                bytes -= n;
                if (carryBytes_ == frameBytes) {
                    carryBytes_ = 0;
                    if (!convertAndEncode(carry_, 1, error))
                        return false;
                }
                continue;
            }
            // Capped at kMaxConvertFrames because convertBuffer_ holds no more per call.
            const int frames = int(std::min<std::size_t>(bytes / frameBytes, kMaxConvertFrames));
            if (!convertAndEncode(data, frames, error))
                return false;
            data += std::size_t(frames) * frameBytes;
            bytes -= std::size_t(frames) * frameBytes;
        }
        return true;
    }

    bool afterPass(bool, std::string *) override
    {
        const auto now = std::chrono::steady_clock::now();
        // Whether data arrived is ignored. The flush and the side-file sync happen at most once
        // per kFlushEvery, measured from construction or the last flush.
        if (now - lastFlush_ < kFlushEvery)
            return true;
        lastFlush_ = now;
        // What is encoded reaches the file; the side file reaches the disk.
        if (format_->pb)
            avio_flush(format_->pb);
        if (side_.valid())
            ::fdatasync(side_.get());
        return true;
    }

    bool closeOutput(bool failedBefore, std::string *error) override
    {
        // The side file is removed whatever closeFile returned; the repair copy is kept only for a
        // recording cut off before it is closed.
        const bool ok = closeFile(failedBefore, error);
        // Completed or not, the file is as good as it gets: the side file goes.
        if (side_.valid()) {
            side_.close();
            ::unlink(sidePath_.c_str());
        }
        return ok;
    }

private:
    // A failed or zero-byte write ends the side copy for good: it is closed and unlinked, side_
    // becomes invalid so writeData stops calling here, and the recording itself goes on.
    void writeSide(const unsigned char *data, std::size_t bytes)
    {
        while (bytes > 0) {
            const ssize_t n = ::write(side_.get(), data, bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The recording goes on; only its copy for a repair ends.
                side_.close();
                ::unlink(sidePath_.c_str());
                return;
            }
            data += n;
            bytes -= std::size_t(n);
        }
    }

    bool closeFile(bool failedBefore, std::string *error)
    {
        // After an earlier failure nothing more is encoded, but FFmpeg's buffer is still flushed
        // and the descriptor closed. Errors from those steps count only when nothing failed
        // before, so the first message is kept.
        bool ok = !failedBefore;
        if (ok) {
            // The last, partial frame: padded with silence when the encoder
            // takes full frames only.
            const int left = av_audio_fifo_size(fifo_.get());
            if (left > 0)
                ok = encodeFromFifo(left, error);
            // A null frame tells the encoder the input is over, so it returns the packets it still
            // holds before the trailer is written.
            if (ok)
                ok = sendToEncoder(nullptr, error);
            if (ok && av_write_trailer(format_.get()) < 0) {
                *error = "The WMA file could not be completed.";
                ok = false;
            }
        }
        if (format_->pb) {
            // Hands the last buffered bytes to FdIo::write; a failure there shows up in pb->error.
            avio_flush(format_->pb);
            if (ok && format_->pb->error < 0) {
                *error = "Writing the WMA file failed: " + ff::errorText(format_->pb->error) + ".";
                ok = false;
            }
        }
        // Closing can report a write error that the earlier writes did not.
        if (const int err = io_->closeFile(); err != 0 && ok) {
            *error = std::string("Writing the WMA file failed: ") + std::strerror(err) + ".";
            ok = false;
        }
        return ok;
    }

    bool convertAndEncode(const unsigned char *pcm, int frames, std::string *error)
    {
        const std::uint8_t *in[1] = {pcm};
        // Interleaved input has a single plane. got counts the frames written per channel into
        // convertBuffer_, at most kMaxConvertFrames; a short FIFO write means the FIFO could not
        // grow.
        const int got = swr_convert(toFloat_.get(), convertBuffer_, kMaxConvertFrames, in, frames);
        if (got < 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(convertBuffer_),
                                           got) < got) {
            *error = "WMA encoding failed while converting the recording.";
            return false;
        }
        // Every full codec frame is encoded at once, so between calls the FIFO keeps less than
        // frame_size samples.
        while (av_audio_fifo_size(fifo_.get()) >= codec_->frame_size)
            if (!encodeFromFifo(codec_->frame_size, error))
                return false;
        return true;
    }

    bool encodeFromFifo(int samples, std::string *error)
    {
        // If the encoder still holds a reference to the frame's buffers from the last send, this
        // gives the frame new ones rather than overwriting those.
        if (av_frame_make_writable(frame_.get()) < 0) {
            *error = "Not enough memory for WMA encoding.";
            return false;
        }
        const bool fullFramesOnly =
            !(codec_->codec->capabilities &
              (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
        // Example: frame_size 2048 with 700 samples left at close. A codec that takes full frames
        // only gets nb_samples 2048, with samples 700 to 2047 set to silence; one that allows a
        // small last frame gets 700.
        const int frameSamples = fullFramesOnly ? codec_->frame_size : samples;
        frame_->nb_samples = frameSamples;
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->data), samples) <
            samples) {
            *error = "WMA encoding failed.";
            return false;
        }
        if (samples < frameSamples)
            av_samples_set_silence(frame_->data, samples, frameSamples - samples, channels_,
                                   AV_SAMPLE_FMT_FLTP);
        // pts is the count of samples sent before, in the codec's 1/rate time base, so silence
        // padding moves it on too.
        frame_->pts = samplesSent_;
        samplesSent_ += frameSamples;
        return sendToEncoder(frame_.get(), error);
    }

    bool sendToEncoder(const AVFrame *frame, std::string *error)
    {
        if (avcodec_send_frame(codec_.get(), frame) < 0) {
            *error = "WMA encoding failed.";
            return false;
        }
        while (true) {
            // One send can yield zero or more packets. They are drained until EAGAIN (the encoder
            // wants more input) or EOF (after the null frame that ends the input).
            const int r = avcodec_receive_packet(codec_.get(), packet_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                *error = "WMA encoding failed.";
                return false;
            }
            // avformat_write_header may change the stream's time base, so packet times are
            // converted from 1/rate to whatever the stream uses now.
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int w = av_interleaved_write_frame(format_.get(), packet_.get());
            // Unreferenced after each write so the same packet can be reused for the next receive.
            av_packet_unref(packet_.get());
            if (w < 0) {
                *error = "Writing the WMA file failed: " + ff::errorText(w) + ".";
                return false;
            }
        }
    }

    std::unique_ptr<FdIo> io_; // outlives format_, which writes through it
    ff::OutputFormat format_;
    ff::CodecContext codec_;
    AVStream *stream_;
    ff::Resampler toFloat_;
    ff::AudioFifo fifo_;
    ff::Frame frame_;
    ff::Packet packet_;
    // Planes for up to kMaxConvertFrames float samples per channel; freed by the destructor.
    std::uint8_t **convertBuffer_;
    const int channels_;
    // Bytes of a frame split across writeData calls.
    unsigned char carry_[16] = {};
    int carryBytes_ = 0;
    // pts of the next frame, in samples, including silence padding.
    std::int64_t samplesSent_ = 0;
    // Invalid when there is no side file or after writeSide gave it up.
    FdHandle side_;
    std::string sidePath_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

} // namespace

bool wmaCanEncode(int rate, int channels)
{
    std::string error;
    // Opens an encoder at 128 kbit/s and discards it: true when the system has the encoder and it
    // accepts this rate and channel count. No file is touched.
    return openEncoder(rate, channels, 128000, false, &error) != nullptr;
}

namespace {

// The encoder and its ASF file written through fd (name: for messages),
// header written; null with *error and *code when it cannot start.
std::unique_ptr<WmaFileOutput> openWmaOutput(FdHandle fd, const std::string &name, int rate, int channels,
                                             int bitRate, std::string *error, EncoderStartCode *code)
{
    std::string reason;
    // Changes from CodecUnavailable to FileFailed once the encoder is open, so the fail lambda
    // reports which stage went wrong.
    EncoderStartCode why = EncoderStartCode::CodecUnavailable;
    auto fail = [&](const std::string &text) -> std::unique_ptr<WmaFileOutput> {
        if (error)
            *error = text;
        if (code)
            *code = why;
        return nullptr;
    };
    AVFormatContext *raw = nullptr;
    // The ASF muxer is chosen by name with no file name, since the output goes through FdIo.
    if (avformat_alloc_output_context2(&raw, nullptr, "asf", nullptr) < 0 || !raw)
        return fail("WMA files cannot be written on this system.");
    ff::OutputFormat format(raw);
    ff::CodecContext codec = openEncoder(rate, channels, bitRate,
                                         format->oformat->flags & AVFMT_GLOBALHEADER, &reason);
    if (!codec)
        return fail(reason);
    // From here on only memory or the file can fail.
    why = EncoderStartCode::FileFailed;
    AVStream *stream = avformat_new_stream(format.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0)
        return fail("Not enough memory to start WMA encoding.");
    // Only a starting value: the header write may change it, and sendToEncoder rescales packet
    // times to match.
    stream->time_base = codec->time_base;

    SwrContext *swrRaw = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // Same layout and rate on both sides, so the resampler changes only the sample format, from
    // interleaved 16-bit to float planar.
    const int swrOk = swr_alloc_set_opts2(&swrRaw, &layout, AV_SAMPLE_FMT_FLTP, rate, &layout,
                                          AV_SAMPLE_FMT_S16, rate, 0, nullptr);
    ff::Resampler toFloat(swrRaw);
    av_channel_layout_uninit(&layout);
    if (swrOk < 0 || swr_init(toFloat.get()) < 0)
        return fail("Not enough memory to start WMA encoding.");
    // Starts with room for four codec frames.
    ff::AudioFifo fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, codec->frame_size * 4));
    ff::Frame frame(av_frame_alloc());
    ff::Packet packet(av_packet_alloc());
    if (!fifo || !frame || !packet)
        return fail("Not enough memory to start WMA encoding.");
    frame->format = AV_SAMPLE_FMT_FLTP;
    // The frame's buffers hold frame_size samples, so encodeFromFifo can read up to a full codec
    // frame into them.
    frame->nb_samples = codec->frame_size;
    frame->sample_rate = rate;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return fail("Not enough memory to start WMA encoding.");
    std::uint8_t **convertBuffer = nullptr;
    if (av_samples_alloc_array_and_samples(&convertBuffer, nullptr, channels, kMaxConvertFrames,
                                           AV_SAMPLE_FMT_FLTP, 0) < 0)
        return fail("Not enough memory to start WMA encoding.");
    auto io = std::make_unique<FdIo>(std::move(fd));
    const bool ioOpened = io->open();
    AVIOContext *pb = io->context();
    // Kept as a raw pointer because format moves into output next. From then on every return
    // destroys output on failure, which frees all these objects.
    AVFormatContext *opening = format.get();
    // The output owns the buffer, the format and the file from here on.
    auto output = std::make_unique<WmaFileOutput>(std::move(io), std::move(format), std::move(codec), stream,
                                                  std::move(toFloat), std::move(fifo), std::move(frame),
                                                  std::move(packet), convertBuffer, channels);
    // Checked only after output exists, so a failed open still frees convertBuffer, the format and
    // the descriptor.
    if (!ioOpened)
        return fail("Not enough memory to start WMA encoding.");
    opening->pb = pb;
    // Marks pb as owned by the caller, so freeing the format context leaves it alone; FdIo frees
    // it.
    opening->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int header = avformat_write_header(opening, nullptr);
    if (header < 0)
        return fail("Couldn't write the file " + name + ": " + ff::errorText(header) + ".");
    if (code)
        *code = EncoderStartCode::Started;
    return output;
}

// The recording's sink: the PCM also goes to the side file until the file
// is closed. Without its side file the recording still runs; only a
// repair after a crash has nothing to start from. A name left from before is
// replaced, never followed.
std::unique_ptr<PcmSink> recordingSink(std::unique_ptr<WmaFileOutput> output, const std::string &side, int rate,
                                       int channels)
{
    // An empty side path means no side file.
    if (!side.empty()) {
        // With O_EXCL and O_NOFOLLOW the name is always created afresh and never opened through a
        // symbolic link; mode 0600.
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        FdHandle sideFd(::open(side.c_str(), flags, 0600));
        // A leftover file with that name is unlinked and the create tried once more; any other
        // failure leaves the recording without a side file.
        if (!sideFd.valid() && errno == EEXIST && ::unlink(side.c_str()) == 0)
            sideFd = FdHandle(::open(side.c_str(), flags, 0600));
        if (sideFd.valid())
            output->keepPcmIn(std::move(sideFd), side);
    }
    return std::make_unique<BufferedSink>(std::move(output), rate, channels,
                                          std::size_t(rate) * channels * 2 * kRingSeconds);
}

} // namespace

std::unique_ptr<PcmSink> createWmaFile(const std::string &path, int rate, int channels,
                                       int bitRate, std::string *error, EncoderStartCode *code)
{
    // The encoder is checked before the file is opened, so a format the encoder refuses does not
    // create or empty path.
    if (!wmaCanEncode(rate, channels)) {
        // Says why (the encoder refuses), without creating the file.
        openWmaOutput(FdHandle(), path, rate, channels, bitRate, error, code);
        return nullptr;
    }
    FdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        const int err = errno;
        if (error)
            *error = "Couldn't create the file " + path + ": " + std::strerror(err) + ".";
        if (code)
            *code = EncoderStartCode::FileFailed;
        return nullptr;
    }
    std::unique_ptr<WmaFileOutput> output = openWmaOutput(std::move(fd), path, rate, channels, bitRate, error, code);
    // The side file's path is derived from the output path by wmaPcmSidePath.
    return output ? recordingSink(std::move(output), wmaPcmSidePath(path), rate, channels) : nullptr;
}

std::unique_ptr<PcmSink> createWmaFileOn(int fd, const std::string &pcmCopyPath, int rate, int channels, int bitRate,
                                         std::string *error, EncoderStartCode *code)
{
    // Like createWavFileOn, the output owns a close-on-exec duplicate, so the caller's descriptor
    // stays open. pcmCopyPath comes from the caller; if it is empty, there is no side file.
    FdHandle own(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!own.valid()) {
        if (error)
            *error = std::string("Couldn't write the file: ") + std::strerror(errno) + ".";
        if (code)
            *code = EncoderStartCode::FileFailed;
        return nullptr;
    }
    std::unique_ptr<WmaFileOutput> output =
        openWmaOutput(std::move(own), "being recorded", rate, channels, bitRate, error, code);
    return output ? recordingSink(std::move(output), pcmCopyPath, rate, channels) : nullptr;
}

// Re-encodes a side file into path the way a recording does, without a BufferedSink: the PCM is
// read in blocks, passed to writeData, and then closeOutput finishes the file. No side file is
// attached here, so pcmPath is left in place.
bool rebuildWmaFile(const std::string &pcmPath, const std::string &path, int rate, int channels,
                    int bitRate, std::string *error)
{
    FdHandle in(::open(pcmPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) {
        *error = "Couldn't read " + pcmPath + ": " + std::strerror(errno) + ".";
        return false;
    }
    FdHandle out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) {
        *error = "Couldn't create the file " + path + ": " + std::strerror(errno) + ".";
        return false;
    }
    EncoderStartCode code{};
    std::unique_ptr<WmaFileOutput> output =
        openWmaOutput(std::move(out), path, rate, channels, bitRate, error, &code);
    if (!output)
        return false;
    // Blocks of 65,536 frames, 64 KiB × 2 bytes × channels, which is 262,144 bytes for stereo;
    // writeData converts each block kMaxConvertFrames at a time.
    std::vector<unsigned char> buffer(std::size_t(64 * 1024) * 2 * std::size_t(channels));
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "Couldn't read " + pcmPath + ": " + std::strerror(errno) + ".";
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // A partial last frame is carried by writeData and never encoded.
        ok = output->writeData(buffer.data(), std::size_t(n), error);
    }
    // closeOutput gets !ok, so after a read or encode failure it only closes the file and keeps
    // the first message; the result is true only when reading, encoding and closing all succeeded.
    return output->closeOutput(!ok, error) && ok;
}

} // namespace audio
