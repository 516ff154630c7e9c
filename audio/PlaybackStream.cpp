/*
 * Plays a decoded file through a libpulse playback stream. A decoder thread pulls fixed chunks
 * from the decoder into a ring buffer. libpulse's write callback runs fill() under the main loop
 * lock; fill() copies from that ring into the server's buffer, copies the same samples into the
 * sample history and counts the frames written. The playing position is baseFrame_ plus the frames
 * written minus the server's latency, and it is frozen while corked. Seeking and restarting go
 * through setPosition(), which stops the decoder thread, swaps in an empty ring, flushes the
 * server and decodes again from the new frame.
 */
#include "audio/PlaybackStream.h"

#include "audio/AudioFileDecoder.h"
#include "audio/PulseConnection.h"
#include "audio/PulseLock.h"
#include "audio/PulseVolume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace audio {

namespace {
constexpr int kRingMs = 1000;        // decoded ahead of the server
constexpr int kTargetLatencyMs = 100; // server-side buffer
constexpr std::int64_t kDecodeFrames = 4096;
} // namespace

// decoder_ must be non-null and is initialized first, because rate_, channels_, frameBytes_ and
// the ring size are read from it. The ring asks for max(a second of frames, four chunks) frames of
// frameBytes_ each: 44100 Hz stereo gives max(44100, 16384) × 4 = 176400 bytes, while 8000 Hz mono
// gives 16384 × 2 = 32768 bytes.
PlaybackStream::PlaybackStream(std::unique_ptr<AudioFileDecoder> decoder)
    : decoder_(std::move(decoder)), rate_(decoder_->rate()), channels_(decoder_->channels()),
      frameBytes_(std::int64_t(decoder_->channels()) * 2),
      ring_(std::make_unique<RingBuffer>(std::size_t(
          std::max<std::int64_t>(rate_ * kRingMs / 1000, 4 * kDecodeFrames) * frameBytes_))),
      history_(channels_)
{
}

PlaybackStream::~PlaybackStream()
{
    // shutDown_ makes this a no-op after an explicit shutdown(); otherwise it joins the decoder
    // thread, which uses this object, before the members go.
    shutdown();
}

// --- Decoder thread --------------------------------------------------------

void PlaybackStream::startDecoding()
{
    // A running thread is never started twice, and after end of file nothing is left to decode;
    // setPosition() clears endOfFile_ before it comes back here.
    if (decoderThread_.joinable() || endOfFile_)
        return;
    quitDecoding_ = false;
    decoderThread_ = std::thread([this] { decode(); });
}

void PlaybackStream::stopDecoding()
{
    // The flag is set before the wake-up, so a decoder thread waiting for ring space sees it at
    // once; that wait also times out every 20 ms.
    quitDecoding_ = true;
    spaceFreed_.notify_all();
    if (decoderThread_.joinable())
        decoderThread_.join();
}

