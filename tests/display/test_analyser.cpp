// Pixel tests of the spectrum analyser and the idle picture of the spectrum
// box, on off-screen images.
#include "display/IdleFrame.h"
#include "display/AnalyserDisplay.h"
#include "display/AnalyserBars.h"

#include <QPainter>
#include <QTest>

#include <array>
#include <cmath>
#include <limits>

namespace {

// The spectrum box the main window gives the analyser, 289 by 81 pixels.
constexpr int kBoxWidth = 289;
constexpr int kBoxHeight = 81;
// The offsets passed to Draw: bars start at x = 5, and the base sits 5 rows above the box's bottom
// edge.
constexpr int kXOffset = 5;
constexpr int kYOffset = -5;
// 81 + kYOffset: peaks of height 0 lie on this row, and a bar of height h fills rows 76 - h to 75
// above it.
constexpr int kBaseRow = 76;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
// Fresh targets are filled with this colour, so a magenta pixel is one that Draw did not write.
const QRgb kMagenta = qRgb(255, 0, 255);

using FftData = std::array<float, TSpectrum::kDataCount>;

// All zeros: every bar reads 0 and only decays.
FftData silence() { return FftData{}; }

// Data with one value at the bin that bar `bar` shows with BinStep 1.
FftData withBar(int bar, float value)
{
    FftData data{};
    // Bar b reads index kFirstShownBin + b × BinStep, so with BinStep 1 this index feeds bar b
    // alone.
    data[size_t(TSpectrum::kFirstShownBin + bar)] = value;
    return data;
}

FftData filled(float value)
{
    FftData data;
    data.fill(value);
    return data;
}

// The analyser as the main window sets it up for its 289 x 81 box.
TSpectrum displaySpectrum()
{
    // Colours are BGR with red in the low byte, so 0x00FF00 is lime and 0x00FFFF is yellow. With
    // BarWidth 3 the tests expect bar i at x = xOffset + 4i: three columns and a one-pixel gap.
    TSpectrum spectrum(kBoxWidth, kBoxHeight);
    spectrum.BackgroundColor = 0;
    spectrum.MaxHeight = 80;
    spectrum.BarColor = 0x00FF00;
    spectrum.PeakColor = 0x00FFFF;
    spectrum.DrawStyle = 1;
    spectrum.BinStep = 1;
    spectrum.PeakDecay = 1;
    spectrum.BarDecay = 3;
    spectrum.DrawPeaks = true;
    spectrum.BarWidth = 3;
    return spectrum;
}

// Filling with magenta makes any pixel that Draw leaves alone stand out from what it paints.
QImage newTarget(int width = kBoxWidth, int height = kBoxHeight,
                 QImage::Format format = QImage::Format_RGB32)
{
    QImage target(width, height, format);
    target.fill(kMagenta);
    return target;
}

// One display picture, as the box receives it.
QImage drawDisplay(TSpectrum &spectrum, const FftData &data, int xOffset = kXOffset)
{
    QImage target = newTarget();
    // Draw renders into the spectrum's own DrawBitmap and copies it to the target's top-left
    // corner, as copyToTarget checks.
    spectrum.Draw(&target, data.data(), xOffset, kYOffset);
    return target;
}

// The expected picture, painted pixel by pixel and clipped to the image.
class Picture {
public:
    explicit Picture(QRgb background, int width = kBoxWidth, int height = kBoxHeight)
        : m_image(width, height, QImage::Format_RGB32)
    {
        m_image.fill(background);
    }
    explicit Picture(const QImage &start) : m_image(start.convertToFormat(QImage::Format_RGB32)) {}

    // Columns left..right, rows top..bottom, all inclusive.
    Picture &fill(int left, int top, int right, int bottom, QRgb color)
    {
        // Pixels outside the image are skipped, so expected bars may run past any edge just as
        // drawn bars are clipped.
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (m_image.valid(x, y))
                    m_image.setPixel(x, y, color);
        return *this;
    }
    Picture &pixel(int x, int y, QRgb color) { return fill(x, y, x, y, color); }

    // Bar i of the display layout (3 wide, 1-pixel gap, from x = xOffset).
    Picture &displayBar(int i, int top, int bottom, QRgb color, int xOffset = kXOffset)
    {
        // Bar i starts 4 pixels after bar i - 1, so bar 70 at offset 5 spans x = 285 to 287.
        const int left = xOffset + i * 4;
        return fill(left, top, left + 2, bottom, color);
    }

