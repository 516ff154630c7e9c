// Encoders on a capture of the PulseAudio backend: an MP3 through the lame
// program, the WAV and WMA writers, pausing, a played tone recorded in every
// format, an encoder program that ends early or is missing, why an encoder
// could not start, and freeing a capture completing its file.
#include "audio/AudioBackend.h"
#include "audio/AudioFileDecoder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

using namespace audio;

namespace {

// Sample rate of every capture here except the startCodes rows that set their own, and of the tone
// fed to pacat; playedToneWithPausedSecond requires decoded files to come back at this rate.
constexpr int kRate = 44100;

// The sine source (a 440 Hz tone, delivered in bursts two seconds ahead) or
// the null sink's monitor (silence at a steady pace).
bool useDevice(AudioBackend &b, const char *namePart)
{
    DeviceInfo info;
    // Walks device indices upward until deviceInfo fails and takes the first whose name contains
    // namePart; that device is opened, selected and has input 0 switched on, and a failure of any
    // of those steps makes the result false.
    for (int i = 0; b.deviceInfo(i, info); ++i)
        if (info.name.find(namePart) != std::string::npos)
            return b.openRecordingDevice(i) && b.selectRecordingDevice(i) && b.switchInputOn(0);
    // Reached when no device name matched, so the caller's QVERIFY fails instead of recording from
    // whatever was selected before.
    return false;
}

// Counts capture callbacks; tests wait on the count to know the capture is delivering, and a later
// rise shows the capture kept running after an encoder event.
struct Calls {
    // Atomic because the test reads it inside QTRY_VERIFY while callbacks add to it.
    std::atomic<int> count{0};
    CaptureCallback callback()
    {
        // The lambda captures this, so the Calls object must outlive the capture; each test
        // declares it before the handle and its FreeOnExit guard.
        return [this](Handle, const std::int16_t *, std::size_t) {
            ++count;
            return true;
        };
    }
};

// Counts the frames the capture delivered.
struct Frames {
    std::atomic<std::int64_t> count{0};
    CaptureCallback callback(int channels)
    {
        return [this, channels](Handle, const std::int16_t *, std::size_t bytes) {
            // bytes counts 16-bit samples of all channels together: 4096 bytes of stereo are 4096
            // / (2 * 2) = 1024 frames.
            count += std::int64_t(bytes / (2 * std::size_t(channels)));
            return true;
        };
    }
};

// Plays a second of a stereo tone into the null sink, between short
// silences so that pausing and resuming fall on silence; returns once the
// server has played it.
bool playTone(double hz)
{
    // 44100 * 3 / 10 = 13230 frames, 0.3 s of silence on each side of the tone.
    const int silence = kRate * 3 / 10;
    // Interleaved stereo of 2 * (13230 + 44100 + 13230) = 141120 samples, zero-filled so both
    // padding stretches stay silent.
    std::vector<std::int16_t> pcm(std::size_t(2 * (silence + kRate + silence)), 0);
    // Only the middle second gets the tone, the same value on left and right, with peak 12000 of
    // 32767.
    for (int i = 0; i < kRate; ++i)
        pcm[std::size_t(2 * (silence + i))] = pcm[std::size_t(2 * (silence + i) + 1)] =
            std::int16_t(12000 * std::sin(2 * M_PI * hz * i / kRate));
    const QByteArray bytes(reinterpret_cast<const char *>(pcm.data()),
                           qsizetype(pcm.size() * sizeof(std::int16_t)));
    // pacat plays raw s16le stereo at 44100 Hz into vsink, matching the buffer built above; only
    // exit code 0 counts as played.
    return testsupport::run("pacat", {"--playback", "--device=vsink", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=300"},
                            30000, bytes)
               .exitCode == 0;
}

// A file decoded by the program's own decoder: the first channel.
struct Decoded {
    int rate = 0;
    std::vector<std::int16_t> samples;
    // -1 when rate is 0 (file not opened or a read failed), so any duration comparison against it
    // fails.
    double seconds() const { return rate > 0 ? double(samples.size()) / rate : -1; }
};

Decoded decode(const QString &path)
{
    Decoded d;
    auto decoder = AudioFileDecoder::open(path.toStdString());
    // A file that cannot be opened yields rate 0 and no samples.
    if (!decoder)
        return d;
    d.rate = decoder->rate();
    const int channels = decoder->channels();
    // Room for 4096 interleaved frames; read returns the number of frames it filled.
    std::vector<std::int16_t> block(std::size_t(4096 * channels));
    std::int64_t n;
    // Reads until the decoder returns 0 at the end or a negative value on error.
    while ((n = decoder->read(block.data(), 4096)) > 0)
        for (std::int64_t f = 0; f < n; ++f)
            d.samples.push_back(block[std::size_t(f * channels)]);
    // A decoding error discards the result by zeroing rate, so seconds() gives -1 and the rate
    // check fails.
    if (n < 0)
        d.rate = 0;
    return d;
}

// Seconds of sound: 10 ms stretches louder than a tenth of the tone.
double soundSeconds(const Decoded &d)
{
    // 10 ms worth of samples: 44100 / 100 = 441.
    const std::size_t window = std::size_t(d.rate / 100);
    int loud = 0;
    // window > 0 stops a loop that would never advance when rate is 0; a trailing partial window
    // is ignored.
    for (std::size_t at = 0; window > 0 && at + window <= d.samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(d.samples[i]) * d.samples[i];
        // Threshold 850 is about a tenth of the tone's RMS: 12000 / √2 ≈ 8485, a tenth ≈ 849.
        loud += std::sqrt(sum / double(window)) > 850 ? 1 : 0;
    }
    // Each loud window is 10 ms, so 200 loud windows give 2.0 s.
    return loud / 100.0;
}

// Energy of the samples at one frequency (a single DFT bin).
double energyAt(const Decoded &d, double hz)
{
    double re = 0, im = 0;
    // Angle step in radians per sample; the sums correlate the samples with cosine and sine at hz.
    const double w = 2 * M_PI * hz / d.rate;
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        re += d.samples[i] * std::cos(w * double(i));
        im += d.samples[i] * std::sin(w * double(i));
    }
    // Unnormalised squared magnitude, meaningful only when compared with another frequency of the
    // same decoded data.
    return re * re + im * im;
}

// Starts the encoder of one kind ("program", "wav" or "wma") on a capture;
// for a program, command is the program and its arguments.
EncoderStart startEncoder(AudioBackend &b, Handle h, const QString &kind, QStringList command,
                          const QString &path)
{
    // Any kind other than "wav" or "wma" is treated as a program.
    if (kind == "wav")
        return b.startWavWriter(h, path.toStdString());
    if (kind == "wma")
        return b.startWmaWriter(h, path.toStdString(), 128000);
    std::vector<std::string> arguments;
    // Drops the program name and puts path in place of "%1": {"lame", "--quiet", "-b", "128", "-",
    // "%1"} gives lame with arguments ending in "-" and the output path.
    for (const QString &a : command.mid(1))
        arguments.push_back((a == "%1" ? path : a).toStdString());
    // value(0) yields an empty program name on an empty command list instead of failing on the
    // index.
    return b.startEncoderProgram(h, command.value(0).toStdString(), arguments);
}

quint32 le32(const QByteArray &b, int at)
{
    quint32 v;
    // memcpy reads the four bytes without an unaligned access; there is no bounds check, so
    // callers first require the file to be longer than 44 bytes.
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

} // namespace

// Every test uses the one shared backend b; init reselects the sine source because several tests
// switch to the null sink's monitor.
class TestPulseEncoders : public QObject {
    Q_OBJECT
    AudioBackend &b = backend();
    // Holds every output file and the two unrunnable fixture programs; startCodes rows refer to it
    // as %2.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(dir.isValid());
        // Programs that cannot be run: no execute bit; execute bit but no
        // format the system knows.
        QFile plain(dir.filePath("not-executable"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // A shebang with default permissions, so running it fails for lack of the execute bit
        // (EACCES in startCodes).
        plain.write("#!/bin/sh\n");
        plain.close();
        QFile unknown(dir.filePath("unknown-format"));
        QVERIFY(unknown.open(QIODevice::WriteOnly));
        // 64 bytes of 0x01 with owner read and execute: the kernel recognises no format, which
        // startCodes expects as ENOEXEC.
        unknown.write(QByteArray(64, '\x01'));
        unknown.close();
        QVERIFY(unknown.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        // Output opened, sine source selected and input volume at full before any test records.
        QVERIFY(b.openOutput());
        QVERIFY(useDevice(b, "Sine"));
        QVERIFY(b.setInputVolume(0, 1.0f));
    }

    void init()
    {
        // init runs before each test even when that test will skip for lack of a server, so device
        // selection is attempted only when one is present.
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
        // lame reads PCM from "-" (standard input) and writes the MP3 to the given path.
        QVERIFY(b.startEncoderProgram(h, "lame", {"--quiet", "-b", "128", "-", mp3.toStdString()}));
        QVERIFY(b.encoderActive(h));
        QVERIFY(b.play(h, false));
        // More than 40 callbacks shows the capture is delivering before the wait below.
        QTRY_VERIFY(calls.count > 40);
        // The sine source hands over seconds at once; the file holds the time
        // the recording ran, so let a second of it pass.
        QTest::qWait(1000);
        // The following size check depends on free having waited for lame to finish writing.
        QVERIFY(b.free(h));
        // Freeing waited for lame: the file is complete now.
        QVERIFY(QFileInfo(mp3).size() > 1000);
        const QVector<qint16> decoded = testsupport::decodeMono(mp3, kRate);
        // More than half a second of decoded samples at 44100 Hz, and the tone within 3 Hz of 440.
        QVERIFY(decoded.size() > kRate / 2);
        QVERIFY(std::abs(testsupport::dominantFrequency(decoded, kRate) - 440) <= 3);
    }

    void finishEncoderKeepsCaptureRunning()
    {
        VOX_REQUIRE_PULSE();
        const QString mp3 = dir.filePath("finish.mp3");
        // The null sink's monitor delivers silence at a steady pace, so the capture keeps
        // producing callbacks after the encoder ends.
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Calls calls;
        const Handle h = b.startCapture(kRate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        // No bit rate given, so lame uses its own default.
        QVERIFY(b.startEncoderProgram(h, "lame", {"--quiet", "-", mp3.toStdString()}));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 20);
        // Ends only the encoder; the capture handle stays open and running.
        const EncoderResult result = b.finishEncoder(h);
        QVERIFY2(result.ok, result.error.c_str());
        QVERIFY(result.error.empty());
        QVERIFY(!b.encoderActive(h));
        // A second finish on an encoder already finished must report the same ok as the first.
        const EncoderResult again = b.finishEncoder(h);
        QCOMPARE(again.ok, result.ok);
        const double seconds = testsupport::decodedDurationSeconds(mp3);
        // The finished file must already decode to more than 0.2 s; the message shows duration and
        // size if not.
        QVERIFY2(seconds > 0.2, qPrintable(QString("%1 s, %2 bytes").arg(seconds).arg(QFileInfo(mp3).size())));
        const int before = calls.count;
        // More callbacks after finishing prove the capture was not stopped with the encoder.
        QTRY_VERIFY(calls.count > before + 5);
        QCOMPARE(b.activity(h), Activity::Playing);
        QVERIFY(b.free(h));
    }

    void wavWriterFileCompleteAfterFree_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44100 stereo") << 44100 << 2;
        // A lower rate in mono checks that the header carries the capture's own rate and channel
        // count.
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
        // Freeing the capture must complete the WAV, including the size fields checked below.
        QVERIFY(b.free(h));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // Offset 4 holds the RIFF chunk size: file size minus the 8 bytes of "RIFF" and the size
        // field.
        QCOMPARE(le32(bytes, 4), quint32(bytes.size() - 8));
        // Offset 24 holds the sample rate of the fmt chunk.
        QCOMPARE(le32(bytes, 24), quint32(rate));
        // Offset 22 holds the channel count; only its low byte is compared.
        QCOMPARE(int(quint8(bytes[22])), channels);
        // Offset 40 holds the data chunk size, equal to everything after a 44-byte header, so the
        // data follows the header directly.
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
        // Paused before play, so nothing the capture delivers ever reaches the writer.
        QVERIFY(b.setEncoderPaused(h, true));
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(calls.count > 20);
        // A paused encoder still counts as active.
        QVERIFY(b.encoderActive(h));
        QVERIFY(b.finishEncoder(h).ok);
        // 44 bytes: a header with no sample data.
        QCOMPARE(QFileInfo(wav).size(), qint64(44));
        QVERIFY(b.free(h));
    }

    void programThatEndsTurnsInactive()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Calls calls;
        // Null sink monitor again, so callbacks keep arriving at a steady pace while the encoder
        // program has ended.
        const Handle h = b.startCapture(kRate, 2, false, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        // The program true exits at once without reading its input.
        QVERIFY(b.startEncoderProgram(h, "true", {}));
        // Once the program has ended, encoderActive must turn false without any call from the
        // test.
        QTRY_VERIFY(!b.encoderActive(h));
        // A refused push must not stall the capture.
        const int before = calls.count;
        // More than 10 further callbacks show the capture continues after the encoder went away.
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
        // Neither an absent program path nor a folder that does not exist starts an encoder.
        QVERIFY(!b.startEncoderProgram(h, "/nonexistent/lame", {"-"}));
        QVERIFY(!b.startWavWriter(h, dir.filePath("no/such/folder/x.wav").toStdString()));
        QVERIFY(!b.encoderActive(h));
        // With no encoder, pausing and finishing fail as well.
        QVERIFY(!b.setEncoderPaused(h, true));
        QVERIFY(!b.finishEncoder(h).ok);
        QVERIFY(b.free(h));
        // After free the handle is stale, and a start on it fails; handle 0 fails too.
        QVERIFY(!b.startEncoderProgram(h, "lame", {"-"}));
        QVERIFY(!b.startWavWriter(0, dir.filePath("x.wav").toStdString()));
        QVERIFY(!b.encoderActive(h));
    }

    // A tone played into the null sink and recorded through its monitor, in
    // every format: the file holds what the capture delivered while the
    // encoder was not paused, and the second played during the pause (at
    // another pitch) is left out.
    void playedToneWithPausedSecond_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command"); // %1 is the output file
        QTest::addColumn<QString>("file");
        QTest::newRow("mp3") << "program" << QStringList{"lame", "--quiet", "-b", "128", "-", "%1"}
                             << "played.mp3";
        QTest::newRow("ogg") << "program" << QStringList{"oggenc", "-Q", "-o", "%1", "-"}
                             << "played.ogg";
        QTest::newRow("wav") << "wav" << QStringList() << "played.wav";
        QTest::newRow("wma") << "wma" << QStringList() << "played.wma";
    }
    void playedToneWithPausedSecond()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        QFETCH(QString, file);
        // Records the null sink's monitor so whatever playTone sends into vsink arrives in the
        // capture.
        QVERIFY(useDevice(b, "Virtual_Sink"));
        QVERIFY(b.setInputVolume(0, 1.0f));
        const QString out = dir.filePath(file);
        Frames frames;
        // Frames counts what the capture delivered, used to compute how long the file should be.
        const Handle h = b.startCapture(kRate, 2, false, frames.callback(2));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        const EncoderStart started = startEncoder(b, h, kind, command, out);
        QVERIFY2(started, started.detail.c_str());

