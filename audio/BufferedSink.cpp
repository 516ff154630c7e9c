#include "audio/BufferedSink.h"

#include <pthread.h>


namespace audio {

namespace {
// At most this much per write call (a second and a half of CD audio).
constexpr std::size_t kWriteChunk = 256 * 1024;
// The writer drains the ring on this period rather than for every capture
// fragment (fewer wake-ups of the writer and of an encoder program reading
// from it); a ring filled to a quarter (seconds of audio) wakes it early, and
// finish() at once.
constexpr auto kWriterPoll = std::chrono::milliseconds(1000);
} // namespace

bool SinkOutput::finishing() const
{
    return sink_->finishing_.load(std::memory_order_acquire);
}

std::chrono::steady_clock::time_point SinkOutput::finishStart() const
{
    return sink_->finishStart_;
}

BufferedSink::BufferedSink(std::unique_ptr<SinkOutput> output, std::size_t ringBytes)
    : output_(std::move(output)), ring_(ringBytes)
{
    output_->sink_ = this;
    ring_.setWakeLevel(ring_.capacity() / 4);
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
    if (paused_.load(std::memory_order_relaxed) || bytes == 0)
        return true;
    if (!ring_.write(samples, bytes)) {
        // The writer fell behind: the file would have a gap, so the sink stops
        // taking data and the loss is reported by finish().
        overflowed_.store(true, std::memory_order_release);
        failed_.store(true, std::memory_order_release);
        ring_.requestWake(); // on the audio thread: must not block
        return false;
    }
    return true;
}

void BufferedSink::setPaused(bool paused)
{
    paused_.store(paused, std::memory_order_relaxed);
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
    std::string reason;
    while (true) {
        // Read the flag before draining so that data queued before finish()
        // is always written.
        const bool lastPass = finishing_.load(std::memory_order_acquire);
        if (!lastPass) // finish() woke the writer: drain and close without waiting
            ring_.waitForData(kWriterPoll);
        bool dataArrived = false;
        // Written from where it lies in the ring, no copy in between.
        for (RingBuffer::Piece piece = ring_.peek(kWriteChunk); piece.bytes > 0; piece = ring_.peek(kWriteChunk)) {
            dataArrived = true;
            if (!failed && !output_->writeData(piece.data, piece.bytes, &reason)) {
                failed = true;
                markFailed(reason);
            }
            ring_.release(piece.bytes);
        }
        if (!failed && !output_->afterPass(dataArrived, &reason)) {
            failed = true;
            markFailed(reason);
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