    const QImage &image() const { return m_image; }

private:
    QImage m_image;
};

// Empty when equal, else where and how they first differ.
QString pictureDifference(const QImage &actualImage, const QImage &expectedImage)
{
    // Both images are converted to RGB32 so that targets of other formats compare by colour alone.
    const QImage actual = actualImage.convertToFormat(QImage::Format_RGB32);
    const QImage expected = expectedImage.convertToFormat(QImage::Format_RGB32);
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    // Scans row by row and reports only the first differing pixel. The alpha byte is masked off
    // and the colour is padded to six hex digits.
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QString("pixel (%1, %2) is #%3, expected #%4")
                    .arg(x).arg(y)
                    .arg(actual.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'))
                    .arg(expected.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'));
    return {};
}

// The do-while wrapper makes the macro a single statement; QFAIL ends the calling test function.
#define COMPARE_PICTURE(actual, expected)                                   \
    do {                                                                    \
        const QString difference = pictureDifference((actual), (expected)); \
        if (!difference.isEmpty())                                          \
            QFAIL(qPrintable(difference));                                  \
    } while (0)

// The silent display picture: every peak of height 0 is a 3-pixel yellow
// dash on the base row; bars 71 and later lie beyond the box.
Picture silentDisplay(int xOffset = kXOffset)
{
    Picture picture(kBlack);
    // Every bar gets its dash, including the bars past the right edge; Picture drops the pixels
    // beyond x = 288.
    for (int i = 0; i < TSpectrum::kBarCount; ++i)
        picture.displayBar(i, kBaseRow, kBaseRow, kYellow, xOffset);
    return picture;
}

} // namespace

// Qt Test runs the slots in declaration order, and each _data slot supplies the rows of the test
// with the same name.
class TestSpectrum : public QObject {
    Q_OBJECT

private slots:
    void colorsHaveRedInLowByte_data();
    void colorsHaveRedInLowByte();
    void constructorDefaults();

    void valueToHeight_data();
    void valueToHeight();
    void firstFiveValuesAreNeverShown();
    void binStepSpacesTheValues();
    void binStepPastTheDataReadsSilence();
    void barAndPeakDecayInSilence();
    void fallingBarMeetsLowerValue();

    void heightAfterMissedTicks_data();
    void heightAfterMissedTicks();
    void missedTicksSinkAsDrawnTicks_data();
    void missedTicksSinkAsDrawnTicks();
    void missedTicksAreMadeUpOnce();
    void ticksMissed_data();
    void ticksMissed();
    void lastChangeCoversTheMovedBars();
    void lastChangeAfterNewSettings_data();
    void lastChangeAfterNewSettings();
    void picturesDrawnInPartsMatchWholeOnes_data();
    void picturesDrawnInPartsMatchWholeOnes();
    void bitmapDrawnOnElsewhereIsDrawnWhole();

    void displaySilenceShowsPeakDashes();
    void displayBarPixels_data();
    void displayBarPixels();
    void displayLoudBarsAreCutAtTop();
    void barsBeyondRightEdgeAreClipped();
    void peakLineAboveFallingBar();
    void drawPeaksOff();
    void lineStyle();
    void lineStyleWithoutPeaks();
    void otherStyleClearsWhileHeightsMove();
    void clearBackgroundOffDrawsOverPrevious();
    void backImageIsCopiedUnderTheBars();
    void setBackGroundDrawsWhateverUse();
    void backgroundColorFills();

    void copyToTarget_data();
    void copyToTarget();
    void copyThroughPainterRestoresCompositionMode();
    void nullTargetAndNullData();

    void idleFrame_data();
    void idleFrame();
    void idleFramePaintsOnlyInsideClip();
};

void TestSpectrum::colorsHaveRedInLowByte_data()
{
    QTest::addColumn<quint32>("bgr");
    QTest::addColumn<QColor>("color");
    QTest::newRow("yellow") << quint32(0x00FFFF) << QColor(255, 255, 0);
    QTest::newRow("lime") << quint32(0x00FF00) << QColor(0, 255, 0);
    QTest::newRow("red") << quint32(0x0000FF) << QColor(255, 0, 0);
    QTest::newRow("blue") << quint32(0xFF0000) << QColor(0, 0, 255);
    QTest::newRow("green") << quint32(0x008000) << QColor(0, 128, 0);
    // 0xF6920D splits, starting from the low byte, into red 0x0D = 13, green 0x92 = 146 and blue
    // 0xF6 = 246.
    QTest::newRow("time display") << quint32(0xF6920D) << QColor(13, 146, 246);
    // Only the low three bytes count, so the top byte 0xFF is dropped.
    QTest::newRow("high byte ignored") << quint32(0xFF00FF00) << QColor(0, 255, 0);
}

void TestSpectrum::colorsHaveRedInLowByte()
{
    QFETCH(quint32, bgr);
    QFETCH(QColor, color);
    QCOMPARE(colorFromBgr(bgr), color);
    // The QColor form and the QRgb form must both agree with the same byte split.
    QCOMPARE(rgbFromBgr(bgr), color.rgb());
}

void TestSpectrum::constructorDefaults()
{
    // Checks that both bitmaps are sized to the box and that every setting and height starts at
    // its default before any Draw.
    TSpectrum spectrum(kBoxWidth, kBoxHeight);
    QCOMPARE(spectrum.DrawBitmap.size(), QSize(kBoxWidth, kBoxHeight));
    QCOMPARE(spectrum.DrawBitmap.format(), QImage::Format_RGB32);
    QCOMPARE(spectrum.BackImage.size(), QSize(kBoxWidth, kBoxHeight));
    QCOMPARE(spectrum.BackgroundColor, 0u);
    QCOMPARE(spectrum.MaxHeight, 100);
    QCOMPARE(spectrum.BarColor, 0xFFFFFFu);
    QCOMPARE(spectrum.PeakColor, 0x00FFFFu);
    QCOMPARE(spectrum.DrawStyle, 0);
    QCOMPARE(spectrum.BinStep, 1);
    QVERIFY(spectrum.ClearBackground);
    QVERIFY(!spectrum.UseBackImage);
    QCOMPARE(spectrum.PeakDecay, 1);
    QCOMPARE(spectrum.BarDecay, 3);
    QCOMPARE(spectrum.BarWidth, 5);
    QVERIFY(spectrum.DrawPeaks);
    for (int i = 0; i < TSpectrum::kBarCount; ++i) {
        QCOMPARE(spectrum.PeakHeights[i], 0);
        QCOMPARE(spectrum.BarHeights[i], 0);
    }
}

void TestSpectrum::valueToHeight_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("height");
    const float inf = std::numeric_limits<float>::infinity();
    // The expected heights are |value| × 500, truncated and then cut to MaxHeight: 0.125 × 500 =
    // 62.5 gives 62.
    QTest::newRow("0.125 truncates 62.5") << 0.125f << 100 << 62;
    QTest::newRow("-0.125 the same") << -0.125f << 100 << 62;
    // 0.25 × 500 = 125 is cut to 100, or to 80 with the display's MaxHeight.
    QTest::newRow("0.25 cut to default") << 0.25f << 100 << 100;
    QTest::newRow("0.25 cut to display") << 0.25f << 80 << 80;
    QTest::newRow("at the maximum") << 0.125f << 62 << 62;
    // MaxHeight only caps the height: a limit of 63 leaves 62 unchanged.
    QTest::newRow("one below the maximum") << 0.125f << 63 << 62;
    // 0.0019 × 500 = 0.95 truncates to 0, while 0.002 × 500 = 1 gives one pixel.
    QTest::newRow("below one pixel") << 0.0019f << 100 << 0;
    QTest::newRow("one pixel") << 0.002f << 100 << 1;
    QTest::newRow("zero") << 0.0f << 100 << 0;
    QTest::newRow("huge") << 1e30f << 80 << 80;
    QTest::newRow("infinity") << inf << 80 << 80;
    // Infinities of either sign reach the cap like a huge value, but a NaN expects 0.
    QTest::newRow("minus infinity") << -inf << 80 << 80;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 80 << 0;
}

void TestSpectrum::valueToHeight()
{
    QFETCH(float, value);
    QFETCH(int, maxHeight);
    QFETCH(int, height);
    TSpectrum spectrum(kBoxWidth, kBoxHeight);
    spectrum.MaxHeight = maxHeight;
    const int bar = 3;
    // A null target only updates the heights and DrawBitmap. The loop then checks that no other
    // bar or peak moved.
    spectrum.Draw(nullptr, withBar(bar, value).data(), kXOffset, kYOffset);
    QCOMPARE(spectrum.BarHeights[bar], height);
    QCOMPARE(spectrum.PeakHeights[bar], height);
    for (int i = 0; i < TSpectrum::kBarCount; ++i) {
        if (i == bar)
            continue;
        QCOMPARE(spectrum.BarHeights[i], 0);
        QCOMPARE(spectrum.PeakHeights[i], 0);
    }
    // HeightOf must give the same height directly, without drawing.
    QCOMPARE(TSpectrum::HeightOf(value, maxHeight), height);
}

void TestSpectrum::firstFiveValuesAreNeverShown()
{
    TSpectrum spectrum = displaySpectrum();
    FftData data{};
    // Indices 0 to kFirstShownBin - 1 are set to full scale, but no bar reads them, so the picture
    // stays silent.
    for (int i = 0; i < TSpectrum::kFirstShownBin; ++i)
        data[size_t(i)] = 1.0f;
    const QImage picture = drawDisplay(spectrum, data);
    for (int i = 0; i < TSpectrum::kBarCount; ++i)
        QCOMPARE(spectrum.BarHeights[i], 0);
    COMPARE_PICTURE(picture, silentDisplay().image());
}

void TestSpectrum::binStepSpacesTheValues()
{
    FftData data{};
    // With BinStep 1, bar 20 reads index 5 + 20 = 25. With BinStep 2, bar 10 reads 5 + 10 × 2 =
    // 25.
    data[25] = 0.125f;

    TSpectrum stepOne(kBoxWidth, kBoxHeight);
    stepOne.Draw(nullptr, data.data(), 0, 0);
    QCOMPARE(stepOne.BarHeights[20], 62);
    QCOMPARE(stepOne.BarHeights[10], 0);

    TSpectrum stepTwo(kBoxWidth, kBoxHeight);
    stepTwo.BinStep = 2;
    stepTwo.Draw(nullptr, data.data(), 0, 0);
    QCOMPARE(stepTwo.BarHeights[10], 62);
    QCOMPARE(stepTwo.BarHeights[20], 0);
}

void TestSpectrum::binStepPastTheDataReadsSilence()
{
    // With a step of 4, bars 127 and 128 would read past the 513 values.
    TSpectrum spectrum(kBoxWidth, kBoxHeight);
    spectrum.BinStep = 4;
    const FftData data = filled(0.125f);
    spectrum.Draw(nullptr, data.data(), 0, 0);
    // 5 + 126 × 4 = 509 lies inside the data. Bar 127 would need index 513, one past the last, and
    // is expected to read as silence.
    QCOMPARE(spectrum.BarHeights[126], 62); // reads value 509
    QCOMPARE(spectrum.BarHeights[127], 0);
    QCOMPARE(spectrum.BarHeights[128], 0);
}

void TestSpectrum::barAndPeakDecayInSilence()
{
    TSpectrum spectrum(kBoxWidth, kBoxHeight); // decays 3 (bar) and 1 (peak)
    const int bar = 7;
    spectrum.Draw(nullptr, withBar(bar, 0.125f).data(), 0, 0);
    QCOMPARE(spectrum.BarHeights[bar], 62);
    QCOMPARE(spectrum.PeakHeights[bar], 62);

    const FftData quiet = silence();
    for (int picture = 1; picture <= 70; ++picture) {
        spectrum.Draw(nullptr, quiet.data(), 0, 0);
        // Each silent picture lowers the bar by BarDecay 3 and the peak by PeakDecay 1, never
        // below 0. The bar is at 62 - 60 = 2 after 20 pictures and 0 after 21; the peak is at 1
        // after 61 and 0 after 62.
        QCOMPARE(spectrum.BarHeights[bar], std::max(62 - 3 * picture, 0));
        QCOMPARE(spectrum.PeakHeights[bar], std::max(62 - picture, 0));
        if (picture == 20)
            QCOMPARE(spectrum.BarHeights[bar], 2);
        if (picture == 21)
            QCOMPARE(spectrum.BarHeights[bar], 0);
        if (picture == 61)
            QCOMPARE(spectrum.PeakHeights[bar], 1);
        if (picture == 62)
            QCOMPARE(spectrum.PeakHeights[bar], 0);
    }
}

void TestSpectrum::fallingBarMeetsLowerValue()
{
    TSpectrum spectrum(kBoxWidth, kBoxHeight);
    const int bar = 0;
    spectrum.Draw(nullptr, withBar(bar, 0.125f).data(), 0, 0);
    const FftData fifty = withBar(bar, 0.1f); // 50 pixels
    // The bar sinks by 3 from 62 to 59, 56 and 53, then stops at the new 50 instead of going to
    // 47. The peak sinks by 1 each picture, from 61 down to 56.
    const int expectedBars[] = {59, 56, 53, 50, 50, 50};
    for (int step = 0; step < 6; ++step) {
        spectrum.Draw(nullptr, fifty.data(), 0, 0);
        QCOMPARE(spectrum.BarHeights[bar], expectedBars[step]);
        QCOMPARE(spectrum.PeakHeights[bar], 61 - step);
    }
    // Twenty more pictures bring the peak down to 50, where it too stops.
    for (int step = 0; step < 20; ++step)
        spectrum.Draw(nullptr, fifty.data(), 0, 0);
    QCOMPARE(spectrum.PeakHeights[bar], 50);
    QCOMPARE(spectrum.BarHeights[bar], 50);

    // A rising value takes both up at once.
    spectrum.Draw(nullptr, withBar(bar, 0.15f).data(), 0, 0);
    // 0.15 × 500 = 75 is above both, so bar and peak jump straight to it.
    QCOMPARE(spectrum.BarHeights[bar], 75);
    QCOMPARE(spectrum.PeakHeights[bar], 75);
}

void TestSpectrum::heightAfterMissedTicks_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("decay");
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<int>("expected");
    // The rows expect max(value, height - decay × ticks) when the value is below the height: 62 -
    // 3 × 5 = 47.
    QTest::newRow("bar sinks 3 a tick") << 62 << 0 << 3 << qint64(5) << 47;
    QTest::newRow("peak sinks 1 a tick") << 62 << 0 << 1 << qint64(5) << 57;
    QTest::newRow("stops at the new value") << 62 << 50 << 3 << qint64(10) << 50;
    // 62 - 3 × 2 = 56 is still above 50.
    QTest::newRow("not yet down to the new value") << 62 << 50 << 3 << qint64(2) << 56;
    QTest::newRow("stops at 0") << 10 << 0 << 3 << qint64(4) << 0;
    // A value above the height is taken at once, however many ticks were missed.
    QTest::newRow("higher new value is taken") << 20 << 40 << 3 << qint64(3) << 40;
    QTest::newRow("no ticks missed") << 62 << 0 << 3 << qint64(0) << 62;
    // Zero or negative ticks, like no decay, leave the height as it was, even above a lower value.
    QTest::newRow("negative ticks change nothing") << 62 << 0 << 3 << qint64(-4) << 62;
    QTest::newRow("no decay") << 62 << 0 << 0 << qint64(9) << 62;
    // 24 × 3600 × 20 = 1,728,000 ticks, twenty a second for a day, which takes the height down to
    // 0.
    QTest::newRow("a day hidden") << 80 << 0 << 3 << qint64(24) * 3600 * 20 << 0;
    // decay × ticks would overflow any integer type here, yet the result must still stop at the
    // value 7.
    QTest::newRow("huge decay and ticks do not overflow")
        << 80 << 7 << std::numeric_limits<int>::max() << std::numeric_limits<qint64>::max() << 7;
}

