#include "audio/BufferedSink.h"

#include <pthread.h>

#include <algorithm>


namespace audio {

namespace {
// At most this much per write call (a second and a half of CD audio).
constexpr std::size_t kWriteChunk = 256 * 1024;
// The writer drains the ring on this period rather than for every capture
// fragment (fewer wake-ups of the writer and of an encoder program reading
// from it); a ring filled to a quarter (seconds of audio) wakes it early, and
// finish() at once. What waits in the ring is lost when the program is killed:
// half a second at most.
constexpr auto kWriterPoll = std::chrono::milliseconds(500);
} // namespace

bool SinkOutput::finishing() const
{
    return sink_->finishing_.load(std::memory_order_acquire);
}

std::chrono::steady_clock::time_point SinkOutput::finishStart() const
{
    return sink_->finishStart_;
}

BufferedSink::BufferedSink(std::unique_ptr<SinkOutput> output, int rate, int channels,
                           std::size_t ringBytes)
    : output_(std::move(output)), rate_(rate),
      frameBytes_(std::size_t(std::max(1, channels)) * sizeof(std::int16_t)), ring_(ringBytes),
      wakeLevel_(ring_.capacity() / 4),
      holdLimit_(std::int64_t(ring_.capacity() / 2 / frameBytes_))
{
    output_->sink_ = this;
    ring_.setWakeLevel(wakeLevel_);
    writer_ = std::thread([this] { writerLoop(); });
}

BufferedSink::~BufferedSink()
{
    finish(nullptr);
}

bool BufferedSink::push(const std::int16_t *samples, std::size_t bytes)
{
    if (closed_.load(std::memory_order_acquire) || failed_.load(std::memory_order_acquire))
        return false;
    const std::int64_t target = target_.load(std::memory_order_acquire);
    if (bytes == 0 || (target < 0 && paused_.load(std::memory_order_relaxed)))
        return true;
    const std::int64_t taken = taken_.load(std::memory_order_relaxed);
    if (target >= 0) {
        // The recording has ended: frames up to its time still count, none past it.
        bytes = std::size_t(framesToTake(std::int64_t(bytes / frameBytes_), taken, target)) * frameBytes_;
        if (bytes == 0)
            return true;
    }
    if (!ring_.write(samples, bytes)) {
        // The writer fell behind: the file would have a gap, so the sink stops
        // taking data and the loss is reported by finish().
        overflowed_.store(true, std::memory_order_release);
        failed_.store(true, std::memory_order_release);
        ring_.requestWake(); // on the audio thread: must not block
        return false;
    }
    taken_.store(taken + std::int64_t(bytes / frameBytes_), std::memory_order_release);
    return true;
}

void BufferedSink::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(timelineMutex_);
        if (paused)
            timeline_.pause(RecordClock::now());
        else
            timeline_.resume(RecordClock::now());
    }
    paused_.store(paused, std::memory_order_relaxed);
}

void BufferedSink::begin()
{
    std::lock_guard<std::mutex> lock(timelineMutex_);
    timeline_.begin(RecordClock::now(), paused_.load(std::memory_order_relaxed));
}

void BufferedSink::end()
{
    const RecordClock::time_point now = RecordClock::now();
    std::lock_guard<std::mutex> lock(timelineMutex_);
    if (!timeline_.begun() || timeline_.ended())
        return;
    timeline_.end(now);
    target_.store(framesIn(timeline_.recordedAt(now), rate_), std::memory_order_release);
}

std::int64_t BufferedSink::framesMissing() const
{
    const std::int64_t target = target_.load(std::memory_order_acquire);
    if (target < 0 || closed_.load(std::memory_order_acquire))
        return 0;
    return std::max<std::int64_t>(0, target - taken_.load(std::memory_order_acquire));
}

