/*
 * Tracks recorded time across pauses: Start sets both moments, Pause freezes the time at the pause
 * moment, and Resume shifts the start forward by the paused stretch.
 */
#include "recording/RecordingClock.h"

#include <algorithm>

namespace recording {

void RecordingClock::Start(qint64 nowMs)
{
    m_recordStart = nowMs;
    m_pauseStart = nowMs;
    m_paused = false;
}

void RecordingClock::Pause(qint64 nowMs)
{
    if (m_paused)
        return;
    m_pauseStart = nowMs;
    m_paused = true;
}

void RecordingClock::Resume(qint64 nowMs)
{
    if (!m_paused)
        return;
    // The recorded span before the pause is kept. Example: start 1000, pause 5000 (4000 recorded),
    // resume 9000 gives start 5000, so at 10000 the elapsed time is 5000.
    m_recordStart = nowMs - (m_pauseStart - m_recordStart);
    m_paused = false;
}

qint64 RecordingClock::ElapsedMs(qint64 nowMs) const
{
    return std::max<qint64>(0, (m_paused ? m_pauseStart : nowMs) - m_recordStart);
}

QString RecordingTitle(const QString &elapsed, bool paused, int blinkTag)
{
    if (!paused)
        return elapsed + QStringLiteral(" Recording");
    return blinkTag == 1 ? elapsed + QStringLiteral(" Paused") : elapsed;
}

} // namespace recording
