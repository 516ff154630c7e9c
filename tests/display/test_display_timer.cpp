// The display timer and the spectrum box of the main window against the
// private sound server: the live spectrum of the monitored sine source, the
// still picture of a paused recording, the idle picture after Stop, silence,
// and a played file. Pixels are read from the box itself (its paint handler).
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "audio/WavHeader.h"
#include "display/PaintBox.h"
#include "display/Spectrum_vis.h"
#include "options/OptionValues.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

const QString kSinkDevice = QStringLiteral("Virtual_Sink");
const QString kSineDevice = QStringLiteral("Sine source at 440 Hz");

constexpr int kBoxWidth = 289;
constexpr int kBoxHeight = 81;
constexpr int kBaseRow = 76;   // the row under the bars
constexpr int kVisibleBars = 71; // bars 0..70 lie inside the box
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kLime = 0x00FF00;
constexpr QRgb kYellow = 0xFFFF00;

// 440 Hz lies in FFT value 10 of a 1024-sample transform at 44100 Hz; the
// first five values are never shown, so bar i shows value 5 + i.
constexpr int kSineBar = 5;
// A tone exactly on FFT value 30 (30 x 44100 / 1024 Hz) shows at bar 25.
constexpr double kFileToneHz = 30.0 * 44100.0 / 1024.0;
constexpr int kFileToneBar = 25;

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

// Silence: no bar, every peak of height 0 a 3-pixel yellow dash on row 76.
QImage expectedSilencePicture()
{
    QImage image(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    image.fill(kBlack);
    for (int bar = 0; bar < kVisibleBars; ++bar)
        for (int x = barLeft(bar); x < barLeft(bar) + 3; ++x)
            image.setPixel(x, kBaseRow, 0xFF000000 | kYellow);
    return image;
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
        const auto s = std::int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        pcm[size_t(i) * 2] = s;
        pcm[size_t(i) * 2 + 1] = s;
    }
    const auto header = audio::wavHeaderForData(rate, 2, std::uint32_t(pcm.size() * 2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()));
    file.write(reinterpret_cast<const char *>(pcm.data()), qint64(pcm.size() * 2));
    return file.error() == QFileDevice::NoError;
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
    void pausedRecordingKeepsTheStillPicture();
    void recordPauseResumeStopThroughTheToolbar();
    void stopShowsTheIdlePicture();
    void silenceShowsPeakDashes();
    void playedFileShowsItsSpectrum();
    void noAnalyserStillShowsIdle();

private:
    // The main window through its creation sequence, shown, monitoring the
    // given device.
    TForm1 &startMonitoring(const QString &device);
    QImage shown() const { return m_form->PaintFrame->grab().toImage(); }
    // Waits (the display timer running) until the sine's bar stands tall.
    bool waitForSineBar();

    QScopedPointer<QTemporaryDir> m_data;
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
    // The server's own levels (as it starts), whatever an earlier test left.
    if (testsupport::havePulseServer()) {
        for (const char *source : {"sine_input", "vsink.monitor"}) {
            testsupport::run(QStringLiteral("pactl"), {"set-source-volume", source, "100%"});
            testsupport::run(QStringLiteral("pactl"), {"set-source-mute", source, "0"});
        }
    }
}

void TestDisplayTimer::cleanup()
{
    m_form.reset();
    messageBoxHooks() = MessageBoxHooks();
}

TForm1 &TestDisplayTimer::startMonitoring(const QString &device)
{
    m_form.reset(new TForm1(audio::backend()));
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
    QImage picture;
    for (int i = 0; i < 200; ++i) {
        QTest::qWait(50);
        picture = shown();
        if (barHeight(picture, kSineBar) >= 20)
            return true;
    }
    qWarning("sine bar height %d", barHeight(picture, kSineBar));
    return false;
}

void TestDisplayTimer::monitoredSineShowsItsBar()
{
    VOX_REQUIRE_PULSE();
    TForm1 &f = startMonitoring(kSineDevice);
    QCOMPARE(f.ComboBox2->currentText(), kSineDevice);
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.PosTimer->isActive());
    QVERIFY(f.SpectrumView);
    QVERIFY(waitForSineBar());
    // The timer asks the box for repaints by itself.
    PaintCounter counter;
    f.PaintFrame->installEventFilter(&counter);
    QTRY_VERIFY(counter.paints > 0);

    const QImage picture = shown();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(kBoxWidth, kBoxHeight));
    // The box shows the analyser's current picture.
    QCOMPARE(firstDifference(picture, f.SpectrumView->DrawBitmap), QString());
    // Lime bar at x = 25..27 with black gaps beside it.
    const int height = barHeight(picture, kSineBar);
    QVERIFY2(height >= 20, qPrintable(QString::number(height)));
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
    // A peak line (yellow) sits on top of the sine's bar unless cut at the top.
    const int peakRow = kBaseRow - f.SpectrumView->PeakHeights[kSineBar];
    if (peakRow >= 0)
        QCOMPARE(rgb(picture, barLeft(kSineBar), peakRow), kYellow);
    QCOMPARE(m_messages.filter("Couldn").size(), 0);
}

