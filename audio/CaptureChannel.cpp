#include "audio/CaptureChannel.h"

#include "audio/PcmSink.h"
#include "audio/PulseConnection.h"
#include "audio/PulseLock.h"
#include "audio/RecordLength.h"

#include <pthread.h>

#include <algorithm>
#include <limits>

namespace audio {

namespace {
// Room between libpulse and the capture thread: some sources deliver seconds
// at once, and a program stalled for a long while (swapping) gets the
// server's whole backlog in one go when it wakes.
constexpr int kRingSeconds = 30;
// ... within reason for many channels at high rates.
constexpr std::size_t kRingMaxBytes = std::size_t(16) << 20;

std::size_t ringBytes(int rate, std::size_t frameBytes)
{
    const std::size_t wanted = std::size_t(rate) * frameBytes * kRingSeconds;
    return std::min(wanted, kRingMaxBytes - kRingMaxBytes % frameBytes);
}

// The server's pace is judged over windows this long: the least shortfall
// within one is the steady one (whatever is still on its way is not lost).
constexpr auto kPaceWindow = std::chrono::seconds(3);
} // namespace

CaptureChannel::CaptureChannel(std::shared_ptr<PulseConnection> connection, Handle handle,
                               int rate, int channels, CaptureCallback callback)
    : connection_(std::move(connection)), handle_(handle), rate_(rate), channels_(channels),
      frameBytes_(std::size_t(channels) * sizeof(std::int16_t)), callback_(std::move(callback)),
      ring_(ringBytes(rate, frameBytes_)), history_(channels)
{
}

CaptureChannel::~CaptureChannel()
{
    shutdown();
    if (thread_.joinable()) {
        if (onOwnThread())
            thread_.detach();
        else
            thread_.join();
    }
}

std::shared_ptr<CaptureChannel> CaptureChannel::start(std::shared_ptr<PulseConnection> connection,
                                                      Handle handle, const std::string &source,
                                                      int rate, int channels, bool paused,
                                                      CaptureCallback callback)
{
    if (!connection || rate < 1000 || rate > 384000 || channels < 1 || channels > 8)
        return nullptr;
    auto channel = std::make_shared<CaptureChannel>(std::move(connection), handle, rate, channels,
                                                    std::move(callback));
    channel->state_ = paused ? Activity::Paused : Activity::Playing;
    channel->startHeld_ = paused;
    channel->thread_ = std::thread([c = channel.get()] { c->run(); });
    if (!channel->connect(source)) {
        channel->shutdown();
        return nullptr;
    }
    channel->readyAt_ = std::chrono::steady_clock::now();
    return channel;
}

bool CaptureChannel::connect(const std::string &source)
{
    MainloopLock lock(connection_->mainloop());
    if (!connection_->ready())
        return false;
    pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate_), std::uint8_t(channels_)};
    if (!pa_sample_spec_valid(&spec))
        return false;
    stream_ = pa_stream_new(connection_->context(), "Capture", &spec, nullptr);
    if (!stream_)
        return false;
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_overflow_callback(stream_, onOverflow, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    // A chosen source is kept: when it vanishes the capture ends rather than
    // silently recording whatever the server moves it to. The stream runs
    // from the start even when the capture starts paused (its data is then
    // dropped here, see play()): one started corked may get its first data
    // late, from a sink's monitor up to a second.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY |
                                         (source.empty() ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
        return false;
    pa_stream *stream = stream_;
    return connection_->waitUntil(
        [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; }, stream);
}

void CaptureChannel::onState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<CaptureChannel *>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // Ended by the server, not by us (shutdown() removes this callback
        // first): either the whole connection went, or just this source.
        if (self->ready_.load()) {
            const bool serverGone =
                !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)));
            CaptureFault none = CaptureFault::None;
            self->fault_.compare_exchange_strong(
                none, serverGone ? CaptureFault::ServerLost : CaptureFault::DeviceGone);
        }
        self->failed_ = true;
        self->state_ = Activity::Stopped;
    } else if (state == PA_STREAM_READY) {
        self->ready_ = true;
    }
    self->connection_->signal();
}

void CaptureChannel::onOverflow(pa_stream *, void *userdata)
{
    // The server had to drop data for us: the next pace check counts any
    // shortfall, however small.
    static_cast<CaptureChannel *>(userdata)->overflowSeen_ = true;
}

