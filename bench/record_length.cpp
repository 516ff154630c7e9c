// How long a recording is against the time between Record and Stop.
//
// Records WAV (44100 Hz stereo) through the program's recording session for
// N seconds from (a) the sine source "sine_input", which renders seconds of
// sine at once ahead of real time, (b) a pipe source fed in real time with
// 10 ms blocks, and (c) the null sink's monitor while pacat plays a tone into
// the sink with a 20 ms latency. Prints per source the time from the Start
// call to the Stop call, the file's length (WAV header), the error, the time
// from the Start call to the first frame handed to the encoder, Stop to the
// file complete, and the capture latency the server reports for the
// program's stream (pactl list source-outputs, sampled twice a second).
// With --continuity the sine recording is checked frame by frame: the sine
// source repeats exactly, so every frame must equal the one a period earlier
// (a dropped or doubled frame breaks that).
//
// With --unwatched the captures run as with the window hidden (they gather
// the sound and hand it on seldom).
//
// Usage: record_length [seconds, default 10] [--continuity] [--unwatched]
//                      [--sources sine,pipe,monitor]
// e.g. record_length 600 --continuity --sources sine (ten minutes).
// Needs the private sound server of scripts/with-pulse.sh (PULSE_SERVER).
#include "bench/PrivateUserFolders.h"

#include "audio/AudioBackend.h"
#include "support/RecordLengthKit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLengthTarget = 0.050;   // seconds, either way
constexpr double kFirstFrameTarget = 50;  // ms

// The program's audio layer, with the time of the first frame a capture
// hands over after its start noted (the callback runs right after the
// frames went to the encoder).
class FirstFrameBackend final : public audio::AudioBackend {
public:
    explicit FirstFrameBackend(audio::AudioBackend &inner) : a(inner) {}

    Clock::time_point started{};
    std::atomic<Clock::rep> firstFrame{0}; // 0: none yet

    double firstFrameMs() const
    {
        const Clock::rep first = firstFrame.load();
        if (first == 0)
            return -1;
        return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(first)) - started)
            .count();
    }

    audio::Handle startCapture(int rate, int channels, bool paused,
                               audio::CaptureCallback callback) override
    {
        return a.startCapture(rate, channels, paused,
                              [this, callback](audio::Handle h, const std::int16_t *s, std::size_t bytes) {
                                  Clock::rep none = 0;
                                  if (bytes > 0)
                                      firstFrame.compare_exchange_strong(
                                          none, Clock::now().time_since_epoch().count());
                                  return callback(h, s, bytes);
                              });
    }

    bool openOutput() override { return a.openOutput(); }
    void release() override { a.release(); }
    bool openRecordingDevice(int i) override { return a.openRecordingDevice(i); }
    bool selectRecordingDevice(int i) override { return a.selectRecordingDevice(i); }
    int currentRecordingDevice() override { return a.currentRecordingDevice(); }
    bool deviceInfo(int i, audio::DeviceInfo &info) override { return a.deviceInfo(i, info); }
    void setChangeListener(audio::ChangeListener l) override { a.setChangeListener(std::move(l)); }
    std::int64_t inputInfo(int i, float *v) override { return a.inputInfo(i, v); }
    std::string inputName(int i) override { return a.inputName(i); }
    bool switchInputOn(int i) override { return a.switchInputOn(i); }
    bool setInputVolume(int i, float v) override { return a.setInputVolume(i, v); }
    bool play(audio::Handle h, bool r) override { return a.play(h, r); }
    bool pause(audio::Handle h) override { return a.pause(h); }
    bool stop(audio::Handle h) override { return a.stop(h); }
    bool free(audio::Handle h) override { return a.free(h); }
    audio::Activity activity(audio::Handle h) override { return a.activity(h); }
    bool fftData(audio::Handle h, float *m) override { return a.fftData(h, m); }
    void setLiveView(bool watched) override { a.setLiveView(watched); }
    audio::Handle openFileStream(const std::string &p) override { return a.openFileStream(p); }
    std::int64_t length(audio::Handle h) override { return a.length(h); }
    std::int64_t position(audio::Handle h) override { return a.position(h); }
    double bytesToSeconds(audio::Handle h, std::int64_t b) override { return a.bytesToSeconds(h, b); }
    std::int64_t secondsToBytes(audio::Handle h, double s) override { return a.secondsToBytes(h, s); }
    bool seek(audio::Handle h, std::int64_t b) override { return a.seek(h, b); }
    float outputVolume() override { return a.outputVolume(); }
    bool setOutputVolume(float v) override { return a.setOutputVolume(v); }
    audio::EncoderStart startEncoderProgram(audio::Handle h, const std::string &p,
                                            const std::vector<std::string> &args) override
    {
        return a.startEncoderProgram(h, p, args);
    }
    audio::EncoderStart startWavWriter(audio::Handle h, const std::string &p) override
    {
        return a.startWavWriter(h, p);
    }
    audio::EncoderStart startWmaWriter(audio::Handle h, const std::string &p, int b) override
    {
        return a.startWmaWriter(h, p, b);
    }
    audio::EncoderStart startEncoderProgramTo(audio::Handle h, const std::string &p,
                                              const std::vector<std::string> &args, int fd) override
    {
        return a.startEncoderProgramTo(h, p, args, fd);
    }
    audio::EncoderStart startWavWriterOn(audio::Handle h, int fd) override
    {
        return a.startWavWriterOn(h, fd);
    }
    audio::EncoderStart startWmaWriterOn(audio::Handle h, int fd, int b, const std::string &copy) override
    {
        return a.startWmaWriterOn(h, fd, b, copy);
    }
    bool canEncodeWma(int r, int c) override { return a.canEncodeWma(r, c); }
    bool setEncoderPaused(audio::Handle h, bool p) override { return a.setEncoderPaused(h, p); }
    bool encoderActive(audio::Handle h) override { return a.encoderActive(h); }
    bool markEncoderEnd(audio::Handle h) override { return a.markEncoderEnd(h); }
    audio::EncoderResult finishEncoder(audio::Handle h) override { return a.finishEncoder(h); }
    audio::CaptureHealth captureHealth(audio::Handle h) override { return a.captureHealth(h); }

