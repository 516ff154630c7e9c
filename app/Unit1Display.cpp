// The display timer and the spectrum box: the timer draws the running capture
// or playback every 50 ms and asks the box to repaint what changed. While the
// window cannot be seen the timer stops and the time is not written into the
// window; showing it again catches up.
#include "app/Unit1.h"
#include "display/PaintBox.h"
#include "files/FileListLogic.h"

#include <QEvent>
#include <QHideEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace {

qint64 monotonicNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void TForm1::CreateSpectrum()
{
    m_display.Create(PaintFrame->width(), PaintFrame->height());
}

void TForm1::EnablePosTimer()
{
    m_displayTimerWanted = true;
    if (m_displaySeen && !PosTimer->isActive())
        PosTimer->start();
}

void TForm1::PosTimerTimer()
{
    m_lastDisplayTickMs = monotonicNowMs();
    const QRect changed = m_display.Tick(RecordChannel, IsPaused, PlayStream);
    if (!changed.isEmpty())
        PaintFrame->update(changed);
}

void TForm1::PaintFramePaint(QPainter &painter)
{
    m_display.Paint(painter, PaintFrame->rect(), IsPaused, RecordChannel != 0 || PlayStream != 0);
}

void TForm1::TakeStillPicture()
{
    m_display.TakeStillPicture(PaintFrame->size(), RecordChannel != 0 || PlayStream != 0);
}

void TForm1::SetDisplaySeen(bool seen)
{
    if (seen == m_displaySeen)
        return;
    m_displaySeen = seen;
    // Nobody watches the spectrum: captures may hand their data on in
    // larger pieces and wake less often.
    m_audio.setLiveView(seen);
    if (!seen) {
        // Nothing can be seen: no ticks, no FFT, no drawing.
        m_displayTimerWanted = PosTimer->isActive();
        PosTimer->stop();
        return;
    }
    // What the window skipped while hidden, before it is drawn.
    if (IsRecording) {
        const QString elapsed = files::ElapsedClock(RecordedMs());
        showRecordedTime(elapsed);
        showRecordingTitle(elapsed);
        keepStatusTimer();
    }
    if (m_displayTimerWanted && !PosTimer->isActive()) {
        // The first tick seen makes up for the ticks missed, then the timer
        // keeps its rhythm from here.
        m_display.MissTicks(display::TicksMissed(m_lastDisplayTickMs, monotonicNowMs(), PosTimer->interval()));
        PosTimerTimer();
        PosTimer->start();
    }
}

void TForm1::updateDisplaySeen()
{
    // The native window tells mapped from unmapped through its exposure.
    QWindow *native = windowHandle();
    if (native && native != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = native;
        native->installEventFilter(this);
    }
    SetDisplaySeen(isVisible() && !isMinimized() && (!native || native->isExposed()));
}

void TForm1::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    SetDisplaySeen(false);
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        updateDisplaySeen();
        // Minimised, the task bar shows the title.
        keepStatusTimer();
    }
}

