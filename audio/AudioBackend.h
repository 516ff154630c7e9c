#pragma once
// The program's audio layer: one interface for devices, inputs, capture,
// playback, FFT data and encoding. Everything else in the program goes
// through it; only the audio/ folder talks to PulseAudio or FFmpeg.
//
// Handles are 32-bit values; 0 means "none" or "failure".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace audio {

using Handle = std::uint32_t;

// Input flags carry the input's type in their top 8 bits.
constexpr std::uint32_t kInputTypeShift = 24;
// The card's own output mix (on PulseAudio: a sink's monitor).
constexpr std::uint32_t kInputTypeWaveMix = 8;
// Any other capture input (a source's port, or a source without ports).
constexpr std::uint32_t kInputTypeLine = 3;
constexpr std::int64_t kNoInput = -1;

inline std::uint32_t inputType(std::int64_t flags) { return std::uint32_t(flags) >> kInputTypeShift; }

enum class Activity : int { Stopped = 0, Playing = 1, Paused = 3 };

struct DeviceInfo {
    std::string name;
    std::string driver;
    bool enabled = false;
};

// Called on the audio layer's own capture thread with interleaved 16-bit PCM.
// It must not block. Returning false ends the capture.
using CaptureCallback =
    std::function<bool(Handle channel, const std::int16_t *samples, std::size_t bytes)>;

// Why an encoder could not be put on a capture.
enum class EncoderStartCode : int {
    Started = 0,
    NoCapture,        // the handle is not a running capture
    ProgramMissing,   // the encoder program was not found
    ProgramFailed,    // the program could not be started
    FileFailed,       // the output file could not be created or written
    CodecUnavailable, // the format cannot be encoded here at this rate/channels
};

struct EncoderStart {
    EncoderStartCode code = EncoderStartCode::Started;
    std::string detail;   // the system's reason (errno text, FFmpeg's message)
    explicit operator bool() const { return code == EncoderStartCode::Started; }
};

// Called on an audio-layer thread after the device list, an input or an input
// level changed. It must not block: receivers queue their own work and then
// read the layer's queries, which answer from the same up-to-date state.
using ChangeListener = std::function<void()>;

// Outcome of finishing the encoder that runs on a capture.
struct EncoderResult {
    bool ok = false;      // the file is complete
    std::string error;    // why not, in the user's words; empty when ok
};

// Why a capture ended by itself (its data stops; activity() turns Stopped).
enum class CaptureFault : int {
    None = 0,
    ServerLost,   // the connection to the sound server broke
    DeviceGone,   // the recorded device was removed
};

// What a capture's data alone does not show.
struct CaptureHealth {
    CaptureFault fault = CaptureFault::None;
    // Frames that never reached the callback and encoder: the capture's own
    // queue overflowed (exact), or the server dropped them while the program
    // was too slow to take them (estimated from the source's pace).
    std::int64_t lostFrames = 0;
    int rate = 0; // of the capture, for turning frames into time
};

