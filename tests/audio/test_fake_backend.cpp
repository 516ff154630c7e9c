// The audio layer's test double: captures at real-time pace, recordings that
// are real files, typed encoder start failures, the change listener, file
// streams, FFT data, call counts. Needs no sound server.
#include "audio/AudioFileDecoder.h"
#include "audio/PcmSink.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <sys/stat.h>
#include <thread>

using namespace audio;
using testing::FakeAudioBackend;
using testing::FakeDevice;
using testing::FakeInput;
using testsupport::FreeOnExit;

namespace {

using Action = std::function<void(FakeAudioBackend &b, Handle capture, Handle stream)>;

// Chooses the start method a row calls: startEncoderProgram, startWavWriter or startWmaWriter.
enum class Encoder { Program, Wav, Wma };

// Fragments can be fractional (the 22.05 kHz row's 551.25 frames means 25 ms each), so integer
// division gives 551, and the +1 covers a fragment of 552 frames when the fractions carry over.
std::int64_t fragmentFrames(int rate)
{
    return std::int64_t(rate) * FakeAudioBackend::kFragmentMs / 1000 + 1; // longest fragment
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Device 0 has two inputs at levels 0.8 and 0.5, and device 1 has one input at 1.0; later tests
// compare against these levels and this order.
std::vector<FakeDevice> twoDevices()
{
    return {
        {"Built-in Audio", true,
         {{"Microphone", kInputTypeLine, 0.8f}, {"Stereo Mix", kInputTypeWaveMix, 0.5f}}},
        {"USB Headset", true, {{"Headset Microphone", kInputTypeLine, 1.0f}}},
    };
}

// Counts what a capture delivers. Ends the capture after stopAfter frames
// (when > 0) and pauses its encoder after pauseEncoderAfter frames (> 0),
// both from inside the callback, as the program's callbacks may.
struct Counter {
    // Kept so that the callback can pause the encoder from inside the capture.
    FakeAudioBackend &b;
    // Turns bytes into frames: 2 bytes per 16-bit sample per channel.
    int channels;
    // Zero means never, for this field and the next.
    std::int64_t stopAfter = 0;
    std::int64_t pauseEncoderAfter = 0;
    std::atomic<std::int64_t> frames{0};
    // Stays -1 until the pause happens, which also makes sure the pause is done only once.
    std::atomic<std::int64_t> framesToEncoder{-1};  // frames when the encoder was paused
    std::atomic<int> bad{0};                         // partial frames, foreign handles
    // The handle of the latest delivery, 0 before the first one.
    std::atomic<Handle> seen{0};

    CaptureCallback callback()
    {
        // The lambda captures this, so the Counter must outlive the capture it feeds.
        return [this](Handle h, const std::int16_t *, std::size_t bytes) {
            // Swaps in the current handle; a different, nonzero earlier handle means a delivery
            // came with a foreign handle.
            const Handle before = seen.exchange(h);
            if (bytes % std::size_t(2 * channels) != 0 || (before != 0 && before != h))
                ++bad;
            // The atomic += returns the new running total.
            const std::int64_t total = frames += std::int64_t(bytes) / (2 * channels);
            if (pauseEncoderAfter > 0 && total >= pauseEncoderAfter && framesToEncoder < 0) {
                framesToEncoder = total;
                // Pausing from inside the callback must succeed; a refusal counts as bad.
                if (!b.setEncoderPaused(h, true))
                    ++bad;
            }
            // Returning false ends the capture once the total reaches stopAfter.
            return stopAfter <= 0 || total < stopAfter;
        };
    }
};

// Whole file decoded to mono.
QVector<qint16> decodeAll(AudioFileDecoder &decoder)
{
    QVector<qint16> mono;
    // Room for 4096 interleaved frames.
    std::vector<std::int16_t> block(std::size_t(4096 * decoder.channels()));
    std::int64_t got;
    // read returns the frames it got; zero or less ends the loop.
    while ((got = decoder.read(block.data(), 4096)) > 0)
        for (std::int64_t f = 0; f < got; ++f) {
            // Sums in int so that adding several 16-bit samples cannot overflow; the average
            // truncates toward zero.
            int sum = 0;
            for (int c = 0; c < decoder.channels(); ++c)
                sum += block[std::size_t(f * decoder.channels() + c)];
            mono.append(qint16(sum / decoder.channels()));
        }
    return mono;
}

// A mono 16-bit WAV file of a sine.
bool writeToneWav(const QString &path, int rate, double seconds, double hz)
{
    // For example, 0.4 s at 8 kHz gives 3200 samples.
    std::vector<std::int16_t> samples(std::size_t(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    std::string error;
    auto sink = createWavFile(path.toStdString(), rate, 1, &error);
    // push takes bytes, hence the ×2; finish runs only after a successful push.
    return sink && sink->push(samples.data(), samples.size() * 2) && sink->finish(&error);
}

// std::max_element returns the first bin among equal maxima.
int peakBin(const float *magnitudes)
{
    return int(std::max_element(magnitudes, magnitudes + kFftBins) - magnitudes);
}

} // namespace

// Needed so these types can be used as QFETCH columns.
Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(EncoderStartCode)

class TestFakeBackend : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Written once in initTestCase and shared by the file-stream and call-count tests.
    QString toneFile;                     // 0.4 s of 1 kHz at 8 kHz mono
    static constexpr int kToneRate = 8000;
    static constexpr double kToneSeconds = 0.4;
    static constexpr double kToneHz = 1000;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        toneFile = dir.filePath("tone.wav");
        QVERIFY(writeToneWav(toneFile, kToneRate, kToneSeconds, kToneHz));
    }

    // --- Captures -----------------------------------------------------------

    void captureKeepsRealTimePace_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("22.05 kHz mono, fragments of 551.25 frames") << 22050 << 1;
    }

