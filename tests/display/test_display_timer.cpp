// The display timer and the spectrum box of the main window on the fake
// audio layer: the live spectrum of a monitored tone, peaks that sink slower
// than bars, the still picture of a paused recording, the idle picture after
// Stop, silence, and a played file. Pixels are read from the box itself (its
// paint handler).
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "audio/WavHeader.h"
#include "display/PaintBox.h"
#include "display/AnalyserBars.h"
#include "options/OptionValues.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

constexpr int kBoxWidth = 289;
constexpr int kBoxHeight = 81;
constexpr int kBaseRow = 76;   // the row under the bars
constexpr int kVisibleBars = 71; // bars 0..70 lie inside the box
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kLime = 0x00FF00;
constexpr QRgb kYellow = 0xFFFF00;

// Bar heights by bar; bars not named stand at 0.
using Bars = QMap<int, int>;

// The first five FFT values of a 1024-sample transform at 44100 Hz are never
// shown, so bar i shows value 5 + i. A tone exactly on a value (an integer
// number of periods in the transform) reaches, through the Hann window, only
// that value, at half its peak amplitude, and its two neighbours, at a
// quarter. A bar is 500 rows per unit of magnitude, cut to whole rows, at
// most 80 (the box shows 76 of them).
//
// The monitored tone: on value 10 (bar 5), peak 0.2113 of full scale
// (-13.5 dBFS): 52.8 and 26.4 rows.
const QString kToneCard = QStringLiteral("Tone Card");
constexpr double kToneHz = 10.0 * 44100.0 / 1024.0;
constexpr double kToneDb = -13.5;
constexpr int kSineBar = 5;
constexpr int kSineHeight = 52;
const Bars kToneBars{{4, 26}, {5, 52}, {6, 26}};
// The same tone at half the level: 26.4 and 13.2 rows.
const Bars kHalfToneBars{{4, 13}, {5, 26}, {6, 13}};
// A device whose input is silent.
const QString kQuietCard = QStringLiteral("Quiet Card");

// The played file's tone: on value 30 (bar 25), peak 12000 / 32768 = 0.366:
// 91.5 rows, cut to 80, and 45.8 rows beside it.
constexpr double kFileToneHz = 30.0 * 44100.0 / 1024.0;
constexpr int kFileToneBar = 25;
const Bars kFileToneBars{{24, 45}, {25, 80}, {26, 45}};

std::vector<testing::FakeDevice> devices()
{
    return {
        {kToneCard.toStdString(), true, {{"Line In", audio::kInputTypeLine, 1.0f, kToneHz, kToneDb}}},
        {kQuietCard.toStdString(), true, {{"Line In", audio::kInputTypeLine, 1.0f, kToneHz, -300.0}}},
    };
}