void TestSpectrum::heightAfterMissedTicks()
{
    QFETCH(int, height);
    QFETCH(int, value);
    QFETCH(int, decay);
    QFETCH(qint64, ticks);
    QFETCH(int, expected);
    QCOMPARE(TSpectrum::HeightAfterMissedTicks(height, value, decay, ticks), expected);
}

// A display that missed ticks while hidden shows, on its first picture
// after, what it would have shown had it drawn every one of them with the
// data it gets now: the bars and peaks keep sinking at their pace, neither
// frozen at the old heights nor dropped at once.
void TestSpectrum::missedTicksSinkAsDrawnTicks_data()
{
    QTest::addColumn<float>("before");
    QTest::addColumn<float>("now");
    QTest::addColumn<int>("missed");
    QTest::newRow("silence after a loud bar") << 0.15f << 0.0f << 6;
    QTest::newRow("silence long after") << 0.15f << 0.0f << 200;
    QTest::newRow("lower value, not reached") << 0.15f << 0.06f << 4;
    QTest::newRow("lower value, reached") << 0.15f << 0.06f << 30;
    // 0.106 × 500 = 53 and 0.1 gives 50, so one tick takes the bar to exactly 50.
    QTest::newRow("lower value, bar just above") << 0.106f << 0.1f << 1;
    QTest::newRow("same value") << 0.1f << 0.1f << 8;
    QTest::newRow("louder now") << 0.04f << 0.12f << 8;
    QTest::newRow("one tick missed") << 0.15f << 0.0f << 1;
}

