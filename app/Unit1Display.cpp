// The display timer and the spectrum box: the timer draws the running capture
// or playback every 50 ms and asks the box to repaint.
#include "app/Unit1.h"
#include "display/PaintBox.h"

#include <QPainter>
#include <QTimer>

void TForm1::CreateSpectrum()
{
    m_display.Create(PaintFrame->width(), PaintFrame->height());
}

void TForm1::EnablePosTimer()
{
    if (!PosTimer->isActive())
        PosTimer->start();
}

void TForm1::PosTimerTimer()
{
    if (m_display.Tick(RecordChannel, IsPaused, PlayStream))
        PaintFrame->update();
}

void TForm1::PaintFramePaint(QPainter &painter)
{
    m_display.Paint(painter, PaintFrame->rect(), IsPaused, RecordChannel != 0 || PlayStream != 0);
}

void TForm1::TakeStillPicture()
{
    m_display.TakeStillPicture(PaintFrame->size(), RecordChannel != 0 || PlayStream != 0);
}
