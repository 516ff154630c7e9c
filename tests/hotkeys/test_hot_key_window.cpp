// The main window's side of the hot keys: the toolbar hints, matching a
// reported key against the bindings, the actions with their conditions, the
// dialog between removing and installing the hook, and a missing hook
// library. Runs offscreen on the fake audio layer; the key events are
// handed to the window as the hook reports them.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "base/WindowMessages.h"
#include "hotkeys/HotKeys.h"
#include "hotkeys/Keyoptionunit.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "support/FakeAudioBackend.h"
#include "support/WindowTestMain.h"

namespace {

// The three toolbar actions only log their name instead of recording, so matching can be checked
// without audio; the hook install and removal log and then run the real code, so the file is still
// read and the hints set.
class SpyForm : public TForm1 {
public:
    explicit SpyForm(audio::AudioBackend &audio) : TForm1(audio) {}
    QStringList calls;
    void ToolButton1Click() override { calls << "Record"; }
    void ToolButton2Click() override { calls << "Pause"; }
    void ToolButton3Click() override { calls << "Stop"; }
    void InstallKeyHook() override
    {
        calls << "InstallKeyHook";
        TForm1::InstallKeyHook();
    }
    void RemoveKeyHook() override
    {
        calls << "RemoveKeyHook";
        TForm1::RemoveKeyHook();
    }
};

// The path follows the data directory set in init, so every test writes into its own temporary
// directory; Truncate replaces an earlier file.
void writeBindings(const QByteArray &text)
{
    QFile f(hotkeys::HotKeyIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Bit 31 of the flags marks a key release; matching expects no action for any flags with it set,
// while presses are sent with flags 1.
constexpr qint64 kRelease = qint64(1) << 31;

} // namespace

class TestHotKeyWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_data;
    // One fake card with one "Line In" input for the form to open.
    testing::FakeAudioBackend m_audio{{{"Fake Card", true, {{"Line In"}}}}};
    QStringList m_messages;
    std::unique_ptr<SpyForm> m_form;

private slots:
    void init()
    {
        m_messages.clear();
        // Messages and errors are collected instead of shown, so tests can check that nothing was
        // said.
        messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
        messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
        // The data directory is set before the file is removed and before the form exists, so both
        // point into the temporary directory.
        ProjectDir()->SetDataDir(m_data.path());
        QFile::remove(hotkeys::HotKeyIniPath());
        m_form = std::make_unique<SpyForm>(m_audio);
        // No library: these tests hand the key events over themselves.
        m_form->KeyHookLibrary = m_data.filePath("no-such-hook.so");
    }
    void cleanup()
    {
        // The form goes first, so anything it reports while being destroyed still reaches the
        // hooks set in init; the hooks are then reset so they stop capturing this object.
        m_form.reset();
        messageBoxHooks() = MessageBoxHooks();
    }

    void hintsShowTheBindings_data();
    void hintsShowTheBindings();
    void noFileKeepsTheDesignHints();
    void missingLibraryIsQuiet();
    void badMaskEndsTheInstall();
    void matching_data();
    void matching();
    void dialogBetweenRemoveAndInstall();
    void escapeStillReinstalls();
};

void TestHotKeyWindow::hintsShowTheBindings_data()
{
    QTest::addColumn<QByteArray>("file");
    // Hints are listed Record, Stop, Pause, which matches entries 0, 1 and 2 of the file.
    QTest::addColumn<QStringList>("hints");  // Record, Stop, Pause buttons
    QTest::newRow("defaults") << QByteArray("[HotKey]\nCount=3\nHotKey0=x\nHotKey1=z\nHotKey2=y\n")
                              << QStringList{" F9", " F11", " F10"};
    QTest::newRow("Ctrl+Alt+F5 gets two blanks")
        << QByteArray("[HotKey]\nCount=3\nHotKey0=t\nCASKey0=3\nHotKey1=z\nHotKey2=y\nCASKey2=-1\n")
        << QStringList{"Ctrl + Alt +  F5", " F11", " F10"};
    QTest::newRow("Count 1 leaves the other hints")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=R\nCASKey0=5\n")
        << QStringList{"Ctrl + Shift +  R", "Stop", "Pause"};
}

void TestHotKeyWindow::hintsShowTheBindings()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, hints);
    writeBindings(file);
    m_form->LoadHotKeys();
    QCOMPARE(QStringList({m_form->ToolButton1->toolTip(), m_form->ToolButton3->toolTip(),
                          m_form->ToolButton2->toolTip()}),
             hints);
}