void CaptureChannel::notePace(std::size_t bytes)
{
    // Main loop thread. The server hands over frames at the source's pace; a
    // shortfall against the clock that lasts through a whole window (not
    // just data still on its way) was dropped by the server, typically
    // while this process did not run. Drift of the source's clock and the
    // blocks a source renders ahead are tolerated: what is found are gaps
    // of over a second (the capture's own queue counts every frame).
    const auto now = std::chrono::steady_clock::now();
    if (paceReceived_ == 0) {
        paceStart_ = windowStart_ = now;
        windowMin_ = std::numeric_limits<std::int64_t>::max();
        paceBaseline_ = std::numeric_limits<std::int64_t>::max();
    }
    paceReceived_ += std::int64_t(bytes / frameBytes_);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - paceStart_);
    const std::int64_t due = elapsed.count() * rate_ / 1000000;
    windowMin_ = std::min(windowMin_, due - paceReceived_);
    if (now - windowStart_ < kPaceWindow)
        return;
    if (windowMin_ < paceBaseline_)
        paceBaseline_ = windowMin_;
    // Sources that render ahead in blocks, a server that falls behind for a
    // while under load (up to 0.7 s seen) and a clock off by 0.1 % are not
    // losses.
    const std::int64_t tolerance =
        overflowSeen_.exchange(false) ? 0 : std::int64_t(rate_) + due / 1000;
    const std::int64_t shortfall = windowMin_ - paceBaseline_ - tolerance;
    if (shortfall > serverLost_.load(std::memory_order_relaxed))
        serverLost_.store(shortfall, std::memory_order_relaxed);
    windowStart_ = now;
    windowMin_ = std::numeric_limits<std::int64_t>::max();
}

CaptureHealth CaptureChannel::health() const
{
    CaptureHealth h;
    h.fault = fault_.load();
    h.lostFrames = ringLost_.load(std::memory_order_relaxed) +
                   serverLost_.load(std::memory_order_relaxed);
    h.rate = rate_;
    return h;
}

void CaptureChannel::onRead(pa_stream *stream, std::size_t, void *userdata)
{
    // Runs on libpulse's thread with the lock held: copy out and return.
    auto *self = static_cast<CaptureChannel *>(userdata);
    const Activity state = self->state_.load();
    const bool keep = state == Activity::Playing || (state == Activity::Paused && self->startHeld_);
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A full ring (the program's callback stalled for seconds) loses this
        // piece rather than blocking the server's thread; the loss is counted.
        if (data && keep) {
            if (self->ring_.write(data, bytes))
                self->ringWritten_ += bytes;
            else
                self->ringLost_.fetch_add(std::int64_t(bytes / self->frameBytes_),
                                          std::memory_order_relaxed);
        } else if (!data && keep) { // a hole the server left in the stream
            self->ringLost_.fetch_add(std::int64_t(bytes / self->frameBytes_),
                                      std::memory_order_relaxed);
        }
        self->notePace(bytes);
        pa_stream_drop(stream);
    }
    if (!keep && self->state_.load() == Activity::Stopped && !self->corked_) {
        // The capture ended (its callback, or stop()): stop the server sending.
        self->corked_ = true;
        self->paceReceived_ = 0; // no pace to keep while corked
        if (pa_operation *op = pa_stream_cork(stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
    }
}

void CaptureChannel::run()
{
    // Live, a fragment at a time; gathered, all that came. Handed on where
    // it lies in the ring: the ring holds whole frames up to its end, so
    // whole-frame pieces keep frames intact.
    const auto wholeFrames = [this](std::size_t bytes) { return bytes - bytes % frameBytes_; };
    const std::size_t liveBytes = wholeFrames(std::size_t(rate_) * frameBytes_ * kFragmentMs / 1000 + 256);
    const std::size_t gatheredBytes = wholeFrames(ring_.capacity());
    pthread_setname_np(pthread_self(), "vox-capture"); // for per-thread CPU figures
    published_.wait(false);
    while (!quitting_) {
        if (startHeld_) {
            startHeld_.wait(true);
            continue;
        }
        for (std::size_t stale = staleBytes_.exchange(0); stale > 0;) {
            const RingBuffer::Piece piece = ring_.peek(stale);
            if (piece.bytes == 0)
                break;
            ring_.release(piece.bytes);
            stale -= piece.bytes;
        }
        const bool live = live_.load(std::memory_order_relaxed);
        const RingBuffer::Piece piece = ring_.peek(live ? liveBytes : gatheredBytes);
        if (piece.bytes > 0) {
            deliver(reinterpret_cast<const std::int16_t *>(piece.data), piece.bytes);
            ring_.release(piece.bytes);
        } else {
            ring_.waitForData(std::chrono::milliseconds(live ? 100 : kGatherMs));
        }
    }
}

void CaptureChannel::setLive(bool live)
{
    const std::size_t gather = std::size_t(rate_) * frameBytes_ * kGatherMs / 1000;
    ring_.setWakeLevel(live ? 1 : gather);
    live_.store(live, std::memory_order_relaxed);
    {
        // The server sends longer fragments too, so libpulse's thread wakes
        // as seldom. Not waited for: the next fragments follow it.
        MainloopLock lock(connection_->mainloop());
        if (stream_ && connection_->ready() && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            if (const pa_buffer_attr *current = pa_stream_get_buffer_attr(stream_)) {
                pa_buffer_attr attr = *current;
                const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate_), std::uint8_t(channels_)};
                attr.fragsize = std::uint32_t(
                    pa_usec_to_bytes(pa_usec_t(live ? kFragmentMs : kGatherMs) * PA_USEC_PER_MSEC, &spec));
                if (pa_operation *op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr))
                    pa_operation_unref(op);
            }
        }
    }
    // Watched again: what has gathered goes on at once.
    if (live)
        ring_.wakeConsumer();
}

