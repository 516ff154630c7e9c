#include "display/AnalyserBars.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

bool isRgb32Family(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// Direct pixel writes into a Format_RGB32 image; everything outside the
// image is clipped. Coordinates are 64-bit so that any offset or height the
// owner sets cannot overflow.
class PixelWriter {
public:
    explicit PixelWriter(QImage &image)
        : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
          m_height(image.height())
    {
    }

    // Columns left..right-1, rows top..bottom-1.
    void fillRect(qint64 left, qint64 top, qint64 right, qint64 bottom, QRgb color)
    {
        left = std::max<qint64>(left, 0);
        top = std::max<qint64>(top, 0);
        right = std::min<qint64>(right, m_width);
        bottom = std::min<qint64>(bottom, m_height);
        if (left >= right || top >= bottom)
            return;
        for (qint64 y = top; y < bottom; ++y) {
            auto *row = reinterpret_cast<QRgb *>(m_bits + y * m_stride);
            std::fill(row + left, row + right, color);
        }
    }

    void setPixel(qint64 x, qint64 y, QRgb color) { fillRect(x, y, x + 1, y + 1, color); }

private:
    uchar *m_bits;
    qsizetype m_stride;
    qint64 m_width;
    qint64 m_height;
};

// Plain copy of source's overlap with target at (0, 0), for 32-bit targets.
void copyRows(const QImage &source, QImage &target)
{
    const int width = std::min(source.width(), target.width());
    const int height = std::min(source.height(), target.height());
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y)
        std::memcpy(target.scanLine(y), source.constScanLine(y), size_t(width) * sizeof(QRgb));
}

} // namespace

TSpectrum::TSpectrum(int width, int height)
    : DrawBitmap(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32),
      BackImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32)
{
    DrawBitmap.fill(rgbFromBgr(BackgroundColor));
    BackImage.fill(Qt::black);
}

void TSpectrum::SetBackGround(bool use, const QImage *picture)
{
    UseBackImage = use;
    if (!picture || picture->isNull() || BackImage.isNull())
        return;
    QPainter painter(&BackImage);
    painter.drawImage(QPoint(0, 0), *picture);
}

int TSpectrum::HeightOf(float value, int maxHeight)
{
    const double scaled = std::fabs(double(value)) * 500.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= double(maxHeight))
        return maxHeight;
    return int(scaled); // truncation toward zero; scaled < maxHeight fits
}

void TSpectrum::MissTicks(int ticks)
{
    if (ticks > 0)
        m_missedTicks = int(std::min<qint64>(qint64(m_missedTicks) + ticks, std::numeric_limits<int>::max()));
}

int TSpectrum::HeightAfterMissedTicks(int height, int value, int decay, qint64 ticks)
{
    if (ticks <= 0 || decay <= 0)
        return height;
    // 64 bits: hours of missed pictures times any decay cannot overflow.
    const qint64 sunk = qint64(height) - std::min<qint64>(ticks, std::numeric_limits<int>::max()) * decay;
    return int(std::max<qint64>({sunk, qint64(value), 0}));
}

QRect TSpectrum::BarColumns(int bar, int xOffset) const
{
    if (DrawStyle == 0)
        return QRect(int(std::clamp<qint64>(qint64(xOffset) + bar, INT_MIN / 2, INT_MAX / 2)), 0, 1, 1);
    if (DrawStyle == 1 && BarWidth > 0) {
        const qint64 left = qint64(xOffset) + qint64(bar) * (qint64(BarWidth) + 1);
        return QRect(int(std::clamp<qint64>(left, INT_MIN / 2, INT_MAX / 2)), 0,
                     int(std::min<qint64>(BarWidth, INT_MAX / 2)), 1);
    }
    return QRect();
}