// The decoder thread's loop: it decodes only when the ring has room for a whole chunk, so the at
// most kDecodeFrames frames read always fit in what the ring reported as writable.
void PlaybackStream::decode()
{
    std::vector<std::int16_t> chunk(std::size_t(kDecodeFrames * channels_));
    const std::size_t chunkBytes = chunk.size() * sizeof(std::int16_t);
    RingBuffer *ring;
    {
        // The ring is only replaced while this thread is stopped.
        MainloopLock lock(connection_ ? connection_->mainloop() : nullptr);
        ring = ring_.get();
    }
    while (!quitDecoding_) {
        if (ring->writable() < chunkBytes) {
            std::unique_lock<std::mutex> lock(spaceMutex_);
            spaceFreed_.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        // A count of 0 or less ends decoding for good, until a seek clears endOfFile_.
        const std::int64_t frames = decoder_->read(chunk.data(), kDecodeFrames);
        if (frames > 0)
            ring->write(chunk.data(), std::size_t(frames * frameBytes_));
        else
            endOfFile_ = true; // the end, or a file that cannot be decoded further
        // Taking the main loop lock from this thread is needed only in two cases: when fill()
        // found the ring short (starving_, cleared by the exchange so one request yields one extra
        // fill), and at end of file, so that the last data is handed over and the drain can start.
        if (connection_ && (endOfFile_ || starving_.exchange(false))) {
            // The server asked for more than the ring held: hand it over now.
            MainloopLock lock(connection_->mainloop());
            fill();
        }
        if (endOfFile_)
            return;
    }
}

// --- libpulse side (main loop lock held) ---------------------------------

void PlaybackStream::fill()
{
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    // libpulse reports an error as (size_t)-1.
    std::size_t wanted = pa_stream_writable_size(stream_);
    if (wanted == std::size_t(-1))
        return;
    while (wanted > 0) {
        void *buffer = nullptr;
        std::size_t room = wanted;
        if (pa_stream_begin_write(stream_, &buffer, &room) < 0 || !buffer)
            break;
        // Whole frames only: stereo has frameBytes_ 4, so a room of 1023 becomes 1020 and the
        // server never gets a partial frame.
        room -= room % std::size_t(frameBytes_);
        const std::size_t got = ring_->read(buffer, room);
        if (got == 0) {
            // The ring is empty: cancelling gives back the buffer from begin_write without sending
            // anything.
            pa_stream_cancel_write(stream_);
            break;
        }
        const std::int64_t frames = std::int64_t(got) / frameBytes_;
        // The buffer belongs to libpulse again once written: read it first.
        history_.append(static_cast<const std::int16_t *>(buffer), std::size_t(frames));
        pa_stream_write(stream_, buffer, got, nullptr, 0, PA_SEEK_RELATIVE);
        // writtenFrames_ counts what the server has received since baseFrame_; playedBytes()
        // subtracts the latency from it.
        writtenFrames_ += frames;
        // This keeps the unsigned count from wrapping if libpulse handed out a larger buffer than
        // was asked for.
        wanted = got < wanted ? wanted - got : 0;
    }
    spaceFreed_.notify_one();
    if (wanted == 0)
        return;
    // The server still wants data. At end of file with an empty ring the stream is drained once
    // (drain_ marks one pending). Otherwise the decoder is behind, and starving_ asks the decoder
    // thread to call fill() itself after its next chunk.
    if (endOfFile_ && ring_->readable() == 0) {
        if (!drain_)
            drain_ = pa_stream_drain(stream_, onDrained, this);
    } else {
        starving_ = true;
    }
}

void PlaybackStream::onWrite(pa_stream *, std::size_t, void *userdata)
{
    static_cast<PlaybackStream *>(userdata)->fill();
}

// Only a successful drain marks the file as played to its end. The operation is dropped first, so
// that a later fill() can start a new drain.
void PlaybackStream::onDrained(pa_stream *, int success, void *userdata)
{
    auto *self = static_cast<PlaybackStream *>(userdata);
    if (self->drain_) {
        pa_operation_unref(self->drain_);
        self->drain_ = nullptr;
    }
    if (success) {
        self->ended_ = true;
        self->state_ = Activity::Stopped;
    }
    self->connection_->signal();
}

// Failure or termination is final: start() refuses from then on, and activity() reports Stopped.
void PlaybackStream::onState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<PlaybackStream *>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        self->failed_ = true;
        self->state_ = Activity::Stopped;
    }
    self->connection_->signal();
}