void TestSpectrum::missedTicksSinkAsDrawnTicks()
{
    QFETCH(float, before);
    QFETCH(float, now);
    QFETCH(int, missed);
    const int bar = 9;
    // Several bars: the one that changes and its neighbours at other levels.
    FftData start = withBar(bar, before);
    // Bar + 1 later falls to silence. Bar + 2 stays at 0.16, which is 80 pixels, the display's
    // cap.
    start[size_t(TSpectrum::kFirstShownBin + bar + 1)] = before / 2;
    start[size_t(TSpectrum::kFirstShownBin + bar + 2)] = 0.16f;
    FftData later = withBar(bar, now);
    later[size_t(TSpectrum::kFirstShownBin + bar + 2)] = 0.16f;

    TSpectrum drawn = displaySpectrum();
    TSpectrum caughtUp = displaySpectrum();
    // Both spectra start from the same first picture. drawn then renders missed + 1 pictures of
    // later, while caughtUp renders only one, after MissTicks.
    drawDisplay(drawn, start);
    drawDisplay(caughtUp, start);
    for (int tick = 0; tick < missed; ++tick)
        drawDisplay(drawn, later);
    const QImage expected = drawDisplay(drawn, later);

    // MissTicks only records the count. The next Draw applies it together with its own tick, after
    // which the count is back to 0.
    caughtUp.MissTicks(missed);
    QCOMPARE(caughtUp.MissedTicks(), missed);
    const QImage picture = drawDisplay(caughtUp, later);
    QCOMPARE(caughtUp.MissedTicks(), 0);
    for (int i = 0; i < TSpectrum::kBarCount; ++i) {
        QCOMPARE(caughtUp.BarHeights[i], drawn.BarHeights[i]);
        QCOMPARE(caughtUp.PeakHeights[i], drawn.PeakHeights[i]);
    }
    COMPARE_PICTURE(picture, expected);
}

void TestSpectrum::missedTicksAreMadeUpOnce()
{
    TSpectrum spectrum = displaySpectrum();
    const int bar = 3;
    drawDisplay(spectrum, withBar(bar, 0.15f)); // 75 rows
    spectrum.MissTicks(4);
    spectrum.MissTicks(6);  // they add up
    spectrum.MissTicks(-3); // nothing to make up
    QCOMPARE(spectrum.MissedTicks(), 10);
    drawDisplay(spectrum, silence());
    // 10 missed ticks and this one.
    QCOMPARE(spectrum.BarHeights[bar], 75 - 3 * 11);
    // The peak sinks 1 per tick over the same 11 ticks: 75 - 11 = 64.
    QCOMPARE(spectrum.PeakHeights[bar], 75 - 11);
    // The next picture sinks by one tick only.
    drawDisplay(spectrum, silence());
    QCOMPARE(spectrum.BarHeights[bar], 75 - 3 * 12);
    QCOMPARE(spectrum.PeakHeights[bar], 75 - 12);
}

void TestSpectrum::ticksMissed_data()
{
    QTest::addColumn<qint64>("lastTick");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("expected");
    // The rows expect floor((now - lastTick) / interval) - 1, clamped at 0, because the tick
    // running now is not a missed one: 120 / 50 = 2 gives 1.
    QTest::newRow("next tick on time") << qint64(1000) << qint64(1050) << 50 << 0;
    QTest::newRow("within one interval") << qint64(1000) << qint64(1030) << 50 << 0;
    QTest::newRow("two due, one runs now") << qint64(1000) << qint64(1120) << 50 << 1;
    // 1000 / 50 = 20 ticks were due, so 19 were missed. An hour gives 72000 - 1.
    QTest::newRow("hidden for a second") << qint64(1000) << qint64(2000) << 50 << 19;
    QTest::newRow("hidden for an hour") << qint64(0) << qint64(3600000) << 50 << 71999;
    // A clock that went back, no time passed, or an interval of zero or below all give 0.
    QTest::newRow("clock went back") << qint64(5000) << qint64(4000) << 50 << 0;
    QTest::newRow("same moment") << qint64(5000) << qint64(5000) << 50 << 0;
    QTest::newRow("no interval") << qint64(0) << qint64(5000) << 0 << 0;
    QTest::newRow("negative interval") << qint64(0) << qint64(5000) << -50 << 0;
    // The quotient is far beyond the range of int and is capped at its maximum.
    QTest::newRow("beyond int") << qint64(0) << std::numeric_limits<qint64>::max() << 1
                                << std::numeric_limits<int>::max();
}

void TestSpectrum::ticksMissed()
{
    QFETCH(qint64, lastTick);
    QFETCH(qint64, now);
    QFETCH(int, interval);
    QFETCH(int, expected);
    QCOMPARE(display::TicksMissed(lastTick, now, interval), expected);
}

