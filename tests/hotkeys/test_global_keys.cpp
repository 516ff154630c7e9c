// Hot keys from the whole desktop: a private X server, another X client with
// the keyboard focus, and keys typed with xdotool (XTEST, as a keyboard
// would) reach the window through the hook library: F9 records, F10 pauses
// and resumes, F11 stops, a Ctrl+Shift binding needs its modifiers, nothing
// happens while the dialog is open, and without a display or without the
// RECORD extension the program runs without hot keys and without a word.
// Needs Xvfb and xdotool (installed by scripts/deps.sh).
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Projectdir.h"
#include "hotkeys/HotKeys.h"
#include "hotkeys/Keyoptionunit.h"
#include "options/OptionValues.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <dlfcn.h>

#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"
#include "support/XvfbServer.h"

namespace {

QString hookLibraryPath()
{
    const QString build = qEnvironmentVariable("VOXMERE_BUILD_DIR");
    return (build.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : build) + "/libvexhook.so";
}

// A window that counts the key events the hook delivers.
class KeyWindow : public TForm1 {
public:
    using TForm1::TForm1;
    int keyEvents = 0;
    void HookKeyMessage(qint64 wParam, qint64 lParam) override
    {
        ++keyEvents;
        TForm1::HookKeyMessage(wParam, lParam);
    }
};

// Runs xdotool on the current DISPLAY; false when it failed.
bool xdotool(const QStringList &args)
{
    const auto r = testsupport::run(QStringLiteral("xdotool"), args, 10000);
    if (r.exitCode != 0)
        qWarning("xdotool %s: %s", qPrintable(args.join(' ')), r.err.constData());
    return r.exitCode == 0;
}

// The hook library's SetHook, called directly: 1 when it watches the keys.
int setHookDirectly()
{
    void *module = dlopen(QFile::encodeName(hookLibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return -1;
    auto setHook = reinterpret_cast<int (*)()>(dlsym(module, "SetHook"));
    auto removeHook = reinterpret_cast<void (*)()>(dlsym(module, "RemoveHook"));
    const int result = setHook ? setHook() : -1;
    if (removeHook)
        removeHook();
    dlclose(module);
    return result;
}

} // namespace

class TestGlobalKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::XvfbServer> m_x;
    QProcess m_typing;  // the program that has the focus
    QByteArray m_savedDisplay;
    std::unique_ptr<testing::FakeAudioBackend> m_audio;
    std::unique_ptr<KeyWindow> m_form;
    QTemporaryDir m_data;
    QStringList m_messages;

    // A window in its creation sequence, recording WAV, its hook installed
    // by showing it.
    void openWindow()
    {
        m_audio = std::make_unique<testing::FakeAudioBackend>(std::vector<testing::FakeDevice>{
            {"Fake Sound Card", true, {{"Stereo Mix", audio::kInputTypeWaveMix, 1.0f, 1000.0, -6.0}}}});
        m_form = std::make_unique<KeyWindow>(*m_audio);
        m_form->KeyHookLibrary = hookLibraryPath();
        ProjectDir()->SetDataDir(m_data.path());
        ProjectDir()->SetAudioDir(m_data.path() + "/audio");
        OptionValues().OutputName = QStringLiteral("Audio");
        OptionValues().ShowSaveMessage = false;
        m_form->FormCreate();
        m_form->W3->trigger();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Presses keys until the window has seen n more events.
    [[nodiscard]] bool keysArrive(const QStringList &xdotoolArgs, int events)
    {
        const int before = m_form->keyEvents;
        return xdotool(xdotoolArgs)
               && QTest::qWaitFor([&] { return m_form->keyEvents >= before + events; }, 5000);
    }

    void stopAndCheckFile()
    {
        QVERIFY(keysArrive({"key", "F11"}, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->IsRecording, 5000);
        QVERIFY(QTest::qWaitFor([this] { return !m_form->Saving(); }, 60000));
        const QString path = m_form->RecordingPath();
        QVERIFY2(QFileInfo(path).size() > 44, qPrintable(path));
        QVERIFY(testsupport::decodedDurationSeconds(path) > 0.2);
        QFile::remove(path);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordPauseResumeStop();
    void combinationNeedsItsModifiers();
    void nothingWhileTheDialogIsOpen();
    void countAboveTheTables();
    void noRecordExtension();
    void noDisplay();
    void keysWithoutTheWindowAreDropped();
    void serverGoingAwayEndsOnlyTheWatch();
};

void TestGlobalKeys::initTestCase()
{
    const bool required = qEnvironmentVariableIntValue("VOXMERE_REQUIRE_PULSE");
    for (const char *tool : {"Xvfb", "xdotool", "xev"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            if (required)
                QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/deps.sh installs it").arg(tool)));
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps.sh installs it)").arg(tool)));
        }
    }
    QVERIFY2(QFileInfo::exists(hookLibraryPath()), qPrintable(hookLibraryPath()));
    m_savedDisplay = qgetenv("DISPLAY");
    m_x = std::make_unique<testsupport::XvfbServer>();
    QVERIFY2(!m_x->display().isEmpty(), qPrintable(m_x->errors()));
    qputenv("DISPLAY", m_x->display().toLatin1());

    // Another program on the desktop takes the keyboard focus.
    m_typing.setProgram(QStringLiteral("xev"));
    m_typing.setArguments({"-geometry", "200x100+10+10"});
    testsupport::endWithThisProcess(m_typing);
    m_typing.start();
    QVERIFY(m_typing.waitForStarted(10000));
    const auto found = testsupport::run("xdotool", {"search", "--sync", "--name", "Event Tester"}, 10000);
    const QByteArray window = found.out.split('\n').value(0).trimmed();
    QVERIFY2(!window.isEmpty(), found.err.constData());
    QVERIFY(xdotool({"windowfocus", "--sync", QString::fromLatin1(window)}));
    QCOMPARE(testsupport::run("xdotool", {"getwindowfocus"}).out.trimmed(), window);
}

void TestGlobalKeys::cleanupTestCase()
{
    if (m_typing.state() != QProcess::NotRunning) {
        m_typing.kill();
        m_typing.waitForFinished(5000);
    }
    m_x.reset();
    if (m_savedDisplay.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_savedDisplay);
}

void TestGlobalKeys::init()
{
    m_messages.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
    ProjectDir()->SetDataDir(m_data.path());
    QFile::remove(hotkeys::HotKeyIniPath());
    hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
}

void TestGlobalKeys::cleanup()
{
    if (m_form) {
        if (m_form->IsRecording)
            m_form->ToolButton3Click();
        QVERIFY(QTest::qWaitFor([this] { return !m_form->Saving(); }, 60000));
        m_form->RemoveKeyHook();
    }
    m_form.reset();
    m_audio.reset();
    messageBoxHooks() = MessageBoxHooks();
}

void TestGlobalKeys::recordPauseResumeStop()
{
    openWindow();
    QCOMPARE(m_form->ToolButton1->toolTip(), QString(" F9"));
    // Hidden to the tray and shown again: the hook is set up a second time.
    m_form->hide();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Press and release each arrive; the release does nothing.
    QVERIFY(keysArrive({"key", "F9"}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->IsRecording, 5000);
    QTest::qWait(600);
    QVERIFY(keysArrive({"key", "F10"}, 2));
    QVERIFY(m_form->IsPaused);
    QVERIFY(keysArrive({"key", "F10"}, 2));
    QVERIFY(!m_form->IsPaused);
    QVERIFY(m_form->IsRecording);
    QTest::qWait(400);
    stopAndCheckFile();
    QVERIFY(m_messages.isEmpty());
    // The focused program got the keys as well: nothing was taken from it.
    QByteArray typed;
    QTRY_VERIFY_WITH_TIMEOUT((typed += m_typing.readAllStandardOutput()).contains("F11)"), 5000);
    QVERIFY(typed.contains("KeyPress event"));
    QVERIFY(typed.contains("F9)") && typed.contains("F10)"));
}

void TestGlobalKeys::combinationNeedsItsModifiers()
{
    QFile::remove(hotkeys::HotKeyIniPath());
    QFile f(hotkeys::HotKeyIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[HotKey]\nCount=3\nHotKey0=R\nCASKey0=5\nHotKey1=z\nCASKey1=0\nHotKey2=y\nCASKey2=0\n");
    f.close();
    openWindow();
    QCOMPARE(m_form->ToolButton1->toolTip(), QString("Ctrl + Shift +  R"));
    QVERIFY(keysArrive({"key", "r"}, 2));
    QVERIFY(keysArrive({"key", "ctrl+r"}, 2));
    QVERIFY(keysArrive({"key", "shift+r"}, 2));
    QVERIFY(!m_form->IsRecording);
    // Held the way a hand holds them.
    QVERIFY(xdotool({"keydown", "ctrl+shift"}));
    QVERIFY(keysArrive({"key", "r"}, 2));
    QVERIFY(xdotool({"keyup", "ctrl+shift"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->IsRecording, 5000);
    QTest::qWait(300);
    stopAndCheckFile();
}

void TestGlobalKeys::nothingWhileTheDialogIsOpen()
{
    openWindow();
    int eventsInDialog = -1;
    bool recordedInDialog = true;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TKeyOptionForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const int before = m_form->keyEvents;
        xdotool({"key", "F9"});
        QTest::qWait(700);
        eventsInDialog = m_form->keyEvents - before;
        recordedInDialog = m_form->IsRecording;
        dialog->reject();
    });
    m_form->ToolButton7Click();
    QCOMPARE(eventsInDialog, 0);
    QVERIFY(!recordedInDialog);
    // The hook is back once the dialog is gone.
    QVERIFY(keysArrive({"key", "F9"}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->IsRecording, 5000);
    QTest::qWait(300);
    stopAndCheckFile();
}

void TestGlobalKeys::countAboveTheTables()
{
    // The tables end at 99 entries; the hook is handed no more than that.
    QByteArray file("[HotKey]\nCount=150\nHotKey0=x\nHotKey1=z\nHotKey2=y\n");
    for (int n = 3; n < 150; ++n)
        file += "HotKey" + QByteArray::number(n) + "=w\n";
    QFile f(hotkeys::HotKeyIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    openWindow();
    QCOMPARE(HotKeyCount, 150);
    QVERIFY(keysArrive({"key", "F9"}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->IsRecording, 5000);
    QTest::qWait(300);
    stopAndCheckFile();
}

void TestGlobalKeys::noRecordExtension()
{
    testsupport::XvfbServer plain({"-extension", "RECORD"}, 1);
    QVERIFY2(!plain.display().isEmpty(), qPrintable(plain.errors()));
    qputenv("DISPLAY", plain.display().toLatin1());
    QCOMPARE(setHookDirectly(), 0);
    openWindow();
    QVERIFY(xdotool({"key", "F9"}));
    QTest::qWait(700);
    QCOMPARE(m_form->keyEvents, 0);
    QVERIFY(!m_form->IsRecording);
    // The window records from its own button all the same.
    m_form->ToolButton1Click();
    QVERIFY(m_form->IsRecording);
    m_form->ToolButton3Click();
    QVERIFY(m_messages.isEmpty());
    cleanup();
    qputenv("DISPLAY", m_x->display().toLatin1());
}

void TestGlobalKeys::noDisplay()
{
    qunsetenv("DISPLAY");
    QCOMPARE(setHookDirectly(), 0);
    openWindow();
    QCOMPARE(m_form->ToolButton1->toolTip(), QString(" F9"));
    m_form->RemoveKeyHook();
    m_form->InstallKeyHook();
    m_form->ToolButton1Click();
    QVERIFY(m_form->IsRecording);
    m_form->ToolButton3Click();
    QVERIFY(m_messages.isEmpty());
    cleanup();
    qputenv("DISPLAY", m_x->display().toLatin1());
}

void TestGlobalKeys::keysWithoutTheWindowAreDropped()
{
    // The hook on its own, its window's socket missing: events are dropped,
    // the hook keeps watching and stops when asked.
    QTemporaryDir emptyRuntime;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(emptyRuntime.path()));
    void *module = dlopen(QFile::encodeName(hookLibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY(module);
    auto setHook = reinterpret_cast<int (*)()>(dlsym(module, "SetHook"));
    auto setList = reinterpret_cast<void (*)(const unsigned char *, const signed char *, int)>(
        dlsym(module, "SetList"));
    auto removeHook = reinterpret_cast<void (*)()>(dlsym(module, "RemoveHook"));
    QVERIFY(setHook && setList && removeHook);
    QCOMPARE(setHook(), 1);
    QCOMPARE(setHook(), 1);  // again: harmless
    const unsigned char codes[] = {120};
    const signed char masks[] = {0};
    setList(codes, masks, 1);
    qputenv("XDG_RUNTIME_DIR", runtime);
    for (int i = 0; i < 20; ++i)
        QVERIFY(xdotool({"key", "F9"}));
    QTest::qWait(200);
    removeHook();
    removeHook();  // again: harmless
    dlclose(module);
    QVERIFY(QDir(emptyRuntime.path()).isEmpty());
}

void TestGlobalKeys::serverGoingAwayEndsOnlyTheWatch()
{
    void *module = dlopen(QFile::encodeName(hookLibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY(module);
    auto setHook = reinterpret_cast<int (*)()>(dlsym(module, "SetHook"));
    auto removeHook = reinterpret_cast<void (*)()>(dlsym(module, "RemoveHook"));
    QVERIFY(setHook && removeHook);
    {
        auto shortLived = std::make_unique<testsupport::XvfbServer>(QStringList{}, 1);
        QVERIFY2(!shortLived->display().isEmpty(), qPrintable(shortLived->errors()));
        qputenv("DISPLAY", shortLived->display().toLatin1());
        QCOMPARE(setHook(), 1);
        shortLived.reset();  // the X server ends under the watch
        QTest::qWait(300);
    }
    // This process lives on, and a new SetHook watches the other server.
    qputenv("DISPLAY", m_x->display().toLatin1());
    QCOMPARE(setHook(), 1);
    removeHook();
    dlclose(module);
}

VOX_WINDOW_TEST_MAIN(TestGlobalKeys)
#include "test_global_keys.moc"
