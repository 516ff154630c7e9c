// From a hot key press anywhere on the desktop to the start of Record's capture.
//
// A private X server (Xvfb) and the window on the fake audio layer with the
// hook library loaded; the benchmark presses F9 through XTEST (as a keyboard
// would, seen by every client) and times until Record's handler has started
// the capture, then stops the recording and presses again. Also times
// RemoveHook (the hook thread's end).
//
// Usage: hotkey_latency [presses, default 30]
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Projectdir.h"
#include "hotkeys/HotKeys.h"
#include "options/OptionValues.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class TimedForm : public TForm1 {
public:
    using TForm1::TForm1;
    QElapsedTimer clock;
    double handlerMs = -1;
    double capturingMs = -1;
    QEventLoop *waiting = nullptr;
    void ToolButton1Click() override
    {
        handlerMs = double(clock.nsecsElapsed()) / 1e6;
        TForm1::ToolButton1Click();
        if (IsRecording)
            capturingMs = double(clock.nsecsElapsed()) / 1e6;
        if (waiting)
            waiting->quit();
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    testsupport::PrivateUserFolders folders;
    testsupport::XvfbServer x;
    if (x.display().isEmpty()) {
        std::fprintf(stderr, "no X server (Xvfb): %s\n", qPrintable(x.errors()));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLatin1());
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;

    testing::FakeAudioBackend audio({{"Microphone", true, {{"Front Mic", audio::kInputTypeLine, 1.0f}}}});
    auto form = std::make_unique<TimedForm>(audio);
    const QString build = qEnvironmentVariable("VOXMERE_BUILD_DIR");
    form->KeyHookLibrary = (build.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : build)
                           + "/libvexhook.so";
    ProjectDir()->SetDataDir(folders.home() + "/data");
    ProjectDir()->SetAudioDir(folders.home() + "/audio");
    QDir().mkpath(ProjectDir()->DataDir);
    hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    form->FormCreate();
    form->W3->trigger();  // WAV: no encoder program in the way
    form->InstallKeyHook();

    Display *keyboard = XOpenDisplay(nullptr);
    if (!keyboard) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(x.display()));
        return 1;
    }
    const KeyCode f9 = XKeysymToKeycode(keyboard, XK_F9);
    // The program with the focus, which gets the keys. (The server passes on
    // what RECORD gathered when it writes to some client; on a desktop the
    // focused program always gets the key.)
    const Window typing = XCreateSimpleWindow(keyboard, DefaultRootWindow(keyboard), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(keyboard, typing, KeyPressMask | KeyReleaseMask);
    XMapWindow(keyboard, typing);
    XSync(keyboard, False);
    XSetInputFocus(keyboard, typing, RevertToParent, CurrentTime);
    XSync(keyboard, False);

    std::vector<double> handler, capturing;
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        form->handlerMs = form->capturingMs = -1;
        QEventLoop loop;
        form->waiting = &loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        form->clock.start();
        XTestFakeKeyEvent(keyboard, f9, True, CurrentTime);
        XTestFakeKeyEvent(keyboard, f9, False, CurrentTime);
        XFlush(keyboard);
        loop.exec();
        form->waiting = nullptr;
        if (form->capturingMs < 0) {
            ++missed;
        } else {
            handler.push_back(form->handlerMs);
            capturing.push_back(form->capturingMs);
        }
        while (XPending(keyboard)) {
            XEvent event;
            XNextEvent(keyboard, &event);
        }
        if (form->IsRecording)
            form->ToolButton3Click();
        QElapsedTimer saving;
        saving.start();
        while (form->Saving() && saving.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QElapsedTimer removal;
    removal.start();
    form->RemoveKeyHook();
    const double removeMs = double(removal.nsecsElapsed()) / 1e6;
    XCloseDisplay(keyboard);

    std::printf("%d presses of F9 through XTEST, %d missed\n", presses, missed);
    if (!capturing.empty()) {
        std::printf("key press to Record's handler:      median %7.2f ms, max %7.2f ms\n", median(handler),
                    *std::max_element(handler.begin(), handler.end()));
        std::printf("key press to the capture running:   median %7.2f ms, max %7.2f ms   (target < 100)\n",
                    median(capturing), *std::max_element(capturing.begin(), capturing.end()));
    }
    std::printf("RemoveHook (hook thread ended):     %7.2f ms   (target < 100)\n", removeMs);
    form.reset();
    messageBoxHooks() = MessageBoxHooks();
    return missed == 0 ? 0 : 1;
}
