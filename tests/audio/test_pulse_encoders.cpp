// Encoders on a capture of the PulseAudio backend: an MP3 through the lame
// program, the WAV writer, pausing, an encoder program that ends early or is
// missing, and freeing a capture completing its file.
#include "audio/AudioBackend.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>

using namespace audio;

namespace {

constexpr int kRate = 44100;

// The sine source (a 440 Hz tone, delivered in bursts two seconds ahead) or
// the null sink's monitor (silence at a steady pace).
bool useDevice(AudioBackend &b, const char *namePart)
{
    DeviceInfo info;
    for (int i = 0; b.deviceInfo(i, info); ++i)
        if (info.name.find(namePart) != std::string::npos)
            return b.openRecordingDevice(i) && b.selectRecordingDevice(i) && b.switchInputOn(0);
    return false;
}

struct Calls {
    std::atomic<int> count{0};
    CaptureCallback callback()
    {
        return [this](Handle, const std::int16_t *, std::size_t) {
            ++count;
            return true;
        };
    }
};

quint32 le32(const QByteArray &b, int at)
{
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

} // namespace

class TestPulseEncoders : public QObject {
    Q_OBJECT
    AudioBackend &b = backend();
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(dir.isValid());
        QVERIFY(b.openOutput());
        QVERIFY(useDevice(b, "Sine"));
        QVERIFY(b.setInputVolume(0, 1.0f));
    }

    void init()
    {
        if (testsupport::havePulseServer())
            QVERIFY(useDevice(b, "Sine"));
    }

    void cleanupTestCase() { b.release(); }

    void mp3ThroughLame()
    {
        VOX_REQUIRE_PULSE();
        const QString mp3 = dir.filePath("sine.mp3");
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startEncoderProgram(h, "lame", {"--quiet", "-b", "128", "-", mp3.toStdString()}));
        QVERIFY(b.encoderActive(h));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 40); // about a second of fragments
        QVERIFY(b.free(h));
        // Freeing waited for lame: the file is complete now.
        QVERIFY(QFileInfo(mp3).size() > 1000);
        const QVector<qint16> decoded = testsupport::decodeMono(mp3, kRate);
        QVERIFY(decoded.size() > kRate / 2);
        QVERIFY(std::abs(testsupport::dominantFrequency(decoded, kRate) - 440) <= 3);
    }

    void finishEncoderKeepsCaptureRunning()
    {
        VOX_REQUIRE_PULSE();
        const QString mp3 = dir.filePath("finish.mp3");
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startEncoderProgram(h, "lame", {"--quiet", "-", mp3.toStdString()}));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 20);
        const EncoderResult result = b.finishEncoder(h);
        QVERIFY2(result.ok, result.error.c_str());
        QVERIFY(result.error.empty());
        QVERIFY(!b.encoderActive(h));
        const EncoderResult again = b.finishEncoder(h);
        QCOMPARE(again.ok, result.ok);
        const double seconds = testsupport::decodedDurationSeconds(mp3);
        QVERIFY2(seconds > 0.2, qPrintable(QString("%1 s, %2 bytes").arg(seconds).arg(QFileInfo(mp3).size())));
        const int before = calls.count;
        QTRY_VERIFY(calls.count > before + 5);
        QCOMPARE(b.activity(h), Activity::Playing);
        QVERIFY(b.free(h));
    }

    void wavWriterFileCompleteAfterFree_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44100 stereo") << 44100 << 2;
        QTest::newRow("11025 mono") << 11025 << 1;
    }
    void wavWriterFileCompleteAfterFree()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(int, rate);
        QFETCH(int, channels);
        const QString wav = dir.filePath(QString("take_%1_%2.wav").arg(rate).arg(channels));
        Calls calls;
        const Handle h = b.startCapture(rate, channels, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startWavWriter(h, wav.toStdString()));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 40);
        QVERIFY(b.free(h));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(bytes, 4), quint32(bytes.size() - 8));
        QCOMPARE(le32(bytes, 24), quint32(rate));
        QCOMPARE(int(quint8(bytes[22])), channels);
        QCOMPARE(le32(bytes, 40), quint32(bytes.size() - 44));
        QVERIFY(std::abs(testsupport::dominantFrequency(testsupport::decodeMono(wav, rate), rate) - 440) <= 3);
    }

    // While the encoder is paused its data is dropped; the capture goes on.
    void pausedEncoderWritesNothing()
    {
        VOX_REQUIRE_PULSE();
        const QString wav = dir.filePath("paused.wav");
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startWavWriter(h, wav.toStdString()));
        QVERIFY(b.setEncoderPaused(h, true));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 20);
        QVERIFY(b.encoderActive(h));
        QVERIFY(b.finishEncoder(h).ok);
        QCOMPARE(QFileInfo(wav).size(), qint64(44));
        QVERIFY(b.free(h));
    }

    void programThatEndsTurnsInactive()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, false, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(b.startEncoderProgram(h, "true", {}));
        QTRY_VERIFY(!b.encoderActive(h));
        // A refused push must not stall the capture.
        const int before = calls.count;
        QTRY_VERIFY(calls.count > before + 10);
        QCOMPARE(b.activity(h), Activity::Playing);
        QVERIFY(b.free(h));
    }

    void missingProgramOrBadPathFails()
    {
        VOX_REQUIRE_PULSE();
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QVERIFY(!b.startEncoderProgram(h, "/nonexistent/lame", {"-"}));
        QVERIFY(!b.startWavWriter(h, dir.filePath("no/such/folder/x.wav").toStdString()));
        QVERIFY(!b.encoderActive(h));
        QVERIFY(!b.setEncoderPaused(h, true));
        QVERIFY(!b.finishEncoder(h).ok);
        QVERIFY(b.free(h));
        QVERIFY(!b.startEncoderProgram(h, "lame", {"-"}));
        QVERIFY(!b.startWavWriter(0, dir.filePath("x.wav").toStdString()));
        QVERIFY(!b.encoderActive(h));
    }
};

QTEST_GUILESS_MAIN(TestPulseEncoders)
#include "test_pulse_encoders.moc"
