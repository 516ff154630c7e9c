#pragma once
// Common part of the PCM sinks: push() queues into a ring buffer without
// blocking; a writer thread of the sink drains it into the output.
#include "audio/PcmSink.h"
#include "audio/RingBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace audio {

class BufferedSink : public PcmSink {
public:
    bool push(const std::int16_t *samples, std::size_t bytes) override;
    void setPaused(bool paused) override;
    bool active() const override;
    bool finish(std::string *error) override;

protected:
    // ringBytes: how much the capture may queue before data is lost.
    explicit BufferedSink(std::size_t ringBytes);
    // Derived destructors call stopWriter() first: the writer thread calls
    // their hooks.
    ~BufferedSink() override = default;

    void startWriter();
    void stopWriter();

    // Writer-thread hooks. Returning false marks the sink failed; *error
    // then holds the reason in the user's words.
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

    // True once finish() asked the writer to drain and close.
    bool finishing() const { return finishing_.load(std::memory_order_acquire); }
    // When finish() was called; the writer bounds its waits by it.
    std::chrono::steady_clock::time_point finishStart() const { return finishStart_; }
    // Marks the sink as no longer taking data (e.g. the program ended).
    void markFailed(const std::string &reason);

private:
    void writerLoop();

    RingBuffer ring_;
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
