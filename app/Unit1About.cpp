// The about box and the help links of the main window.
#include "app/Unit1.h"

void TForm1::Submitquestionbug1Click() {}

void TForm1::WebPage1Click() {}

void TForm1::ProductPage1Click() {}

void TForm1::About1Click() {}

void TForm1::sImage1Click() {}