private:
    audio::AudioBackend &a;
};

// The lines of `pactl list <what>` grouped by object, each object's lines joined.
QStringList pactlObjects(const QString &what)
{
    const auto r = testsupport::run(QStringLiteral("pactl"), {"list", what}, 20000);
    QStringList objects;
    for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
        if (!line.startsWith('\t') && !line.trimmed().isEmpty())
            objects << QString();
        if (!objects.isEmpty())
            objects.last() += line.trimmed() + '\n';
    }
    return objects;
}

// A "Name: value usec" figure of an object, in ms; -1 when missing.
double usecField(const QString &object, const QString &name)
{
    for (const QString &line : object.split('\n'))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).section(' ', 0, 0).toDouble() / 1000.0;
    return -1;
}

// Latency samples of this process's capture stream.
struct LatencySamples {
    std::vector<double> source, buffer;
    void sample()
    {
        const QString pid = QString::number(::getpid());
        for (const QString &o : pactlObjects(QStringLiteral("source-outputs")))
            if (o.contains("application.process.id = \"" + pid + "\"")) {
                source.push_back(usecField(o, "Source Latency"));
                buffer.push_back(usecField(o, "Buffer Latency"));
            }
    }
    static QString range(std::vector<double> v)
    {
        if (v.empty())
            return QStringLiteral("-");
        std::sort(v.begin(), v.end());
        return QString("%1..%2 (median %3)")
            .arg(v.front(), 0, 'f', 0)
            .arg(v.back(), 0, 'f', 0)
            .arg(v[v.size() / 2], 0, 'f', 0);
    }
};

double sinkLatencyMs(const QString &sink)
{
    for (const QString &o : pactlObjects(QStringLiteral("sinks")))
        if (o.contains("Name: " + sink + '\n'))
            return usecField(o, "Latency");
    return -1;
}

int sineHz()
{
    for (const QString &o : pactlObjects(QStringLiteral("sources")))
        if (o.contains("Name: sine_input\n"))
            for (const QString &line : o.split('\n'))
                if (line.startsWith("sine.hz = "))
                    return line.section('"', 1, 1).toInt();
    return 440;
}