void TestSpectrum::lastChangeCoversTheMovedBars()
{
    TSpectrum spectrum = displaySpectrum();
    const QRect box(0, 0, kBoxWidth, kBoxHeight);
    // The first picture is all new.
    drawDisplay(spectrum, silence());
    // LastChange is the rectangle of DrawBitmap that the last Draw changed, and it is empty when
    // nothing changed.
    QCOMPARE(spectrum.LastChange, box);
    // The same picture again: nothing changed.
    drawDisplay(spectrum, silence());
    QCOMPARE(spectrum.LastChange, QRect());

    // One bar rises: its three columns, the box's full height.
    FftData one = withBar(12, 0.1f);
    drawDisplay(spectrum, one);
    // Bar 12's columns start at 5 + 12 × 4 = 53, and the rectangle always takes the full height.
    QCOMPARE(spectrum.LastChange, QRect(kXOffset + 12 * 4, 0, 3, kBoxHeight));
    // Held: unchanged.
    drawDisplay(spectrum, one);
    QCOMPARE(spectrum.LastChange, QRect());

    // Two bars apart move: the span from the first to the last.
    FftData two = one;
    two[size_t(TSpectrum::kFirstShownBin + 2)] = 0.05f;
    two[size_t(TSpectrum::kFirstShownBin + 40)] = 0.05f;
    drawDisplay(spectrum, two);
    // The span runs from bar 2 at x = 13 to the end of bar 40, 38 × 4 + 3 = 155 wide, taking in
    // the unchanged bar 12 between them.
    QCOMPARE(spectrum.LastChange, QRect(kXOffset + 2 * 4, 0, 38 * 4 + 3, kBoxHeight));

    // A bar beyond the box changes nothing that can be seen.
    drawDisplay(spectrum, two);
    FftData outside = two;
    outside[size_t(TSpectrum::kFirstShownBin + 100)] = 0.1f;
    drawDisplay(spectrum, outside);
    QCOMPARE(spectrum.LastChange, QRect());

    // A background picture may change at any time: pictures over it are all new.
    spectrum.UseBackImage = true;
    // The first picture follows the change of flag. The second, with the same data, must still
    // report the whole box.
    drawDisplay(spectrum, outside);
    drawDisplay(spectrum, outside);
    QCOMPARE(spectrum.LastChange, box);

    // Each reported change is exactly where the pictures differ.
    TSpectrum moving = displaySpectrum();
    QImage previous = drawDisplay(moving, silence());
    for (int step = 0; step < 40; ++step) {
        FftData data{};
        // Bins chosen as step × 7 mod 60, with values from 0 to 0.08, make bars rise, fall and
        // hold across 40 pictures.
        data[size_t(TSpectrum::kFirstShownBin + (step * 7) % 60)] = 0.02f * float(step % 5);
        const QImage picture = drawDisplay(moving, data);
        // Every pixel that differs from the previous picture must lie inside LastChange.
        for (int y = 0; y < kBoxHeight; ++y)
            for (int x = 0; x < kBoxWidth; ++x)
                if (picture.pixel(x, y) != previous.pixel(x, y) && !moving.LastChange.contains(x, y))
                    QFAIL(qPrintable(QString("step %1: (%2, %3) changed outside the reported part")
                                         .arg(step).arg(x).arg(y)));
        previous = picture;
    }
}

void TestSpectrum::lastChangeAfterNewSettings_data()
{
    QTest::addColumn<QString>("setting");
    for (const char *setting : {"BarColor", "PeakColor", "BackgroundColor", "DrawStyle", "BarWidth",
                                "MaxHeight", "DrawPeaks", "BinStep", "ClearBackground", "xOffset"})
        QTest::newRow(setting) << QString::fromLatin1(setting);
}

// Whatever changes the look besides the heights makes the whole picture new.
void TestSpectrum::lastChangeAfterNewSettings()
{
    QFETCH(QString, setting);
    TSpectrum spectrum = displaySpectrum();
    const FftData data = withBar(5, 0.08f);
    drawDisplay(spectrum, data);
    drawDisplay(spectrum, data);
    QCOMPARE(spectrum.LastChange, QRect());
    // xOffset is an argument of Draw, not a member, so it is changed on the call instead.
    int xOffset = kXOffset;
    if (setting == "BarColor")
        spectrum.BarColor = 0x0000FF;
    else if (setting == "PeakColor")
        spectrum.PeakColor = 0xFF0000;
    else if (setting == "BackgroundColor")
        spectrum.BackgroundColor = 0x404040;
    else if (setting == "DrawStyle")
        spectrum.DrawStyle = 0;
    else if (setting == "BarWidth")
        spectrum.BarWidth = 2;
    else if (setting == "MaxHeight")
        spectrum.MaxHeight = 30;
    else if (setting == "DrawPeaks")
        spectrum.DrawPeaks = false;
    else if (setting == "BinStep")
        spectrum.BinStep = 2;
    else if (setting == "ClearBackground")
        spectrum.ClearBackground = false;
    else if (setting == "xOffset")
        xOffset = 9;
    // A changed setting or offset must report the whole box, even though the heights are the same.
    drawDisplay(spectrum, data, xOffset);
    QCOMPARE(spectrum.LastChange, QRect(0, 0, kBoxWidth, kBoxHeight));
}

void TestSpectrum::picturesDrawnInPartsMatchWholeOnes_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("peaks");
    QTest::addColumn<int>("barWidth");
    QTest::newRow("display bars") << 1 << true << true << 3;
    QTest::newRow("bars without peaks") << 1 << true << false << 3;
    QTest::newRow("bars over the previous picture") << 1 << false << true << 3;
    QTest::newRow("wide bars") << 1 << true << true << 6;
    QTest::newRow("lines") << 0 << true << true << 3;
    QTest::newRow("lines over the previous picture") << 0 << false << true << 3;
}

// Each picture after the first is drawn only where bars moved; it must be
// the very picture a whole redraw from the same heights gives.
void TestSpectrum::picturesDrawnInPartsMatchWholeOnes()
{
    QFETCH(int, style);
    QFETCH(bool, clear);
    QFETCH(bool, peaks);
    QFETCH(int, barWidth);
    // Both spectra need the same settings, applied on top of displaySpectrum.
    const auto configure = [&](TSpectrum &s) {
        s.DrawStyle = style;
        s.ClearBackground = clear;
        s.DrawPeaks = peaks;
        s.BarWidth = barWidth;
        s.BackgroundColor = 0x202020;
    };
    TSpectrum parts = displaySpectrum();
    configure(parts);
    // A fixed seed and a linear congruential step give the same data on every run.
    quint32 random = 7;
    for (int step = 0; step < 120; ++step) {
        FftData data{};
        // A few loud bins that wander, rests of silence, and steady stretches.
        if (step % 30 < 20) {
            for (int k = 0; k < 6; ++k) {
                random = random * 1664525u + 1013904223u;
                data[size_t(TSpectrum::kFirstShownBin + (random >> 8) % 80)] = float((random >> 20) % 100) / 600.0f;
            }
        }
        TSpectrum whole = displaySpectrum();
        configure(whole);
        // whole starts from the bitmap and heights of parts. As a new spectrum, its first Draw
        // redraws the whole box, which the check below confirms.
        whole.DrawBitmap = parts.DrawBitmap.copy();
        std::copy(std::begin(parts.BarHeights), std::end(parts.BarHeights), whole.BarHeights);
        std::copy(std::begin(parts.PeakHeights), std::end(parts.PeakHeights), whole.PeakHeights);
        parts.Draw(nullptr, data.data(), kXOffset, kYOffset);
        whole.Draw(nullptr, data.data(), kXOffset, kYOffset);
        QCOMPARE(whole.LastChange, QRect(0, 0, kBoxWidth, kBoxHeight));
        // parts redrew only its changed part, yet both bitmaps must be identical.
        const QString difference = pictureDifference(parts.DrawBitmap, whole.DrawBitmap);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QString("picture %1: %2").arg(step).arg(difference)));
    }
}