QRgb rgb(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

int barLeft(int bar)
{
    return 5 + bar * 4;
}

// Height of a bar as the picture shows it: lime rows above the base line,
// the same in all three columns.
int barHeight(const QImage &picture, int bar)
{
    const int left = barLeft(bar);
    int height = 0;
    while (height < kBaseRow && rgb(picture, left, kBaseRow - 1 - height) == kLime)
        ++height;
    for (int x = left; x < left + 3; ++x) {
        for (int y = 0; y < kBaseRow; ++y) {
            const bool inBar = y >= kBaseRow - height;
            if ((rgb(picture, x, y) == kLime) != inBar)
                return -1; // not a clean bar
        }
    }
    return height;
}

bool hasLime(const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (rgb(picture, x, y) == kLime)
                return true;
    return false;
}

// Black box, dashed yellow base line on row 76 from x = 5 to 283: four
// yellow pixels, one black, starting with a black pixel at x = 5.
QImage expectedIdlePicture()
{
    QImage image(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    image.fill(kBlack);
    for (int x = 5; x < kBoxWidth - 5; ++x)
        if (x % 5 != 0)
            image.setPixel(x, kBaseRow, 0xFF000000 | kYellow);
    return image;
}

// A steady signal: lime bars 3 pixels wide, 4 apart, standing on row 75 and
// cut at the top of the box. The peaks stand as high as the bars, hidden by
// them; the peak of a bar of height 0 is a yellow dash on row 76.
QImage expectedBarsPicture(const Bars &bars)
{
    QImage image(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    image.fill(kBlack);
    for (int bar = 0; bar < kVisibleBars; ++bar) {
        const int height = bars.value(bar);
        for (int x = barLeft(bar); x < barLeft(bar) + 3; ++x) {
            if (height == 0)
                image.setPixel(x, kBaseRow, 0xFF000000 | kYellow);
            for (int y = std::max(0, kBaseRow - height); y < kBaseRow; ++y)
                image.setPixel(x, y, 0xFF000000 | kLime);
        }
    }
    return image;
}

// Silence: no bar, every peak a dash on row 76.
QImage expectedSilencePicture()
{
    return expectedBarsPicture({});
}

// Height of a peak line drawn above a lower bar: a yellow dash over the bar's
// three columns with black below it down to the bar; -1 when there is none.
int peakAboveBar(const QImage &picture, int bar)
{
    const int left = barLeft(bar);
    const int height = barHeight(picture, bar);
    if (height < 0)
        return -1;
    for (int y = 0; y < kBaseRow - height; ++y) {
        if (rgb(picture, left, y) == kBlack)
            continue;
        for (int x = left; x < left + 3; ++x) {
            if (rgb(picture, x, y) != kYellow)
                return -1;
            for (int below = y + 1; below < kBaseRow - height; ++below)
                if (rgb(picture, x, below) != kBlack)
                    return -1;
        }
        return kBaseRow - y;
    }
    return -1;
}

// First differing pixel, for failure messages; empty when equal.
QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(actual.width()).arg(actual.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (rgb(actual, x, y) != rgb(expected, x, y))
                return QStringLiteral("(%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(rgb(actual, x, y), 6, 16, QChar('0'))
                    .arg(rgb(expected, x, y), 6, 16, QChar('0'));
    return {};
}

bool writeToneWav(const QString &path, double hz, double seconds)
{
    constexpr int rate = 44100;
    const int frames = int(rate * seconds);
    std::vector<std::int16_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto s = std::int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        pcm[size_t(i) * 2] = s;
        pcm[size_t(i) * 2 + 1] = s;
    }
    return testsupport::writeWav(path, rate, 2, pcm);
}

bool sameIconKey(const QIcon &a, const QIcon &b)
{
    return a.cacheKey() == b.cacheKey();
}

// Counts the box's paint events.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestDisplayTimer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void monitoredSineShowsItsBar();
    void peaksSinkSlowerThanBars();
    void pausedRecordingKeepsTheStillPicture();
    void recordPauseResumeStopThroughTheToolbar();
    void stopShowsTheIdlePicture();
    void silenceShowsPeakDashes();
    void playedFileShowsItsSpectrum();
    void noAnalyserStillShowsIdle();
    void hiddenWindowDrawsNothing_data();
    void hiddenWindowDrawsNothing();
    void shownAgainTheBarsHaveSunkMeanwhile();
    void recordedTimeWaitsUntilSeen();
    void statusTimerRestsWhileNothingShowsTheTime();

private:
    // The main window through its creation sequence, shown, monitoring the
    // given device.
    TForm1 &startMonitoring(const QString &device);
    QImage shown() const { return m_form->PaintFrame->grab().toImage(); }
    // Waits (the display timer running) until the tone's bar stands at its height.
    bool waitForSineBar();

    QScopedPointer<QTemporaryDir> m_data;
    // Outlives the window.
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
    QStringList m_messages;
};

void TestDisplayTimer::init()
{
    m_messages.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };
    m_data.reset(new QTemporaryDir);
    m_audio.reset(new testing::FakeAudioBackend(devices()));
}

void TestDisplayTimer::cleanup()
{
    m_form.reset();
    m_audio.reset();
    messageBoxHooks() = MessageBoxHooks();
}

TForm1 &TestDisplayTimer::startMonitoring(const QString &device)
{
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    m_form->FormCreate();
    m_form->show();
    const int position = m_form->ComboBox2->findText(device);
    if (position >= 0) {
        m_form->ComboBox2->setCurrentIndex(position);
        m_form->ComboBox2Change();
    }
    return *m_form;
}

bool TestDisplayTimer::waitForSineBar()
{
    if (QTest::qWaitFor([this] { return barHeight(shown(), kSineBar) == kSineHeight; }, 20000))
        return true;
    qWarning("sine bar height %d", barHeight(shown(), kSineBar));
    return false;
}

void TestDisplayTimer::monitoredSineShowsItsBar()
{
    TForm1 &f = startMonitoring(kToneCard);
    QCOMPARE(f.ComboBox2->currentText(), kToneCard);
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.PosTimer->isActive());
    QVERIFY(f.SpectrumView);
    QVERIFY(waitForSineBar());
    // The timer asks the box for repaints by itself.
    PaintCounter counter;
    f.PaintFrame->installEventFilter(&counter);
    QTRY_VERIFY(counter.paints > 0);
    // Once whatever the start showed has sunk away: the tone's three bars.
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedBarsPicture(kToneBars)), QString(), 20000);

    const QImage picture = shown();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(kBoxWidth, kBoxHeight));
    // The box shows the analyser's current picture.
    QCOMPARE(firstDifference(picture, f.SpectrumView->DrawBitmap), QString());
    // Lime bar at x = 25..27 with black gaps beside it.
    const int height = barHeight(picture, kSineBar);
    QCOMPARE(height, kSineHeight);
    for (int y = kBaseRow - height; y < kBaseRow; ++y) {
        QCOMPARE(rgb(picture, 24, y), kBlack);
        QCOMPARE(rgb(picture, 28, y), kBlack);
    }
    // Nothing left of bar 0, and the base row itself is never part of a bar.
    for (int y = 0; y < kBoxHeight; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(rgb(picture, x, y), kBlack);
    for (int x = 0; x < kBoxWidth; ++x)
        QVERIFY(rgb(picture, x, kBaseRow) != kLime);
    // Far from the sine: no bar, and the peaks lie on the base row as dashes.
    for (int bar = 40; bar < kVisibleBars; ++bar) {
        QCOMPARE(barHeight(picture, bar), 0);
        for (int x = barLeft(bar); x < barLeft(bar) + 3; ++x)
            QCOMPARE(rgb(picture, x, kBaseRow), kYellow);
        QCOMPARE(rgb(picture, barLeft(bar) + 3, kBaseRow), kBlack);
    }
    // A steady tone's peaks stand as high as its bars, hidden under them.
    for (const auto &[bar, barHeightWanted] : kToneBars.asKeyValueRange()) {
        QCOMPARE(f.SpectrumView->BarHeights[bar], barHeightWanted);
        QCOMPARE(f.SpectrumView->PeakHeights[bar], barHeightWanted);
    }
    QCOMPARE(m_messages.filter("Couldn").size(), 0);
}