// pacat playing a 1 kHz tone into the null sink from a pipe this process
// feeds; the pipe's back-pressure paces the feeding thread.
class TonePlayer {
public:
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        const std::vector<std::string> args{"pacat", "--playback", "--raw", "--latency-msec=20",
                                            "--device=vsink", "--format=s16le", "--rate=44100",
                                            "--channels=2"};
        std::vector<char *> argv;
        for (const std::string &s : args)
            argv.push_back(const_cast<char *>(s.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            pid_ = -1;
            return false;
        }
        fd_ = fds[1];
        thread_ = std::thread([this] { feed(); });
        // An idle null sink has rendered far ahead; wait until pacat's short
        // latency holds, so that the monitor carries the tone in time.
        for (int i = 0; i < 100 && !(sinkLatencyMs("vsink") >= 0 && sinkLatencyMs("vsink") <= 50); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    ~TonePlayer()
    {
        quit_ = true;
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0) {
            int status;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

private:
    void feed()
    {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::vector<std::int16_t> second(44100 * 2);
        for (int i = 0; i < 44100; ++i)
            second[std::size_t(2 * i)] = second[std::size_t(2 * i + 1)] =
                std::int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100)));
        while (!quit_)
            if (::write(fd_, second.data(), second.size() * 2) < 0 && errno != EINTR)
                break;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

struct Continuity {
    std::int64_t frames = 0;
    std::int64_t breaks = 0;      // frames unlike the frame one period earlier
    std::int64_t firstBreak = -1;
    double rms = 0;
};

// The sine source plays one buffer over and over: every frame equals the one
// `period` frames earlier (within a rounding step), across the whole file.
Continuity checkContinuity(const QString &path, int hz)
{
    Continuity c;
    const testsupport::WavInfo wav = testsupport::readWavHeader(path);
    QFile file(path);
    if (wav.frames <= 0 || !file.open(QIODevice::ReadOnly) || !file.seek(wav.dataOffset))
        return c;
    const int period = wav.rate / std::gcd(wav.rate, hz);
    std::vector<std::int16_t> left;
    left.reserve(std::size_t(wav.frames));
    std::vector<std::int16_t> block(std::size_t(65536) * wav.channels);
    qint64 got;
    while ((got = file.read(reinterpret_cast<char *>(block.data()), qint64(block.size() * 2))) > 0)
        for (qint64 f = 0; f < got / (2 * wav.channels); ++f)
            left.push_back(block[std::size_t(f * wav.channels)]);
    c.frames = std::int64_t(left.size());
    double sum = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        sum += double(left[i]) * left[i];
        if (i >= std::size_t(period) && std::abs(left[i] - left[i - std::size_t(period)]) > 2) {
            if (c.firstBreak < 0)
                c.firstBreak = std::int64_t(i);
            ++c.breaks;
        }
    }
    c.rms = left.empty() ? 0 : std::sqrt(sum / double(left.size())) / 32768.0;
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 10;
    bool continuity = false;
    bool unwatched = false; // as with the window hidden: captures gather
    QStringList sources{"sine", "pipe", "monitor"};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--continuity")
            continuity = true;
        else if (arg == "--unwatched")
            unwatched = true;
        else if (arg == "--sources" && i + 1 < argc)
            sources = QString::fromLocal8Bit(argv[++i]).split(',', Qt::SkipEmptyParts);
        else if (arg.toInt() > 0)
            seconds = arg.toInt();
        else {
            std::fprintf(stderr, "usage: %s [seconds] [--continuity] [--unwatched] [--sources sine,pipe,monitor]\n", argv[0]);
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each source's figures as they come
    PrivateUserFolders folders;
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "needs the private sound server (PULSE_SERVER): scripts/with-pulse.sh\n");
        return 1;
    }
    FirstFrameBackend audio(audio::backend());
    if (!audio.openOutput()) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    audio.setLiveView(!unwatched);
    QTemporaryDir out;

