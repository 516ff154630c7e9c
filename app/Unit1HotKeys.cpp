// The global hot keys of the main window.
#include "app/Unit1.h"

void TForm1::InstallKeyHook() {}

void TForm1::RemoveKeyHook() {}

void TForm1::ToolButton7Click() {}

void TForm1::HookKeyMessage(qint64, qint64) {}