        // Sequence: 440 Hz recorded, encoder paused, 1000 Hz played while paused, encoder resumed,
        // 440 Hz again, then the capture paused; frame counts are taken at each switch.
        QVERIFY(playTone(440));
        QVERIFY(b.setEncoderPaused(h, true));
        const std::int64_t pausedAt = frames.count;
        QVERIFY(playTone(1000));
        const std::int64_t resumedAt = frames.count;
        QVERIFY(b.setEncoderPaused(h, false));
        QVERIFY(playTone(440));
        // Pausing the capture before counting endedAt keeps later frames out of both the count and
        // the file.
        QVERIFY(b.pause(h)); // nothing more reaches the encoder
        const std::int64_t endedAt = frames.count;
        const EncoderResult result = b.finishEncoder(h);
        QVERIFY2(result.ok, result.error.c_str());

        const Decoded decoded = decode(out);
        QVERIFY(decoded.rate == kRate);
        // Frames delivered minus those during the encoder pause: for example endedAt 220000 and a
        // paused stretch of 72000 give 148000 / 44100 ≈ 3.36 s.
        const double expected = double(endedAt - (resumedAt - pausedAt)) / kRate;
        QVERIFY2(std::abs(decoded.seconds() - expected) < 0.15,
                 qPrintable(QString("%1 s decoded, %2 s expected").arg(decoded.seconds()).arg(expected)));
        const double sound = soundSeconds(decoded);
        // Only the two 1-second 440 Hz tones should be loud; the silences and the 1000 Hz second
        // add nothing.
        QVERIFY2(std::abs(sound - 2.0) < 0.2, qPrintable(QString("%1 s of sound").arg(sound)));
        // Energy at 1000 Hz under 1 % of that at 440 Hz shows the paused second was left out.
        QVERIFY(energyAt(decoded, 1000) * 100 < energyAt(decoded, 440));
        QVERIFY(b.free(h));
    }

