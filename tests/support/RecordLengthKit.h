#pragma once
// Recording lengths against the time between Record and Stop: WAV
// recordings made through recording::RecordingSession (the program's own
// recording path, without its window), their files measured by the WAV
// header, and a pipe source on the private sound server fed in real time.
// Shared by the recording-length tests and benchmark.
#include "audio/AudioBackend.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace testsupport {

// A 16-bit PCM WAV file as its header describes it.
struct WavInfo {
    int rate = 0;
    int channels = 0;
    std::int64_t frames = -1;   // -1: not a readable WAV file
    std::int64_t dataOffset = 0;
    double seconds() const { return rate > 0 && frames >= 0 ? double(frames) / rate : -1; }
};
WavInfo readWavHeader(const QString &path);

// Opens and switches on the first input of the first device whose name
// contains namePart, waiting up to waitMs for the device to be listed.
bool useRecordingDevice(audio::AudioBackend &audio, const QString &namePart, int waitMs = 10000);

struct TimedRecording {
    bool started = false;
    bool saved = false;
    QString error;
    QString path;
    double pressedSeconds = 0;     // Start call to Stop call, pauses left out
    double stopToSavedSeconds = 0; // Stop call to finished()
    WavInfo file;
    double errorSeconds() const { return file.seconds() - pressedSeconds; }
    // One line for a failure message: the lengths, the error and any fault.
    QString describe() const;
};

// Records a WAV file (44.1 kHz stereo) into dir through a RecordingSession
// on audio for recordMs of running time, the event loop turning. With
// pauseAtMs > 0 the recording is paused that far in for pauseMs. whileRunning
// is called once, about midway.
TimedRecording recordWav(audio::AudioBackend &audio, const QString &dir, int recordMs,
                         int pauseAtMs = 0, int pauseMs = 0,
                         const std::function<void()> &whileRunning = {});

// module-pipe-source on the private server, fed from a thread of its own
// with 10 ms blocks of a tone at 44.1 kHz stereo written on the clock (a
// source that delivers in real time). Unloaded when it goes.
class PipeSourceFeeder {
public:
    PipeSourceFeeder() = default;
    PipeSourceFeeder(const PipeSourceFeeder &) = delete;
    PipeSourceFeeder &operator=(const PipeSourceFeeder &) = delete;
    ~PipeSourceFeeder() { stop(); }

    // The source is listed by the program as `description`.
    bool start(const QString &sourceName, const QString &description, int hz = 1000);
    void stop();
    QString error() const { return m_error; }
    std::int64_t framesDropped() const { return m_dropped.load(); } // pipe full

private:
    void feed(int fd, int hz);

    QTemporaryDir m_dir;
    QString m_module;
    QString m_error;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<std::int64_t> m_dropped{0};
};

} // namespace testsupport
