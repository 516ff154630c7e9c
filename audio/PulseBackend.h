#pragma once
// The audio layer on PulseAudio (also PipeWire through pipewire-pulse).
#include "audio/AudioBackend.h"
#include "audio/ChangeNotifier.h"
#include "audio/PulseDeviceList.h"
#include "audio/FftMagnitudes.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class PulseChannel;
class PulseConnection;
class PulseServerWatch;
class CaptureChannel;
class PlaybackStream;

// Every call is safe from any thread, including from inside a capture
// callback (which runs with no lock of the layer held). Device positions stay
// fixed while connected; a capture from a chosen input ends when that input's
// device goes away instead of following the server to another one.
//
// Devices, inputs and levels are answered from a copy of the server's state
// that the server's events keep current (on libpulse's thread), so those
// queries never wait for the server; switchInputOn and setInputVolume send
// their request without waiting for the answer. Of the device and input
// calls only openOutput (the first listing, or a fresh one when already
// connected) and startCapture wait, bounded. The change listener runs on the
// layer's own notifier thread ("vox-notify"), with no lock of the layer
// held, after the copy changed, the connection was lost or it was opened
// again: a lost connection is retried about twice a second until the server
// is back (captures end with CaptureFault::ServerLost; new ones can start).
class PulseBackend : public AudioBackend {
public:
    PulseBackend();
    ~PulseBackend() override;

    bool openOutput() override;
    void release() override;

    bool openRecordingDevice(int index) override;
    bool selectRecordingDevice(int index) override;
    int currentRecordingDevice() override;
    bool deviceInfo(int index, DeviceInfo &info) override;
    void setChangeListener(ChangeListener listener) override;

    std::int64_t inputInfo(int index, float *volume) override;
    std::string inputName(int index) override;
    bool switchInputOn(int index) override;
    bool setInputVolume(int index, float volume) override;

    Handle startCapture(int rate, int channels, bool paused, CaptureCallback callback) override;

    bool play(Handle h, bool restart) override;
    bool pause(Handle h) override;
    bool stop(Handle h) override;
    bool free(Handle h) override;
    Activity activity(Handle h) override;
    bool fftData(Handle h, float *magnitudes) override;
    void setLiveView(bool watched) override;

    Handle openFileStream(const std::string &path) override;
    std::int64_t length(Handle h) override;
    std::int64_t position(Handle h) override;
    double bytesToSeconds(Handle h, std::int64_t bytes) override;
    std::int64_t secondsToBytes(Handle h, double seconds) override;
    bool seek(Handle h, std::int64_t bytes) override;
    float outputVolume() override;
    bool setOutputVolume(float volume) override;

    EncoderStart startEncoderProgram(Handle capture, const std::string &program,
                                     const std::vector<std::string> &arguments) override;
    EncoderStart startWavWriter(Handle capture, const std::string &path) override;
    EncoderStart startWmaWriter(Handle capture, const std::string &path, int bitRate) override;
    EncoderStart startEncoderProgramTo(Handle capture, const std::string &program,
                                       const std::vector<std::string> &arguments,
                                       int outputFd) override;
    EncoderStart startWavWriterOn(Handle capture, int fd) override;
    EncoderStart startWmaWriterOn(Handle capture, int fd, int bitRate, const std::string &pcmCopyPath) override;
    bool canEncodeWma(int rate, int channels) override;
    bool setEncoderPaused(Handle capture, bool paused) override;
    bool encoderActive(Handle capture) override;
    bool markEncoderEnd(Handle capture) override;
    EncoderResult finishEncoder(Handle capture) override;
    CaptureHealth captureHealth(Handle capture) override;

private:
    // A connection that was open and broke is opened again, by a thread of
    // the layer, until it succeeds or release() is called.
    void connectionLost();
    void reconnectLoop();
    bool reopen();      // takes connectMutex_; false once released
    bool openLocked();  // connectMutex_ held

    // On the main loop thread: a new listing from the server (takes stateMutex_).
    void applyListing(const ServerSnapshot &snapshot, std::uint64_t serial);

    // Server state, under stateMutex_.
    bool connected() const;
    std::shared_ptr<PulseConnection> liveConnection() const; // null when not connected
    void applyPendingLevels(std::vector<RecordingDevice> &devices) const;
    const RecordingDevice *currentDevice() const; // null when none or gone
    int defaultDeviceIndex() const;
    const RecordingInput *currentInput(int index) const;

    // Channels, under channelsMutex_ (held only for the lookup).
    Handle reserveHandle();
    // Fills a reserved handle (null gives it back); false when the handle is
    // no longer reserved because release() ran meanwhile.
    bool installChannel(Handle handle, std::shared_ptr<PulseChannel> channel);
    std::shared_ptr<PulseChannel> channel(Handle h);
    std::shared_ptr<CaptureChannel> capture(Handle h);
    bool liveViewNow();
    std::shared_ptr<PlaybackStream> fileStream(Handle h);
    void retire(std::shared_ptr<PulseChannel> channel);

    // Lock order: connectMutex_, then libpulse's main loop lock, then
    // stateMutex_; nothing is locked while holding stateMutex_.
    std::mutex connectMutex_;   // openOutput and release one at a time
    std::mutex stateMutex_;
    std::shared_ptr<PulseConnection> connection_;
    std::shared_ptr<PulseServerWatch> watch_;
    std::vector<RecordingDevice> devices_;  // positions stay while connected
    // Levels sent but not yet in a listing: by source, with the request's
    // number; a listing asked for after the request replaces them.
    struct PendingLevel {
        float level;
        std::uint64_t serial;
    };
    std::map<std::string, PendingLevel> pendingLevels_;
    std::set<std::string> openedDevices_;
    std::string currentDeviceKey_;
    // The switched-on input, by identity so that it survives a refresh.
    std::string selectedDeviceKey_;
    std::string selectedSource_;
    std::string selectedPort_;
    float outputVolume_ = 1.0f;

    std::mutex channelsMutex_;
    std::map<Handle, std::shared_ptr<PulseChannel>> channels_;
    std::vector<std::shared_ptr<PulseChannel>> retired_;
    Handle nextHandle_ = 1;
    bool liveView_ = true;                 // under channelsMutex_

    ChangeNotifier notifier_;

    std::mutex reconnectMutex_;
    std::condition_variable reconnectWake_;
    bool keepConnected_ = false;   // under reconnectMutex_: opened and not released
    bool lost_ = false;            // under reconnectMutex_
    bool quitting_ = false;        // under reconnectMutex_
    std::thread reconnectThread_;  // started with the first connection

    std::mutex fftMutex_;
    FftMagnitudes fft_;
    float fftInput_[kFftSize];
};

} // namespace audio