void CaptureChannel::publish()
{
    published_ = true;
    published_.notify_all();
}

void CaptureChannel::deliver(const std::int16_t *samples, std::size_t bytes)
{
    if (state_.load() != Activity::Playing)
        return;
    sink_.push(samples, bytes);
    history_.append(samples, bytes / frameBytes_);
    if (callback_ && !callback_(handle_, samples, bytes))
        state_ = Activity::Stopped;
}

bool CaptureChannel::cork(bool corked)
{
    MainloopLock lock(connection_->mainloop());
    if (!stream_ || !connection_->ready() || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return false;
    if (corked_ == corked)
        return true;
    corked_ = corked;
    if (corked) {
        paceReceived_ = 0; // the pace starts again with the next data
        paceBaseline_ = std::numeric_limits<std::int64_t>::max();
    }
    return connection_->finish(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr), stream_);
}

bool CaptureChannel::play(bool)
{
    if (failed_)
        return false;
    if (state_.load() == Activity::Playing)
        return true;
    // The recording's time begins before any frame can reach the encoder.
    sink_.begin();
    Activity before;
    {
        MainloopLock lock(connection_->mainloop());
        // What arrived since a paused start belongs to the recording when the
        // play follows at once: a source that renders seconds ahead may have
        // delivered its first block meanwhile. Older data is dropped.
        if (startHeld_ && std::chrono::steady_clock::now() - readyAt_ > kStartHold)
            staleBytes_ = ringWritten_;
        before = state_.exchange(Activity::Playing);
    }
    releaseStartHold();
    if (!cork(false)) { // only a stopped capture was corked
        state_ = failed_ ? Activity::Stopped : before;
        return false;
    }
    return true;
}

bool CaptureChannel::pause()
{
    // The stream keeps running (see connect()); its data is dropped here.
    if (failed_ || state_.load() != Activity::Playing)
        return false;
    state_ = Activity::Paused;
    return true;
}

bool CaptureChannel::stop()
{
    if (failed_)
        return false;
    state_ = Activity::Stopped;
    releaseStartHold();
    cork(true);
    return true;
}

void CaptureChannel::releaseStartHold()
{
    if (startHeld_.exchange(false))
        startHeld_.notify_all();
}

Activity CaptureChannel::activity() const
{
    return failed_ ? Activity::Stopped : state_.load();
}

void CaptureChannel::recentMono(float *out) const
{
    history_.copyMono(out);
}

void CaptureChannel::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    state_ = Activity::Stopped;
    {
        MainloopLock lock(connection_->mainloop());
        if (stream_) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    quitting_ = true;
    publish();
    releaseStartHold();
    ring_.wakeConsumer();
    // Freed from inside its own callback: the thread ends when the callback
    // returns and is joined by the destructor.
    if (thread_.joinable() && !onOwnThread())
        thread_.join();
    finishSink();
}

void CaptureChannel::attachSink(std::unique_ptr<PcmSink> sink)
{
    sink_.attach(std::move(sink));
    if (state_.load() == Activity::Playing)
        sink_.begin();
}

bool CaptureChannel::setSinkPaused(bool paused)
{
    return sink_.setPaused(paused);
}

bool CaptureChannel::sinkActive() const
{
    return sink_.active();
}

bool CaptureChannel::endSink()
{
    return sink_.end();
}

std::chrono::microseconds CaptureChannel::sourceLatency()
{
    MainloopLock lock(connection_->mainloop());
    if (!stream_ || !connection_->ready() || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return {};
    connection_->finish(pa_stream_update_timing_info(stream_, nullptr, nullptr), stream_,
                        std::chrono::milliseconds(500));
    const pa_timing_info *timing = pa_stream_get_timing_info(stream_);
    if (!timing)
        return {};
    return std::chrono::microseconds(std::max(timing->configured_source_usec, timing->source_usec));
}

EncoderResult CaptureChannel::finishSink(bool waitForTail)
{
    // Waits for the writer; the capture thread keeps running meanwhile.
    if (!waitForTail)
        return sink_.finish();
    return sink_.finish(tailWaitLimit(sourceLatency()), [this] {
        return !failed_ && !quitting_ && state_.load() == Activity::Playing;
    });
}

} // namespace audio
