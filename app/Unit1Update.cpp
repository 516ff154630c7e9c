// The update check reached from the Help menu.
#include "app/Unit1.h"

void TForm1::CheckUpdate1Click() {}
