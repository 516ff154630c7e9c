// The display timer and the spectrum box.
#include "app/Unit1.h"
#include "display/IdleFrame.h"
#include "display/PaintBox.h"
#include "display/Spectrum_vis.h"

#include <QPainter>

void TSpectrumDeleter::operator()(TSpectrum *spectrum) const
{
    delete spectrum;
}

// The analyser takes the box's size at this moment; reset passes any earlier analyser to the
// pointer's deleter.
void TForm1::CreateSpectrum()
{
    SpectrumView.reset(new TSpectrum(PaintFrame->width(), PaintFrame->height()));
}

void TForm1::PosTimerTimer() {}

void TForm1::PaintFramePaint(QPainter &painter)
{
    // Draws the idle picture whatever plays, using the box's own rectangle as clip and its height
    // as box height, which gives the full picture.
    DrawIdleFrame(painter, PaintFrame->rect(), PaintFrame->height());
}

void TForm1::TakeStillPicture() {}
