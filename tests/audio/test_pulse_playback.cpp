// File streams of the PulseAudio backend: opening (and refusing) files,
// exact lengths of MP3, OGG, WAV and WMA files, byte/second conversions,
// playing into the private server's null sink and hearing it on its monitor,
// pause, seek, end of file, and the output volume.
#include "audio/AudioBackend.h"
#include "audio/PcmSink.h"
#include "audio/PulseBackend.h"
#include "audio/WavHeader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace audio;
using testsupport::run;

namespace {

// Rate of the monitor capture and of most fixture files.
constexpr int kRate = 44100;

std::vector<std::int16_t> tone(int rate, int channels, double seconds, double hz, double level = 0.5)
{
    // Frames rounded to whole: 10.0 / 44100 s gives 10 frames, which tinyFileEndsAtOnce relies on.
    const int frames = int(std::lround(seconds * rate));
    std::vector<std::int16_t> pcm(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[std::size_t(i) * channels + c] =
                std::int16_t(std::lround(level * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return pcm;
}

// Feeds a sink in capture-sized pieces (its buffer holds several seconds,
// more than any fixture here) and completes the file.
bool encode(PcmSink &sink, int channels, const std::vector<std::int16_t> &pcm)
{
    // 4096 frames of samples per piece; push takes bytes, hence the * 2 below, and the last piece
    // is shortened by min.
    const std::size_t step = 4096 * std::size_t(channels);
    for (std::size_t at = 0; at < pcm.size(); at += step)
        if (!sink.push(pcm.data() + at, std::min(step, pcm.size() - at) * 2))
            return false;
    std::string error;
    // Completes the file; the error text is dropped and only the result kept.
    return sink.finish(&error);
}

// A 16-bit WAV file written by the program's own WAV writer.
bool writeWav(const QString &path, int rate, int channels, const std::vector<std::int16_t> &pcm)
{
    std::string error;
    auto sink = createWavFile(path.toStdString(), rate, channels, &error);
    // createWavFile returns null on failure, which makes the result false.
    return sink && encode(*sink, channels, pcm);
}

// Records the monitor of the null sink into memory.
struct MonitorRecorder {
    // Guards mono between the capture callback and take().
    std::mutex mutex;
    std::vector<qint16> mono;
    // Kept so the destructor can free the capture.
    AudioBackend *backend = nullptr;
    Handle handle = 0;

    // Also on a failed check: no callback may outlive the recorder.
    ~MonitorRecorder()
    {
        if (backend && handle)
            backend->free(handle);
    }

    bool start(AudioBackend &b)
    {
        backend = &b;
        DeviceInfo info;
        // Uses the first device named Virtual_Sink; it is opened and input 0 switched on, but
        // selectRecordingDevice is not called.
        for (int i = 0; b.deviceInfo(i, info); ++i) {
            if (info.name.find("Virtual_Sink") == std::string::npos)
                continue;
            if (!b.openRecordingDevice(i) || !b.switchInputOn(0))
                return false;
            // Room for 30 s of mono so pushes rarely reallocate.
            mono.reserve(std::size_t(kRate) * 30);
            handle = b.startCapture(kRate, 2, false,
                                    [this](Handle, const std::int16_t *s, std::size_t bytes) {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        // bytes / 4 frames of 16-bit stereo; each frame is
                                        // averaged into one sample, with the sum in int so it
                                        // cannot overflow.
                                        for (std::size_t f = 0; f < bytes / 4; ++f)
                                            mono.push_back(qint16((s[2 * f] + s[2 * f + 1]) / 2));
                                        return true;
                                    });
            return handle != 0;
        }
        return false;
    }
    QVector<qint16> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copies and clears, so the next take returns only samples delivered after this one.
        QVector<qint16> out(mono.begin(), mono.end());
        mono.clear();
        return out;
    }
    // Samples from the first non-silent one on.
    static QVector<qint16> sound(const QVector<qint16> &s)
    {
        int first = 0;
        // Samples below 100 in magnitude count as silence at both ends; an all-silent input gives
        // an empty vector.
        while (first < s.size() && std::abs(s[first]) < 100)
            ++first;
        int last = s.size();
        while (last > first && std::abs(s[last - 1]) < 100)
            --last;
        return s.mid(first, last - first);
    }
};

} // namespace

class TestPulsePlayback : public QObject {
    Q_OBJECT
    AudioBackend &b = backend();
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    // Without a server only the folder is checked; tests needing playback skip themselves.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        if (testsupport::havePulseServer()) {
            QVERIFY(b.openOutput());
            QVERIFY(b.setOutputVolume(1.0f));
        }
    }

