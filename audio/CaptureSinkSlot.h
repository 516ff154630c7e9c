#pragma once
// The encoder on a capture: fed from the capture thread, paused, asked and
// finished from any other thread. The lock is held only around calls that
// never block; finishing waits for the encoder with no lock held.
#include "audio/AudioBackend.h"
#include "audio/PcmSink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

class CaptureSinkSlot {
public:
    // A new encoder replaces (finishes) the previous one.
    void attach(std::unique_ptr<PcmSink> sink)
    {
        finish();
        std::lock_guard<std::mutex> lock(mutex_);
        sink_ = std::move(sink);
        finished_ = false;
        result_ = {};
    }

    // Capture thread. A refused push only loses this data (the sink turns inactive).
    void push(const std::int16_t *samples, std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_)
            sink_->push(samples, bytes);
    }

    bool setPaused(bool paused)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sink_)
            return false;
        sink_->setPaused(paused);
        return true;
    }

    bool active() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sink_ && sink_->active();
    }

    // The recording's time starts (the capture starts delivering) and ends
    // (Stop); see PcmSink::begin().
    void begin()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_)
            sink_->begin();
    }
    bool end()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sink_)
            return false;
        sink_->end();
        return true;
    }

    // Completes the file; later calls return the same result. The recording
    // ends now unless it ended before; frames its time still lacks are waited
    // for while more keeps coming, at most for tailWait.
    EncoderResult finish(std::chrono::steady_clock::duration tailWait = {},
                         const std::function<bool()> &moreComing = {})
    {
        if (!end())
            return finishNow();
        const auto deadline = std::chrono::steady_clock::now() + tailWait;
        while (std::chrono::steady_clock::now() < deadline && moreComing && moreComing()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!sink_ || !sink_->active() || sink_->framesMissing() == 0)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return finishNow();
    }

private:
    EncoderResult finishNow()
    {
        std::unique_ptr<PcmSink> sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sink_)
                return finished_ ? result_ : EncoderResult{false, "No encoder is running."};
            sink = std::move(sink_);
        }
        EncoderResult result;
        result.ok = sink->finish(&result.error);
        if (result.ok)
            result.error.clear();
        sink.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        result_ = result;
        return result;
    }

    mutable std::mutex mutex_;
    std::unique_ptr<PcmSink> sink_;
    bool finished_ = false;
    EncoderResult result_;
};

} // namespace audio
