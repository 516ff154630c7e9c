// Scheduled recording: the Schedule button and the schedule watch.
#include "app/Unit1.h"

#include <QFrame>
#include <QTimer>

void TForm1::ToolButton10Click() {}

void TForm1::Timer2Timer() {}

void TForm1::EndSchedule()
{
    Timer2->stop();
    Panel11->hide();
}