    void cleanupTestCase() { b.release(); }

    void missingAndGarbageFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // A null QByteArray means no file is written at all; the "empty" row is non-null, so an
        // empty file exists.
        QTest::newRow("missing") << QByteArray() << "missing.mp3";
        QTest::newRow("empty") << QByteArray("") << "empty.wav";
        QTest::newRow("text") << QByteArray("this is not audio\n").repeated(50) << "notes.mp3";
        QByteArray noise(20000, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise") << noise << "noise.ogg";
        // The first 16 bytes of a WAV header, cut off right after "fmt ".
        QTest::newRow("truncated riff") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << "cut.wav";
    }
    void missingAndGarbageFilesGiveNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        if (!content.isNull()) {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Handle 0 means the file was refused.
        QCOMPARE(b.openFileStream(path(name).toStdString()), Handle(0));
    }

    void unknownHandlesFail()
    {
        // Handles 0 and 777 were never opened: lengths and conversions give -1 or negative,
        // actions fail and activity is Stopped.
        QCOMPARE(b.length(0), std::int64_t(-1));
        QCOMPARE(b.position(777), std::int64_t(-1));
        QVERIFY(b.bytesToSeconds(777, 100) < 0);
        QCOMPARE(b.secondsToBytes(777, 1.0), std::int64_t(-1));
        QVERIFY(!b.seek(777, 0));
        QVERIFY(!b.play(777, false));
        QCOMPARE(b.activity(777), Activity::Stopped);
    }