    std::printf("WAV 44100 Hz stereo through the recording session, %d s each%s.\n", seconds,
                unwatched ? ", unwatched (as with the window hidden)" : "");
    std::printf("Targets: |file - (Stop call - Start call)| <= %.3f s; Start call to first frame < %.0f ms.\n",
                kLengthTarget, kFirstFrameTarget);
    std::printf("%-34s %9s %9s %9s %7s %12s %8s\n", "source", "pressed s", "file s", "error s", "ok",
                "1st frame ms", "save s");
    bool allOk = true;
    QStringList latencies;
    for (const QString &source : sources) {
        testsupport::PipeSourceFeeder pipe;
        std::unique_ptr<TonePlayer> tone;
        QString device, label;
        if (source == "sine") {
            testsupport::run("pactl", {"set-source-volume", "sine_input", "100%"});
            device = QStringLiteral("Sine");
            label = QStringLiteral("(a) sine source");
        } else if (source == "pipe") {
            if (!pipe.start(QStringLiteral("bench_pipe"), QStringLiteral("Bench_Pipe"))) {
                std::fprintf(stderr, "pipe source: %s\n", qPrintable(pipe.error()));
                return 1;
            }
            device = QStringLiteral("Bench_Pipe");
            label = QStringLiteral("(b) pipe source, real-time feeder");
        } else if (source == "monitor") {
            tone = std::make_unique<TonePlayer>();
            if (!tone->start()) {
                std::fprintf(stderr, "cannot start pacat\n");
                return 1;
            }
            device = QStringLiteral("Virtual_Sink");
            label = QStringLiteral("(c) null sink monitor, pacat 20 ms");
        } else {
            std::fprintf(stderr, "unknown source %s\n", qPrintable(source));
            return 2;
        }
        if (!testsupport::useRecordingDevice(audio, device)) {
            std::fprintf(stderr, "no recording device \"%s\"\n", qPrintable(device));
            return 1;
        }
        LatencySamples latency;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&latency] { latency.sample(); });
        sampler.start(500);
        audio.firstFrame = 0;
        audio.started = Clock::now();
        const testsupport::TimedRecording r =
            testsupport::recordWav(audio, out.path() + "/" + source, seconds * 1000);
        sampler.stop();
        const bool ok = r.saved && std::abs(r.errorSeconds()) <= kLengthTarget &&
                        audio.firstFrameMs() >= 0 && audio.firstFrameMs() < kFirstFrameTarget;
        allOk = allOk && ok;
        std::printf("%-34s %9.4f %9.4f %+9.4f %7s %12.1f %8.3f%s\n", qPrintable(label), r.pressedSeconds,
                    r.file.seconds(), r.errorSeconds(), ok ? "yes" : "NO", audio.firstFrameMs(),
                    r.stopToSavedSeconds, r.error.isEmpty() ? "" : qPrintable("  " + r.error));
        latencies << QString("  %1: source latency %2 ms, buffer latency %3 ms (%4 samples)")
                         .arg(label, LatencySamples::range(latency.source),
                              LatencySamples::range(latency.buffer))
                         .arg(latency.source.size());
        if (source == "pipe" && pipe.framesDropped() > 0)
            std::printf("  (the feeder found the FIFO full: %lld frames not fed)\n",
                        static_cast<long long>(pipe.framesDropped()));
        if (source == "sine" && continuity) {
            const Continuity c = checkContinuity(r.path, sineHz());
            allOk = allOk && c.frames > 0 && c.breaks == 0 && c.rms > 0.1;
            std::printf("  continuity of the sine (%d Hz): %lld frames, %lld frames unlike one period "
                        "earlier (target 0)%s, level %.2f RMS\n",
                        sineHz(), static_cast<long long>(c.frames), static_cast<long long>(c.breaks),
                        c.firstBreak >= 0 ? qPrintable(QString(", first at frame %1").arg(c.firstBreak)) : "",
                        c.rms);
        }
    }
    std::printf("Capture latency of the program's stream (pactl list source-outputs, every 0.5 s):\n");
    for (const QString &line : latencies)
        std::printf("%s\n", qPrintable(line));
    audio.release();
    return allOk ? 0 : 1;
}
