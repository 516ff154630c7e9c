// How long Stop holds up the window at the end of a long MP3 recording.
//
// The window records an hour of MP3 (44100 Hz stereo, CBR 128) from the fake
// audio layer, which delivers its tone faster than real time, then Stop is
// pressed. Prints the time Stop's handler took, the longest gap between
// window events from Stop until the row reads "Saved", and the time the file
// took to complete and be measured off the window thread -- which is how long
// a Stop that completed the file on the window thread would freeze it.
//
// Usage: stop_stall [minutes of audio, default 60] [speed, default 60]
#include "bench/EventLoopStall.h"

#include "app/Application.h"
#include "app/Unit1.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"
#include "options/OptionValues.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const double speed = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 60.0;
    testsupport::PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;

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

    audio.setCaptureSpeed(speed);
    form->ToolButton1Click();
    if (!form->IsRecording) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const double recordMs = minutes * 60000.0 / speed;
    std::printf("recording %d min of MP3 at %.0fx real time (%.0f s)...\n", minutes, speed,
                recordMs / 1000);
    std::fflush(stdout);
    const double gapWhileRecording = longestGapUntil([] { return false; }, int(recordMs));

    QElapsedTimer stopClock;
    stopClock.start();
    form->ToolButton3Click();
    const double handlerMs = double(stopClock.nsecsElapsed()) / 1e6;
    const double gapWhileSaving = longestGapUntil([&] { return !form->Saving(); }, 600000);
    const double savedMs = double(stopClock.nsecsElapsed()) / 1e6;

    const QTreeWidgetItem *row = form->ListView1->topLevelItem(0);
    const QString state = row ? row->text(files::ColumnState) : QString();
    const QString duration = row ? row->text(files::ColumnDuration) : QString();
    const double decoded = testsupport::decodedDurationSeconds(form->RecordingPath());
    std::printf("file: %s, %s, row %s, decoded %.1f s\n",
                qPrintable(QFileInfo(form->RecordingPath()).fileName()), qPrintable(duration),
                qPrintable(state), decoded);
    std::printf("Stop handler on the window thread:          %8.1f ms\n", handlerMs);
    std::printf("longest window stall from Stop to Saved:    %8.1f ms   (target < 50)\n", gapWhileSaving);
    std::printf("longest window stall while recording:       %8.1f ms\n", gapWhileRecording);
    std::printf("file completed and measured off the window: %8.1f ms   (a Stop on the window thread froze it this long)\n",
                savedMs - handlerMs);
    form.reset();
    messageBoxHooks() = MessageBoxHooks();
    return state == files::kStateSaved ? 0 : 1;
}
