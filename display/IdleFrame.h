#pragma once
// The idle picture of the spectrum box, shown when nothing is monitored,
// recorded or played: a black box with a dashed yellow base line 5 pixels
// above its bottom and 5 pixels in from each side (four yellow pixels, one
// black, starting with a black pixel at x = 5).
#include <QRect>

class QImage;
class QPainter;

// Fills clip black and draws the base line from (5, boxHeight - 5) to
// (W - 5, H - 5), end point excluded, where W x H is the size of clip; then
// blackens (x + 5, H - 5) for every multiple of 5 below W. Coordinates are
// the canvas's own and nothing outside clip is painted; pass the whole box as
// clip to get the full picture.
void DrawIdleFrame(QPainter &painter, const QRect &clip, int boxHeight);
void DrawIdleFrame(QImage &canvas, const QRect &clip, int boxHeight);
// The whole canvas as one box.
void DrawIdleFrame(QImage &canvas);