// A quieter tone: the bars sink 3 rows a tick and the peaks 1, so a yellow
// peak line shows above each sinking bar until both stand at the new height.
void TestDisplayTimer::peaksSinkSlowerThanBars()
{
    TForm1 &f = startMonitoring(kToneCard);
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedBarsPicture(kToneBars)), QString(), 20000);

    QVERIFY(m_audio->setInputLevelFromOutside(0, 0, 0.5f));
    int peak = -1;
    int bar = -1;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const QImage picture = shown();
                                 peak = peakAboveBar(picture, kSineBar);
                                 bar = barHeight(picture, kSineBar);
                                 return peak > 0;
                             }()),
                             20000);
    // Between the old height and the new one, the bar below the peak.
    QVERIFY2(peak > bar && peak < kSineHeight && bar >= kHalfToneBars[kSineBar],
             qPrintable(QString("peak %1, bar %2").arg(peak).arg(bar)));
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedBarsPicture(kHalfToneBars)), QString(), 20000);
    QVERIFY(f.RecordChannel != 0);
}

void TestDisplayTimer::pausedRecordingKeepsTheStillPicture()
{
    TForm1 &f = startMonitoring(kToneCard);
    QVERIFY(waitForSineBar());

    // Pause: the timer is stopped so that the live picture cannot move
    // between the two reads below.
    f.PosTimer->stop();
    f.PosTimerTimer();
    const QImage live = shown();
    f.IsPaused = true;
    f.TakeStillPicture();
    QCOMPARE(f.StillPicture.size(), QSize(kBoxWidth, kBoxHeight));
    QCOMPARE(firstDifference(f.StillPicture, live), QString());

    // Let the analyser's picture fall silent: a tick that drew the live
    // input now would bring the sine's bar back.
    static const float silence[TSpectrum::kDataCount] = {};
    for (int i = 0; i < 100; ++i)
        f.SpectrumView->Draw(nullptr, silence, 5, -5);
    QVERIFY(!hasLime(f.SpectrumView->DrawBitmap));

    // While paused the timer draws nothing.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(50);
        f.PosTimerTimer();
    }
    QVERIFY(!hasLime(f.SpectrumView->DrawBitmap));
    for (int i = 0; i < TSpectrum::kBarCount; ++i)
        QCOMPARE(f.SpectrumView->BarHeights[i], 0);

    // A repaint shows the still picture, not the analyser's.
    f.PaintFrame->repaint();
    const QImage repainted = shown();
    QCOMPARE(firstDifference(repainted, live), QString());
    QCOMPARE(barHeight(repainted, kSineBar), kSineHeight);

    // Resuming brings the live bars back with the next tick.
    f.IsPaused = false;
    f.PosTimerTimer();
    QCOMPARE(barHeight(f.SpectrumView->DrawBitmap, kSineBar), kSineHeight);
    QCOMPARE(firstDifference(shown(), f.SpectrumView->DrawBitmap), QString());
    // The still picture stays for the next pause to replace.
    QCOMPARE(firstDifference(f.StillPicture, live), QString());
}