void TestSpectrum::bitmapDrawnOnElsewhereIsDrawnWhole()
{
    TSpectrum spectrum = displaySpectrum();
    const FftData data = withBar(4, 0.1f);
    const QImage expected = drawDisplay(spectrum, data);
    drawDisplay(spectrum, data);
    QCOMPARE(spectrum.LastChange, QRect());
    // A mark between two bars, where no bar ever draws.
    spectrum.DrawBitmap.setPixel(kXOffset + 3, 10, kRed);
    drawDisplay(spectrum, data);
    // The next Draw must report the whole box and give back the earlier picture, with the mark
    // gone.
    QCOMPARE(spectrum.LastChange, QRect(0, 0, kBoxWidth, kBoxHeight));
    COMPARE_PICTURE(spectrum.DrawBitmap, expected);
    // A bitmap put in its place, too.
    spectrum.DrawBitmap = QImage(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    spectrum.DrawBitmap.fill(kBlue);
    drawDisplay(spectrum, data);
    COMPARE_PICTURE(spectrum.DrawBitmap, expected);
}

void TestSpectrum::displaySilenceShowsPeakDashes()
{
    TSpectrum spectrum = displaySpectrum();
    const QImage picture = drawDisplay(spectrum, silence());
    COMPARE_PICTURE(picture, silentDisplay().image());
    // The dash pattern spelled out: 3 yellow, 1 black, from x = 5.
    for (int x = 0; x < kBoxWidth; ++x) {
        // Dash columns are 5 + 4i + 0 to 2, and column 5 + 4i + 3 is the gap.
        const bool dash = x >= 5 && (x - 5) % 4 != 3;
        QCOMPARE(picture.pixel(x, kBaseRow), dash ? kYellow : kBlack);
    }
    QCOMPARE(picture.pixel(287, kBaseRow), kYellow); // bar 70 ends at 287
    // 288 is the gap after bar 70; bar 71 would start at 289, outside the box.
    QCOMPARE(picture.pixel(288, kBaseRow), kBlack);
}

void TestSpectrum::displayBarPixels_data()
{
    QTest::addColumn<int>("bar");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("height");
    // The rows use left = 5 + 4 × bar and height = value × 500, truncated: 0.021 gives 10.5, so
    // 10, and bar 70 starts at 285.
    QTest::newRow("bar 0, 10 px") << 0 << 0.021f << 5 << 10;
    QTest::newRow("bar 1, 62 px") << 1 << 0.125f << 9 << 62;
    QTest::newRow("bar 2, 1 px") << 2 << 0.002f << 13 << 1;
    QTest::newRow("bar 70, 40 px") << 70 << 0.081f << 285 << 40;
    // 0.161 × 500 = 80.5 is capped at 80, so the bar would start at row -4 and is cut at row 0.
    QTest::newRow("bar 5, cut at 80 px") << 5 << 0.161f << 25 << 80;
}

void TestSpectrum::displayBarPixels()
{
    QFETCH(int, bar);
    QFETCH(float, value);
    QFETCH(int, left);
    QFETCH(int, height);
    TSpectrum spectrum = displaySpectrum();
    const QImage picture = drawDisplay(spectrum, withBar(bar, value));
    QCOMPARE(spectrum.BarHeights[bar], height);

    // Rows 76 - h to 75; the peak line of the same height lies on the bar's
    // top row and is painted over by the bar; the base row under it stays black.
    Picture expected = silentDisplay();
    // Blacken the bar's columns from its top down to the base row, which removes its dash, and
    // then paint the bar in lime.
    expected.fill(left, kBaseRow - height, left + 2, kBaseRow, kBlack);
    expected.fill(left, kBaseRow - height, left + 2, kBaseRow - 1, kLime);
    COMPARE_PICTURE(picture, expected.image());

    // max keeps the checked row inside the image for the 80-pixel bar.
    QCOMPARE(picture.pixel(left, std::max(kBaseRow - height, 0)), kLime);
    QCOMPARE(picture.pixel(left + 2, kBaseRow - 1), kLime);
    QCOMPARE(picture.pixel(left + 3, kBaseRow - 1), kBlack); // the gap
    QCOMPARE(picture.pixel(left - 1, kBaseRow - 1), kBlack);
    // The row above the bar is checked only when it lies within the image.
    if (kBaseRow - height - 1 >= 0)
        QCOMPARE(picture.pixel(left, kBaseRow - height - 1), kBlack);
}

void TestSpectrum::displayLoudBarsAreCutAtTop()
{
    TSpectrum spectrum = displaySpectrum();
    // 1.0 gives 500, capped at 80, so every bar covers rows 0 to 75. Each peak would sit at row
    // -4, outside the image, so the base row is left black.
    const QImage picture = drawDisplay(spectrum, filled(1.0f));
    Picture expected(kBlack);
    for (int i = 0; i < TSpectrum::kBarCount; ++i)
        expected.displayBar(i, 0, kBaseRow - 1, kLime); // from y = -4, cut at 0
    COMPARE_PICTURE(picture, expected.image());
    QCOMPARE(spectrum.BarHeights[0], 80);
    QCOMPARE(spectrum.PeakHeights[0], 80);
}

void TestSpectrum::barsBeyondRightEdgeAreClipped()
{
    // With x offset 7, bar 70 covers x = 287..289: only two columns show,
    // and nothing of the bars past the edge appears anywhere else.
    TSpectrum spectrum = displaySpectrum();
    const int xOffset = 7;
    // 0.1 × 500 = 50 pixels.
    const QImage picture = drawDisplay(spectrum, filled(0.1f), xOffset); // 50 px
    Picture expected(kBlack);
    // Bars 0 to 70 start at x = 7 to 287, so bar 70's third column, 289, is cut off.
    for (int i = 0; i <= 70; ++i)
        expected.displayBar(i, kBaseRow - 50, kBaseRow - 1, kLime, xOffset);
    COMPARE_PICTURE(picture, expected.image());
    QCOMPARE(picture.pixel(288, kBaseRow - 1), kLime);
    QCOMPARE(picture.pixel(0, kBaseRow - 1), kBlack);
    // Bars outside the picture keep their heights all the same.
    QCOMPARE(spectrum.BarHeights[128], 50);
}

void TestSpectrum::peakLineAboveFallingBar()
{
    TSpectrum spectrum = displaySpectrum();
    drawDisplay(spectrum, withBar(2, 0.125f));
    const QImage picture = drawDisplay(spectrum, silence());
    // After one silent picture the bar is at 62 - 3 = 59 and the peak at 62 - 1 = 61.
    QCOMPARE(spectrum.BarHeights[2], 59);
    QCOMPARE(spectrum.PeakHeights[2], 61);
    Picture expected = silentDisplay();
    // Bar 2's dash goes and the peak sits on row 76 - 61 = 15. Row 16 stays black, and the bar
    // fills rows 17 to 75.
    expected.displayBar(2, kBaseRow, kBaseRow, kBlack)
        .displayBar(2, kBaseRow - 61, kBaseRow - 61, kYellow)
        .displayBar(2, kBaseRow - 59, kBaseRow - 1, kLime);
    COMPARE_PICTURE(picture, expected.image());
    // x = 13 is bar 2's first column.
    QCOMPARE(picture.pixel(13, 15), kYellow);
    QCOMPARE(picture.pixel(13, 16), kBlack);
    QCOMPARE(picture.pixel(13, 17), kLime);
}

void TestSpectrum::drawPeaksOff()
{
    TSpectrum spectrum = displaySpectrum();
    spectrum.DrawPeaks = false;
    // With peaks off, a silent picture is plain background without any dashes.
    COMPARE_PICTURE(drawDisplay(spectrum, silence()), Picture(kBlack).image());

    drawDisplay(spectrum, withBar(0, 0.125f));
    const QImage falling = drawDisplay(spectrum, silence());
    Picture expected(kBlack);
    expected.displayBar(0, kBaseRow - 59, kBaseRow - 1, kLime);
    COMPARE_PICTURE(falling, expected.image());
    // The peak height is still kept up to date even though it is not drawn.
    QCOMPARE(spectrum.PeakHeights[0], 61); // still tracked
}

void TestSpectrum::lineStyle()
{
    TSpectrum spectrum = displaySpectrum();
    spectrum.DrawStyle = 0;
    const int bar = 3;
    // In DrawStyle 0 each bar is a single column at xOffset + bar, with no gaps.
    const int x = kXOffset + bar;

    // A line of height h covers the base row and the h - 1 rows above it;
    // the peak dot has the bar colour, one row above the line's top.
    const QImage first = drawDisplay(spectrum, withBar(bar, 0.021f)); // 10 px
    Picture expected(kBlack);
    // One dot for each of bars 0 to 128, drawn in BarColor.
    expected.fill(kXOffset, kBaseRow, kXOffset + 128, kBaseRow, kLime); // dots at height 0
    // Height 10 covers rows 67 to 76, and its peak of 10 puts the dot on row 66.
    expected.fill(x, kBaseRow - 9, x, kBaseRow, kLime).pixel(x, kBaseRow - 10, kLime);
    COMPARE_PICTURE(first, expected.image());

    const QImage second = drawDisplay(spectrum, silence());
    // The bar, now 10 - 3 = 7, covers rows 70 to 76, and the peak of 9 is the dot on row 67,
    // leaving rows 68 and 69 black.
    QCOMPARE(spectrum.BarHeights[bar], 7);
    QCOMPARE(spectrum.PeakHeights[bar], 9);
    Picture expectedSecond(kBlack);
    expectedSecond.fill(kXOffset, kBaseRow, kXOffset + 128, kBaseRow, kLime);
    expectedSecond.fill(x, kBaseRow - 6, x, kBaseRow, kLime).pixel(x, kBaseRow - 9, kLime);
    COMPARE_PICTURE(second, expectedSecond.image());
    QCOMPARE(second.pixel(x, kBaseRow - 7), kBlack);
}

void TestSpectrum::lineStyleWithoutPeaks()
{
    TSpectrum spectrum(kBoxWidth, kBoxHeight); // white lines by default
    spectrum.DrawPeaks = false;
    QImage target = newTarget();
    // A yOffset of 0 puts the base on row 81, one past the last row.
    spectrum.Draw(&target, silence().data(), 0, 0);
    COMPARE_PICTURE(target, Picture(kBlack).image());

    spectrum.Draw(&target, withBar(0, 0.011f).data(), 0, 0); // 5 px from row 81 = H
    Picture expected(kBlack);
    expected.fill(0, kBoxHeight - 4, 0, kBoxHeight - 1, kWhite); // row 81 itself is clipped
    COMPARE_PICTURE(target, expected.image());
}

void TestSpectrum::otherStyleClearsWhileHeightsMove()
{
    TSpectrum spectrum = displaySpectrum();
    drawDisplay(spectrum, withBar(0, 1.0f));
    // DrawStyle 2 is neither bars nor lines, and its pictures show only the background.
    spectrum.DrawStyle = 2;
    for (int picture = 0; picture < 5; ++picture)
        COMPARE_PICTURE(drawDisplay(spectrum, silence()), Picture(kBlack).image());
    // The heights keep decaying out of sight: 80 - 5 × 3 = 65, and the peak 80 - 5 = 75.
    QCOMPARE(spectrum.BarHeights[0], 65);
    QCOMPARE(spectrum.PeakHeights[0], 75);

    spectrum.DrawStyle = 1;
    // One more picture puts the bar at 62, on rows 14 to 75, and the peak at 74, on row 2.
    const QImage resumed = drawDisplay(spectrum, silence());
    Picture expected = silentDisplay();
    expected.displayBar(0, kBaseRow, kBaseRow, kBlack)
        .displayBar(0, kBaseRow - 74, kBaseRow - 74, kYellow)
        .displayBar(0, kBaseRow - 62, kBaseRow - 1, kLime);
    COMPARE_PICTURE(resumed, expected.image());
}

void TestSpectrum::clearBackgroundOffDrawsOverPrevious()
{
    TSpectrum spectrum = displaySpectrum();
    const QImage first = drawDisplay(spectrum, withBar(0, 0.125f));

    QImage blue(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    blue.fill(kBlue);
    // This loads a blue background and sets UseBackImage. With ClearBackground off, though, the
    // previous picture is drawn over and the blue never shows.
    spectrum.SetBackGround(true, &blue);
    spectrum.ClearBackground = false;
    const QImage second = drawDisplay(spectrum, silence());

    // The 62-pixel bar stays; the peak line (61) lands on it in yellow; the
    // background picture is not used.
    Picture expected(first);
    // Peak 61 on row 15 is painted yellow across the old bar's top, and bar 59 repaints rows 17 to
    // 75 in lime over lime.
    expected.displayBar(0, kBaseRow - 61, kBaseRow - 61, kYellow);
    COMPARE_PICTURE(second, expected.image());
    // Row 14, the top of the old 62-pixel bar, stays lime from the first picture.
    QCOMPARE(second.pixel(5, kBaseRow - 62), kLime);
}

void TestSpectrum::backImageIsCopiedUnderTheBars()
{
    TSpectrum spectrum = displaySpectrum();
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(kRed);
    // The 20 × 10 red picture sits at the top-left, and the rest of the box shows black behind it.
    spectrum.SetBackGround(true, &picture);
    QVERIFY(spectrum.UseBackImage);

    const QImage first = drawDisplay(spectrum, withBar(1, 0.34f)); // 80 px
    Picture expected = silentDisplay();
    expected.fill(0, 0, 19, 9, kRed); // the rest of the background image is black
    expected.displayBar(1, kBaseRow, kBaseRow, kBlack).displayBar(1, 0, kBaseRow - 1, kLime);
    COMPARE_PICTURE(first, expected.image());
    // x = 9 is bar 1's first column; at x = 8, the gap, the red shows through.
    QCOMPARE(first.pixel(9, 5), kLime); // bar over the picture
    QCOMPARE(first.pixel(8, 5), kRed);

    // Each picture starts again from the background image: four pictures
    // later the bar (68) and its peak (76) have left part of it free.
    QImage later;
    for (int picture = 0; picture < 4; ++picture)
        later = drawDisplay(spectrum, silence());
    // After four silent pictures the bar is at 80 - 12 = 68, filling rows 8 to 75, and the peak at
    // 76 lies on row 0, so rows 1 to 7 show the red picture again.
    QCOMPARE(spectrum.BarHeights[1], 68);
    QCOMPARE(later.pixel(9, 0), kYellow);
    QCOMPARE(later.pixel(9, 1), kRed);
    QCOMPARE(later.pixel(9, 7), kRed);
    QCOMPARE(later.pixel(9, 8), kLime);
}

void TestSpectrum::setBackGroundDrawsWhateverUse()
{
    TSpectrum spectrum = displaySpectrum();
    spectrum.UseBackImage = true;
    QImage picture(400, 100, QImage::Format_RGB32); // larger than the box: cut
    picture.fill(kBlue);
    // false clears UseBackImage even though it was set, so this picture is not drawn now. It is
    // still kept, and shows once the flag is set again below.
    spectrum.SetBackGround(false, &picture);
    QVERIFY(!spectrum.UseBackImage);
    COMPARE_PICTURE(drawDisplay(spectrum, silence()), silentDisplay().image());

    // A null picture changes nothing but the flag.
    spectrum.SetBackGround(true, nullptr);
    QImage empty;
    spectrum.SetBackGround(true, &empty);
    QVERIFY(spectrum.UseBackImage);
    // The 400 × 100 blue picture is cut to the box, and the dashes are drawn over it.
    Picture expected(kBlue);
    for (int i = 0; i < TSpectrum::kBarCount; ++i)
        expected.displayBar(i, kBaseRow, kBaseRow, kYellow);
    COMPARE_PICTURE(drawDisplay(spectrum, silence()), expected.image());
}

void TestSpectrum::backgroundColorFills()
{
    TSpectrum spectrum = displaySpectrum();
    spectrum.BackgroundColor = 0x0000FF; // red
    spectrum.DrawPeaks = false;
    COMPARE_PICTURE(drawDisplay(spectrum, silence()), Picture(kRed).image());
}

void TestSpectrum::copyToTarget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("same size") << QSize(kBoxWidth, kBoxHeight) << QImage::Format_RGB32;
    QTest::newRow("larger") << QSize(300, 100) << QImage::Format_RGB32;
    // With a smaller target, only the top-left 100 × 50 of DrawBitmap is copied.
    QTest::newRow("smaller") << QSize(100, 50) << QImage::Format_RGB32;
    // Targets of other formats must receive the same colours; pictureDifference compares them
    // after conversion.
    QTest::newRow("premultiplied") << QSize(300, 100) << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("24-bit") << QSize(300, 100) << QImage::Format_RGB888;
}

void TestSpectrum::copyToTarget()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    TSpectrum spectrum = displaySpectrum();
    QImage target = newTarget(size.width(), size.height(), format);
    const FftData data = withBar(0, 0.1f);
    spectrum.Draw(&target, data.data(), kXOffset, kYOffset);

    Picture expected(kMagenta, size.width(), size.height());
    // The expected target stays magenta except where it overlaps the box, which holds DrawBitmap's
    // pixels.
    for (int y = 0; y < std::min(size.height(), kBoxHeight); ++y)
        for (int x = 0; x < std::min(size.width(), kBoxWidth); ++x)
            expected.pixel(x, y, spectrum.DrawBitmap.pixel(x, y));
    COMPARE_PICTURE(target, expected.image());
    QCOMPARE(spectrum.DrawBitmap.pixel(5, kBaseRow - 1), kLime);
}

