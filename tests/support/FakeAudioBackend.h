#pragma once
// An audio layer without a sound server, for tests. Devices and inputs come
// from a table; captures generate a tone at real-time pace; encoders are the
// program's real sinks, so recordings are real files; file streams decode real
// files and advance in real time. Failures can be switched on, and every call
// of the interface is counted.
//
// Like the real layer, every call is safe from any thread, including from a
// capture callback, and the change listener runs on a thread of its own with
// no lock held.
#include "audio/AudioBackend.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing {

struct FakeInput {
    std::string name;
    std::uint32_t type = audio::kInputTypeLine;   // or audio::kInputTypeWaveMix
    float level = 1.0f;                           // 0..1; scales the tone, 0 is silence
    double frequency = 440.0;                     // Hz of the generated sine
    double amplitudeDb = -6.0;                    // its peak at level 1, in dBFS
};

struct FakeDevice {
    std::string name;
    bool enabled = true;       // false: unplugged, still listed
    std::vector<FakeInput> inputs;
    std::string driver = "fake";
};

class FakeAudioBackend : public audio::AudioBackend {
public:
    // Length of one capture or playback fragment.
    static constexpr int kFragmentMs = 25;

    // The first device is the default one (openRecordingDevice(-1)).
    explicit FakeAudioBackend(std::vector<FakeDevice> devices = {});
    ~FakeAudioBackend() override;
    FakeAudioBackend(const FakeAudioBackend &) = delete;
    FakeAudioBackend &operator=(const FakeAudioBackend &) = delete;

    // --- The sound server's side: each change calls the change listener ---
    int addDevice(FakeDevice device);               // its position
    bool unplugDevice(int device);                  // ends its captures
    bool replugDevice(int device);
    bool setInputLevelFromOutside(int device, int input, float level);
    // Whether the program's own setInputVolume() also calls the listener, as
    // a server that reports every change of a source does. Off by default.
    void setReportOwnLevelChanges(bool report);
    // Blocks until every queued listener call has returned. Not from the listener.
    void waitForListener();

    // --- Failures on demand ------------------------------------------------
    void setServerAvailable(bool available);        // false: openOutput() fails
    void failNextCapture();                         // next startCapture() returns 0
    void failNextPlay();                            // next play() returns false
    // Captures started from now on deliver this many times faster than real
    // time (benchmarks that need an hour of audio); 1 is real time.
    void setCaptureSpeed(double speed);
    // Captures started from now on deliver this far ahead of real time from
    // their start: a source that renders ahead hands over that much at once;
    // negative: a late source, whose first frames come that much later. Their
    // encoders keep the recording's time (unless the speed is not 1).
    void setCaptureAhead(std::chrono::milliseconds ahead);
    // The next encoder start (program, WAV or WMA) on a running capture fails
    // with code; a bad handle still gets NoCapture and leaves it armed.
    void failNextEncoderStart(audio::EncoderStartCode code, std::string detail = {});
    void failNextFileStream();                      // next openFileStream() returns 0
    // While held, length() waits as for a long file being measured; freeing
    // the stream ends the wait (-1).
    void holdLengths(bool hold);
    // The capture ends as if the server had gone: Stopped, no more callbacks,
    // encoderActive() false; its encoder can still be finished.
    bool endCaptureAsServerGone(audio::Handle capture);
    // The capture's queue overflowed: frames count as lost (captureHealth).
    bool loseFrames(audio::Handle capture, std::int64_t frames);
    // The connection drops: every capture ends as above, streams stop, and
    // calls fail until openOutput() succeeds again.
    void loseServer();

    // --- What the program did (none of these is counted) -------------------
    int calls(const std::string &method) const;     // by interface method name
    int totalCalls() const;
    std::map<std::string, int> callCounts() const;  // methods called at least once
    void resetCalls();
    float inputLevel(int device, int input) const;  // < 0 for no such input
    float currentOutputVolume() const;              // last set, whether connected or not
    int switchedOnDevice() const;                   // -1 before any switchInputOn()
    int switchedOnInput() const;
    bool connected() const;
    bool liveView() const;                          // last setLiveView(), true at first
    int openChannels() const;                       // captures and streams not yet freed
    std::vector<FakeDevice> devices() const;

    // --- audio::AudioBackend ------------------------------------------------
    bool openOutput() override;
    void release() override;

    bool openRecordingDevice(int index) override;
    bool selectRecordingDevice(int index) override;
    int currentRecordingDevice() override;
    bool deviceInfo(int index, audio::DeviceInfo &info) override;
    void setChangeListener(audio::ChangeListener listener) override;

    std::int64_t inputInfo(int index, float *volume) override;
    std::string inputName(int index) override;
    bool switchInputOn(int index) override;
    bool setInputVolume(int index, float volume) override;

    audio::Handle startCapture(int rate, int channels, bool paused,
                               audio::CaptureCallback callback) override;

    bool play(audio::Handle h, bool restart) override;
    bool pause(audio::Handle h) override;
    bool stop(audio::Handle h) override;
    bool free(audio::Handle h) override;
    audio::Activity activity(audio::Handle h) override;
    bool fftData(audio::Handle h, float *magnitudes) override;
    void setLiveView(bool watched) override;

    audio::Handle openFileStream(const std::string &path) override;
    std::int64_t length(audio::Handle h) override;
    std::int64_t position(audio::Handle h) override;
    double bytesToSeconds(audio::Handle h, std::int64_t bytes) override;
    std::int64_t secondsToBytes(audio::Handle h, double seconds) override;
    bool seek(audio::Handle h, std::int64_t bytes) override;
    float outputVolume() override;
    bool setOutputVolume(float volume) override;

    audio::EncoderStart startEncoderProgram(audio::Handle capture, const std::string &program,
                                            const std::vector<std::string> &arguments) override;
    audio::EncoderStart startWavWriter(audio::Handle capture, const std::string &path) override;
    audio::EncoderStart startWmaWriter(audio::Handle capture, const std::string &path,
                                       int bitRate) override;
    audio::EncoderStart startEncoderProgramTo(audio::Handle capture, const std::string &program,
                                              const std::vector<std::string> &arguments,
                                              int outputFd) override;
    audio::EncoderStart startWavWriterOn(audio::Handle capture, int fd) override;
    audio::EncoderStart startWmaWriterOn(audio::Handle capture, int fd, int bitRate,
                                         const std::string &pcmCopyPath) override;
    bool canEncodeWma(int rate, int channels) override;
    bool setEncoderPaused(audio::Handle capture, bool paused) override;
    bool encoderActive(audio::Handle capture) override;
    bool markEncoderEnd(audio::Handle capture) override;
    audio::EncoderResult finishEncoder(audio::Handle capture) override;
    audio::CaptureHealth captureHealth(audio::Handle capture) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace testing
