#include "display/PaintBox.h"

#include <QPainter>

TPaintFrame::TPaintFrame(QWidget *parent) : QWidget(parent)
{
    // The whole box is drawn on every paint: no background fill needed.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (OnPaint)
        OnPaint(painter);
    else
        painter.fillRect(rect(), Qt::black);
}
