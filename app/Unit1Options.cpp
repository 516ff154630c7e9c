// The option dialogs reached from the main window.
#include "app/Unit1.h"

void TForm1::ToolButton5Click() {}

void TForm1::SpeedButton6Click() {}

void TForm1::SpeedButton22Click() {}
