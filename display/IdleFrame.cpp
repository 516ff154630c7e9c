#include "display/IdleFrame.h"

#include <QImage>
#include <QPainter>

namespace {
constexpr QRgb kIdleBaseLineColor = qRgb(255, 255, 0); // yellow
constexpr int kIdleMargin = 5;
constexpr int kDashPeriod = 5;
} // namespace

void DrawIdleFrame(QPainter &painter, const QRect &clip, int boxHeight)
{
    const int width = clip.width();
    const int height = clip.height();
    // Nothing outside the clip rectangle changes, whatever the coordinates.
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.fillRect(clip, Qt::black);

    const QColor yellow = QColor::fromRgb(kIdleBaseLineColor);
    const int startX = kIdleMargin;
    const int startY = boxHeight - kIdleMargin;
    const int endX = width - kIdleMargin;
    const int endY = height - kIdleMargin;
    if (startY == endY) {
        // Horizontal: the pixels from the start towards the end, end excluded.
        if (endX > startX)
            painter.fillRect(QRect(startX, startY, endX - startX, 1), yellow);
        else if (endX < startX)
            painter.fillRect(QRect(endX + 1, startY, startX - endX, 1), yellow);
    } else {
        // Only when the clip is not as high as the box: a slanted line.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(yellow, 1, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(startX, startY, endX, endY);
    }

    for (int x = 0; x < width; x += kDashPeriod)
        painter.fillRect(QRect(x + kIdleMargin, endY, 1, 1), Qt::black);
    painter.restore();
}

void DrawIdleFrame(QImage &canvas, const QRect &clip, int boxHeight)
{
    QPainter painter(&canvas);
    DrawIdleFrame(painter, clip, boxHeight);
}

void DrawIdleFrame(QImage &canvas)
{
    DrawIdleFrame(canvas, canvas.rect(), canvas.height());
}