bool PlaybackStream::connect(float volume)
{
    MainloopLock lock(connection_->mainloop());
    if (!connection_->ready())
        return false;
    // S16LE matches the decoder's interleaved 16-bit output. The rate and the channels are checked
    // here, because the decoder's values are used unchanged.
    pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate_), std::uint8_t(channels_)};
    if (!pa_sample_spec_valid(&spec))
        return false;
    stream_ = pa_stream_new(connection_->context(), "Playback", &spec, nullptr);
    if (!stream_)
        return false;
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    // The server-side target is 100 ms: at 44100 Hz stereo that is 4410 frames, or 17640 bytes; -1
    // leaves the other sizes to the server.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(kTargetLatencyMs * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = attr.minreq = attr.fragsize = std::uint32_t(-1);
    pa_cvolume levels;
    pa_cvolume_set(&levels, spec.channels, levelToVolume(volume));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &levels, nullptr) < 0)
        return false;
    pa_stream *stream = stream_;
    // This blocks until the stream is ready; onState signals the connection on every state change.
    return connection_->waitUntil(
        [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; }, stream);
}

// --- Control (program's thread) -------------------------------------------

bool PlaybackStream::start(bool restart, std::shared_ptr<PulseConnection> connection, float volume)
{
    if (failed_ || !connection)
        return false;
    // A stream stays bound to the connection it first connected on; a replaced server means the
    // file must be opened again.
    if (connection_ && connection_ != connection)
        return false; // connected to a server that has since been replaced
    // A restart, or playing again after the end, seeks to frame 0 before anything else.
    if (restart || ended_)
        setPosition(0);
    if (!connection_) {
        connection_ = std::move(connection);
        state_ = Activity::Playing;
        // Decoding starts before the connect, so the ring is already filling while the stream gets
        // ready; a failed connect marks the stream failed.
        startDecoding();
        if (!connect(volume)) {
            state_ = Activity::Stopped;
            failed_ = true;
            return false;
        }
        return true;
    }
    if (state_.load() == Activity::Playing)
        return true;
    startDecoding();
    MainloopLock lock(connection_->mainloop());
    if (!stream_ || !connection_->ready())
        return false;
    // Playing is set and the frozen position dropped before the uncork, so that positionBytes()
    // follows the server's clock again.
    state_ = Activity::Playing;
    frozenPosition_ = -1;
    if (!connection_->finish(pa_stream_cork(stream_, 0, nullptr, nullptr), stream_)) {
        state_ = Activity::Stopped;
        return false;
    }
    // Data decoded while the stream was corked is handed over at once, without waiting for a write
    // request.
    fill();
    return true;
}

bool PlaybackStream::play(bool restart)
{
    // Resuming on the stream's own connection; the volume only matters for a
    // first start, which needs start() with the backend's connection.
    return start(restart, connection_, 1.0f);
}

bool PlaybackStream::pause()
{
    if (failed_ || state_.load() != Activity::Playing || !connection_)
        return false;
    MainloopLock lock(connection_->mainloop());
    if (!stream_)
        return false;
    state_ = Activity::Paused;
    // The cork's result is not checked; the position is frozen after it, so that the server's
    // clock has stopped.
    connection_->finish(pa_stream_cork(stream_, 1, nullptr, nullptr), stream_);
    freezePosition();
    return true;
}

bool PlaybackStream::stop()
{
    // A repeated stop returns true and does nothing more. Unlike setPosition(), stop keeps the
    // ring and the counters, so a later play without restart goes on from the same place.
    if (state_.exchange(Activity::Stopped) == Activity::Stopped || !connection_)
        return true;
    MainloopLock lock(connection_->mainloop());
    if (stream_)
        connection_->finish(pa_stream_cork(stream_, 1, nullptr, nullptr), stream_);
    freezePosition();
    return true;
}

Activity PlaybackStream::activity() const
{
    return failed_ ? Activity::Stopped : state_.load();
}

void PlaybackStream::recentMono(float *out) const
{
    history_.copyMono(out);
}

std::int64_t PlaybackStream::lengthBytes()
{
    const std::int64_t frames = decoder_->totalFrames();
    return frames < 0 ? -1 : frames * frameBytes_;
}

