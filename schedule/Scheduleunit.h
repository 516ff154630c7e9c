#pragma once
// The "Schedule" dialog. Created once and kept for the run: its check boxes
// and fields hold the schedule, and the main window's watch reads them on
// every tick.
#include "schedule/ScheduleWatch.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

class TScheduleForm : public QDialog {
    Q_OBJECT
public:
    // now: the clock the dialog proposes its moments from (the watch's).
    explicit TScheduleForm(QWidget *parent = nullptr, schedule::ScheduleWatch::Clock now = {});

    // The fields as they stand (also while the dialog is open).
    schedule::ScheduleFields Fields() const;
    QDateTime StartMoment() const;
    QDateTime StopMoment() const;

    void FormCreate();
    void FormShow();
    void CheckBox1Click();
    void CheckBox2Click();
    void Button3Click();   // "Set Stop Time"
    void Button1Click();   // "OK"

    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;      // "Set Recording Start"
    QLabel *Label1 = nullptr;            // "Date"
    QDateEdit *DateTimePicker1 = nullptr;
    QLabel *Label2 = nullptr;            // "Time"
    QTimeEdit *DateTimePicker2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBox2 = nullptr;      // "Set Recording Stop"
    QLabel *Label3 = nullptr;
    QDateEdit *DateTimePicker3 = nullptr;
    QLabel *Label4 = nullptr;
    QTimeEdit *DateTimePicker4 = nullptr;
    QComboBox *ComboBox1 = nullptr;      // stop presets
    QPushButton *Button3 = nullptr;      // "Set Stop Time"
    QPushButton *Button1 = nullptr;      // "OK"
    QPushButton *Button2 = nullptr;      // "Cancel"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setMoment(QDateEdit *date, QTimeEdit *time, const QDateTime &moment);
    QDateTime moment(const QDateEdit *date, const QTimeEdit *time) const;
    void enableGroup(QGroupBox *group, QCheckBox *box);

    schedule::ScheduleWatch::Clock m_now;
};