void TestSpectrum::copyThroughPainterRestoresCompositionMode()
{
    TSpectrum spectrum = displaySpectrum();
    QImage target = newTarget(300, 100, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        // Multiply would blend DrawBitmap into the magenta, yet the expected picture shows its
        // pixels unchanged. The caller's mode must also be back in place after Draw.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        spectrum.Draw(painter, withBar(0, 0.1f).data(), kXOffset, kYOffset);
        QCOMPARE(painter.compositionMode(), QPainter::CompositionMode_Multiply);
    }
    Picture expected(kMagenta, 300, 100);
    for (int y = 0; y < kBoxHeight; ++y)
        for (int x = 0; x < kBoxWidth; ++x)
            expected.pixel(x, y, spectrum.DrawBitmap.pixel(x, y));
    COMPARE_PICTURE(target, expected.image());
}

void TestSpectrum::nullTargetAndNullData()
{
    TSpectrum spectrum = displaySpectrum();
    spectrum.Draw(nullptr, withBar(0, 0.125f).data(), kXOffset, kYOffset);
    QCOMPARE(spectrum.DrawBitmap.pixel(5, kBaseRow - 1), kLime);

    spectrum.Draw(nullptr, nullptr, kXOffset, kYOffset); // reads as silence
    // Read as silence, bar 62 sinks to 59 and its peak to 61.
    QCOMPARE(spectrum.BarHeights[0], 59);
    QCOMPARE(spectrum.PeakHeights[0], 61);
}

