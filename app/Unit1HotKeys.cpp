// The global hot keys of the main window: the bindings, their dialog and the
// keyboard hook library that reports the desktop's keys.
#include "app/Application.h"
#include "app/Unit1.h"
#include "hotkeys/DesktopKeys.h"
#include "hotkeys/HotKeys.h"
#include "hotkeys/Keyoptionunit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QToolButton>
#include <algorithm>
#include <dlfcn.h>
#include <memory>

namespace {
using SetHookProc = int (*)();
using SetListProc = void (*)(const unsigned char *, const signed char *, int);
using RemoveHookProc = void (*)();

template <typename Proc>
Proc lookUp(void *module, const char *name)
{
    return module ? reinterpret_cast<Proc>(dlsym(module, name)) : nullptr;
}
} // namespace

void *TForm1::openKeyHookLibrary(bool onlyLoaded) const
{
    // Each successful open counts once more, as the system counts loads.
    const int flags = RTLD_NOW | RTLD_LOCAL | (onlyLoaded ? RTLD_NOLOAD : 0);
    if (!KeyHookLibrary.contains('/')) {
        const QString own = QCoreApplication::applicationDirPath() + '/' + KeyHookLibrary;
        if (QFileInfo::exists(own)) {
            if (void *module = dlopen(QFile::encodeName(own).constData(), flags))
                return module;
        }
    }
    return dlopen(QFile::encodeName(KeyHookLibrary).constData(), flags);
}

void TForm1::LoadHotKeys()
{
    hotkeys::ReadHotKeyFile(hotkeys::HotKeyIniPath(), [this](int n) {
        QToolButton *button = n == hotkeys::kRecord ? ToolButton1
                              : n == hotkeys::kStop ? ToolButton3
                              : n == hotkeys::kPauseResume ? ToolButton2
                                                           : nullptr;
        if (button)
            button->setToolTip(hotkeys::CASPrefix(HotKeyCAS[n]) + ' ' + KeyName(HotKeyCodes[n]));
    });
}

void TForm1::InstallKeyHook()
{
    // 1-2. Load the library and start its hook; without it the program
    // works on without global hot keys, in silence.
    if (!m_keyHookModule)
        m_keyHookModule = openKeyHookLibrary(false);
    if (auto setHook = lookUp<SetHookProc>(m_keyHookModule, "SetHook"))
        setHook();
    // 3. The bindings, read again each time (a bad value ends the install here).
    LoadHotKeys();
    // 4. A further load returns the loaded library.
    if (void *module = openKeyHookLibrary(false)) {
        if (auto setList = lookUp<SetListProc>(module, "SetList"))
            setList(HotKeyCodes, HotKeyCAS, std::min(HotKeyCount, kHotKeyEntries));
    }
}

void TForm1::RemoveKeyHook()
{
    if (!m_keyHookModule)
        return;
    if (auto removeHook = lookUp<RemoveHookProc>(m_keyHookModule, "RemoveHook"))
        removeHook();
    dlclose(m_keyHookModule);
    m_keyHookModule = nullptr;
}

void TForm1::ToolButton7Click()
{
    RemoveKeyHook();
    {
        const QList<QIcon> icons{MainBarIcon.value(0), MainBarIcon.value(1), MainBarIcon.value(3)};
        auto dialog = std::make_unique<TKeyOptionForm>(this, icons);
        dialog->ShowMessage = [](const QString &text) { ::ShowMessage(text); };
        dialog->exec();
    }
    // Whichever way the dialog closed, the file's bindings count again.
    InstallKeyHook();
}

void TForm1::HookKeyMessage(qint64 wParam, qint64 lParam)
{
    // 1. Releases start nothing.
    if (lParam & (qint64(1) << 31))
        return;
    // 2. Modifiers held anywhere on the desktop right now.
    const int mask = ModifierState ? ModifierState() : hotkeys::DesktopModifierMask();
    // 3. The first binding with exactly this key and these modifiers.
    const int entries = std::min(HotKeyCount, kHotKeyEntries);
    for (int n = 0; n < entries; ++n) {
        if (HotKeyCAS[n] == mask && HotKeyCodes[n] == (wParam & 0xFF) && wParam >= 0 && wParam <= 255) {
            DoHotKeyAction(n);
            return;
        }
    }
}

void TForm1::DoHotKeyAction(int index)
{
    switch (index) {
    case hotkeys::kRecord:
        if (!IsRecording)
            ToolButton1Click();
        break;
    case hotkeys::kStop:
        if (IsRecording)
            ToolButton3Click();
        break;
    case hotkeys::kPauseResume:
        if (IsRecording)
            ToolButton2Click();
        break;
    default:
        break;
    }
}
