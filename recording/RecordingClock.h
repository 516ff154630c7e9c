#pragma once
// The recorded time of a running recording: the start moment is moved
// forward by every pause, so that now minus the start is the time recorded.
// Moments are milliseconds of a monotonic clock (QElapsedTimer), so a change
// of the system clock does not change the recorded time.
#include <QString>
#include <QtGlobal>

namespace recording {

class RecordingClock {
public:
    void Start(qint64 nowMs);
    // Pause while paused and Resume while running do nothing.
    void Pause(qint64 nowMs);
    void Resume(qint64 nowMs);

    bool IsPaused() const { return m_paused; }
    // Time recorded so far; frozen while paused; never negative.
    qint64 ElapsedMs(qint64 nowMs) const;

    qint64 RecordStart() const { return m_recordStart; }
    qint64 PauseStart() const { return m_pauseStart; }

private:
    qint64 m_recordStart = 0;
    qint64 m_pauseStart = 0;
    bool m_paused = false;
};

// The application title the status timer shows: running "<elapsed> Recording";
// paused, blinking with the timer's tag, "<elapsed> Paused" (tag 1) and
// "<elapsed>" alone (tag 0).
QString RecordingTitle(const QString &elapsed, bool paused, int blinkTag);

} // namespace recording