void TestDisplayTimer::recordPauseResumeStopThroughTheToolbar()
{
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    TForm1 &f = startMonitoring(kToneCard);
    QVERIFY(waitForSineBar());
    f.W3->trigger(); // WAV: no encoder program needed
    m_messages.clear();

    // Recording: the recording capture feeds the display.
    const audio::Handle monitor = f.RecordChannel;
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(m_messages.join(" | ")));
    QVERIFY(f.RecordChannel != 0 && f.RecordChannel != monitor);
    QVERIFY(f.PosTimer->isActive());
    static const float silence[TSpectrum::kDataCount] = {};
    for (int i = 0; i < 100; ++i)
        f.SpectrumView->Draw(nullptr, silence, 5, -5);
    QVERIFY(waitForSineBar());

    // Pause: the still picture is what the box showed at that moment.
    f.ToolButton2Click();
    QVERIFY(f.IsPaused);
    const QImage atPause = f.SpectrumView->DrawBitmap.copy();
    QCOMPARE(firstDifference(f.StillPicture, atPause), QString());
    QCOMPARE(barHeight(f.StillPicture, kSineBar), kSineHeight);
    // The running timer draws nothing while paused; repaints show the still picture.
    for (int i = 0; i < 100; ++i)
        f.SpectrumView->Draw(nullptr, silence, 5, -5);
    QTest::qWait(300);
    QVERIFY(!hasLime(f.SpectrumView->DrawBitmap));
    f.PaintFrame->repaint();
    QCOMPARE(firstDifference(shown(), atPause), QString());

    // Resume: live bars again.
    f.ToolButton2Click();
    QVERIFY(!f.IsPaused);
    QVERIFY(waitForSineBar());

    // Stop: nothing runs, the box shows the idle picture and keeps it.
    f.ToolButton3Click();
    QVERIFY(!f.IsRecording);
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(f.PlayStream, audio::Handle(0));
    QTRY_VERIFY_WITH_TIMEOUT(!f.Saving(), 60000);
    QCOMPARE(m_messages, QStringList());
    QTest::qWait(300);
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
}

void TestDisplayTimer::stopShowsTheIdlePicture()
{
    TForm1 &f = startMonitoring(kToneCard);
    QVERIFY(waitForSineBar());

    // Stop: both handles free, the box refreshed.
    f.FreeChannels();
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(f.PlayStream, audio::Handle(0));
    f.PaintFrame->update();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());

    // The timer runs on but draws nothing, and every repaint stays idle.
    QVERIFY(f.PosTimer->isActive());
    const QImage last = f.SpectrumView->DrawBitmap.copy();
    QTest::qWait(300);
    f.PosTimerTimer();
    QCOMPARE(firstDifference(f.SpectrumView->DrawBitmap, last), QString());
    f.PaintFrame->repaint();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());

    // Monitoring again: the live spectrum returns.
    QVERIFY(f.StartMonitor());
    QVERIFY(waitForSineBar());
}

void TestDisplayTimer::silenceShowsPeakDashes()
{
    TForm1 &f = startMonitoring(kQuietCard);
    QCOMPARE(f.ComboBox2->currentText(), kQuietCard);
    QVERIFY(f.RecordChannel != 0);
    // Whatever the start showed has fallen away within 80 ticks.
    const QImage expected = expectedSilencePicture();
    QTRY_VERIFY_WITH_TIMEOUT(firstDifference(shown(), expected).isEmpty(), 20000);
    for (int i = 0; i < TSpectrum::kBarCount; ++i) {
        QCOMPARE(f.SpectrumView->BarHeights[i], 0);
        QCOMPARE(f.SpectrumView->PeakHeights[i], 0);
    }
}