// Number of magnitudes fftData() returns: a 1024-sample transform.
constexpr int kFftSize = 1024;
constexpr int kFftBins = kFftSize / 2 + 1; // 513

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // --- Output device (the sound server connection) ---------------------
    virtual bool openOutput() = 0;               // connect; false when no server
    virtual void release() = 0;                  // frees every channel, disconnects

    // --- Recording devices ------------------------------------------------
    virtual bool openRecordingDevice(int index) = 0;   // -1: the default device
    virtual bool selectRecordingDevice(int index) = 0;
    virtual int currentRecordingDevice() = 0;          // -1 when none
    virtual bool deviceInfo(int index, DeviceInfo &info) = 0; // false past the last
    // Replaces the listener told of device, input and level changes (empty: none).
    // Once it returns the previous listener is not running (unless replaced
    // from inside it) and is not called again.
    virtual void setChangeListener(ChangeListener listener) = 0;

    // --- Inputs of the current recording device --------------------------
    // Flags (type in the top 8 bits) or kNoInput past the last input;
    // volume receives the input's level 0..1 when not null.
    virtual std::int64_t inputInfo(int index, float *volume) = 0;
    virtual std::string inputName(int index) = 0;
    virtual bool switchInputOn(int index) = 0;                 // level unchanged
    virtual bool setInputVolume(int index, float volume) = 0;  // 0..1

    // --- Capture ----------------------------------------------------------
    // 16-bit PCM at rate/channels from the switched-on input; started paused
    // or running. 0 on failure.
    virtual Handle startCapture(int rate, int channels, bool paused, CaptureCallback callback) = 0;

    // --- Channels: captures and file streams ------------------------------
    virtual bool play(Handle h, bool restart) = 0;
    virtual bool pause(Handle h) = 0;
    virtual bool stop(Handle h) = 0;
    virtual bool free(Handle h) = 0;
    virtual Activity activity(Handle h) = 0;
    // kFftBins magnitudes of the last kFftSize samples mixed to mono, Hann
    // window, a full-scale sine peaking near 0.5. false (zeros) on failure.
    virtual bool fftData(Handle h, float *magnitudes) = 0;
    // Whether anyone watches the captures live (a spectrum on the screen).
    // While nobody does, captures hand their data on (callback, encoder,
    // spectrum history) in larger pieces and wake less often. Applies to the
    // running captures and to those started later; true at first.
    virtual void setLiveView(bool watched) = 0;

    // --- File streams -----------------------------------------------------
    // Opens at once (the first block is decoded); 0 for a file that cannot be played.
    virtual Handle openFileStream(const std::string &path) = 0;
    // Exact bytes of decoded PCM, -1 on failure. The first call for a stream
    // measures it by decoding the whole file (about a second per hour of
    // audio): call it from a worker, not from the window. Freeing the stream
    // makes a measurement in progress return -1.
    virtual std::int64_t length(Handle h) = 0;
    virtual std::int64_t position(Handle h) = 0;   // bytes, -1 on failure
    virtual double bytesToSeconds(Handle h, std::int64_t bytes) = 0; // < 0 on failure
    virtual std::int64_t secondsToBytes(Handle h, double seconds) = 0;
    virtual bool seek(Handle h, std::int64_t bytes) = 0;
    virtual float outputVolume() = 0;              // 0..1, < 0 on failure
    virtual bool setOutputVolume(float volume) = 0;

    // --- Encoding on a capture (freed together with the capture) ----------
    // Starts the program from an argument list (never a shell); it receives a
    // RIFF WAVE header and then the capture's PCM on its standard input.
    virtual EncoderStart startEncoderProgram(Handle capture, const std::string &program,
                                             const std::vector<std::string> &arguments) = 0;
    // Writes the capture's PCM to a 16-bit RIFF WAVE file.
    virtual EncoderStart startWavWriter(Handle capture, const std::string &path) = 0;
    // Encodes the capture's PCM into a WMA (wmav2 in ASF) file at bitRate.
    virtual EncoderStart startWmaWriter(Handle capture, const std::string &path, int bitRate) = 0;
    // The same three writing into an open, empty file (the recording's
    // reserved file): the writer or the program (as its standard output)
    // gets a duplicate of fd and no path is opened again, so a name swapped
    // for a symlink meanwhile is never followed.
    virtual EncoderStart startEncoderProgramTo(Handle capture, const std::string &program,
                                               const std::vector<std::string> &arguments,
                                               int outputFd) = 0;
    virtual EncoderStart startWavWriterOn(Handle capture, int fd) = 0;
    // pcmCopyPath: where the PCM is also kept until the file is closed (for a
    // repair after a crash); empty for none.
    virtual EncoderStart startWmaWriterOn(Handle capture, int fd, int bitRate, const std::string &pcmCopyPath) = 0;
    // Whether WMA files can be encoded at rate/channels here.
    virtual bool canEncodeWma(int rate, int channels) = 0;
    // The encoder's file lasts as long as its recording's time: that runs from
    // the capture's play() (or the encoder's start on a running capture),
    // stands still while the encoder is paused and ends with markEncoderEnd()
    // (or finishEncoder()). Frames a source delivers ahead of that time wait;
    // frames past its end are not written.
    virtual bool setEncoderPaused(Handle capture, bool paused) = 0; // data dropped while paused
    virtual bool encoderActive(Handle capture) = 0;  // false once it ended or failed
    // The recording's time ends now (the user pressed Stop).
    virtual bool markEncoderEnd(Handle capture) = 0;
    // Waits, bounded by the source's latency and while the capture runs, for
    // frames the recording's time still lacks; then closes the encoder's
    // input and waits (bounded) for the file to be complete. Also done
    // implicitly, without the first wait, by free().
    virtual EncoderResult finishEncoder(Handle capture) = 0;

    // --- Faults -------------------------------------------------------------
    // Whether the capture ended by itself and how much of its sound was lost
    // so far; a handle that is no capture gives the defaults. Cheap: fine to
    // ask on every tick of a timer.
    virtual CaptureHealth captureHealth(Handle capture) = 0;
};

// The process-wide backend (PulseAudio).
AudioBackend &backend();

} // namespace audio
