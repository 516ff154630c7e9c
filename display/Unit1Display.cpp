// The display timer and the spectrum box.
#include "app/Unit1.h"

#include <QPainter>

#if __has_include("display/Spectrum_vis.h")
#include "display/Spectrum_vis.h"
#endif

void TSpectrumDeleter::operator()(TSpectrum *spectrum) const
{
#if __has_include("display/Spectrum_vis.h")
    delete spectrum;
#else
    Q_UNUSED(spectrum);
#endif
}

void TForm1::CreateSpectrum() {}

void TForm1::PosTimerTimer() {}

void TForm1::PaintFramePaint(QPainter &painter)
{
    painter.fillRect(painter.viewport(), Qt::black);
}

void TForm1::TakeStillPicture() {}
