// Scheduled recording: the Schedule button, the schedule watch and its rows.
#include "app/Unit1.h"

#include "schedule/ScheduleWatch.h"
#include "schedule/Scheduleunit.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// A status row's moment: its text, or "-" greyed when its part is off.
void showMoment(QLabel *value, QLabel *caption, bool on, const QDateTime &moment)
{
    value->setText(on ? schedule::MomentText(moment) : QStringLiteral("-"));
    value->setEnabled(on);
    caption->setEnabled(on);
}

} // namespace

void TForm1::ToolButton10Click()
{
    if (ScheduleForm->exec() == QDialog::Accepted) {
        const schedule::ScheduleFields fields = ScheduleForm->Fields();
        if (fields.startChecked || fields.stopChecked)
            Timer2->start();
        else
            Timer2->stop();
        showMoment(Label17, Label20, fields.startChecked, fields.start);
        showMoment(Label18, Label21, fields.stopChecked, fields.stop);
    }
    // The indicator follows the watch, whichever way the dialog closed.
    const bool running = Timer2->isActive();
    if (running)
        Label16->setText(schedule::MomentText(ScheduleClock()));
    Panel11->setVisible(running);
    ToolButton10->setChecked(running);
}

void TForm1::Timer2Timer()
{
    Label16->setText(schedule::MomentText(ScheduleClock()));
    schedule::ScheduleActions actions;
    actions.recordEnabled = [this] { return ToolButton1->isEnabled(); };
    actions.pressRecord = [this] { ToolButton1Click(); };
    actions.stopEnabled = [this] { return ToolButton3->isEnabled(); };
    actions.pressStop = [this] { ToolButton3Click(); };
    actions.endSchedule = [this] { EndSchedule(); };
    m_scheduleWatch.Tick(ScheduleForm->Fields(), actions);
}

void TForm1::EndSchedule()
{
    Timer2->stop();
    Panel11->hide();
    ToolButton10->setChecked(false);
}