std::int64_t BufferedSink::writableBytes(bool lastPass)
{
    std::int64_t frames;
    {
        std::lock_guard<std::mutex> lock(timelineMutex_);
        if (!timeline_.begun())
            return -1;
        const std::int64_t target = target_.load(std::memory_order_acquire);
        if (lastPass && target >= 0)
            frames = target;
        else
            frames = framesDue(framesIn(timeline_.recordedAt(RecordClock::now()), rate_),
                               taken_.load(std::memory_order_acquire), holdLimit_);
    }
    return frames * std::int64_t(frameBytes_);
}

bool BufferedSink::active() const
{
    return !failed_.load(std::memory_order_acquire) && !closed_.load(std::memory_order_acquire);
}

void BufferedSink::markFailed(const std::string &reason)
{
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        if (failure_.empty())
            failure_ = reason;
    }
    failed_.store(true, std::memory_order_release);
}

bool BufferedSink::finish(std::string *error)
{
    end(); // a recording still running ends now
    std::lock_guard<std::mutex> lock(finishMutex_);
    if (!finished_) {
        finishStart_ = std::chrono::steady_clock::now();
        closed_.store(true, std::memory_order_release);
        finishing_.store(true, std::memory_order_release);
        ring_.wakeConsumer();
        if (writer_.joinable())
            writer_.join();
        finished_ = true;
        std::lock_guard<std::mutex> errorLock(errorMutex_);
        finishResult_ = closedOk_ && failure_.empty() && !overflowed_.load();
        if (!finishResult_) {
            if (!failure_.empty())
                finishError_ = failure_;
            else if (overflowed_.load())
                finishError_ = "Part of the recording was lost because it could not be saved fast "
                               "enough; the file ends early.";
            else
                finishError_ = "The file could not be completed.";
        }
    }
    if (error)
        *error = finishResult_ ? std::string() : finishError_;
    return finishResult_;
}

void BufferedSink::writerLoop()
{
    pthread_setname_np(pthread_self(), "vox-writer"); // for per-thread CPU figures
    bool failed = false;
    bool holding = false;
    std::string reason;
    while (true) {
        // Read the flag before draining so that data queued before finish()
        // is always written.
        const bool lastPass = finishing_.load(std::memory_order_acquire);
        if (!lastPass) { // finish() woke the writer: drain and close without waiting
            // Frames held back for their time do not wake the writer; its
            // period lets them out.
            ring_.setWakeLevel(holding ? ring_.capacity() : wakeLevel_);
            ring_.waitForData(kWriterPoll);
        }
        const std::int64_t limit = writableBytes(lastPass);
        bool dataArrived = false;
        // Written from where it lies in the ring, no copy in between; a
        // recording with an end stops at it.
        while (true) {
            std::size_t wanted = kWriteChunk;
            if (limit >= 0)
                wanted = std::size_t(std::clamp<std::int64_t>(limit - writtenBytes_, 0, std::int64_t(wanted)));
            const RingBuffer::Piece piece = wanted > 0 ? ring_.peek(wanted) : RingBuffer::Piece{};
            if (piece.bytes == 0)
                break;
            dataArrived = true;
            writtenBytes_ += std::int64_t(piece.bytes);
            if (!failed && !output_->writeData(piece.data, piece.bytes, &reason)) {
                failed = true;
                markFailed(reason);
            }
            ring_.release(piece.bytes);
        }
        holding = limit >= 0 && ring_.readable() > 0;
        if (!failed && !output_->afterPass(dataArrived, &reason)) {
            failed = true;
            markFailed(reason);
        }
        if (lastPass && limit >= 0 && writtenBytes_ >= limit) {
            // What is left lies past the recording's end.
            for (RingBuffer::Piece piece = ring_.peek(kWriteChunk); piece.bytes > 0; piece = ring_.peek(kWriteChunk))
                ring_.release(piece.bytes);
            break;
        }
        if (lastPass && ring_.readable() == 0)
            break;
    }
    reason.clear();
    const bool closed = output_->closeOutput(failed, &reason);
    if (!closed)
        markFailed(reason.empty() ? std::string("The file could not be completed.") : reason);
    std::lock_guard<std::mutex> lock(errorMutex_);
    closedOk_ = closed;
}

} // namespace audio