void TestDisplayTimer::playedFileShowsItsSpectrum()
{
    TForm1 &f = startMonitoring(kToneCard);
    QVERIFY(waitForSineBar());
    const QString wav = m_data->filePath("tone.wav");
    QVERIFY(writeToneWav(wav, kFileToneHz, 20));

    // A capture and a playback at once: the capture wins.
    audio::AudioBackend &audio = *m_audio;
    f.PlayStream = audio.openFileStream(wav.toStdString());
    QVERIFY(f.PlayStream != 0);
    QVERIFY(audio.play(f.PlayStream, false));
    QTest::qWait(500);
    QImage picture = shown();
    QCOMPARE(barHeight(picture, kSineBar), kSineHeight);
    QCOMPARE(barHeight(picture, kFileToneBar), 0);

    // Only the playback left: its tone shows, the sine's bars sink away.
    audio.stop(f.RecordChannel);
    audio.free(f.RecordChannel);
    f.RecordChannel = 0;
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedBarsPicture(kFileToneBars)), QString(), 20000);

    // Pausing the playback freezes the picture; a repaint keeps it.
    QVERIFY(audio.pause(f.PlayStream));
    QCOMPARE(audio.activity(f.PlayStream), audio::Activity::Paused);
    f.PosTimerTimer();
    const QImage paused = shown();
    QTest::qWait(300);
    f.PosTimerTimer();
    f.PaintFrame->repaint();
    QCOMPARE(firstDifference(shown(), paused), QString());
    // As tall as the box lets a bar be.
    QCOMPARE(barHeight(paused, kFileToneBar), kBaseRow);

    // Playback ended: idle.
    f.FreeChannels();
    f.PaintFrame->update();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
}

void TestDisplayTimer::noAnalyserStillShowsIdle()
{
    // A window whose creation never reached the analyser (no sound server):
    // the tick does nothing and the box shows the idle picture.
    m_form.reset(new TForm1(*m_audio));
    TForm1 &f = *m_form;
    QVERIFY(!f.SpectrumView);
    f.PosTimerTimer();
    f.show();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
    // The still picture of a pause without any spectrum is the idle one.
    f.TakeStillPicture();
    QCOMPARE(firstDifference(f.StillPicture, expectedIdlePicture()), QString());
}

void TestDisplayTimer::hiddenWindowDrawsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hidden (tray)") << QStringLiteral("hide");
    QTest::newRow("minimised") << QStringLiteral("minimise");
}

// While the window cannot be seen the display timer stops: no FFT is
// fetched, nothing drawn or repainted. Shown again it runs at its rhythm.
void TestDisplayTimer::hiddenWindowDrawsNothing()
{
    QFETCH(QString, how);
    TForm1 &f = startMonitoring(kToneCard);
    QVERIFY(waitForSineBar());
    QVERIFY(f.DisplaySeen());

    if (how == "hide")
        f.hide();
    else
        f.showMinimized();
    QTRY_VERIFY(!f.DisplaySeen());
    QVERIFY(!f.PosTimer->isActive());
    // A repaint asked for before is not the display's drawing.
    QTest::qWait(50);
    PaintCounter counter;
    f.PaintFrame->installEventFilter(&counter);
    const int fetches = m_audio->calls("fftData");
    QTest::qWait(400);
    QCOMPARE(m_audio->calls("fftData"), fetches);
    QCOMPARE(counter.paints, 0);
    // Nobody watches the captures: they may hand data on in larger pieces.
    QVERIFY(!m_audio->liveView());
    // Monitoring goes on meanwhile.
    QCOMPARE(m_audio->activity(f.RecordChannel), audio::Activity::Playing);
    // A capture started while hidden does not start the timer either.
    QVERIFY(f.StartMonitor());
    QVERIFY(!f.PosTimer->isActive());

    if (how == "hide")
        f.show();
    else
        f.showNormal();
    QTRY_VERIFY(f.DisplaySeen());
    QVERIFY(m_audio->liveView());
    QVERIFY(f.PosTimer->isActive());
    QCOMPARE(f.PosTimer->interval(), 50);
    QTRY_VERIFY(m_audio->calls("fftData") > fetches + 3);
    QVERIFY(waitForSineBar());
}