void TestHotKeyWindow::noFileKeepsTheDesignHints()
{
    // Without a file the count stays 0 and no hint is changed; the design text for Record is
    // "Recording".
    m_form->InstallKeyHook();
    QCOMPARE(HotKeyCount, 0);
    QCOMPARE(m_form->ToolButton1->toolTip(), QString("Recording"));
    QCOMPARE(m_form->ToolButton3->toolTip(), QString("Stop"));
    QCOMPARE(m_form->ToolButton2->toolTip(), QString("Pause"));
}

void TestHotKeyWindow::missingLibraryIsQuiet()
{
    hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
    // Showing the window installs the hook on its own, as the logged calls show.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(m_form->calls.contains("InstallKeyHook"));
    // The bindings are read and shown all the same, without a word.
    QCOMPARE(m_form->ToolButton1->toolTip(), QString(" F9"));
    // A second remove and install with the library still missing must also stay silent.
    m_form->RemoveKeyHook();
    m_form->InstallKeyHook();
    QVERIFY(m_messages.isEmpty());
}

void TestHotKeyWindow::badMaskEndsTheInstall()
{
    // Entry 0 reads fully; entry 1's mask "x" is not a number, so the read throws there.
    writeBindings("[HotKey]\nCount=3\nHotKey0=x\nCASKey0=1\nHotKey1=z\nCASKey1=x\n");
    try {
        m_form->InstallKeyHook();
        QFAIL("no error");
    } catch (const AppError &e) {
        // The conversion error leaves InstallKeyHook as an AppError with the reader's message.
        QCOMPARE(e.message(), QString("'x' is not a valid integer value"));
    }
    // Entry 0 was already applied when the read failed, so Record shows Ctrl + F9 while Stop keeps
    // its design text.
    QCOMPARE(m_form->ToolButton1->toolTip(), QString("Ctrl +  F9"));
    QCOMPARE(m_form->ToolButton3->toolTip(), QString("Stop"));
}

void TestHotKeyWindow::matching_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("recording");
    // held uses the same bits as a mask, so 5 = Ctrl + Shift.
    QTest::addColumn<int>("held");  // 1 Ctrl + 2 Alt + 4 Shift
    QTest::addColumn<int>("key");
    QTest::addColumn<qint64>("flags");
    QTest::addColumn<QStringList>("calls");
    const QByteArray defaults("[HotKey]\nCount=3\nHotKey0=x\nHotKey1=z\nHotKey2=y\n");
    // Record fires only when not recording; Stop and Pause only while recording.
    QTest::newRow("F9 records") << defaults << false << 0 << 120 << qint64(1) << QStringList{"Record"};
    QTest::newRow("F9 released: nothing") << defaults << false << 0 << 120 << (kRelease | 1) << QStringList{};
    QTest::newRow("F9 while recording: nothing") << defaults << true << 0 << 120 << qint64(1) << QStringList{};
    QTest::newRow("F11 stops") << defaults << true << 0 << 122 << qint64(1) << QStringList{"Stop"};
    QTest::newRow("F11 without a recording") << defaults << false << 0 << 122 << qint64(1) << QStringList{};
    QTest::newRow("F10 pauses") << defaults << true << 0 << 121 << qint64(1) << QStringList{"Pause"};
    QTest::newRow("F10 without a recording") << defaults << false << 0 << 121 << qint64(1) << QStringList{};
    // The held modifiers must equal the mask exactly; extra or missing ones, as in Ctrl+R or
    // Ctrl+Alt+Shift+R, match nothing.
    QTest::newRow("Ctrl+F9 is not F9") << defaults << false << 1 << 120 << qint64(1) << QStringList{};
    QTest::newRow("unbound key") << defaults << false << 0 << 119 << qint64(1) << QStringList{};
    const QByteArray ctrlShiftR("[HotKey]\nCount=3\nHotKey0=R\nCASKey0=5\nHotKey1=z\nHotKey2=y\n");
    QTest::newRow("Ctrl+Shift+R records") << ctrlShiftR << false << 5 << int('R') << qint64(1) << QStringList{"Record"};
    QTest::newRow("R alone: nothing") << ctrlShiftR << false << 0 << int('R') << qint64(1) << QStringList{};
    QTest::newRow("Ctrl+R: nothing") << ctrlShiftR << false << 1 << int('R') << qint64(1) << QStringList{};
    QTest::newRow("Ctrl+Alt+Shift+R: nothing") << ctrlShiftR << false << 7 << int('R') << qint64(1) << QStringList{};
    const QByteArray twice("[HotKey]\nCount=3\nHotKey0=x\nHotKey1=x\nHotKey2=y\n");
    // F9 is bound to Record and Stop; while recording, the first match, Record, is taken and does
    // nothing, so Stop never fires.
    QTest::newRow("the same key twice: the first only, even idle")
        << twice << true << 0 << 120 << qint64(1) << QStringList{};
    const QByteArray deleted("[HotKey]\nCount=3\nHotKey0=\xc3\xbf\nCASKey0=-1\nHotKey1=z\nHotKey2=y\n");
    // The file form of code 255 with mask -1; even a report of key 255 with no modifiers fires
    // nothing.
    QTest::newRow("a deleted binding never fires") << deleted << false << 0 << 255 << qint64(1) << QStringList{};
    const QByteArray punctuation("[HotKey]\nCount=3\nHotKey0=\xc2\xba\nHotKey1=z\nHotKey2=y\n");
    // The file form of code 0xBA; a key above 127 still matches Record.
    QTest::newRow("a key above 127") << punctuation << false << 0 << 0xBA << qint64(1) << QStringList{"Record"};
    const QByteArray fourth("[HotKey]\nCount=4\nHotKey0=x\nHotKey1=z\nHotKey2=y\nHotKey3=w\n");
    // Only entries 0 to 2 have actions; a fourth binding (w = 119) fires nothing.
    QTest::newRow("a fourth binding does nothing") << fourth << false << 0 << 119 << qint64(1) << QStringList{};
    const QByteArray countTwo("[HotKey]\nCount=2\nHotKey0=x\nHotKey1=z\nHotKey2=y\n");
    // HotKey2 lies past Count 2, so F10 is not a binding and Pause does not fire even while
    // recording.
    QTest::newRow("entries past Count are not bindings")
        << countTwo << true << 0 << 121 << qint64(1) << QStringList{};
}

