#pragma once
// The spectrum analyser: turns one set of FFT magnitudes into a picture of
// 129 bars (or lines) with falling peaks. The bar and peak heights persist
// between pictures, so bars and peaks sink slowly when the signal drops.
// Every picture is built in the off-screen DrawBitmap and copied to the
// target in one step.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QtGlobal>

class QPainter;
class QPaintDevice;

// Colours are stored as 24-bit values with red in the low byte and blue in
// the high byte (0x00FF00 lime, 0x00FFFF yellow); bits above 24 are ignored.
inline QRgb rgbFromBgr(quint32 bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline QColor colorFromBgr(quint32 bgr) { return QColor::fromRgb(rgbFromBgr(bgr)); }

class TSpectrum {
public:
    static constexpr int kBarCount = 129;
    // Values of the FFT data that one picture reads (a 1024-sample transform).
    static constexpr int kDataCount = 513;
    // The first values of the data hold the lowest frequencies and are never shown.
    static constexpr int kFirstShownBin = 5;

    TSpectrum(int width, int height);

    QImage DrawBitmap; // off-screen picture, Format_RGB32
    QImage BackImage;  // optional background picture, same size, black until set
    quint32 BackgroundColor = 0;
    int MaxHeight = 100;
    quint32 BarColor = 0xFFFFFF;
    quint32 PeakColor = 0x00FFFF;
    int DrawStyle = 0; // 0 = one vertical line per value, 1 = bars, other = nothing drawn
    int BinStep = 1;
    bool ClearBackground = true;
    bool UseBackImage = false;
    int PeakDecay = 1;
    int BarDecay = 3;
    int BarWidth = 5;  // a width below 1 draws no bars and no peak lines
    bool DrawPeaks = true;
    int PeakHeights[kBarCount] = {};
    int BarHeights[kBarCount] = {};

    // UseBackImage = use; draws picture onto BackImage at (0, 0) at its own
    // size in either case. A null or empty picture draws nothing.
    void SetBackGround(bool use, const QImage *picture);

    // Paints one picture from data (at least kDataCount values; null reads
    // as silence) into DrawBitmap and copies it to target at (0, 0).
    // The x offset moves the bars right; the base line of the bars is the
    // bitmap height plus the y offset. A null target only builds DrawBitmap.
    // Allocates nothing when target is null or a 32-bit QImage.
    void Draw(QPaintDevice *target, const float *data, int xOffset, int yOffset);
    // The same, copying through an active painter (inside a paint event).
    void Draw(QPainter &target, const float *data, int xOffset, int yOffset);

    // Height in pixels for one FFT magnitude: |value| x 500 truncated,
    // at most maxHeight. Not-a-number reads as 0.
    static int HeightOf(float value, int maxHeight);

    // Pictures that were not drawn (nobody could see the box): the next
    // picture first lets every bar and peak sink as those pictures would
    // have, then draws as usual. Adds up until that picture.
    void MissTicks(int ticks);
    int MissedTicks() const { return m_missedTicks; }
    // A bar or peak after `ticks` missed pictures: decay lower per picture,
    // but never below the value the next picture shows, nor below 0. No
    // change for ticks <= 0 or decay <= 0.
    static int HeightAfterMissedTicks(int height, int value, int decay, qint64 ticks);

    // The part of DrawBitmap the last Draw changed; empty when it built the
    // same picture as the Draw before it (same heights and settings).
    QRect LastChange;

private:
    // Everything besides the heights that decides how a picture looks.
    struct Look {
        int width = -1, height = -1, xOffset = 0, yOffset = 0;
        quint32 background = 0, bar = 0, peak = 0;
        int maxHeight = 0, drawStyle = 0, binStep = 0, barWidth = 0;
        bool clear = false, backImage = false, peaks = false;
        bool operator==(const Look &) const = default;
    };
    void BuildPicture(const float *data, int xOffset, int yOffset);
    // Columns of bar i in the bitmap (left, width); width 0 when the style draws none.
    QRect BarColumns(int bar, int xOffset) const;

    int m_missedTicks = 0;
    Look m_lastLook; // of the last picture built; width -1 before the first
    qint64 m_builtKey = 0; // DrawBitmap's cacheKey() after the last picture
};