// Hidden while the tone stops: shown again, the bars and peaks stand where
// the ticks missed meanwhile would have let them sink to -- neither where
// they were nor gone at once -- and sink on from there.
void TestDisplayTimer::shownAgainTheBarsHaveSunkMeanwhile()
{
    TForm1 &f = startMonitoring(kToneCard);
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedBarsPicture(kToneBars)), QString(), 20000);

    f.hide();
    QVERIFY(!f.PosTimer->isActive());
    QElapsedTimer hidden;
    hidden.start();
    // Silence from now on; the history fills with it while hidden.
    QVERIFY(m_audio->setInputLevelFromOutside(0, 0, 0.0f));
    QTest::qWait(400);
    QCOMPARE(f.SpectrumView->BarHeights[kSineBar], kSineHeight);
    QCOMPARE(f.SpectrumView->PeakHeights[kSineBar], kSineHeight);
    const qint64 atLeast = hidden.elapsed();
    f.show();
    const qint64 atMost = hidden.elapsed() + 50; // the last tick came up to 50 ms before the hide
    QVERIFY(f.DisplaySeen());

    // Showing draws at once: the missed ticks and this one.
    const int fewest = int(atLeast / 50);
    const int most = int(atMost / 50);
    const int bar = f.SpectrumView->BarHeights[kSineBar];
    const int peak = f.SpectrumView->PeakHeights[kSineBar];
    QVERIFY2(bar >= kSineHeight - 3 * most && bar <= kSineHeight - 3 * fewest,
             qPrintable(QString("bar %1 after %2..%3 ticks").arg(bar).arg(fewest).arg(most)));
    QVERIFY2(peak >= kSineHeight - most && peak <= kSineHeight - fewest,
             qPrintable(QString("peak %1 after %2..%3 ticks").arg(peak).arg(fewest).arg(most)));
    // The box shows that picture, and the bars go on sinking tick by tick.
    QCOMPARE(firstDifference(shown(), f.SpectrumView->DrawBitmap), QString());
    QTRY_VERIFY(f.SpectrumView->BarHeights[kSineBar] < bar);
    QTRY_COMPARE_WITH_TIMEOUT(firstDifference(shown(), expectedSilencePicture()), QString(), 20000);
}

// The recorded time inside the window waits while it cannot be seen and is
// current the moment it shows; the title keeps counting (the task bar).
void TestDisplayTimer::recordedTimeWaitsUntilSeen()
{
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    TForm1 &f = startMonitoring(kToneCard);
    f.W3->trigger();
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(m_messages.join(" | ")));
    QTRY_COMPARE_WITH_TIMEOUT(f.Label8->text(), QString("00:00:01"), 5000);

    f.showMinimized();
    QTRY_VERIFY(!f.DisplaySeen());
    const QString before = f.Label8->text();
    QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), QString("00:00:04 Recording"), 5000);
    QCOMPARE(f.Label8->text(), before);

    f.showNormal();
    QTRY_VERIFY(f.DisplaySeen());
    // Current at once (the title may be up to one timer tick behind).
    QVERIFY2(f.Label8->text() >= f.windowTitle().left(8) && f.Label8->text() > before,
             qPrintable(f.Label8->text() + " / " + f.windowTitle()));
    QTRY_COMPARE_WITH_TIMEOUT(f.Label8->text(), QString("00:00:05"), 5000);

    f.ToolButton3Click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Saving(), 60000);
}

// Hidden in the tray, nothing shows the recorded time: Timer1 rests (no
// title, no label) until the window shows, or a pause makes the tray blink.
void TestDisplayTimer::statusTimerRestsWhileNothingShowsTheTime()
{
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    TForm1 &f = startMonitoring(kToneCard);
    f.W3->trigger();
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(m_messages.join(" | ")));
    QVERIFY(f.Timer1->isActive());

    f.hide();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Timer1->isActive(), 2000);
    const QString title = f.windowTitle();
    QTest::qWait(1200);
    QCOMPARE(f.windowTitle(), title);

    // Paused from the tray menu: the tray icon blinks.
    f.Pause2->trigger();
    QVERIFY(f.IsPaused);
    QVERIFY(f.Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(sameIconKey(f.TrayIcon1->icon(), f.TrayIcon[2]), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(sameIconKey(f.TrayIcon1->icon(), f.TrayIcon[3]), 2000);
    f.Pause2->trigger(); // resumed: rests again
    QTRY_VERIFY_WITH_TIMEOUT(!f.Timer1->isActive(), 2000);

    // Shown: current at once, and counting.
    f.show();
    QTRY_VERIFY(f.DisplaySeen());
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.windowTitle(), f.Label8->text() + " Recording");
    QVERIFY(f.windowTitle() != title);

    f.ToolButton3Click();
    QVERIFY(!f.Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!f.Saving(), 60000);
}

VOX_WINDOW_TEST_MAIN(TestDisplayTimer)

#include "test_display_timer.moc"