std::int64_t PlaybackStream::positionBytes() const
{
    // Before any connection, only seeks have moved the position, so baseFrame_ is exact.
    if (!connection_)
        return baseFrame_ * frameBytes_;
    MainloopLock lock(connection_->mainloop());
    if (ended_) {
        // Everything written has been played: the end (also before the
        // length has been measured).
        const std::int64_t known = decoder_->knownTotalFrames();
        // If the exact length is still unknown, the end is everything that was handed over since
        // the last seek.
        return (known >= 0 ? known : baseFrame_ + writtenFrames_) * frameBytes_;
    }
    if (frozenPosition_ >= 0)
        return frozenPosition_;
    return playedBytes();
}

std::int64_t PlaybackStream::playedBytes() const
{
    std::int64_t frame = baseFrame_ + writtenFrames_;
    pa_usec_t latency = 0;
    int negative = 0;
    // Example: baseFrame_ 0, 44100 frames written and 100000 µs of latency at 44100 Hz give 44100
    // − 4410 = 39690 frames, which is 158760 bytes in stereo.
    if (stream_ && pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
        frame -= std::int64_t(latency * std::uint64_t(rate_) / PA_USEC_PER_SEC);
    // A latency larger than what was written since the seek never puts the position before the
    // seek point.
    frame = std::max(frame, baseFrame_);
    // Not past the end once it is known.
    if (const std::int64_t known = decoder_->knownTotalFrames(); known >= 0)
        frame = std::min(frame, known);
    return frame * frameBytes_;
}

void PlaybackStream::freezePosition()
{
    // After a cork the server's clock stands still; read it once, exactly.
    if (stream_)
        connection_->finish(pa_stream_update_timing_info(stream_, nullptr, nullptr), stream_);
    frozenPosition_ = playedBytes();
}

bool PlaybackStream::seekBytes(std::int64_t bytes)
{
    // The start needs no length; anywhere else is checked against it.
    if (bytes < 0 || (bytes > 0 && bytes > lengthBytes()))
        return false;
    // The byte offset is rounded down to a frame: 1023 bytes in stereo become frame 255.
    // seekBytes() accepts an offset equal to the length; when the length is -1, any offset above 0
    // is refused.
    setPosition(bytes / frameBytes_);
    return true;
}

void PlaybackStream::setPosition(std::int64_t frame)
{
    // Stop decoding, drop everything queued, restart from the new frame.
    stopDecoding();
    auto fresh = std::make_unique<RingBuffer>(ring_->capacity());
    {
        MainloopLock lock(connection_ ? connection_->mainloop() : nullptr);
        if (drain_) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
            drain_ = nullptr;
        }
        ring_.swap(fresh);
        if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
            if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
                pa_operation_unref(op);
        baseFrame_ = frame;
        writtenFrames_ = 0;
        // A seek while paused or stopped moves the frozen position too, so the new place shows at
        // once.
        if (frozenPosition_ >= 0)
            frozenPosition_ = frame * frameBytes_;
        ended_ = false;
        endOfFile_ = false;
        starving_ = false;
    }
    history_.clear();
    decoder_->seekFrame(frame);
    // A stream that was never started and is stopped does not decode until start(); one that
    // exists or is playing refills at once.
    if (state_.load() != Activity::Stopped || stream_)
        startDecoding();
}

void PlaybackStream::setVolume(float volume)
{
    if (!connection_)
        return;
    MainloopLock lock(connection_->mainloop());
    // The volume applies only to a ready stream; for a first start, start() passes the volume into
    // connect().
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    pa_cvolume levels;
    pa_cvolume_set(&levels, std::uint8_t(channels_), levelToVolume(volume));
    connection_->finish(pa_context_set_sink_input_volume(
        connection_->context(), pa_stream_get_index(stream_), &levels, nullptr, nullptr));
}

void PlaybackStream::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    // A worker still measuring the file gives up.
    decoder_->cancelMeasuring();
    stopDecoding();
    state_ = Activity::Stopped;
    if (!connection_)
        return;
    MainloopLock lock(connection_->mainloop());
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    if (stream_) {
        // The callbacks are cleared before the disconnect, so libpulse no longer calls into this
        // object, which may be destroyed right after.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

} // namespace audio