    // Why an encoder could not start, with the system's reason.
    void startCodes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command"); // %2 is the test's folder
        QTest::addColumn<QString>("target");      // output file; %2 is the test's folder
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("running");        // false: the capture was freed before
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");      // part of the detail
        // %1 stays in the command until startEncoder puts the target path there.
        const QStringList lame{"lame", "--quiet", "-", "%1"};
        const QString mp3 = "%2/codes.mp3";
        // Codes are stored as int so they fit an int data column.
        const int started = int(EncoderStartCode::Started);
        const int missing = int(EncoderStartCode::ProgramMissing);
        const int programFailed = int(EncoderStartCode::ProgramFailed);
        const int fileFailed = int(EncoderStartCode::FileFailed);
        const int codec = int(EncoderStartCode::CodecUnavailable);
        const int noCapture = int(EncoderStartCode::NoCapture);
        // The same text the system gives for err, looked for as a substring of the start result's
        // detail.
        auto system = [](int err) { return QString::fromLocal8Bit(std::strerror(err)); };
        // An empty reason is contained in any detail; the success branch of startCodes checks the
        // detail is empty instead.
        QTest::newRow("lame") << "program" << lame << mp3 << kRate << true << started << "";
        QTest::newRow("wav") << "wav" << QStringList() << "%2/codes.wav" << kRate << true << started
                             << "";
        QTest::newRow("wma") << "wma" << QStringList() << "%2/codes.wma" << kRate << true << started
                             << "";
        QTest::newRow("program path missing")
            << "program" << QStringList{"/nonexistent/lame", "-", "%1"} << mp3 << kRate << true
            << missing << system(ENOENT);
        QTest::newRow("program not on PATH")
            << "program" << QStringList{"voxmere-no-such-encoder", "-", "%1"} << mp3 << kRate
            << true << missing << system(ENOENT);
        // The file without the execute bit is reported as ProgramMissing with EACCES, not as
        // ProgramFailed.
        QTest::newRow("program not executable")
            << "program" << QStringList{"%2/not-executable"} << mp3 << kRate << true << missing
            << system(EACCES);
        // A program that exists and is executable but of no known format gives ProgramFailed with
        // ENOEXEC.
        QTest::newRow("program of unknown format")
            << "program" << QStringList{"%2/unknown-format"} << mp3 << kRate << true
            << programFailed << system(ENOEXEC);
        QTest::newRow("wav folder missing") << "wav" << QStringList() << "%2/no/such/x.wav" << kRate
                                            << true << fileFailed << system(ENOENT);
        // The target is the test folder itself, so the file open fails with EISDIR.
        QTest::newRow("wav onto a folder")
            << "wav" << QStringList() << "%2" << kRate << true << fileFailed << system(EISDIR);
        QTest::newRow("wma folder missing") << "wma" << QStringList() << "%2/no/such/x.wma" << kRate
                                            << true << fileFailed << system(ENOENT);
        // No WMA encoding at 96 kHz: CodecUnavailable, with the rate named in the detail.
        QTest::newRow("wma at 96 kHz") << "wma" << QStringList() << "%2/fast.wma" << 96000 << true
                                       << codec << "96000";
        // running false: the capture is freed before the start, which must give NoCapture.
        QTest::newRow("program, no capture")
            << "program" << lame << mp3 << kRate << false << noCapture << "";
        QTest::newRow("wav, no capture") << "wav" << QStringList() << "%2/gone.wav" << kRate
                                         << false << noCapture << "";
        QTest::newRow("wma, no capture") << "wma" << QStringList() << "%2/gone.wma" << kRate
                                         << false << noCapture << "";
    }
    void startCodes()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        QFETCH(QString, target);
        QFETCH(int, rate);
        QFETCH(bool, running);
        QFETCH(int, code);
        QFETCH(QString, reason);
        // %2 becomes the test folder in both command and target; %1 is replaced later by
        // startEncoder.
        command.replaceInStrings("%2", dir.path());
        target.replace("%2", dir.path());
        Calls calls;
        // The capture runs at the row's rate, 96000 for the WMA row that must fail with
        // CodecUnavailable.
        const Handle h = b.startCapture(rate, 2, true, calls.callback());
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        if (!running)
            QVERIFY(b.free(h));
        const EncoderStart result = startEncoder(b, h, kind, command, target);
        QCOMPARE(int(result.code), code);
        // An EncoderStart converts to true only for Started.
        QCOMPARE(bool(result), code == int(EncoderStartCode::Started));
        QVERIFY2(QString::fromStdString(result.detail).contains(reason), result.detail.c_str());
        if (result) {
            // A successful start carries no detail and leaves an active encoder, which must also
            // finish cleanly.
            QVERIFY(result.detail.empty());
            QVERIFY(b.encoderActive(h));
            const EncoderResult finished = b.finishEncoder(h);
            QVERIFY2(finished.ok, finished.error.c_str());
        } else {
            // Every failed start must explain itself in the detail and leave no encoder behind.
            QVERIFY(!result.detail.empty());
            QVERIFY(!b.encoderActive(h));
        }
    }
};

QTEST_GUILESS_MAIN(TestPulseEncoders)
#include "test_pulse_encoders.moc"