void TestSpectrum::idleFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("spectrum box") << kBoxWidth << kBoxHeight;
    QTest::newRow("small") << 12 << 20;
    QTest::newRow("exact multiple") << 100 << 40;
}

void TestSpectrum::idleFrame()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QImage canvas = newTarget(width, height);
    // The third argument is the box height, which places the dash row at H - 5.
    DrawIdleFrame(canvas, canvas.rect(), height);

    // Yellow on row H - 5 from x = 5 up to W - 6, black at every x that is a
    // multiple of 5; black everywhere else.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For 289 × 81 the dashes lie on row 76 from x = 5 to 283, and x = 5, 10 and so on are
            // black, making four-pixel dashes with one-pixel gaps.
            const bool yellow = y == height - 5 && x >= 5 && x < width - 5 && x % 5 != 0;
            if (canvas.pixel(x, y) != (yellow ? kYellow : kBlack))
                QFAIL(qPrintable(QString("pixel (%1, %2)").arg(x).arg(y)));
        }

    QImage whole = newTarget(width, height);
    // The one-argument form must paint the same as the call with the whole rectangle and the
    // canvas height.
    DrawIdleFrame(whole);
    COMPARE_PICTURE(whole, canvas);

    if (width == kBoxWidth) {
        QCOMPARE(canvas.pixel(5, 76), kBlack);
        QCOMPARE(canvas.pixel(6, 76), kYellow);
        QCOMPARE(canvas.pixel(9, 76), kYellow);
        QCOMPARE(canvas.pixel(10, 76), kBlack);
        QCOMPARE(canvas.pixel(283, 76), kYellow);
        QCOMPARE(canvas.pixel(284, 76), kBlack);
    }
}

void TestSpectrum::idleFramePaintsOnlyInsideClip()
{
    QImage canvas = newTarget(kBoxWidth, kBoxHeight);
    // Columns 0 to 149 and rows 40 to 80, so the dash row 76 lies inside with only its left half
    // showing.
    const QRect clip(0, 40, 150, 41);
    DrawIdleFrame(canvas, clip, kBoxHeight);
    for (int y = 0; y < kBoxHeight; ++y)
        for (int x = 0; x < kBoxWidth; ++x)
            if (!clip.contains(x, y) && canvas.pixel(x, y) != kMagenta)
                QFAIL(qPrintable(QString("pixel (%1, %2) painted outside the clip").arg(x).arg(y)));
    // The clip's corners are painted in the black background.
    QCOMPARE(canvas.pixel(0, 40), kBlack);
    QCOMPARE(canvas.pixel(149, 80), kBlack);
}

QTEST_GUILESS_MAIN(TestSpectrum)
#include "test_analyser.moc"
