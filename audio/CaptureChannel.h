#pragma once
// A capture from one PulseAudio source. libpulse's read callback copies the
// data into a preallocated ring; the channel's own thread takes it from there,
// feeds the attached encoder (a PcmSink) and the spectrum history, and calls
// the program's callback with no lock held.
#include "audio/AudioBackend.h"
#include "audio/CaptureSinkSlot.h"
#include "audio/PulseChannel.h"
#include "audio/RingBuffer.h"
#include "audio/SampleHistory.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace audio {

class PcmSink;
class PulseConnection;

class CaptureChannel : public PulseChannel {
public:
    // Fragment size asked of the server: one per display tick (50 ms), so
    // that the spectrum shows new sound on each tick, and no shorter: each
    // fragment wakes libpulse's thread and the capture thread.
    static constexpr unsigned kFragmentMs = 50;
    // A capture started paused keeps what arrives before its first play when
    // that play follows the start within this time (see play()).
    static constexpr std::chrono::milliseconds kStartHold{250};

    // nullptr when the stream cannot be created or does not become ready.
    // source: a source name, or empty for the server's default.
    static std::shared_ptr<CaptureChannel> start(std::shared_ptr<PulseConnection> connection,
                                                 Handle handle, const std::string &source,
                                                 int rate, int channels, bool paused,
                                                 CaptureCallback callback);
    ~CaptureChannel() override;

    // Lets the capture thread start calling back; until then data waits in
    // the ring, so no callback sees a handle before startCapture returned it.
    void publish();
    // Live: data is handed on as it arrives (a spectrum is watched). Not
    // live: the server sends kGatherMs at a time and the thread hands it on
    // in one piece.
    void setLive(bool live);
    static constexpr unsigned kGatherMs = 1000;

    bool play(bool restart) override;
    bool pause() override;
    bool stop() override;
    Activity activity() const override;
    void recentMono(float *out) const override;
    void shutdown() override;

    // True on the channel's own thread (inside the program's callback).
    bool onOwnThread() const override { return thread_.get_id() == std::this_thread::get_id(); }

    int rate() const { return rate_; }
    // Why the capture ended by itself, and the frames lost so far.
    CaptureHealth health() const;
    // Of those, the ones the capture's own queue had no room for (exact).
    std::int64_t queueLostFrames() const { return ringLost_.load(std::memory_order_relaxed); }
    int channels() const { return channels_; }

    // Encoder on the capture. A new one replaces (finishes) the previous one.
    // Its recording's time begins when the capture plays (RecordTimeline).
    void attachSink(std::unique_ptr<PcmSink> sink);
    bool setSinkPaused(bool paused);
    bool sinkActive() const;
    // The recording's time ends now.
    bool endSink();
    // Completes the file; waitForTail: first waits (bounded by the source's
    // latency) for frames the recording's time still lacks.
    EncoderResult finishSink(bool waitForTail = false);

    CaptureChannel(std::shared_ptr<PulseConnection> connection, Handle handle, int rate,
                   int channels, CaptureCallback callback);

private:
    static void onRead(pa_stream *stream, std::size_t bytes, void *userdata);
    static void onState(pa_stream *stream, void *userdata);
    static void onOverflow(pa_stream *stream, void *userdata);
    void notePace(std::size_t bytes);
    bool connect(const std::string &source);
    bool cork(bool corked);
    // How late the source's frames may arrive, as the server reports it.
    std::chrono::microseconds sourceLatency();
    void run();
    void deliver(const std::int16_t *samples, std::size_t bytes);
    void releaseStartHold();

    std::shared_ptr<PulseConnection> connection_;
    const Handle handle_;
    const int rate_;
    const int channels_;
    const std::size_t frameBytes_;
    CaptureCallback callback_;

    pa_stream *stream_ = nullptr;        // guarded by the main loop lock
    bool corked_ = false;                // under the main loop lock
    std::atomic<Activity> state_{Activity::Stopped};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ready_{false};
    std::atomic<CaptureFault> fault_{CaptureFault::None};

    // Lost frames (see CaptureHealth); counted on libpulse's thread.
    std::atomic<std::int64_t> ringLost_{0};
    std::atomic<std::int64_t> serverLost_{0};
    std::atomic<bool> overflowSeen_{false};
    // The server's pace, on the main loop thread only.
    std::chrono::steady_clock::time_point paceStart_;
    std::chrono::steady_clock::time_point windowStart_;
    std::int64_t paceReceived_ = 0;
    std::int64_t windowMin_ = 0;
    std::int64_t paceBaseline_ = std::numeric_limits<std::int64_t>::max();

    RingBuffer ring_;
    std::size_t ringWritten_ = 0;               // bytes; under the main loop lock
    std::atomic<bool> startHeld_{false};        // paused since the start, never played
    std::atomic<std::size_t> staleBytes_{0};    // the capture thread skips these first
    std::chrono::steady_clock::time_point readyAt_; // the stream's start
    std::atomic<bool> quitting_{false};
    std::atomic<bool> published_{false};
    std::atomic<bool> live_{true};
    std::thread thread_;
    bool shutDown_ = false;

    SampleHistory history_;

    CaptureSinkSlot sink_;
};

} // namespace audio