void TestDisplayTimer::pausedRecordingKeepsTheStillPicture()
{
    VOX_REQUIRE_PULSE();
    TForm1 &f = startMonitoring(kSineDevice);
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
    QVERIFY(barHeight(repainted, kSineBar) >= 20);

    // Resuming brings the live bars back with the next tick.
    f.IsPaused = false;
    f.PosTimerTimer();
    QVERIFY(barHeight(f.SpectrumView->DrawBitmap, kSineBar) >= 20);
    QCOMPARE(firstDifference(shown(), f.SpectrumView->DrawBitmap), QString());
    // The still picture stays for the next pause to replace.
    QCOMPARE(firstDifference(f.StillPicture, live), QString());
}

void TestDisplayTimer::recordPauseResumeStopThroughTheToolbar()
{
    VOX_REQUIRE_PULSE();
    OptionValues().OutputName = QStringLiteral("Audio");
    OptionValues().ShowSaveMessage = false;
    TForm1 &f = startMonitoring(kSineDevice);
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
    QVERIFY(barHeight(f.StillPicture, kSineBar) >= 20);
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
    QCOMPARE(m_messages, QStringList());
    QTest::qWait(300);
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
}

void TestDisplayTimer::stopShowsTheIdlePicture()
{
    VOX_REQUIRE_PULSE();
    TForm1 &f = startMonitoring(kSineDevice);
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
    VOX_REQUIRE_PULSE();
    TForm1 &f = startMonitoring(kSinkDevice);
    QCOMPARE(f.ComboBox2->currentText(), kSinkDevice);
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
    VOX_REQUIRE_PULSE();
    TForm1 &f = startMonitoring(kSineDevice);
    QVERIFY(waitForSineBar());
    const QString wav = m_data->filePath("tone.wav");
    QVERIFY(writeToneWav(wav, kFileToneHz, 20));

    // A capture and a playback at once: the capture wins.
    audio::AudioBackend &audio = audio::backend();
    f.PlayStream = audio.openFileStream(wav.toStdString());
    QVERIFY(f.PlayStream != 0);
    QVERIFY(audio.play(f.PlayStream, false));
    QTest::qWait(500);
    QImage picture = shown();
    QVERIFY(barHeight(picture, kSineBar) >= 20);
    QCOMPARE(barHeight(picture, kFileToneBar), 0);

    // Only the playback left: its tone shows, the sine's bar falls away.
    audio.stop(f.RecordChannel);
    audio.free(f.RecordChannel);
    f.RecordChannel = 0;
    QTRY_VERIFY_WITH_TIMEOUT(barHeight(shown(), kFileToneBar) >= 20 && barHeight(shown(), kSineBar) == 0, 10000);

    // Pausing the playback freezes the picture; a repaint keeps it.
    QVERIFY(audio.pause(f.PlayStream));
    QCOMPARE(audio.activity(f.PlayStream), audio::Activity::Paused);
    f.PosTimerTimer();
    const QImage paused = shown();
    QTest::qWait(300);
    f.PosTimerTimer();
    f.PaintFrame->repaint();
    QCOMPARE(firstDifference(shown(), paused), QString());
    QVERIFY(barHeight(paused, kFileToneBar) >= 20);

    // Playback ended: idle.
    f.FreeChannels();
    f.PaintFrame->update();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
}

void TestDisplayTimer::noAnalyserStillShowsIdle()
{
    // A window whose creation never reached the analyser (no sound server):
    // the tick does nothing and the box shows the idle picture.
    m_form.reset(new TForm1(audio::backend()));
    TForm1 &f = *m_form;
    QVERIFY(!f.SpectrumView);
    f.PosTimerTimer();
    f.show();
    QCOMPARE(firstDifference(shown(), expectedIdlePicture()), QString());
    // The still picture of a pause without any spectrum is the idle one.
    f.TakeStillPicture();
    QCOMPARE(firstDifference(f.StillPicture, expectedIdlePicture()), QString());
}

int main(int argc, char **argv)
{
    testsupport::PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    look::ApplyProgramLook();
    TestDisplayTimer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_display_timer.moc"