void TestHotKeyWindow::matching()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, recording);
    QFETCH(int, held);
    QFETCH(int, key);
    QFETCH(qint64, flags);
    QFETCH(QStringList, calls);
    writeBindings(file);
    m_form->LoadHotKeys();
    m_form->IsRecording = recording;
    // Held modifiers come from the row instead of the keyboard.
    m_form->ModifierState = [held] { return held; };
    m_form->calls.clear();
    // The message carries the key number and the flags the way the hook reports a key.
    m_form->WindowMessageReceived({WM_HOOKKEY, key, flags});
    // The recording state is cleared right after delivery, so later tests and teardown do not
    // start with a recording.
    m_form->IsRecording = false;
    QCOMPARE(m_form->calls, calls);
}

void TestHotKeyWindow::dialogBetweenRemoveAndInstall()
{
    hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
    m_form->InstallKeyHook();
    m_form->calls.clear();
    QStringList seen;
    // The zero timer runs inside the dialog's own event loop, after ToolButton7Click has opened
    // it; it records what happened before the dialog appeared, sets Ctrl+Alt+F5 for Record and
    // presses OK, which writes the file.
    QTimer::singleShot(0, this, [this, &seen] {
        auto *dialog = qobject_cast<TKeyOptionForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = m_form->calls;
        seen << dialog->windowTitle();
        // A new Record key, stored with OK.
        dialog->Edit1->setFocus();
        QTest::keyPress(dialog->Edit1, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
        dialog->Button1->click();
    });
    m_form->ToolButton7Click();
    // The hook was removed before the dialog showed, and was not installed again until it closed.
    QCOMPARE(seen, QStringList({"RemoveKeyHook", "Hot Key Options"}));
    QCOMPARE(m_form->calls, QStringList({"RemoveKeyHook", "InstallKeyHook"}));
    // The window read the file again.
    QCOMPARE(m_form->ToolButton1->toolTip(), QString("Ctrl + Alt +  F5"));
    QVERIFY(m_messages.isEmpty());
}

void TestHotKeyWindow::escapeStillReinstalls()
{
    // Escape leaves the file alone; whatever the dialog left in the tables
    // is replaced by the file's content.
    hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
    m_form->InstallKeyHook();
    m_form->calls.clear();
    // SpeedButton18 deletes the Record key in the tables, then Escape closes the dialog without
    // writing.
    QTimer::singleShot(0, this, [] {
        auto *dialog = qobject_cast<TKeyOptionForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->SpeedButton18->click();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    m_form->ToolButton7Click();
    QCOMPARE(m_form->calls, QStringList({"RemoveKeyHook", "InstallKeyHook"}));
    // The reinstall reads the file again, so entry 0 is back to F9 with no modifiers.
    QCOMPARE(int(HotKeyCodes[0]), 120);
    QCOMPARE(int(HotKeyCAS[0]), 0);
}

VOX_WINDOW_TEST_MAIN(TestHotKeyWindow)
#include "test_hot_key_window.moc"