    void captureKeepsRealTimePace()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        Counter counter{b, channels};
        // Started before startCapture, so the upper bound also covers any frames delivered before
        // startCapture returns.
        QElapsedTimer sinceBeforeStart;
        sinceBeforeStart.start();
        const Handle h = b.startCapture(rate, channels, false, counter.callback());
        QElapsedTimer sinceStarted;
        // Started after, so the lower bound uses the shorter time.
        sinceStarted.start();
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QCOMPARE(b.activity(h), Activity::Playing);
        sleepMs(300);
        const double startedSeconds = sinceStarted.nsecsElapsed() / 1e9;
        const std::int64_t frames = counter.frames;
        // Upper bound: no more frames than the clock allows.
        const double seconds = sinceBeforeStart.nsecsElapsed() / 1e9;
        // Never ahead of the clock; behind it by no more than scheduling delay.
        QVERIFY2(frames <= std::llround(seconds * rate),
                 qPrintable(QString("%1 frames in %2 s").arg(frames).arg(seconds)));
        // Lower bound with 0.1 s of slack; at 44.1 kHz and 0.3 s that is at least 8820 frames.
        QVERIFY2(frames >= std::llround((startedSeconds - 0.1) * rate),
                 qPrintable(QString("%1 frames in %2 s").arg(frames).arg(startedSeconds)));
        // No partial frames and no foreign handles were seen.
        QCOMPARE(counter.bad.load(), 0);
        QCOMPARE(counter.seen.load(), h);
    }

    void pausedCaptureDeliversNothingAndTakesNoTime()
    {
        constexpr int rate = 44100;
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        Counter counter{b, 2};
        // The true starts the capture paused, as the Paused activity below shows.
        const Handle h = b.startCapture(rate, 2, true, counter.callback());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QCOMPARE(b.activity(h), Activity::Paused);
        sleepMs(100);
        QCOMPARE(counter.frames.load(), 0);

        // Runs through the pause as well; the pause is subtracted below.
        QElapsedTimer running;
        running.start();
        QVERIFY(b.play(h, false));
        sleepMs(150);
        QVERIFY(b.pause(h));
        QElapsedTimer paused;
        paused.start();
        QCOMPARE(b.activity(h), Activity::Paused);
        // Pausing a capture that is already paused returns false.
        QVERIFY(!b.pause(h));
        const std::int64_t atPause = counter.frames;
        QVERIFY(atPause > 0);
        sleepMs(100);
        // A fragment already being delivered may still arrive, nothing after it.
        const std::int64_t settled = counter.frames;
        // At most one fragment may still arrive after the pause.
        QVERIFY(settled <= atPause + fragmentFrames(rate));
        sleepMs(100);
        QCOMPARE(counter.frames.load(), settled);
        const double pausedSeconds = paused.nsecsElapsed() / 1e9;
        QVERIFY(b.play(h, false));
        sleepMs(150);
        const std::int64_t frames = counter.frames;
        // Running time is the whole span minus the pause. Two 150 ms spans less 0.1 s of slack
        // need 8820 frames at 44.1 kHz.
        const double runningSeconds = running.nsecsElapsed() / 1e9 - pausedSeconds;
        // The pause is not made up for afterwards.
        QVERIFY2(frames <= std::llround(runningSeconds * rate),
                 qPrintable(QString("%1 frames in %2 s of running").arg(frames).arg(runningSeconds)));
        QVERIFY2(frames >= std::llround((0.3 - 0.1) * rate), qPrintable(QString::number(frames)));
    }

    // --- Recordings -----------------------------------------------------------

    void recordingDecodesToTheTone_data()
    {
        QTest::addColumn<Encoder>("encoder");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("amplitudeDb");
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("pauseEncoderAfterFragments"); // 0: never
        // How many fragments the decoded length may differ from the frames handed to the encoder.
        QTest::addColumn<int>("toleranceFragments");
        QTest::newRow("wav 44.1 kHz stereo") << Encoder::Wav << "a.wav" << 44100 << 2 << 440.0
                                             << -6.0 << 1.0f << 0 << 1;
        QTest::newRow("wav 22.05 kHz mono, 1 kHz at half level")
            << Encoder::Wav << "b.wav" << 22050 << 1 << 1000.0 << -12.0 << 0.5f << 0 << 0;
        // Pausing after 5 fragments with zero tolerance means the file holds exactly the frames
        // delivered up to the pause.
        QTest::newRow("wav, encoder paused midway")
            << Encoder::Wav << "c.wav" << 44100 << 2 << 440.0 << -6.0 << 1.0f << 5 << 0;
        QTest::newRow("mp3 through lame") << Encoder::Program << "d.mp3" << 44100 << 2 << 440.0
                                          << -6.0 << 1.0f << 0 << 1;
    }

    void recordingDecodesToTheTone()
    {
        QFETCH(Encoder, encoder);
        QFETCH(QString, fileName);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, hz);
        QFETCH(double, amplitudeDb);
        QFETCH(float, level);
        QFETCH(int, pauseEncoderAfterFragments);
        QFETCH(int, toleranceFragments);
        constexpr int kFragments = 12;
        const std::string path = dir.filePath(fileName).toStdString();

        // The fields are name, type, level, tone frequency and tone amplitude in dB.
        FakeInput input{"Microphone", kInputTypeLine, level, hz, amplitudeDb};
        FakeAudioBackend b({{"Card", true, {input}}});
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        // Only the input that is switched on is heard in the capture.
        QVERIFY(b.switchInputOn(0));
        Counter counter{b, channels};
        // Twelve fragments' worth of frames, after which the callback returns false.
        counter.stopAfter = kFragments * rate * FakeAudioBackend::kFragmentMs / 1000;
        counter.pauseEncoderAfter =
            pauseEncoderAfterFragments * rate * FakeAudioBackend::kFragmentMs / 1000;
        // Starts paused, so the encoder is attached before any frame flows; play comes after.
        const Handle h = b.startCapture(rate, channels, true, counter.callback());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        const EncoderStart started =
            encoder == Encoder::Wav
                ? b.startWavWriter(h, path)
                : b.startEncoderProgram(h, "lame", {"--quiet", "-b", "192", "-", path});
        QVERIFY2(started, started.detail.c_str());
        QVERIFY(b.encoderActive(h));
        QVERIFY(b.play(h, false));
        // The callback ends the capture.
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        // The encoder outlives the capture's end until finishEncoder closes it.
        QVERIFY(b.encoderActive(h));
        const EncoderResult finished = b.finishEncoder(h);
        QVERIFY2(finished.ok, finished.error.c_str());
        QVERIFY(!b.encoderActive(h));
        QCOMPARE(counter.bad.load(), 0);

        // With a pause, only the frames up to the pause reached the file.
        const std::int64_t written =
            counter.framesToEncoder >= 0 ? counter.framesToEncoder.load() : counter.frames.load();
        auto decoder = AudioFileDecoder::open(path);
        QVERIFY(decoder);
        QCOMPARE(decoder->rate(), rate);
        QCOMPARE(decoder->channels(), channels);
        QVERIFY2(std::abs(decoder->totalFrames() - written) <=
                     toleranceFragments * fragmentFrames(rate),
                 qPrintable(QString("%1 frames decoded, %2 recorded")
                                .arg(decoder->totalFrames())
                                .arg(written)));
        const QVector<qint16> mono = decodeAll(*decoder);
        QVERIFY(std::abs(testsupport::dominantFrequency(mono, rate) - hz) <= 3);
        // A sine's RMS is its amplitude divided by √2. For -6 dB at level 1: 10^(-0.3) ≈ 0.501, so
        // about 0.354. For -12 dB at level 0.5: 0.251 × 0.5 / 1.414 ≈ 0.089.
        const double expectedRms = std::pow(10.0, amplitudeDb / 20) * level / std::sqrt(2.0);
        const double rms = testsupport::rmsLevel(mono);
        // Within 5% of the expected RMS.
        QVERIFY2(std::abs(rms - expectedRms) <= 0.05 * expectedRms,
                 qPrintable(QString("rms %1, expected %2").arg(rms).arg(expectedRms)));
    }

    void encoderStartFailures_data()
    {
        QTest::addColumn<Encoder>("encoder");
        QTest::addColumn<QString>("target");     // program or file; "%1" is the temporary folder
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("validHandle");
        QTest::addColumn<int>("forced");         // a forced failure's code, -1 for none
        QTest::addColumn<EncoderStartCode>("expected");
        using C = EncoderStartCode;
        // validHandle false makes the call use h + 100, which is not a capture.
        QTest::newRow("program, no capture") << Encoder::Program << "lame" << 2 << false << -1 << C::NoCapture;
        QTest::newRow("wav, no capture") << Encoder::Wav << "%1/x.wav" << 2 << false << -1 << C::NoCapture;
        QTest::newRow("wma, no capture") << Encoder::Wma << "%1/x.wma" << 2 << false << -1 << C::NoCapture;
        QTest::newRow("program not on PATH")
            << Encoder::Program << "voxmere-no-such-encoder" << 2 << true << -1 << C::ProgramMissing;
        QTest::newRow("program path missing")
            << Encoder::Program << "%1/no-such-dir/lame" << 2 << true << -1 << C::ProgramMissing;
        // The file exists but has no execute bit, which counts as a failed program rather than a
        // missing one.
        QTest::newRow("program not executable")
            << Encoder::Program << "%1/not-executable" << 2 << true << -1 << C::ProgramFailed;
        QTest::newRow("wav in a missing folder")
            << Encoder::Wav << "%1/no-such-dir/x.wav" << 2 << true << -1 << C::FileFailed;
        QTest::newRow("wma in a missing folder")
            << Encoder::Wma << "%1/no-such-dir/x.wma" << 2 << true << -1 << C::FileFailed;
        QTest::newRow("wma with three channels")
            << Encoder::Wma << "%1/x3.wma" << 3 << true << -1 << C::CodecUnavailable;
        // A forced code comes back even from a start that would otherwise work.
        QTest::newRow("forced: program missing")
            << Encoder::Program << "lame" << 2 << true << int(C::ProgramMissing) << C::ProgramMissing;
        QTest::newRow("forced: program failed")
            << Encoder::Program << "lame" << 2 << true << int(C::ProgramFailed) << C::ProgramFailed;
        QTest::newRow("forced: wav file failed")
            << Encoder::Wav << "%1/f.wav" << 2 << true << int(C::FileFailed) << C::FileFailed;
        QTest::newRow("forced: wma codec unavailable")
            << Encoder::Wma << "%1/f.wma" << 2 << true << int(C::CodecUnavailable) << C::CodecUnavailable;
    }

    void encoderStartFailures()
    {
        QFETCH(Encoder, encoder);
        QFETCH(QString, target);
        QFETCH(int, channels);
        QFETCH(bool, validHandle);
        QFETCH(int, forced);
        QFETCH(EncoderStartCode, expected);
        constexpr int rate = 44100;
        // The missing-folder WMA row expects FileFailed; without a WMA encoder on this system the
        // row is skipped.
        if (encoder == Encoder::Wma && expected == EncoderStartCode::FileFailed &&
            !wmaCanEncode(rate, channels))
            QSKIP("no WMA encoder here");
        // A script with read and write bits for its owner only, used by the "not executable" row.
        QFile notExecutable(dir.filePath("not-executable"));
        QVERIFY(notExecutable.open(QIODevice::WriteOnly));
        notExecutable.write("#!/bin/sh\n");
        notExecutable.close();
        QVERIFY(notExecutable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const std::string where = QString(target).replace("%1", dir.path()).toStdString();

        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        // A paused capture with no callback is enough to attach an encoder to.
        const Handle h = b.startCapture(rate, channels, true, {});
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        if (forced >= 0)
            b.failNextEncoderStart(EncoderStartCode(forced));
        // Only one capture is open, so h + 100 names no channel.
        const Handle used = validHandle ? h : h + 100;
        // The program gets "-" for both input and output.
        const EncoderStart result =
            encoder == Encoder::Program ? b.startEncoderProgram(used, where, {"--quiet", "-", "-"})
            : encoder == Encoder::Wav   ? b.startWavWriter(used, where)
                                        : b.startWmaWriter(used, where, 128000);
        QCOMPARE(result.code, expected);
        // An EncoderStart converts to false on failure and must carry a detail text.
        QVERIFY(!result);
        QVERIFY(!result.detail.empty());
        QVERIFY(!b.encoderActive(used));
        // A failure is used up: the next start on the capture works.
        const EncoderStart next = b.startWavWriter(h, dir.filePath("next.wav").toStdString());
        QVERIFY2(next, next.detail.c_str());
        QVERIFY(b.encoderActive(h));
    }

    void captureEndsWithItsServerOrDevice_data()
    {
        QTest::addColumn<Action>("end");
        QTest::addColumn<bool>("stillConnected");
        QTest::addColumn<bool>("canRecordAgain");
        // Losing only the stream keeps the connection, and losing the server drops it; in both
        // cases a new capture can start. After an unplug of device 0 the connection stays, but no
        // capture can start.
        QTest::newRow("capture's stream lost")
            << Action([](FakeAudioBackend &b, Handle h, Handle) { QVERIFY(b.endCaptureAsServerGone(h)); })
            << true << true;
        QTest::newRow("server lost")
            << Action([](FakeAudioBackend &b, Handle, Handle) { b.loseServer(); }) << false << true;
        QTest::newRow("device unplugged")
            << Action([](FakeAudioBackend &b, Handle, Handle) { QVERIFY(b.unplugDevice(0)); })
            << true << false;
    }

    void captureEndsWithItsServerOrDevice()
    {
        QFETCH(Action, end);
        QFETCH(bool, stillConnected);
        QFETCH(bool, canRecordAgain);
        constexpr int rate = 44100;
        const std::string path = dir.filePath("ended.wav").toStdString();
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        // Device 0 is opened by number, so the unplug row hits the device being recorded.
        QVERIFY(b.openRecordingDevice(0));
        Counter counter{b, 2};
        const Handle h = b.startCapture(rate, 2, false, counter.callback());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startWavWriter(h, path));
        // At least four fragments are waited for, so the file has content before the end.
        QTRY_VERIFY(counter.frames >= 4 * fragmentFrames(rate));

        // The stream handle is not used here, so 0 is passed.
        end(b, h, 0);
        const std::int64_t atEnd = counter.frames;
        // The end takes effect at once: the capture is stopped, the encoder detached and play
        // refused.
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(!b.encoderActive(h));
        QVERIFY(!b.play(h, false));
        sleepMs(100);
        const std::int64_t settled = counter.frames;
        // One fragment already under way may still come in, then nothing more.
        QVERIFY(settled <= atEnd + fragmentFrames(rate));
        sleepMs(100);
        QCOMPARE(counter.frames.load(), settled);
        QCOMPARE(b.connected(), stillConnected);

        // What was recorded up to the end is still a complete file.
        const EncoderResult finished = b.finishEncoder(h);
        QVERIFY2(finished.ok, finished.error.c_str());
        auto decoder = AudioFileDecoder::open(path);
        QVERIFY(decoder);
        // The file holds exactly every frame delivered, including any that came in after the end.
        QCOMPARE(decoder->totalFrames(), settled);
        QVERIFY(b.free(h));
        // Reopening restores the connection after the server-lost row; the capture below then
        // shows whether device 0 can still record.
        QVERIFY(b.openOutput());
        QCOMPARE(b.startCapture(rate, 2, true, {}) != 0, canRecordAgain);
    }

    void failedStartsAndServer()
    {
        FakeAudioBackend b(twoDevices());
        // With no server, every start fails and outputVolume answers -1.
        b.setServerAvailable(false);
        QVERIFY(!b.openOutput());
        QVERIFY(!b.openRecordingDevice(-1));
        QCOMPARE(b.startCapture(44100, 2, true, {}), Handle(0));
        QCOMPARE(b.outputVolume(), -1.0f);
        b.setServerAvailable(true);
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        QCOMPARE(b.currentRecordingDevice(), 0);
        // A one-shot failure: the next startCapture returns 0, and the one after it succeeds.
        b.failNextCapture();
        QCOMPARE(b.startCapture(44100, 2, true, {}), Handle(0));
        const Handle h = b.startCapture(44100, 2, true, {});
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QCOMPARE(b.openChannels(), 1);
        // release closes all channels and the connection, after which the old handle can no longer
        // be freed.
        b.release();
        QCOMPARE(b.openChannels(), 0);
        QVERIFY(!b.connected());
        QVERIFY(!b.free(h));
    }

    // --- Devices and the change listener -----------------------------------------

    void listenerReportsChangesAndPositionsStay_data()
    {
        QTest::addColumn<Action>("change");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<float>("levelSeen");    // input 0's level inside the last call, -1: any
        QTest::newRow("device plugged in") << Action([](FakeAudioBackend &b, Handle, Handle) {
            // The new device is appended after the two existing ones, at index 2.
            QCOMPARE(b.addDevice({"Webcam", true, {{"Webcam Microphone"}}}), 2);
        }) << 1 << -1.0f;
        QTest::newRow("device unplugged") << Action([](FakeAudioBackend &b, Handle, Handle) {
            QVERIFY(b.unplugDevice(1));
            // A second unplug of a device that is already out returns false.
            QVERIFY(!b.unplugDevice(1));
        }) << 1 << -1.0f;
        QTest::newRow("device unplugged and back") << Action([](FakeAudioBackend &b, Handle, Handle) {
            QVERIFY(b.unplugDevice(1));
            QVERIFY(b.replugDevice(1));
        }) << 2 << -1.0f;
        QTest::newRow("level changed outside") << Action([](FakeAudioBackend &b, Handle, Handle) {
            QVERIFY(b.setInputLevelFromOutside(0, 0, 0.25f));
            // Input 5 does not exist and 1.5 is out of range; both are refused without a
            // notification, which keeps the count at 1.
            QVERIFY(!b.setInputLevelFromOutside(0, 5, 0.25f));
            QVERIFY(!b.setInputLevelFromOutside(0, 0, 1.5f));
        }) << 1 << 0.25f;
        QTest::newRow("own level change, not reported") << Action([](FakeAudioBackend &b, Handle, Handle) {
            QVERIFY(b.setInputVolume(0, 0.3f));
        }) << 0 << -1.0f;
        QTest::newRow("own level change, reported") << Action([](FakeAudioBackend &b, Handle, Handle) {
            b.setReportOwnLevelChanges(true);
            QVERIFY(b.setInputVolume(0, 0.3f));
            // Setting the same level again is not a change, so it adds no notification.
            QVERIFY(b.setInputVolume(0, 0.3f)); // no change, nothing to report
        }) << 1 << 0.3f;
    }

    void listenerReportsChangesAndPositionsStay()
    {
        QFETCH(Action, change);
        QFETCH(int, notifications);
        QFETCH(float, levelSeen);
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(0));
        // Guards the values the listener writes from its own thread.
        std::mutex mutex;
        int calls = 0;
        bool onTestThread = false;
        float lastLevel = -1;
        std::vector<std::string> namesSeen;
        // Lets the listener record whether it ever ran on the test thread.
        const auto testThread = std::this_thread::get_id();
        // The listener reads the layer's queries, which needs no lock held.
        b.setChangeListener([&] {
            float level = -1;
            // Reads input 0's level as the listener sees it during the call.
            b.inputInfo(0, &level);
            std::vector<std::string> names;
            DeviceInfo info;
            // Walks the devices until deviceInfo returns false.
            for (int i = 0; b.deviceInfo(i, info); ++i)
                names.push_back(info.name);
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            onTestThread |= std::this_thread::get_id() == testThread;
            lastLevel = level;
            namesSeen = names;
        });
        const std::vector<FakeDevice> before = b.devices();

        change(b, 0, 0);
        // A failed QVERIFY inside the lambda returns only from the lambda, so the failure is
        // checked here and the test stops.
        if (QTest::currentTestFailed())
            return;
        // Waits until every notification already due has been delivered.
        b.waitForListener();
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(calls, notifications);
            QVERIFY(!onTestThread);
            if (levelSeen >= 0)
                QCOMPARE(lastLevel, levelSeen);
            if (calls > 0)
                QCOMPARE(int(namesSeen.size()), int(b.devices().size()));
        }
        const std::vector<FakeDevice> after = b.devices();
        QVERIFY(after.size() >= before.size());
        // Positions never shift: index i keeps its name, and unplugged devices stay listed with
        // only their enabled flag changed.
        for (std::size_t i = 0; i < before.size(); ++i) {
            DeviceInfo info;
            QVERIFY(b.deviceInfo(int(i), info));
            QCOMPARE(info.name, before[i].name);
            QCOMPARE(info.enabled, after[i].enabled);
        }
        DeviceInfo past;
        // One past the last device is not found.
        QVERIFY(!b.deviceInfo(int(after.size()), past));

        // Once replaced, the old listener is never called again.
        b.setChangeListener({});
        // A change that would notify if a listener were still set.
        b.setInputLevelFromOutside(0, 1, 0.9f);
        b.waitForListener();
        // Held to the end, so the listener cannot write calls while it is read.
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(calls, notifications);
    }

    void devicesAndInputs()
    {
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        QCOMPARE(b.currentRecordingDevice(), 0);
        float level = -1;
        // inputType picks the input's type out of inputInfo's result.
        QCOMPARE(inputType(b.inputInfo(0, &level)), kInputTypeLine);
        QCOMPARE(level, 0.8f);
        QCOMPARE(inputType(b.inputInfo(1, nullptr)), kInputTypeWaveMix);
        // Device 0 has only inputs 0 and 1.
        QCOMPARE(b.inputInfo(2, &level), kNoInput);
        QCOMPARE(b.inputName(1), std::string("Stereo Mix"));
        // A device must be opened before it can be selected.
        QVERIFY(!b.selectRecordingDevice(1));   // not opened yet
        QVERIFY(b.openRecordingDevice(1));
        // Once device 1 is open, input queries go to it.
        QCOMPARE(b.inputName(0), std::string("Headset Microphone"));
        QVERIFY(b.selectRecordingDevice(0));
        // Switches on input 1 of the selected device 0.
        QVERIFY(b.switchInputOn(1));
        QCOMPARE(b.switchedOnDevice(), 0);
        QCOMPARE(b.switchedOnInput(), 1);
        QVERIFY(!b.switchInputOn(2));
        QVERIFY(!b.setInputVolume(0, 1.5f));
        QVERIFY(b.setInputVolume(1, 0.4f));
        // inputLevel(device, input) reads the level straight from the fake.
        QCOMPARE(b.inputLevel(0, 1), 0.4f);
        QCOMPARE(b.inputLevel(0, 0), 0.8f);

        // An unplugged current device answers nothing until it is back.
        QVERIFY(b.unplugDevice(0));
        // With its device unplugged, nothing is current, and input queries, opening and capturing
        // all fail.
        QCOMPARE(b.currentRecordingDevice(), -1);
        QCOMPARE(b.inputInfo(0, nullptr), kNoInput);
        QVERIFY(!b.openRecordingDevice(0));
        QCOMPARE(b.startCapture(44100, 2, true, {}), Handle(0));
        QVERIFY(b.replugDevice(0));
        QCOMPARE(b.currentRecordingDevice(), 0);
        // The default device is the first one that is there.
        QVERIFY(b.unplugDevice(0));
        QVERIFY(b.openRecordingDevice(-1));
        // With device 0 out, the default is device 1.
        QCOMPARE(b.currentRecordingDevice(), 1);
    }

    // --- FFT data ------------------------------------------------------------------

    void fftOfACapture_data()
    {
        QTest::addColumn<int>("switchOn");
        QTest::addColumn<double>("hz");
        QTest::addColumn<float>("level");
        // The tones lie exactly on bin centres 10 and 40, so the peak falls in a single bin.
        constexpr double binHz = 44100.0 / kFftSize;
        QTest::newRow("first input, bin 10") << 0 << 10 * binHz << 1.0f;
        QTest::newRow("second input switched on, bin 40") << 1 << 40 * binHz << 0.5f;
        QTest::newRow("silent input") << 0 << 10 * binHz << 0.0f;
    }

    void fftOfACapture()
    {
        QFETCH(int, switchOn);
        QFETCH(double, hz);
        QFETCH(float, level);
        constexpr int rate = 44100;
        // The input not switched on plays another tone, which must not show.
        std::vector<FakeInput> inputs{{"Line", kInputTypeLine, 1.0f, 3000.0},
                                      {"Mix", kInputTypeWaveMix, 1.0f, 3000.0}};
        inputs[std::size_t(switchOn)].frequency = hz;
        inputs[std::size_t(switchOn)].level = level;
        FakeAudioBackend b({{"Card", true, inputs}});
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        QVERIFY(b.switchInputOn(switchOn));
        Counter counter{b, 2};
        const Handle h = b.startCapture(rate, 2, false, counter.callback());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        // At least one full FFT window of frames must have arrived.
        QTRY_VERIFY(counter.frames >= kFftSize);
        // Filled with -1 so that any entry left unwritten would show.
        std::vector<float> magnitudes(kFftBins, -1.0f);
        QVERIFY(b.fftData(h, magnitudes.data()));
        const float peak = *std::max_element(magnitudes.begin(), magnitudes.end());
        // Half of the tone's amplitude, with the inputs' -6 dB default: about 0.251 at level 1 and
        // 0.125 at level 0.5.
        const float expected = float(0.5 * std::pow(10.0, -6.0 / 20) * level);
        if (level == 0) {
            QVERIFY2(peak < 1e-4f, qPrintable(QString("%1 at bin %2").arg(peak).arg(peakBin(magnitudes.data()))));
            return;
        }
        // The bin is hz × kFftSize / rate, which is 10 or 40 here.
        QCOMPARE(peakBin(magnitudes.data()), int(std::lround(hz * kFftSize / rate)));
        QVERIFY2(std::abs(peak - expected) <= 0.1f * expected,
                 qPrintable(QString("peak %1, expected %2").arg(peak).arg(expected)));

        // A handle that is not a channel: false and zeros.
        QVERIFY(!b.fftData(h + 7, magnitudes.data()));
        // A failed call also zeroes the whole array.
        QVERIFY(std::all_of(magnitudes.begin(), magnitudes.end(), [](float m) { return m == 0; }));
    }

    // --- File streams ---------------------------------------------------------------

    void fileStreamPlaysSeeksAndEnds()
    {
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        const Handle h = b.openFileStream(toneFile.toStdString());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        // 0.4 s at 8 kHz is 3200 frames; mono 16-bit gives 6400 bytes.
        const std::int64_t frames = std::llround(kToneSeconds * kToneRate);
        QCOMPARE(b.length(h), frames * 2);
        QCOMPARE(b.position(h), std::int64_t(0));
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(qFuzzyCompare(b.bytesToSeconds(h, b.length(h)), kToneSeconds));
        // 0.25 s is 2000 frames, or 4000 bytes; a negative byte count gives -1 seconds.
        QCOMPARE(b.secondsToBytes(h, 0.25), std::int64_t(0.25 * kToneRate) * 2);
        QCOMPARE(b.bytesToSeconds(h, -2), -1.0);

        const std::int64_t half = b.length(h) / 2;
        // Seeking past the end or before the start is refused.
        QVERIFY(!b.seek(h, b.length(h) + 2));
        QVERIFY(!b.seek(h, -2));
        QVERIFY(b.seek(h, half));
        QCOMPARE(b.position(h), half);

        QElapsedTimer sincePlay;
        sincePlay.start();
        QVERIFY(b.play(h, false));
        QCOMPARE(b.activity(h), Activity::Playing);
        // Waits for one FFT window of frames past the seek point (2 bytes per frame).
        QTRY_VERIFY(b.position(h) >= half + kFftSize * 2);
        std::vector<float> magnitudes(kFftBins);
        QVERIFY(b.fftData(h, magnitudes.data()));
        // The 1 kHz tone at 8 kHz falls in bin kFftSize / 8.
        QCOMPARE(peakBin(magnitudes.data()), int(std::lround(kToneHz * kFftSize / kToneRate)));

        QVERIFY(b.pause(h));
        QElapsedTimer paused;
        paused.start();
        QCOMPARE(b.activity(h), Activity::Paused);
        const std::int64_t atPause = b.position(h);
        QVERIFY(atPause < b.length(h));
        sleepMs(60);
        // The position does not move while paused.
        QCOMPARE(b.position(h), atPause);
        const qint64 pausedNs = paused.nsecsElapsed();
        QVERIFY(b.play(h, false));
        // Playing to the end stops the stream with the position at its length.
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        QCOMPARE(b.position(h), b.length(h));
        // Played in real time: the second half took at least its own length.
        QVERIFY(sincePlay.nsecsElapsed() - pausedNs >= qint64(kToneSeconds / 2 * 1e9));

        // Playing after the end starts over; stopping keeps the position.
        QVERIFY(b.play(h, false));
        QCOMPARE(b.activity(h), Activity::Playing);
        // Playing again starts from 0, so soon afterwards the position is below the middle.
        QVERIFY(b.position(h) < half);
        QVERIFY(b.stop(h));
        const std::int64_t atStop = b.position(h);
        sleepMs(60);
        // Stop keeps the position where it was.
        QCOMPARE(b.position(h), atStop);
        QCOMPARE(b.activity(h), Activity::Stopped);
    }

    void fileStreamFailures()
    {
        FakeAudioBackend b(twoDevices());
        // A missing file fails to open even before any server is reached.
        QCOMPARE(b.openFileStream(dir.filePath("missing.wav").toStdString()), Handle(0));
        // A one-shot failure: the next open fails and the one after it works.
        b.failNextFileStream();
        QCOMPARE(b.openFileStream(toneFile.toStdString()), Handle(0));
        const Handle h = b.openFileStream(toneFile.toStdString());
        FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.length(h) > 0);       // known without a server
        QVERIFY(!b.play(h, false));     // playing needs one
        QVERIFY(b.openOutput());
        QVERIFY(b.play(h, false));
        // Losing the server stops the stream at once.
        b.loseServer();
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(b.openOutput());
        QVERIFY(!b.play(h, false));     // the stream went with the old connection
        // An unknown handle answers -1.
        QCOMPARE(b.length(h + 1), std::int64_t(-1));
        QCOMPARE(b.position(h + 1), std::int64_t(-1));
    }

    // --- Calls and what was set --------------------------------------------------------

    void eachMethodCountsItself_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Action>("call");
        // The row's name is also the only method expected to be counted.
        auto row = [](const char *method, Action call) { QTest::newRow(method) << QString(method) << call; };
        row("openOutput", [](FakeAudioBackend &b, Handle, Handle) { b.openOutput(); });
        row("release", [](FakeAudioBackend &b, Handle, Handle) { b.release(); });
        row("openRecordingDevice", [](FakeAudioBackend &b, Handle, Handle) { b.openRecordingDevice(1); });
        row("selectRecordingDevice", [](FakeAudioBackend &b, Handle, Handle) { b.selectRecordingDevice(0); });
        row("currentRecordingDevice", [](FakeAudioBackend &b, Handle, Handle) { b.currentRecordingDevice(); });
        row("deviceInfo", [](FakeAudioBackend &b, Handle, Handle) { DeviceInfo i; b.deviceInfo(0, i); });
        row("setChangeListener", [](FakeAudioBackend &b, Handle, Handle) { b.setChangeListener({}); });
        row("inputInfo", [](FakeAudioBackend &b, Handle, Handle) { b.inputInfo(0, nullptr); });
        row("inputName", [](FakeAudioBackend &b, Handle, Handle) { b.inputName(0); });
        row("switchInputOn", [](FakeAudioBackend &b, Handle, Handle) { b.switchInputOn(1); });
        row("setInputVolume", [](FakeAudioBackend &b, Handle, Handle) { b.setInputVolume(0, 0.5f); });
        row("startCapture", [](FakeAudioBackend &b, Handle, Handle) { b.startCapture(8000, 1, true, {}); });
        row("play", [](FakeAudioBackend &b, Handle c, Handle) { b.play(c, false); });
        row("pause", [](FakeAudioBackend &b, Handle c, Handle) { b.pause(c); });
        row("stop", [](FakeAudioBackend &b, Handle c, Handle) { b.stop(c); });
        row("free", [](FakeAudioBackend &b, Handle c, Handle) { b.free(c); });
        row("activity", [](FakeAudioBackend &b, Handle c, Handle) { b.activity(c); });
        row("fftData", [](FakeAudioBackend &b, Handle c, Handle) { float m[kFftBins]; b.fftData(c, m); });
        row("setLiveView", [](FakeAudioBackend &b, Handle, Handle) { b.setLiveView(false); });
        row("openFileStream", [](FakeAudioBackend &b, Handle, Handle) { b.openFileStream("/nonexistent"); });
        row("length", [](FakeAudioBackend &b, Handle, Handle s) { b.length(s); });
        row("position", [](FakeAudioBackend &b, Handle, Handle s) { b.position(s); });
        row("bytesToSeconds", [](FakeAudioBackend &b, Handle, Handle s) { b.bytesToSeconds(s, 4); });
        row("secondsToBytes", [](FakeAudioBackend &b, Handle, Handle s) { b.secondsToBytes(s, 1); });
        row("seek", [](FakeAudioBackend &b, Handle, Handle s) { b.seek(s, 0); });
        row("outputVolume", [](FakeAudioBackend &b, Handle, Handle) { b.outputVolume(); });
        row("setOutputVolume", [](FakeAudioBackend &b, Handle, Handle) { b.setOutputVolume(0.5f); });
        // Handle 0 is no capture; a failing call is still counted.
        row("startEncoderProgram", [](FakeAudioBackend &b, Handle, Handle) { b.startEncoderProgram(0, "lame", {}); });
        row("startWavWriter", [](FakeAudioBackend &b, Handle, Handle) { b.startWavWriter(0, "/nonexistent"); });
        row("startWmaWriter", [](FakeAudioBackend &b, Handle, Handle) { b.startWmaWriter(0, "/nonexistent", 1); });
        row("canEncodeWma", [](FakeAudioBackend &b, Handle, Handle) { b.canEncodeWma(44100, 2); });
        row("setEncoderPaused", [](FakeAudioBackend &b, Handle c, Handle) { b.setEncoderPaused(c, true); });
        row("encoderActive", [](FakeAudioBackend &b, Handle c, Handle) { b.encoderActive(c); });
        row("markEncoderEnd", [](FakeAudioBackend &b, Handle c, Handle) { b.markEncoderEnd(c); });
        row("finishEncoder", [](FakeAudioBackend &b, Handle c, Handle) { b.finishEncoder(c); });
    }

    void eachMethodCountsItself()
    {
        QFETCH(QString, method);
        QFETCH(Action, call);
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        const Handle capture = b.startCapture(8000, 1, true, {});
        const Handle stream = b.openFileStream(toneFile.toStdString());
        QVERIFY(capture != 0 && stream != 0);
        // The setup calls above were counted too, so they are cleared first.
        b.resetCalls();
        QCOMPARE(b.totalCalls(), 0);
        call(b, capture, stream);
        // Exactly one entry, counted once: a method's work is never counted as calls to other
        // methods.
        const std::map<std::string, int> expected{{method.toStdString(), 1}};
        QVERIFY2(b.callCounts() == expected, qPrintable(QString("%1 calls").arg(b.totalCalls())));
        QCOMPARE(b.calls(method.toStdString()), 1);
        QCOMPARE(b.totalCalls(), 1);
    }

    void levelSliderMakesOnlyVolumeCalls()
    {
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        QVERIFY(b.switchInputOn(1));
        b.resetCalls();
        // Each step differs from the one before, so every call changes the level.
        const std::vector<float> steps{0.1f, 0.35f, 0.6f, 0.45f};
        for (float step : steps)
            QVERIFY(b.setInputVolume(1, step));
        QVERIFY(b.setOutputVolume(0.7f));
        // Looking at the fake is not a call of the program.
        QCOMPARE(b.inputLevel(0, 1), steps.back());
        QCOMPARE(b.inputLevel(0, 0), 0.8f);
        QCOMPARE(b.inputLevel(0, 2), -1.0f);
        QCOMPARE(b.currentOutputVolume(), 0.7f);
        QCOMPARE(b.switchedOnDevice(), 0);
        QCOMPARE(b.switchedOnInput(), 1);
        QVERIFY(b.connected());
        QCOMPARE(b.openChannels(), 0);
        // Only the program's calls appear in the counts; the inspection calls above are not
        // counted.
        const std::map<std::string, int> expected{{"setInputVolume", int(steps.size())},
                                                  {"setOutputVolume", 1}};
        QVERIFY(b.callCounts() == expected);
        // Counted, but after the comparison above.
        QCOMPARE(b.outputVolume(), 0.7f);
        // A level above 1 is refused, and the volume set earlier stays.
        QVERIFY(!b.setOutputVolume(1.5f));
        QCOMPARE(b.currentOutputVolume(), 0.7f);
        b.resetCalls();
        // After a reset the map is empty, and calls() answers 0 for any name.
        QVERIFY(b.callCounts().empty());
        QCOMPARE(b.calls("setInputVolume"), 0);
    }

    // Calls from many threads at once, and from inside capture callbacks.
    void concurrentCallsAndFreeFromCallback()
    {
        FakeAudioBackend b(twoDevices());
        QVERIFY(b.openOutput());
        QVERIFY(b.openRecordingDevice(-1));
        std::atomic<int> freedInside{0};
        std::atomic<Handle> self{0};
        // The first delivery stores the handle (the exchange returns 0); the second finds its own
        // handle and frees the capture from inside its own callback.
        const Handle h = b.startCapture(8000, 1, false, [&](Handle me, const std::int16_t *, std::size_t) {
            if (self.exchange(me) == me && b.free(me))
                ++freedInside;
            return true;
        });
        QVERIFY(h != 0);
        // A running capture with no callback, used as the target of the threads' calls.
        const Handle other = b.startCapture(8000, 1, false, {});
        FreeOnExit guard{b, other};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&b, other, t] {
                for (int i = 0; i < 200; ++i) {
                    b.setInputVolume(0, float(i % 10) / 10);
                    b.setInputLevelFromOutside(0, 1, float(t) / 4);
                    b.activity(other);
                    float m[kFftBins];
                    b.fftData(other, m);
                }
            });
        for (auto &t : threads)
            t.join();
        // The capture freed itself exactly once.
        QTRY_COMPARE(freedInside.load(), 1);
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(!b.free(h));
        // 4 × 200 = 800: no count was lost between threads.
        QCOMPARE(b.calls("setInputVolume"), 800);
        // Only the other capture is still open.
        QCOMPARE(b.openChannels(), 1);
    }
};

// A QCoreApplication is enough, because the fake needs no GUI.
QTEST_GUILESS_MAIN(TestFakeBackend)
#include "test_fake_backend.moc"
