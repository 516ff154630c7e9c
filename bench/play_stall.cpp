// How long starting a long file holds up the window.
//
// The bench writes a two-hour WAV file (44100 Hz stereo: a header and
// silence, stored sparse), puts it in the window's file list and starts it as
// a double click does. Prints the time the start handler took, the longest
// gap between window events from the start until the file's exact length is
// known (the position bar gets its maximum), and how long that measuring took
// off the window thread -- which is how long a start that measured the file
// on the window thread would freeze it.
//
// Usage: play_stall [hours, default 2] [pulse]
//   pulse: play through the sound server (PULSE_SERVER, or the runtime
//   folder's) instead of the fake audio layer.
#include "bench/EventLoopStall.h"

#include "app/Application.h"
#include "app/Unit1.h"
#include "audio/WavHeader.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {


// Header and silence; the silence takes no disk space.
bool writeSilentWav(const QString &path, double hours)
{
    const std::uint64_t bytes = std::uint64_t(hours * 3600) * 44100 * 4;
    if (bytes > audio::kWavMaxDataBytes)
        return false;
    const auto header = audio::wavHeaderForData(44100, 2, std::uint32_t(bytes));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()));
    return file.resize(qint64(header.size()) + qint64(bytes));
}

} // namespace

int main(int argc, char **argv)
{
    const double hours = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 2.0;
    const bool pulse = argc > 2 && std::strcmp(argv[2], "pulse") == 0;
    testsupport::PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;

    testing::FakeAudioBackend fake({{"Microphone", true, {{"Front Mic", audio::kInputTypeLine, 1.0f}}}});
    audio::AudioBackend &audio = pulse ? audio::backend() : static_cast<audio::AudioBackend &>(fake);
    auto form = std::make_unique<TForm1>(audio);
    ProjectDir()->SetDataDir(folders.home() + "/data");
    ProjectDir()->SetAudioDir(folders.home() + "/audio");
    QDir().mkpath(ProjectDir()->DataDir);
    form->FormCreate();

    const QString name = QStringLiteral("Long.wav");
    if (!writeSilentWav(ProjectDir()->AudioDir + name, hours)) {
        std::fprintf(stderr, "could not write the file\n");
        return 1;
    }
    auto *row = new QTreeWidgetItem(QStringList{name, "", "", "", ""});
    form->ListView1->insertTopLevelItem(0, row);
    form->ListView1->setCurrentItem(row);
    // Whatever the start-up queued (monitoring, display) is done first.
    longestGapUntil([] { return false; }, 300);

    std::printf("%.2f hours of 44100 Hz stereo WAV on %s\n", hours,
                pulse ? "the sound server" : "the fake audio layer");
    QElapsedTimer clock;
    clock.start();
    form->ListView1DblClick();
    const double handlerMs = double(clock.nsecsElapsed()) / 1e6;
    if (row->text(files::ColumnState) != files::kStatePlay) {
        std::fprintf(stderr, "the file did not start\n");
        return 1;
    }
    const double gap = longestGapUntil([&] { return form->TrackBar2->maximum() > 0; }, 600000);
    const double knownMs = double(clock.nsecsElapsed()) / 1e6;
    const bool playing = audio.activity(form->PlayStream) == audio::Activity::Playing;

    std::printf("position bar maximum %d s (%s), %s\n", form->TrackBar2->maximum(),
                qPrintable(files::SecondsToClock(form->TrackBar2->maximum())),
                playing ? "playing" : "NOT playing");
    std::printf("start handler on the window thread:         %8.1f ms\n", handlerMs);
    std::printf("longest window stall from start of play:    %8.1f ms   (target < 50)\n",
                std::max(handlerMs, gap));
    std::printf("exact length known after:                   %8.1f ms   (a start that measured on the window thread froze it this long)\n",
                knownMs);
    form.reset();
    if (pulse)
        audio::backend().release();
    messageBoxHooks() = MessageBoxHooks();
    return playing ? 0 : 1;
}
