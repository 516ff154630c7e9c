#pragma once
// A file played through the server's default sink. A decoder thread of the
// stream fills a preallocated ring with PCM; libpulse's write callback only
// copies from that ring, so no file I/O or decoding happens under the main
// loop lock. Length, position and conversions work without a server.
#include "audio/AudioBackend.h"
#include "audio/PulseChannel.h"
#include "audio/RingBuffer.h"
#include "audio/SampleHistory.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

class AudioFileDecoder;
class PulseConnection;

class PlaybackStream : public PulseChannel {
public:
    explicit PlaybackStream(std::unique_ptr<AudioFileDecoder> decoder);
    ~PlaybackStream() override;

    // Starts or resumes on the given connection (the first start connects the
    // stream at that volume). restart plays from the beginning.
    bool start(bool restart, std::shared_ptr<PulseConnection> connection, float volume);
    bool play(bool restart) override;
    bool pause() override;
    bool stop() override;
    Activity activity() const override;
    void recentMono(float *out) const override;
    void shutdown() override;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    std::int64_t frameBytes() const { return frameBytes_; }
    // The exact length; measured by the first call (which may take seconds
    // for a long file: ask from a worker). -1 when it cannot be measured.
    std::int64_t lengthBytes();
    std::int64_t positionBytes() const;
    bool seekBytes(std::int64_t bytes);
    void setVolume(float volume);

private:
    static void onWrite(pa_stream *stream, std::size_t bytes, void *userdata);
    static void onState(pa_stream *stream, void *userdata);
    static void onDrained(pa_stream *stream, int success, void *userdata);
    bool connect(float volume);
    void fill();                 // main loop lock held
    void startDecoding();
    void stopDecoding();
    void decode();
    void setPosition(std::int64_t frame);
    std::int64_t playedBytes() const;   // main loop lock held
    void freezePosition();              // main loop lock held

    std::unique_ptr<AudioFileDecoder> decoder_;
    const int rate_;
    const int channels_;
    const std::int64_t frameBytes_;

    std::shared_ptr<PulseConnection> connection_;
    // Under the main loop lock:
    pa_stream *stream_ = nullptr;
    pa_operation *drain_ = nullptr;
    std::unique_ptr<RingBuffer> ring_;
    std::int64_t baseFrame_ = 0;       // where the current run of writes started
    std::int64_t writtenFrames_ = 0;   // frames handed to the server since then
    std::int64_t frozenPosition_ = -1; // bytes, while paused or stopped

    std::atomic<Activity> state_{Activity::Stopped};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> endOfFile_{false};
    std::atomic<bool> starving_{false};

    std::thread decoderThread_;
    std::atomic<bool> quitDecoding_{false};
    std::mutex spaceMutex_;
    std::condition_variable spaceFreed_;

    SampleHistory history_;
    bool shutDown_ = false;
};

} // namespace audio
