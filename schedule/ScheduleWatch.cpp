#include "schedule/ScheduleWatch.h"

#include "base/DateText.h"

#include <QLocale>

namespace schedule {

namespace {

// The wall-clock fields of a moment, as one comparable value: the same
// fields compare the same whatever zone or offset the value carries.
QDateTime wallClock(const QDateTime &moment)
{
    return QDateTime(moment.date(), moment.time(), Qt::UTC);
}

} // namespace

QDateTime StopAfterPreset(const QDateTime &start, int preset)
{
    const int index = preset >= 0 && preset < int(kStopPresets.size()) ? preset : 0;
    return start.addSecs(kStopPresets[std::size_t(index)].seconds);
}

QString MomentText(const QDateTime &moment, const QLocale &locale)
{
    return DateTimeText(moment, locale);
}

ScheduleWatch::ScheduleWatch(Clock now) : m_now(std::move(now)) {}

bool ScheduleWatch::Later(const QDateTime &now, const QDateTime &moment)
{
    // A moment without a valid date is long past.
    if (!moment.date().isValid())
        return true;
    return wallClock(now) > wallClock(moment);
}

void ScheduleWatch::Tick(const ScheduleFields &fields, const ScheduleActions &actions)
{
    if (m_inTick)
        return;
    m_inTick = true;
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{m_inTick};

    if (fields.startChecked && Later(m_now(), fields.start) && actions.recordEnabled())
        actions.pressRecord();
    if (fields.stopChecked && Later(m_now(), fields.stop) && actions.stopEnabled())
        actions.pressStop();
    if (Later(m_now(), fields.start) && Later(m_now(), fields.stop))
        actions.endSchedule();
}

} // namespace schedule
