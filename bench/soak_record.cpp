// Soak: a long WAV recording of a real-time sine source through the main
// window while both cores are kept busy by two spinning processes and the
// window is repainted all the time. Checks the recorded sine for phase
// breaks (a sample the sine's recurrence does not predict) and prints them
// with the sound the program says it lost, the file's length and the
// recorded time. Exit status 1 when anything was lost.
//
// Usage: soak_record [seconds, default 600]; soak_record --check FILE.wav
// only checks a file (440 Hz sine). Needs a sound server whose
// default source is a 440 Hz sine source (bench/soak_record.sh starts one,
// with Xvfb). Runs in private user folders.
#include "bench/PrivateUserFolders.h"

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "base/Projectdir.h"
#include "display/PaintBox.h"
#include "options/OptionValues.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double kSineHz = 440.0;

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A process that only spins, for each core.
std::vector<pid_t> startBusyLoops(int count)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

void stopBusyLoops(const std::vector<pid_t> &pids)
{
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

struct WavPcm {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

bool readWav(const QString &path, WavPcm &wav)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE")
        return false;
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= all.size()) {
            quint16 channels = 0;
            quint32 rate = 0;
            std::memcpy(&channels, all.constData() + body + 2, 2);
            std::memcpy(&rate, all.constData() + body + 4, 4);
            wav.channels = channels;
            wav.rate = int(rate);
        } else if (id == "data") {
            const qsizetype bytes = std::min<qsizetype>(all.size() - body, qsizetype(size));
            wav.samples.resize(std::size_t(bytes / 2));
            std::memcpy(wav.samples.data(), all.constData() + body, wav.samples.size() * 2);
            return wav.rate > 0 && wav.channels > 0;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return false;
}

struct PhaseCheck {
    std::int64_t frames = 0;
    int peak = 0;
    std::int64_t breaks = 0;
    std::int64_t firstBreak = -1;   // frame
};

// A pure sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; a gap or a repeated
// piece shows as a sample far off that prediction.
PhaseCheck checkPhase(const WavPcm &wav)
{
    PhaseCheck check;
    const int ch = wav.channels;
    check.frames = std::int64_t(wav.samples.size()) / ch;
    for (std::int64_t f = 0; f < check.frames; ++f)
        check.peak = std::max(check.peak, std::abs(int(wav.samples[std::size_t(f * ch)])));
    const double c2 = 2 * std::cos(2 * std::numbers::pi * kSineHz / wav.rate);
    // Quantisation leaves a few units; a break of even 1/100 period far more.
    const double limit = std::max(8.0, 0.03 * check.peak);
    bool inBreak = false;
    for (std::int64_t f = 2; f < check.frames; ++f) {
        const double x0 = wav.samples[std::size_t(f * ch)];
        const double x1 = wav.samples[std::size_t((f - 1) * ch)];
        const double x2 = wav.samples[std::size_t((f - 2) * ch)];
        const bool off = std::abs(x0 - (c2 * x1 - x2)) > limit;
        if (off && !inBreak) {
            ++check.breaks;
            if (check.firstBreak < 0)
                check.firstBreak = f;
        }
        inBreak = off;
    }
    return check;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--check") == 0) {
        WavPcm wav;
        if (!readWav(QString::fromLocal8Bit(argv[2]), wav)) {
            std::fprintf(stderr, "Cannot read %s\n", argv[2]);
            return 2;
        }
        const PhaseCheck phase = checkPhase(wav);
        std::printf("%.3f s, peak %d, phase breaks %lld", double(phase.frames) / wav.rate,
                    phase.peak, static_cast<long long>(phase.breaks));
        if (phase.firstBreak >= 0)
            std::printf(" (first at %.3f s)", double(phase.firstBreak) / wav.rate);
        std::printf("\n");
        return phase.breaks == 0 ? 0 : 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (seconds < 5) {
        std::fprintf(stderr, "usage: soak_record [seconds >= 5]\n");
        return 2;
    }
    PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    look::ApplyProgramLook();
    QStringList messages;
    messageBoxHooks().showMessage = [&](const QString &text) { messages << text; };
    messageBoxHooks().showError = [&](const QString &text) { messages << text; };
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };

    QTemporaryDir data;
    TForm1 form(audio::backend());
    ProjectDir()->SetDataDir(data.path());
    ProjectDir()->SetAudioDir(data.path() + "/audio");
    OptionValues().OutputName = QStringLiteral("Soak");
    OptionValues().ShowSaveMessage = false;
    form.FormCreate();
    form.show();
    runEvents(1000);
    form.W3->trigger(); // WAV, 44100 Hz stereo
    messages.clear();

    // Repainted without pause, on top of the program's own display.
    QTimer repaint;
    repaint.setInterval(10);
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        form.PaintFrame->update();
        form.update();
    });
    repaint.start();
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const std::vector<pid_t> busy = startBusyLoops(int(cores));

    form.ToolButton1Click();
    if (!form.IsRecording) {
        stopBusyLoops(busy);
        std::fprintf(stderr, "Record failed: %s\n", qPrintable(messages.join(" | ")));
        return 2;
    }
    const QString path = form.RecordingPath();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000 && form.IsRecording) {
        runEvents(1000);
        if (clock.elapsed() / 1000 % 60 == 0)
            std::fprintf(stderr, "  %lld s\n", qint64(clock.elapsed() / 1000));
    }
    const bool stoppedByItself = !form.IsRecording;
    const double recorded = double(form.RecordedMs()) / 1000.0;
    form.ToolButton3Click();
    stopBusyLoops(busy);
    repaint.stop();
    QElapsedTimer saving;
    saving.start();
    while (form.Saving() && saving.elapsed() < 60000)
        runEvents(50);

    WavPcm wav;
    if (!readWav(path, wav)) {
        std::fprintf(stderr, "Cannot read %s\n", qPrintable(path));
        return 2;
    }
    const PhaseCheck phase = checkPhase(wav);
    const double fileSeconds = double(phase.frames) / wav.rate;
    // The program reports lost sound in its message at Stop.
    const bool toldLost = std::any_of(messages.begin(), messages.end(), [](const QString &m) {
        return m.contains("of sound are missing");
    });
    std::printf("soak: %d s of WAV (%d Hz, %d ch) from a 440 Hz sine source, %ld busy loops, "
                "window repainted every 10 ms\n",
                seconds, wav.rate, wav.channels, cores);
    std::printf("  recorded time      %.3f s\n", recorded);
    std::printf("  file length        %.3f s (%+.3f s)\n", fileSeconds, fileSeconds - recorded);
    std::printf("  sine peak          %d\n", phase.peak);
    std::printf("  phase breaks       %lld", static_cast<long long>(phase.breaks));
    if (phase.firstBreak >= 0)
        std::printf(" (first at %.3f s)", double(phase.firstBreak) / wav.rate);
    std::printf("\n  lost (program)     %s\n", toldLost ? "reported" : "none reported");
    std::printf("  stopped by itself  %s\n", stoppedByItself ? "yes" : "no");
    for (const QString &m : messages)
        std::printf("  message: %s\n", qPrintable(QString(m).replace('\n', ' ')));
    const bool clean = phase.breaks == 0 && !toldLost && !stoppedByItself && phase.peak > 100;
    std::printf("  result             %s\n", clean ? "frames lost = 0" : "LOSS");
    return clean ? 0 : 1;
}