void TSpectrum::BuildPicture(const float *data, int xOffset, int yOffset)
{
    std::array<float, kDataCount> values;
    if (data)
        std::copy(data, data + kDataCount, values.begin());
    else
        values.fill(0.0f);

    // The owner may have replaced the bitmaps; keep them in the one format
    // the pixel writes understand (converts once, not per picture).
    if (DrawBitmap.format() != QImage::Format_RGB32)
        DrawBitmap.convertTo(QImage::Format_RGB32);

    // What decides the picture besides the heights: any change redraws all.
    const Look look{DrawBitmap.width(), DrawBitmap.height(), xOffset, yOffset, BackgroundColor & 0xFFFFFF,
                    BarColor & 0xFFFFFF, PeakColor & 0xFFFFFF, MaxHeight, DrawStyle, BinStep, BarWidth,
                    ClearBackground, UseBackImage, DrawPeaks};
    // Drawn whole: the first picture, a new look, a background picture (the
    // owner may change it at any time), a style without bars (nothing to
    // tell the columns by), or a bitmap someone drew on or replaced since.
    // Otherwise only the columns of bars whose bar or peak moved are drawn
    // again: the bars' columns never overlap, so the picture is the same.
    const bool whole = !(look == m_lastLook) || (UseBackImage && ClearBackground) ||
                       (DrawStyle != 0 && DrawStyle != 1) || DrawBitmap.cacheKey() != m_builtKey;
    m_lastLook = look;
    int previousBars[kBarCount];
    int previousPeaks[kBarCount];
    std::copy(std::begin(BarHeights), std::end(BarHeights), previousBars);
    std::copy(std::begin(PeakHeights), std::end(PeakHeights), previousPeaks);
    const int missed = m_missedTicks;
    m_missedTicks = 0;

    for (int i = 0; i < kBarCount; ++i) {
        // Bins past the copied data (a BinStep above 3) read as silence.
        const qint64 bin = kFirstShownBin + qint64(i) * BinStep;
        const float magnitude = (bin >= 0 && bin < kDataCount) ? values[size_t(bin)] : 0.0f;
        const int v = HeightOf(magnitude, MaxHeight);

        if (missed > 0) {
            PeakHeights[i] = HeightAfterMissedTicks(PeakHeights[i], v, PeakDecay, missed);
            BarHeights[i] = HeightAfterMissedTicks(BarHeights[i], v, BarDecay, missed);
        }
        if (v < PeakHeights[i])
            PeakHeights[i] -= PeakDecay;
        else
            PeakHeights[i] = v;
        if (v < BarHeights[i])
            BarHeights[i] -= BarDecay;
        else
            BarHeights[i] = v;
        if (PeakHeights[i] < 0)
            PeakHeights[i] = 0;
        if (BarHeights[i] < 0)
            BarHeights[i] = 0;
    }

    PixelWriter pixels(DrawBitmap);
    const qint64 width = DrawBitmap.width();
    const qint64 height = DrawBitmap.height();
    const qint64 base = height + qint64(yOffset);
    const QRgb background = rgbFromBgr(BackgroundColor);
    const QRgb barColor = rgbFromBgr(BarColor);
    const QRgb peakColor = rgbFromBgr(PeakColor);

    const auto drawBar = [&](int i) {
        const qint64 bar = BarHeights[i];
        const qint64 peak = PeakHeights[i];
        if (DrawStyle == 0) {
            // A line from the base up to (not including) base - bar.
            const qint64 x = qint64(xOffset) + i;
            pixels.fillRect(x, base - bar + 1, x + 1, base + 1, barColor);
            if (DrawPeaks)
                pixels.setPixel(x, base - peak, barColor);
        } else if (DrawStyle == 1) {
            const qint64 left = qint64(xOffset) + qint64(i) * (qint64(BarWidth) + 1);
            const qint64 right = left + BarWidth;
            if (DrawPeaks)
                pixels.fillRect(left, base - peak, right, base - peak + 1, peakColor);
            pixels.fillRect(left, base - bar, right, base, barColor);
        }
    };

    const QRect bitmap = DrawBitmap.rect();
    if (whole) {
        if (ClearBackground) {
            pixels.fillRect(0, 0, width, height, background);
            if (UseBackImage && !BackImage.isNull()) {
                if (isRgb32Family(BackImage.format())) {
                    const int copyWidth = std::min(BackImage.width(), DrawBitmap.width());
                    const int copyHeight = std::min(BackImage.height(), DrawBitmap.height());
                    for (int y = 0; y < copyHeight; ++y) {
                        const auto *src = reinterpret_cast<const QRgb *>(BackImage.constScanLine(y));
                        auto *dst = reinterpret_cast<QRgb *>(DrawBitmap.scanLine(y));
                        for (int x = 0; x < copyWidth; ++x)
                            dst[x] = src[x] | 0xFF000000u;
                    }
                } else {
                    QPainter painter(&DrawBitmap);
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                    painter.drawImage(QPoint(0, 0), BackImage);
                }
            }
        }
        for (int i = 0; i < kBarCount; ++i)
            drawBar(i);
        LastChange = bitmap;
    } else {
        QRect changed;
        for (int i = 0; i < kBarCount; ++i) {
            if (BarHeights[i] == previousBars[i] && PeakHeights[i] == previousPeaks[i])
                continue;
            const QRect columns = BarColumns(i, xOffset);
            if (columns.isEmpty())
                continue;
            if (ClearBackground)
                pixels.fillRect(columns.left(), 0, qint64(columns.left()) + columns.width(), height, background);
            drawBar(i);
            changed |= QRect(columns.left(), 0, columns.width(), bitmap.height());
        }
        LastChange = changed & bitmap;
    }
    // Any other write to the bitmap changes its key: the next picture is drawn whole.
    m_builtKey = DrawBitmap.cacheKey();
}

void TSpectrum::Draw(QPaintDevice *target, const float *data, int xOffset, int yOffset)
{
    BuildPicture(data, xOffset, yOffset);
    if (!target)
        return;
    if (target->devType() == QInternal::Image) {
        auto *image = static_cast<QImage *>(target);
        if (image == &DrawBitmap)
            return;
        if (isRgb32Family(image->format())) {
            copyRows(DrawBitmap, *image);
            return;
        }
    }
    QPainter painter(target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), DrawBitmap);
}

void TSpectrum::Draw(QPainter &target, const float *data, int xOffset, int yOffset)
{
    BuildPicture(data, xOffset, yOffset);
    const QPainter::CompositionMode previous = target.compositionMode();
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(QPoint(0, 0), DrawBitmap);
    target.setCompositionMode(previous);
}
