#pragma once
// The PCM sink every output uses: push() queues into a ring buffer without
// blocking; a writer thread of the sink drains it into a SinkOutput. The sink
// starts its writer itself and stops it (finish()) before the output goes,
// so no output type has to remember to.
#include "audio/PcmSink.h"
#include "audio/RecordLength.h"
#include "audio/RingBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace audio {

class BufferedSink;

// Where the queued PCM goes: a pipe, a WAV file, an encoder. Its hooks run on
// the sink's writer thread only.
class SinkOutput {
public:
    virtual ~SinkOutput() = default;

    // Returning false marks the sink failed; *error then holds the reason in
    // the user's words.
    virtual bool writeData(const unsigned char *data, std::size_t bytes, std::string *error) = 0;
    // After each pass over the ring; dataArrived tells whether that pass
    // found any data.
    virtual bool afterPass(bool dataArrived, std::string *error)
    {
        (void)dataArrived;
        (void)error;
        return true;
    }
    // Once, after the last data (or after a failure): completes and closes
    // the output. Returns whether the output is complete.
    virtual bool closeOutput(bool failedBefore, std::string *error) = 0;

protected:
    // True once finish() asked the writer to drain and close.
    bool finishing() const;
    // When finish() was called; the writer bounds its waits by it.
    std::chrono::steady_clock::time_point finishStart() const;

private:
    friend class BufferedSink;
    const BufferedSink *sink_ = nullptr;
};

class BufferedSink final : public PcmSink {
public:
    // ringBytes: how much the capture may queue before data is lost.
    BufferedSink(std::unique_ptr<SinkOutput> output, int rate, int channels, std::size_t ringBytes);
    ~BufferedSink() override; // finishes: the writer ends before the output goes

    bool push(const std::int16_t *samples, std::size_t bytes) override;
    void setPaused(bool paused) override;
    void begin() override;
    void end() override;
    std::int64_t framesMissing() const override;
    bool active() const override;
    bool finish(std::string *error) override;

private:
    friend class SinkOutput;
    void writerLoop();
    void markFailed(const std::string &reason);
    // Bytes the writer may have written in all by now; -1: no limit.
    std::int64_t writableBytes(bool lastPass);

    std::unique_ptr<SinkOutput> output_;  // used by the writer thread only
    const int rate_;
    const std::size_t frameBytes_;
    RingBuffer ring_;
    const std::size_t wakeLevel_;
    // Frames a source may be ahead of the recording's time before they are
    // written anyway (a fast device clock must not fill the ring).
    const std::int64_t holdLimit_;

    std::mutex timelineMutex_;  // the writer reads what the control thread sets
    RecordTimeline timeline_;   // under timelineMutex_
    std::atomic<std::int64_t> taken_{0};     // frames queued; the capture thread counts
    std::atomic<std::int64_t> target_{-1};   // frames of the ended recording; -1 before
    std::int64_t writtenBytes_ = 0;          // writer thread only
    std::thread writer_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> overflowed_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> finishing_{false};
    std::chrono::steady_clock::time_point finishStart_;

    std::mutex finishMutex_;    // finish() from several threads
    bool finished_ = false;     // under finishMutex_
    bool finishResult_ = false; // under finishMutex_
    std::string finishError_;   // under finishMutex_

    std::mutex errorMutex_;     // the writer's failure reason
    std::string failure_;       // first failure, under errorMutex_
    bool closedOk_ = false;     // set by the writer before it ends
};

} // namespace audio
