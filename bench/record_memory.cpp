// Memory over a long recording: the window (shown, its display running)
// records MP3 (44.1 kHz stereo, CBR 128) through the real lame from the fake
// audio layer, which delivers faster than real time, and VmRSS/VmHWM of the
// process are sampled as the recorded length grows. Prints each sample and
// the growth from the first ten minutes to the end: flat means no memory
// grows with the recording's length.
//
// Usage: record_memory [minutes of audio, default 60] [speed, default 30]
// Runs on the X server of DISPLAY when QT_QPA_PLATFORM is xcb (bench/
// window_startup.sh), offscreen otherwise.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "options/OptionValues.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int minutes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const double speed = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 30.0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };

    testing::FakeAudioBackend audio({{"Microphone", true, {{"Front Mic", audio::kInputTypeLine, 1.0f}}}});
    auto form = std::make_unique<TForm1>(audio);
    ProjectDir()->SetDataDir(folders.home() + "/data");
    ProjectDir()->SetAudioDir(folders.home() + "/audio");
    QDir().mkpath(ProjectDir()->DataDir);
    IniFile ini(ProjectDir()->DataDir + "Config.ini");
    ini.WriteString("MP3", "Cbr", "1");
    ini.WriteString("MP3", "CbrBit", "8");
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    form->FormCreate();
    form->M1->trigger();
    form->show();
    runEvents(1000);

    audio.setCaptureSpeed(speed);
    const long before = statusKb("VmRSS");
    form->ToolButton1Click();
    if (!form->IsRecording) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const double wallMs = minutes * 60000.0 / speed;
    std::printf("recording %d min of MP3 at %.0fx real time, window shown (%s); VmRSS before Record %ld kB\n",
                minutes, speed, qPrintable(QGuiApplication::platformName()), before);
    std::printf("  audio min   VmRSS kB   VmHWM kB\n");
    const QString path = form->RecordingPath();
    constexpr double kMp3BytesPerMinute = 128000.0 / 8 * 60;
    long atTen = -1, last = -1;
    QElapsedTimer clock;
    clock.start();
    double nextReport = 5.0;
    while (clock.elapsed() < wallMs) {
        runEvents(200);
        const double audioMinutes = double(QFileInfo(path).size()) / kMp3BytesPerMinute;
        if (audioMinutes >= nextReport || clock.elapsed() >= wallMs) {
            last = statusKb("VmRSS");
            if (atTen < 0 && audioMinutes >= 10.0)
                atTen = last;
            std::printf("  %9.1f   %8ld   %8ld\n", audioMinutes, last, statusKb("VmHWM"));
            nextReport += 5.0;
        }
    }
    form->ToolButton3Click();
    while (form->Saving())
        runEvents(50);
    const double audioMinutes = double(QFileInfo(path).size()) / kMp3BytesPerMinute;
    std::printf("file %s: %.1f min of audio\n", qPrintable(QFileInfo(path).fileName()), audioMinutes);
    if (atTen >= 0 && audioMinutes > 10.0)
        std::printf("VmRSS growth from 10 min to %.0f min of audio: %+ld kB (%+.0f kB per hour)\n", audioMinutes,
                    last - atTen, double(last - atTen) * 60.0 / (audioMinutes - 10.0));
    form.reset();
    messageBoxHooks() = MessageBoxHooks();
    return 0;
}