    // Lengths are exact, not bit-rate estimates: within 20 ms of what FFmpeg
    // decodes from the file.
    void lengthOfEachFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::newRow("wav stereo") << "wav" << 44100 << 2 << 3.217;
        QTest::newRow("wav mono 11025") << "wav" << 11025 << 1 << 1.5;
        QTest::newRow("mp3 cbr") << "mp3" << 44100 << 2 << 4.321;
        QTest::newRow("mp3 vbr") << "mp3vbr" << 44100 << 2 << 4.321;
        QTest::newRow("ogg") << "ogg" << 44100 << 2 << 2.75;
        QTest::newRow("wma") << "wma" << 44100 << 2 << 3.3;
        QTest::newRow("wma 48000") << "wma" << 48000 << 2 << 1.9;
    }
    void lengthOfEachFormat()
    {
        QFETCH(QString, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        // The same tone is the source for every format; only WMA is encoded from pcm directly, the
        // others from the WAV.
        const auto pcm = tone(rate, channels, seconds, 440);
        const QString wav = path(QString("src_%1_%2_%3.wav").arg(format).arg(rate).arg(channels));
        QVERIFY(writeWav(wav, rate, channels, pcm));
        QString file = wav;
        if (format == "mp3") {
            file = path("cbr.mp3");
            QCOMPARE(run("lame", {"--quiet", "-b", "128", wav, file}).exitCode, 0);
        } else if (format == "mp3vbr") {
            file = path("vbr.mp3");
            // No Xing header: the length has to come from decoding.
            QCOMPARE(run("lame", {"--quiet", "-V", "4", "-t", wav, file}).exitCode, 0);
        } else if (format == "ogg") {
            file = path("tone.ogg");
            QCOMPARE(run("oggenc", {"-Q", "-o", file, wav}).exitCode, 0);
        } else if (format == "wma") {
            file = path(QString("tone_%1.wma").arg(rate));
            std::string error;
            // WMA is written by the program's own writer, not an outside program.
            auto sink = createWmaFile(file.toStdString(), rate, channels, 128000, &error);
            QVERIFY2(sink, error.c_str());
            QVERIFY(encode(*sink, channels, pcm));
        }
        // The reference duration every format is compared against.
        const double truth = testsupport::decodedDurationSeconds(file);
        QVERIFY(truth > 0);
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        // Length is in bytes; bytesToSeconds turns it into the duration compared with truth.
        const std::int64_t bytes = b.length(h);
        QVERIFY(bytes > 0);
        const double got = b.bytesToSeconds(h, bytes);
        QVERIFY2(std::abs(got - truth) <= 0.020,
                 qPrintable(QString("length %1 s, decoded %2 s").arg(got).arg(truth)));
        if (format == "wav")
            QCOMPARE(bytes, std::int64_t(pcm.size() * 2));
        QCOMPARE(b.position(h), std::int64_t(0));
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(b.free(h));
        // A freed handle is unknown again.
        QCOMPARE(b.length(h), std::int64_t(-1));
    }

    void conversions()
    {
        const QString file = path("conv.wav");
        QVERIFY(writeWav(file, 22050, 1, tone(22050, 1, 1.0, 300)));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        // 22050 frames of mono 16-bit are 44100 bytes for one second.
        QCOMPARE(b.length(h), std::int64_t(44100));
        QCOMPARE(b.bytesToSeconds(h, 44100), 1.0);
        QCOMPARE(b.bytesToSeconds(h, 0), 0.0);
        QCOMPARE(b.secondsToBytes(h, 0.5), std::int64_t(22050));
        QCOMPARE(b.secondsToBytes(h, 1.0), std::int64_t(44100));
        // Always whole frames.
        QCOMPARE(b.secondsToBytes(h, 0.00007) % 2, std::int64_t(0));
        QCOMPARE(b.secondsToBytes(h, -1.0), std::int64_t(-1));
        QVERIFY(b.bytesToSeconds(h, -2) < 0);
        QVERIFY(b.seek(h, 22050));
        QCOMPARE(b.position(h), std::int64_t(22050));
        // One frame past the end (44102) is refused, as is a negative position.
        QVERIFY(!b.seek(h, 44102));
        QVERIFY(!b.seek(h, -2));
        QVERIFY(b.free(h));
    }

    void playedFileIsHeardOnTheMonitor_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("hz");
        QTest::newRow("44100 stereo") << 44100 << 2 << 1000.0;
        QTest::newRow("8000 mono") << 8000 << 1 << 400.0;
        QTest::newRow("2000 mono") << 2000 << 1 << 300.0; // less than one decoding chunk a second
    }
    void playedFileIsHeardOnTheMonitor()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, hz);
        const QString file = path(QString("heard_%1.wav").arg(rate));
        QVERIFY(writeWav(file, rate, channels, tone(rate, channels, 1.5, hz)));
        MonitorRecorder monitor;
        // Recording starts before playback so the whole tone is captured.
        QVERIFY(monitor.start(b));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        QVERIFY(b.play(h, false));
        QCOMPARE(b.activity(h), Activity::Playing);
        std::vector<float> spectrum(kFftBins);
        // Once a full transform's worth has been played, the spectrum shows the tone.
        QTRY_VERIFY(b.position(h) > b.secondsToBytes(h, 0.1 + double(kFftSize) / rate));
        QVERIFY(b.fftData(h, spectrum.data()));
        const int peak = int(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
        // Expected bin is hz × kFftSize / rate rounded, with one bin of tolerance either way.
        QVERIFY2(std::abs(peak - int(std::lround(hz * kFftSize / rate))) <= 1,
                 qPrintable(QString("peak at bin %1 of %2").arg(peak).arg(spectrum[peak])));
        // The end of the file stops the stream by itself.
        QTRY_COMPARE_WITH_TIMEOUT(b.activity(h), Activity::Stopped, 15000);
        // At the end the position equals the length exactly.
        QCOMPARE(b.position(h), b.length(h));
        // Gives the monitor time to deliver the end of the played sound before its capture is
        // freed.
        QTest::qWait(300);
        QVERIFY(b.free(monitor.handle));
        const QVector<qint16> heard = MonitorRecorder::sound(monitor.take());
        // Heard length is about 1.5 s at the monitor's 44100 Hz, whatever the file's rate, within
        // 0.1 s.
        QVERIFY2(std::abs(heard.size() - 1.5 * kRate) < 0.1 * kRate,
                 qPrintable(QString::number(heard.size())));
        QVERIFY(std::abs(testsupport::dominantFrequency(heard, kRate) - hz) <= 3);
        QVERIFY(testsupport::rmsLevel(heard) > 0.2);
        QVERIFY(b.free(h));
    }

    void pauseSeekAndRestart()
    {
        VOX_REQUIRE_PULSE();
        const QString file = path("long.wav");
        QVERIFY(writeWav(file, kRate, 2, tone(kRate, 2, 3.0, 500)));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        // pause fails on a stream that has not played yet.
        QVERIFY(!b.pause(h)); // nothing to pause yet
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(b.position(h) > 0);
        QVERIFY(b.pause(h));
        QCOMPARE(b.activity(h), Activity::Paused);
        const std::int64_t pausedAt = b.position(h);
        QTest::qWait(300);
        // Position must not move while paused.
        QCOMPARE(b.position(h), pausedAt);
        QVERIFY(b.play(h, false));
        QCOMPARE(b.activity(h), Activity::Playing);
        // Seeks to 2.5 s of a 3 s file, so the end arrives within half a second.
        const std::int64_t target = b.secondsToBytes(h, 2.5);
        QVERIFY(b.seek(h, target));
        QVERIFY(b.position(h) >= target);
        QTRY_COMPARE_WITH_TIMEOUT(b.activity(h), Activity::Stopped, 10000);
        QCOMPARE(b.position(h), b.length(h));
        // play with true starts again from the beginning, shown by the position being under a
        // second.
        QVERIFY(b.play(h, true));
        QCOMPARE(b.activity(h), Activity::Playing);
        QVERIFY(b.position(h) < b.secondsToBytes(h, 1.0));
        QVERIFY(b.stop(h));
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(b.free(h));
    }

    void outputVolumeAppliesToPlayback_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("audible");
        QTest::newRow("silent") << 0.0f << false;
        QTest::newRow("full") << 1.0f << true;
    }
    void outputVolumeAppliesToPlayback()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(float, volume);
        QFETCH(bool, audible);
        const QString file = path("volume.wav");
        QVERIFY(writeWav(file, kRate, 2, tone(kRate, 2, 1.0, 700)));
        // The volume is set before the monitor and stream start and must read back exactly.
        QVERIFY(b.setOutputVolume(volume));
        QCOMPARE(b.outputVolume(), volume);
        // 1.2 is out of range: refused, and the previous volume is kept.
        QVERIFY(!b.setOutputVolume(1.2f));
        QCOMPARE(b.outputVolume(), volume);
        MonitorRecorder monitor;
        QVERIFY(monitor.start(b));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(b.play(h, false));
        QTRY_COMPARE_WITH_TIMEOUT(b.activity(h), Activity::Stopped, 10000);
        QTest::qWait(300);
        QVERIFY(b.free(monitor.handle));
        QVERIFY(b.free(h));
        const double level = testsupport::rmsLevel(monitor.take());
        // Silent playback must be below 0.001 RMS, full volume above 0.05.
        QVERIFY2(audible ? level > 0.05 : level < 0.001, qPrintable(QString::number(level)));
        // Restores full volume so later tests are not played silent.
        QVERIFY(b.setOutputVolume(1.0f));
    }

    // A stream started at full volume goes quiet when the volume drops.
    void volumeChangeReachesRunningStream()
    {
        VOX_REQUIRE_PULSE();
        const QString file = path("change.wav");
        QVERIFY(writeWav(file, kRate, 2, tone(kRate, 2, 4.0, 700)));
        QVERIFY(b.setOutputVolume(1.0f));
        MonitorRecorder monitor;
        QVERIFY(monitor.start(b));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(b.play(h, false));
        // More than a second at full volume before the drop.
        QTRY_VERIFY(b.position(h) > b.secondsToBytes(h, 1.0));
        QVERIFY(b.setOutputVolume(0.0f));
        QTest::qWait(500);
        // The first half second after the drop is thrown away, covering sound the monitor
        // delivered from before the change.
        monitor.take();
        QTest::qWait(500);
        const double level = testsupport::rmsLevel(monitor.take());
        QVERIFY(b.free(h));
        QVERIFY(b.free(monitor.handle));
        QVERIFY(b.setOutputVolume(1.0f));
        // The level is checked only after the volume is restored, so a failure here does not leave
        // later tests silent.
        QVERIFY2(level < 0.001, qPrintable(QString::number(level)));
    }

    // An hour of silence plays at once; its length, measured on another
    // thread, is exact, and freeing the stream ends a measurement under way.
    void longFilePlaysBeforeItIsMeasured()
    {
        VOX_REQUIRE_PULSE();
        const QString file = path("hour.wav");
        // One hour of 16-bit stereo: 3600 × 44100 × 4 = 635040000 bytes, which fits in 32 bits.
        const std::uint32_t dataBytes = 3600u * kRate * 4;
        {
            const auto header = wavHeaderForData(kRate, 2, dataBytes);
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()));
            // resize fills the data with zero bytes, so the hour is silence.
            QVERIFY(f.resize(qint64(header.size()) + dataBytes)); // silence, without the disk space
        }
        Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        QVERIFY(b.play(h, false));
        // -2 is neither a length nor the -1 of an unknown handle, so it shows whether the thread
        // stored anything.
        std::int64_t measured = -2;
        // Measures on another thread while the stream plays; freeing below must end this call with
        // -1.
        std::thread measuring([&] { measured = b.length(h); });
        QTRY_VERIFY(b.position(h) > 0);
        QCOMPARE(b.activity(h), Activity::Playing);
        QVERIFY(b.free(h));
        measuring.join();
        QCOMPARE(measured, std::int64_t(-1));

        h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        // Left to finish, the measurement gives exactly the data size from the header.
        measuring = std::thread([&] { measured = b.length(h); });
        measuring.join();
        QCOMPARE(measured, std::int64_t(dataBytes));
        // Seeking near the end is exact once measured.
        QVERIFY(b.play(h, false));
        // 0.5 s before the end is 88200 bytes back from the measured length.
        QVERIFY(b.seek(h, measured - b.secondsToBytes(h, 0.5)));
        QTRY_COMPARE_WITH_TIMEOUT(b.activity(h), Activity::Stopped, 5000);
        QCOMPARE(b.position(h), measured);
        QVERIFY(b.free(h));
    }

    // Far less than the server's buffer: the end must still be noticed.
    void tinyFileEndsAtOnce()
    {
        VOX_REQUIRE_PULSE();
        const QString file = path("tiny.wav");
        // 10 frames of stereo: 40 bytes, far below the server's buffer.
        QVERIFY(writeWav(file, kRate, 2, tone(kRate, 2, 10.0 / kRate, 440)));
        const Handle h = b.openFileStream(file.toStdString());
        QVERIFY(h != 0);
        QCOMPARE(b.length(h), std::int64_t(40));
        QVERIFY(b.play(h, false));
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        QCOMPARE(b.position(h), std::int64_t(40));
        // A file stream carries no encoder.
        QVERIFY(!b.startWavWriter(h, path("never.wav").toStdString()));
        QVERIFY(!b.encoderActive(h));
        QVERIFY(b.free(h));
    }

    // Lengths work without a sound server; playing does not.
    void fileStreamWithoutServer()
    {
        const QString file = path("offline.wav");
        QVERIFY(writeWav(file, 8000, 1, tone(8000, 1, 2.0, 400)));
        // Saved so the test can put the variable back exactly, including unsetting it if it was
        // not set.
        const QByteArray saved = qgetenv("PULSE_SERVER");
        // Points at a socket that does not exist, so this backend finds no server.
        qputenv("PULSE_SERVER", "unix:/nonexistent/native");
        {
            // A separate PulseBackend, so the shared backend's state is untouched.
            PulseBackend lonely;
            QVERIFY(!lonely.openOutput());
            const Handle h = lonely.openFileStream(file.toStdString());
            QVERIFY(h != 0);
            // 8000 Hz mono for 2 s is 32000 bytes, exactly 2.0 s back.
            QCOMPARE(lonely.bytesToSeconds(h, lonely.length(h)), 2.0);
            QVERIFY(!lonely.play(h, false));
            QCOMPARE(lonely.activity(h), Activity::Stopped);
            QVERIFY(lonely.free(h));
        }
        if (saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
    }
};

QTEST_GUILESS_MAIN(TestPulsePlayback)
#include "test_pulse_playback.moc"
