/*
 * Builds the Schedule dialog by hand at fixed positions: two framed groups, each titled by a check
 * box that enables its fields, with date and time editors for start and stop, a stop-preset list
 * with "Set Stop Time", and OK and Cancel. The editors themselves hold the schedule. StartMoment,
 * StopMoment and Fields read them live, joining each date editor with its time editor. Each show
 * that the program asks for refills the fields of any unchecked group from the injected clock;
 * checked groups keep their values. OK and Cancel only close the dialog; reading the fields after
 * OK happens outside it.
 */
#include "schedule/Scheduleunit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>

namespace {

// The group box's title is its check box, drawn over the frame's top line.
QGroupBox *makeGroup(QWidget *parent, QCheckBox *&box, const QString &caption, int y, int height)
{
    // The group gets no title of its own, because the check box made next stands in for it.
    auto *group = new QGroupBox(parent);
    group->setGeometry(12, y, 503, height);
    // The box is a child of the dialog, not of the group, so enableGroup never disables the box
    // that re-enables the group.
    box = new QCheckBox(caption, parent);
    box->adjustSize();
    // adjustSize runs first so the height is known; centring the box vertically on y puts it
    // across the group's top edge.
    box->move(22, y - box->height() / 2 + 1);
    // The filled background hides the part of the frame line that runs behind the caption.
    box->setAutoFillBackground(true);
    box->raise();
    return group;
}

QDateEdit *makeDate(QWidget *parent, int x, int y)
{
    auto *date = new QDateEdit(parent);
    date->setCalendarPopup(true);
    // The calendar popup lets the user pick a date without typing in the yyyy/MM/dd format.
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    date->setGeometry(x, y, 150, 26);
    return date;
}

QTimeEdit *makeTime(QWidget *parent, int x, int y)
{
    auto *time = new QTimeEdit(parent);
    // Seconds are shown because setMoment keeps moments to the second and the watch compares them
    // to the second.
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time->setGeometry(x, y, 120, 26);
    return time;
}

QLabel *makeLabel(QWidget *parent, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, 40, 26);
    return label;
}

} // namespace

TScheduleForm::TScheduleForm(QWidget *parent, schedule::ScheduleWatch::Clock now)
    : QDialog(parent), m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("ScheduleForm"));
    setWindowTitle(QStringLiteral("Schedule"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(527, 280);

    GroupBox1 = makeGroup(this, CheckBox1, QStringLiteral("Set Recording Start"), 22, 84);
    Label1 = makeLabel(GroupBox1, QStringLiteral("Date"), 24, 32);
    DateTimePicker1 = makeDate(GroupBox1, 68, 32);
    Label2 = makeLabel(GroupBox1, QStringLiteral("Time"), 262, 32);
    DateTimePicker2 = makeTime(GroupBox1, 306, 32);

    GroupBox2 = makeGroup(this, CheckBox2, QStringLiteral("Set Recording Stop"), 130, 98);
    Label3 = makeLabel(GroupBox2, QStringLiteral("Date"), 24, 24);
    DateTimePicker3 = makeDate(GroupBox2, 68, 24);
    Label4 = makeLabel(GroupBox2, QStringLiteral("Time"), 262, 24);
    DateTimePicker4 = makeTime(GroupBox2, 306, 24);
    ComboBox1 = new QComboBox(GroupBox2);
    // The list follows kStopPresets in order, so currentIndex is the preset position that
    // Button3Click passes to StopAfterPreset.
    for (const schedule::StopPreset &preset : schedule::kStopPresets)
        ComboBox1->addItem(QString::fromLatin1(preset.caption));
    ComboBox1->setCurrentIndex(schedule::kDefaultStopPreset);
    ComboBox1->setGeometry(68, 60, 150, 26);
    Button3 = new QPushButton(QStringLiteral("Set Stop Time"), GroupBox2);
    Button3->setGeometry(306, 59, 120, 28);
    // Without auto-default the focused button does not take Enter, so Enter goes to OK, which is
    // the default button.
    Button3->setAutoDefault(false);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(326, 240, 90, 30);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(425, 240, 90, 30);
    Button2->setAutoDefault(false);

    // clicked is emitted only for user clicks, not for setChecked, so code that checks a box must
    // call CheckBox1Click or CheckBox2Click itself to update the group.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // Cancel and Escape (QDialog's own) leave the watch as it was; the
    // fields keep what the user changed.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Both check boxes start unchecked, so both groups start disabled.
    FormCreate();
}

void TScheduleForm::FormCreate()
{
    enableGroup(GroupBox1, CheckBox1);
    enableGroup(GroupBox2, CheckBox2);
}

void TScheduleForm::enableGroup(QGroupBox *group, QCheckBox *box)
{
    // The check box sits on the dialog, so every child of the group follows it.
    for (QWidget *control : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setEnabled(box->isChecked());
}

void TScheduleForm::CheckBox1Click()
{
    enableGroup(GroupBox1, CheckBox1);
}

void TScheduleForm::CheckBox2Click()
{
    enableGroup(GroupBox2, CheckBox2);
}

void TScheduleForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example restoring a minimized window;
    // skipping them keeps that from overwriting fields the user is editing.
    if (!event->spontaneous())
        FormShow();
}

void TScheduleForm::FormShow()
{
    // One clock reading serves both groups, so a start proposed at now + 180 s is followed by a
    // stop at now + 300 s, always 2 minutes apart.
    const QDateTime now = m_now();
    if (!CheckBox1->isChecked())
        setMoment(DateTimePicker1, DateTimePicker2, now.addSecs(schedule::kStartAheadSeconds));
    if (!CheckBox2->isChecked())
        setMoment(DateTimePicker3, DateTimePicker4, now.addSecs(schedule::kStopAheadSeconds));
}

void TScheduleForm::Button3Click()
{
    // The start fields are read even when their group is unchecked and disabled. Example: start
    // 12:00:00 with "2 Minutes" (index 1) gives a stop of 12:02:00.
    setMoment(DateTimePicker3, DateTimePicker4,
              schedule::StopAfterPreset(StartMoment(), ComboBox1->currentIndex()));
}

void TScheduleForm::Button1Click()
{
    // The window reads the fields and sets its watch once the dialog has
    // closed with OK.
    accept();
}

void TScheduleForm::setMoment(QDateEdit *date, QTimeEdit *time, const QDateTime &moment)
{
    date->setDate(moment.date());
    // To the second, as the field shows it.
    const QTime t = moment.time();
    // Milliseconds are dropped so the stored time matches what the editor shows and what Fields
    // later reads back.
    time->setTime(QTime(t.hour(), t.minute(), t.second()));
}

QDateTime TScheduleForm::moment(const QDateEdit *date, const QTimeEdit *time) const
{
    // The watch compares only the wall-clock fields, so the time spec that this constructor gives
    // does not affect scheduling.
    return QDateTime(date->date(), time->time());
}

QDateTime TScheduleForm::StartMoment() const
{
    return moment(DateTimePicker1, DateTimePicker2);
}

QDateTime TScheduleForm::StopMoment() const
{
    return moment(DateTimePicker3, DateTimePicker4);
}

schedule::ScheduleFields TScheduleForm::Fields() const
{
    // Because the values are read live, a tick sees edits made while the dialog is open and edits
    // kept after Cancel.
    return {CheckBox1->isChecked(), StartMoment(), CheckBox2->isChecked(), StopMoment()};
}
