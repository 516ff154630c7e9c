// Cost of the spectrum display while the input is monitored: one display
// tick (FFT fetch + picture + repaint of the box) in microseconds, and the
// program's CPU time while monitoring the 440 Hz sine source with the
// display timer at 20 ticks a second, compared with monitoring alone.
//
// Needs a sound server with the "Sine source at 440 Hz" source (the private
// server of scripts/test.sh: PULSE_SERVER). Runs offscreen.
#include "bench/AllocationCounter.h"
#include "bench/PrivateUserFolders.h"
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "display/PaintBox.h"
#include "display/AnalyserBars.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>


namespace {

constexpr int kTimedTicks = 2000;
constexpr int kCpuSeconds = 10;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Step>
void timeSteps(const char *what, Step step)
{
    for (int i = 0; i < 100; ++i) // warm up: first-use allocations
        step();
    const long long allocationsBefore = bench::allocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimedTicks; ++i)
        step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double allocations = double(bench::allocationCount() - allocationsBefore) / kTimedTicks;
    std::printf("  %-46s %8.1f us  %6.2f allocations\n", what, seconds * 1e6 / kTimedTicks, allocations);
}

// Runs the events for a while (a nested loop: quitting the application
// would close the window, which asks its close question).
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the events for the given time and prints the process's CPU use.
void measureCpu(const char *what, int seconds, const int *ticks)
{
    const int ticksBefore = ticks ? *ticks : 0;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEvents(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("  %-46s %6.2f s wall, %6.3f s CPU = %5.2f %% of one core", what, elapsed, cpu,
                100.0 * cpu / elapsed);
    if (ticks)
        std::printf(", %.1f ticks/s", double(*ticks - ticksBefore) / elapsed);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::printf("message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };

    QTemporaryDir data;
    TForm1 form(audio::backend());
    ProjectDir()->SetDataDir(data.path());
    ProjectDir()->SetAudioDir(data.path() + "/audio");
    form.FormCreate();
    const int sine = form.ComboBox2->findText(QStringLiteral("Sine source at 440 Hz"));
    if (sine < 0 || form.RecordChannel == 0 || !form.SpectrumView) {
        std::printf("needs a sound server with the 440 Hz sine source (PULSE_SERVER)\n");
        return 1;
    }
    form.ComboBox2->setCurrentIndex(sine);
    form.ComboBox2Change();
    form.show();
    // Let the capture fill its history.
    runEvents(500);

    std::printf("display tick, monitoring the sine source (%d calls each, per call):\n", kTimedTicks);
    form.PosTimer->stop();
    audio::AudioBackend &audio = audio::backend();
    std::array<float, audio::kFftBins> fft{};
    timeSteps("FFT fetch", [&] { audio.fftData(form.RecordChannel, fft.data()); });
    timeSteps("picture (Draw, no target)", [&] {
        form.SpectrumView->Draw(nullptr, fft.data(), 5, -5);
    });
    timeSteps("tick (fetch + Draw + repaint request)", [&] { form.PosTimerTimer(); });
    timeSteps("tick + repaint of the box (copy)", [&] {
        form.PosTimerTimer();
        form.PaintFrame->repaint();
    });

    std::printf("process CPU while monitoring (window offscreen, %d s each):\n", kCpuSeconds);
    int ticks = 0;
    QObject::connect(form.PosTimer, &QTimer::timeout, &app, [&ticks] { ++ticks; });
    measureCpu("monitoring, display timer off", kCpuSeconds, nullptr);
    form.PosTimer->start();
    measureCpu("monitoring, display timer on (50 ms)", kCpuSeconds, &ticks);
    std::printf("  sine bar height at the end: %d px\n", form.SpectrumView->BarHeights[5]);
    return 0;
}
