#pragma once
// The schedule's rules, apart from any window: the stop presets, the text of
// a moment, and the watch that presses Record and Stop when their moments
// have passed. Moments are the wall-clock date and time the user typed; they
// are compared with the local wall clock read anew at every look, so a
// change of the system clock or of the time zone moves "now" and not the
// moments, and a tick after a sleep past a moment acts at once.
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

namespace schedule {

// The duration presets of "Set Stop Time", in list order.
struct StopPreset {
    const char *caption;
    int seconds;
};
inline constexpr std::array<StopPreset, 12> kStopPresets{{
    {"1 Minute", 60},      {"2 Minutes", 120},    {"5 Minutes", 300},  {"10 Minutes", 600},
    {"15 Minutes", 900},   {"20 Minutes", 1200},  {"30 Minutes", 1800}, {"45 Minutes", 2700},
    {"1 Hour", 3600},      {"2 Hours", 7200},     {"3 Hours", 10800},  {"4 Hours", 14400},
}};
// "2 Minutes" is chosen at first.
inline constexpr int kDefaultStopPreset = 1;
// The moments the dialog proposes when it opens with a part unchecked.
inline constexpr int kStartAheadSeconds = 3 * 60;
inline constexpr int kStopAheadSeconds = 5 * 60;

// The stop moment "Set Stop Time" gives: start + the preset's duration
// (the first preset for a position outside the list).
QDateTime StopAfterPreset(const QDateTime &start, int preset);

// A moment as the schedule rows show it: year-month-day joined by "-"
// without leading zeros, a blank and the time in the user's long time format
// (without a time-zone name); exactly midnight shows the date only.
QString MomentText(const QDateTime &moment, const QLocale &locale = QLocale());

// What the dialog's fields hold when the watch looks at them.
struct ScheduleFields {
    bool startChecked = false;
    QDateTime start;   // wall-clock date and time, to the second
    bool stopChecked = false;
    QDateTime stop;
};

// The window's side of the watch: the Record and Stop buttons and the end
// of the schedule.
struct ScheduleActions {
    std::function<bool()> recordEnabled;
    std::function<void()> pressRecord;
    std::function<bool()> stopEnabled;
    std::function<void()> pressStop;
    std::function<void()> endSchedule;
};

// One look of the half-second watch, with an injected clock.
class ScheduleWatch {
public:
    using Clock = std::function<QDateTime()>;
    explicit ScheduleWatch(Clock now);

    // Presses Record when the start is checked and passed and Record is
    // enabled; Stop likewise; ends the schedule once both moments (checked
    // or not) have passed. Every comparison is strict and reads the clock
    // anew. A tick that arrives while an earlier one still runs (a message
    // box of a failed start is open) does nothing: the next one retries.
    void Tick(const ScheduleFields &fields, const ScheduleActions &actions);

    QDateTime Now() const { return m_now(); }

    // True when wall-clock time `now` is later than `moment`.
    static bool Later(const QDateTime &now, const QDateTime &moment);

private:
    Clock m_now;
    bool m_inTick = false;
};

} // namespace schedule
