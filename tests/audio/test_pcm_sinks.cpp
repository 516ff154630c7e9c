// The PCM sinks with real programs and files: lame and oggenc fed through a
// pipe, the WAV writer, the WMA writer. Every output is checked by decoding
// it with ffmpeg.
#include "audio/PcmSink.h"

#include "support/TestSupport.h"

#include <QtEndian>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

using testsupport::decodeMono;
using testsupport::dominantFrequency;

namespace {

std::vector<std::int16_t> tone(double seconds, int rate, int channels, double hz = 440)
{
    // Builds interleaved 16-bit samples with round(seconds × rate) frames, every channel of a
    // frame holding the same value; the peak of 12000 stays well under 32767, so nothing clips.
    // For example, tone(0.05, 44100, 2) gives 2205 frames, which is 4410 samples.
    const int frames = int(std::lround(seconds * rate));
    std::vector<std::int16_t> samples(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the frame index alone, so a 440 Hz tone at 44100 Hz repeats about
        // every 100.2 samples.
        const auto v = std::int16_t(12000 * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i) * channels + c] = v;
    }
    return samples;
}

// Pushes in 50 ms blocks as a capture would; false when a push was refused.
bool pushInBlocks(audio::PcmSink &sink, const std::vector<std::int16_t> &samples, int rate,
                  int channels)
{
    // A block is rate/20 frames times the channel count. At 44100 Hz stereo that is 2205 × 2 =
    // 4410 samples. Integer division makes the 11025 Hz block 551 frames, a little under 50 ms.
    const std::size_t block = std::size_t(rate / 20) * channels;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        // The last block holds whatever is left, so it may be shorter than the others.
        const std::size_t n = std::min(block, samples.size() - at);
        // push takes a byte count, so each 16-bit sample counts twice. The loop stops at the first
        // refusal and the rest is never pushed.
        if (!sink.push(samples.data() + at, n * 2))
            return false;
    }
    return true;
}

// decodeMono gives one value per frame, so its length divided by the rate is the duration in
// seconds.
double seconds(const QVector<qint16> &mono, int rate) { return double(mono.size()) / rate; }

// The file's strongest tone, from a decoding at 8 kHz (enough for a 440 Hz
// tone, and far quicker to scan than the full rate).
double toneHz(const QString &path)
{
    // Both bounds, 50 and 3900, lie under 4000 Hz, half the 8 kHz decoding rate.
    return dominantFrequency(decodeMono(path, 8000), 8000, 50, 3900);
}

// Header values as readWavHeader finds them; everything stays zero unless the file has the plain
// 44-byte layout.
struct WavHeaderFields {
    bool valid = false;
    quint32 riffSize = 0, dataSize = 0;
    int channels = 0, rate = 0, bits = 0;
};

// Reads only the first 44 bytes and expects the fmt chunk at offset 12 and the data chunk at
// offset 36. Any other layout, or a file shorter than 44 bytes, returns the defaults with valid
// false.
WavHeaderFields readWavHeader(const QString &path)
{
    WavHeaderFields h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QByteArray b = f.read(44);
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " ||
        b.mid(36, 4) != "data")
        return h;
    // Both helpers read little-endian values at a byte offset into the 44 bytes just read.
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(b.constData() + at); };
    // valid is true only for format tag 1, plain PCM. The other fields below are filled in either
    // way.
    h.valid = u16(20) == 1;
    h.riffSize = u32(4);
    h.channels = u16(22);
    h.rate = int(u32(24));
    h.bits = u16(34);
    h.dataSize = u32(40);
    return h;
}

} // namespace

// Every test writes into the one temporary folder tmp, each under its own file name, so rows and
// tests never overwrite each other's output.
class PcmSinksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // --- encoder programs ---------------------------------------------------
    void encoderWritesFile_data()
    {
        QTest::addColumn<QString>("program");
        // args() replaces each "%1" entry with the output path.
        QTest::addColumn<QStringList>("arguments"); // %1 is the output path
        QTest::addColumn<QString>("extension");
        QTest::newRow("lame cbr") << "lame" << QStringList{"--alt-preset", "cbr", "128", "-", "%1"}
                                  << "mp3";
        QTest::newRow("lame vbr") << "lame"
                                  << QStringList{"--resample", "44.1", "-V", "4", "--vbr-new", "-b",
                                                 "32", "-B", "320", "-", "%1"}
                                  << "mp3";
        QTest::newRow("oggenc") << "oggenc" << QStringList{"-o", "%1", "-"} << "ogg";
    }
    void encoderWritesFile()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, extension);
        // The data tag in the name keeps each row's output apart.
        const QString out = tmp.filePath(QString("enc_%1.%2").arg(QTest::currentDataTag(), extension));
        std::string error;
        // On failure the sink is null and error holds the reason, which QVERIFY2 prints.
        auto sink = audio::startEncoderProcess(program.toStdString(), args(arguments, out), 44100, 2,
                                               &error);
        QVERIFY2(sink, error.c_str());
        QVERIFY(sink->active());
        // Two seconds of stereo at 44100 Hz is 40 pushes of 4410 samples each.
        QVERIFY(pushInBlocks(*sink, tone(2.0, 44100, 2), 44100, 2));
        // finish must succeed and must also leave error empty.
        QVERIFY2(sink->finish(&error), error.c_str());
        QVERIFY(error.empty());
        const QVector<qint16> mono = decodeMono(out, 44100);
        // The 0.1 s margin allows for the padding a lossy encoder adds.
        QVERIFY(qAbs(seconds(mono, 44100) - 2.0) < 0.1);
        QVERIFY(qAbs(toneHz(out) - 440) <= 3);
    }

    void encoderWithoutDataEndsCleanly()
    {
        // Stopped before any audio came: the program still gets a valid
        // (empty) input and ends normally.
        const QString out = tmp.filePath("empty.mp3");
        std::string error;
        auto sink = audio::startEncoderProcess("lame", args({"-", "%1"}, out), 44100, 2, &error);
        QVERIFY2(sink, error.c_str());
        // finish is called with nothing pushed; lame must still write its output file.
        QVERIFY2(sink->finish(&error), error.c_str());
        QVERIFY(QFile::exists(out));
    }

    void pausedEncoderDropsData()
    {
        const QString out = tmp.filePath("paused.ogg");
        std::string error;
        auto sink = audio::startEncoderProcess("oggenc", args({"-o", "%1", "-"}, out), 44100, 2,
                                               &error);
        QVERIFY2(sink, error.c_str());
        // The same one-second 440 Hz tone is used before and after the pause. The expected total
        // of 2 s and a dominant 440 Hz together show that the 1000 Hz second was left out.
        const auto second = tone(1.0, 44100, 2);
        QVERIFY(pushInBlocks(*sink, second, 44100, 2));
        sink->setPaused(true);
        // While paused, push still reports success, yet the data is not written.
        QVERIFY(pushInBlocks(*sink, tone(1.0, 44100, 2, 1000), 44100, 2)); // dropped
        sink->setPaused(false);
        QVERIFY(pushInBlocks(*sink, second, 44100, 2));
        QVERIFY2(sink->finish(&error), error.c_str());
        const QVector<qint16> mono = decodeMono(out, 44100);
        QVERIFY(qAbs(seconds(mono, 44100) - 2.0) < 0.1);
        QVERIFY(qAbs(toneHz(out) - 440) <= 3);
    }

    void programThatEndsAtOnce_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("mentionsStatus1");
        // false exits with status 1 and true with status 0; neither reads its input.
        QTest::newRow("false") << "false" << true;
        QTest::newRow("true") << "true" << false;
    }
    void programThatEndsAtOnce()
    {
        QFETCH(QString, program);
        QFETCH(bool, mentionsStatus1);
        std::string error;
        auto sink = audio::startEncoderProcess(program.toStdString(), {}, 44100, 2, &error);
        QVERIFY2(sink, error.c_str());
        // Waits up to 10 s for the sink to notice that the program has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!sink->active(), 10000);
        const auto block = tone(0.05, 44100, 2);
        // 4410 samples make 8820 bytes; a push after the program has ended is refused.
        QVERIFY(!sink->push(block.data(), block.size() * 2));
        // finish fails and reports an error even for true, which exits with status 0: a program
        // that ends before finish counts as a failure.
        QVERIFY(!sink->finish(&error));
        QVERIFY(!error.empty());
        if (mentionsStatus1)
            QVERIFY2(QString::fromStdString(error).contains("exit status 1"), error.c_str());
        // A second finish gives the same answer.
        std::string again;
        // A second finish must fail again and give the same message.
        QVERIFY(!sink->finish(&again));
        QCOMPARE(again, error);
    }

    void programThatEndsWhileFed()
    {
        // The reader goes away with data still coming: the broken pipe must
        // neither kill the recorder nor go unnoticed.
        std::string error;
        // head -c 1000 reads only 1000 bytes, less than one 8820-byte block, then exits and closes
        // the pipe.
        auto sink = audio::startEncoderProcess("head", {"-c", "1000"}, 44100, 2, &error);
        QVERIFY2(sink, error.c_str());
        const auto block = tone(0.05, 44100, 2);
        // Pushes again and again until one is refused. The test process must outlive the broken
        // pipe.
        QTRY_VERIFY_WITH_TIMEOUT(!sink->push(block.data(), block.size() * 2), 10000);
        QVERIFY(!sink->active());
        QVERIFY(!sink->finish(&error));
        QVERIFY(!error.empty());
    }

    void overrunStopsTheSink()
    {
        // A program that reads nothing: the queue fills up, data is refused
        // and the loss is reported instead of a silently short file.
        std::string error;
        // sleep never reads its input, so nothing drains the queue.
        auto sink = audio::startEncoderProcess("sleep", {"2"}, 8000, 1, &error);
        QVERIFY2(sink, error.c_str());
        // 30 s of 8 kHz mono is 240000 samples, in 600 pushes of 400 samples. Some push must be
        // refused before the end, so pushInBlocks returns false.
        QVERIFY(!pushInBlocks(*sink, tone(30, 8000, 1), 8000, 1));
        QVERIFY(!sink->active());
        QVERIFY(!sink->finish(&error));
        QVERIFY(!error.empty());
    }

    void missingProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("absolute path") << "/nonexistent/folder/lame";
        QTest::newRow("not on PATH") << "voxmere-no-such-encoder";
        QTest::newRow("a folder") << "/tmp";
        // An empty program name must also be reported as missing.
        QTest::newRow("no name") << "";
    }
    void missingProgram()
    {
        QFETCH(QString, program);
        std::string error;
        // Starting from Started shows that startEncoderProcess really writes the code.
        auto code = audio::EncoderStartCode::Started;
        auto sink = audio::startEncoderProcess(program.toStdString(), {"-", "x.mp3"}, 44100, 2,
                                               &error, &code);
        QVERIFY(!sink);
        QVERIFY(!error.empty());
        QCOMPARE(code, audio::EncoderStartCode::ProgramMissing);
    }

    void outputPathReachesProgramAsOneArgument()
    {
        // The name holds a space, quotes, $, ; and backticks. Each would split the argument or run
        // a command if the name went through a shell.
        const QString out = tmp.filePath("a b'$x;`y` \"q\".mp3");
        std::string error;
        auto sink = audio::startEncoderProcess("lame", args({"-", "%1"}, out), 44100, 2, &error);
        QVERIFY2(sink, error.c_str());
        QVERIFY(pushInBlocks(*sink, tone(1.0, 44100, 2), 44100, 2));
        QVERIFY2(sink->finish(&error), error.c_str());
        QVERIFY(QFile::exists(out));
        // Exactly one entry starts with "a b", so the name was not split into several files.
        QCOMPARE(QDir(tmp.path()).entryList({"a b*"}).size(), 1);
        QVERIFY(qAbs(seconds(decodeMono(out, 44100), 44100) - 1.0) < 0.1);
    }

    // Every kind of sink completes its file when destroyed without finish():
    // the sink itself stops its writer before the output goes.
    void destroyingTheSinkCompletesTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("ogg through oggenc") << "destroyed.ogg";
        QTest::newRow("wav") << "destroyed.wav";
        QTest::newRow("wma") << "destroyed.wma";
    }
    void destroyingTheSinkCompletesTheFile()
    {
        QFETCH(QString, file);
        const QString out = tmp.filePath(file);
        std::string error;
        {
            // The sink lives only inside this block and is destroyed at its closing brace without
            // finish().
            std::unique_ptr<audio::PcmSink> sink;
            if (file.endsWith(".ogg"))
                sink = audio::startEncoderProcess("oggenc", args({"-o", "%1", "-"}, out), 44100, 2,
                                                  &error);
            else if (file.endsWith(".wav"))
                sink = audio::createWavFile(out.toStdString(), 44100, 2, &error);
            else
                sink = audio::createWmaFile(out.toStdString(), 44100, 2, 128000, &error);
            QVERIFY2(sink, error.c_str());
            QVERIFY(pushInBlocks(*sink, tone(1.0, 44100, 2), 44100, 2));
        }
        // Decoded after the sink is gone, the output must hold the full second.
        QVERIFY(qAbs(seconds(decodeMono(out, 44100), 44100) - 1.0) < 0.1);
    }

    // --- WAV writer ---------------------------------------------------------
    void wavFileIsValidWhileRecording()
    {
        const QString out = tmp.filePath("live.wav");
        std::string error;
        auto sink = audio::createWavFile(out.toStdString(), 44100, 2, &error);
        QVERIFY2(sink, error.c_str());
        const auto part = tone(1.5, 44100, 2);
        QVERIFY(pushInBlocks(*sink, part, 44100, 2));
        // 1.5 s is 66150 stereo frames, which makes 264600 bytes.
        const quint32 pushed = quint32(part.size() * 2);
        // Still open: the header catches up with the data on its own.
        QTRY_VERIFY_WITH_TIMEOUT(readWavHeader(out).dataSize == pushed, 5000);
        // QTRY retries for up to 5 s until the header's data size reaches 264600, all while the
        // sink is still open.
        WavHeaderFields h = readWavHeader(out);
        QVERIFY(h.valid);
        // The RIFF size counts everything after its own 8 bytes: 264600 + 36 = 264636.
        QCOMPARE(h.riffSize, pushed + 36);
        QCOMPARE(QFileInfo(out).size(), qint64(pushed) + 44);
        QCOMPARE(h.rate, 44100);
        QCOMPARE(h.channels, 2);
        QCOMPARE(h.bits, 16);
        // WAV is lossless, so the length must match to within a millisecond.
        QVERIFY(qAbs(seconds(decodeMono(out, 44100), 44100) - 1.5) < 0.001);
        QVERIFY(sink->active());

        QVERIFY(pushInBlocks(*sink, part, 44100, 2));
        QVERIFY2(sink->finish(&error), error.c_str());
        h = readWavHeader(out);
        // Two pushes of 264600 bytes give 529200 bytes.
        QCOMPARE(h.dataSize, 2 * pushed);
        QCOMPARE(QFileInfo(out).size(), qint64(2 * pushed) + 44);
        const QVector<qint16> mono = decodeMono(out, 44100);
        // part holds 132300 samples, which is exactly the number of frames in 3 s at 44100 Hz.
        QCOMPARE(mono.size(), qsizetype(part.size())); // 3 s of stereo = that many mono
        // The margin is 2 Hz here and 3 Hz for the lossy formats.
        QVERIFY(qAbs(toneHz(out) - 440) <= 2);
    }

    void wavFormats_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("8 kHz mono") << 8000 << 1;
        QTest::newRow("11.025 kHz stereo") << 11025 << 2;
        QTest::newRow("48 kHz stereo") << 48000 << 2;
    }
    void wavFormats()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        const QString out = tmp.filePath(QString("fmt_%1_%2.wav").arg(rate).arg(channels));
        std::string error;
        auto sink = audio::createWavFile(out.toStdString(), rate, channels, &error);
        QVERIFY2(sink, error.c_str());
        QVERIFY(pushInBlocks(*sink, tone(1.0, rate, channels), rate, channels));
        QVERIFY2(sink->finish(&error), error.c_str());
        const WavHeaderFields h = readWavHeader(out);
        QCOMPARE(h.rate, rate);
        QCOMPARE(h.channels, channels);
        // One second of 16-bit audio, e.g. 11025 Hz stereo gives 44100 bytes.
        QCOMPARE(h.dataSize, quint32(rate * channels * 2));
        const QVector<qint16> mono = decodeMono(out, rate);
        // One second decodes to exactly rate mono values.
        QCOMPARE(mono.size(), qsizetype(rate));
        QVERIFY(qAbs(toneHz(out) - 440) <= 2);
    }

    void wavUnwritablePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << "/nonexistent/folder/x.wav";
        QTest::newRow("path is a folder") << QDir::tempPath();
    }
    void wavUnwritablePath()
    {
        QFETCH(QString, path);
        std::string error;
        // Starting from Started shows that createWavFile really writes the code.
        auto code = audio::EncoderStartCode::Started;
        QVERIFY(!audio::createWavFile(path.toStdString(), 44100, 2, &error, &code));
        QVERIFY(!error.empty());
        QCOMPARE(code, audio::EncoderStartCode::FileFailed);
    }

    void wavWriteErrorIsReported()
    {
        // The file cannot grow past 100 kB (as on a full disk): the writer
        // stops, finish() says why, and the header matches what was written.
        const QString out = tmp.filePath("limited.wav");
        // Saves the old limit so it can be put back.
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // With SIGXFSZ ignored, a write past the size limit fails instead of ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // 100000 bytes is less than one second of 44.1 kHz stereo, which is 176400 bytes.
        small.rlim_cur = 100000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        std::string error;
        auto sink = audio::createWavFile(out.toStdString(), 44100, 2, &error);
        bool refused = false;
        // A push can be refused at once or accepted. If it is accepted, the loop waits up to 200 ×
        // 20 ms = 4 s for the sink to stop.
        if (sink) {
            refused = !pushInBlocks(*sink, tone(1.0, 44100, 2), 44100, 2);
            if (!refused)
                for (int i = 0; i < 200 && sink->active(); ++i)
                    QTest::qWait(20);
        }
        const bool finished = sink && sink->finish(&error);
        // The limit and the signal handler are put back before any check, because a failed QVERIFY
        // returns from the test and would leave them in place.
        sink.reset();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!finished);
        QVERIFY2(QString::fromStdString(error).contains("too large"), error.c_str());
        const WavHeaderFields h = readWavHeader(out);
        QVERIFY(h.valid);
        // The header's data size plus 44 must equal the real file size.
        QCOMPARE(qint64(h.dataSize) + 44, QFileInfo(out).size());
    }

    // --- WMA writer ---------------------------------------------------------
    void wmaWritesFile_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("48 kHz stereo") << 48000 << 2;
        QTest::newRow("44.1 kHz mono") << 44100 << 1;
    }
    void wmaWritesFile()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        // Each row must be accepted by wmaCanEncode before the writer is tried.
        QVERIFY(audio::wmaCanEncode(rate, channels));
        const QString out = tmp.filePath(QString("tone_%1_%2.wma").arg(rate).arg(channels));
        std::string error;
        auto sink = audio::createWmaFile(out.toStdString(), rate, channels, 128000, &error);
        QVERIFY2(sink, error.c_str());
        QVERIFY(pushInBlocks(*sink, tone(2.0, rate, channels), rate, channels));
        QVERIFY2(sink->finish(&error), error.c_str());
        // default=nw=1 prints one key=value line per entry, which the contains() checks below look
        // for.
        const auto probe = testsupport::run("ffprobe", {"-v", "error", "-show_entries",
                                                        "stream=codec_name,sample_rate,channels",
                                                        "-of", "default=nw=1", out});
        QVERIFY(probe.out.contains("codec_name=wmav2"));
        QVERIFY(probe.out.contains("sample_rate=" + QByteArray::number(rate)));
        QVERIFY(probe.out.contains("channels=" + QByteArray::number(channels)));
        const QVector<qint16> mono = decodeMono(out, rate);
        QVERIFY2(qAbs(seconds(mono, rate) - 2.0) < 0.1,
                 qPrintable(QString::number(seconds(mono, rate))));
        QVERIFY(qAbs(toneHz(out) - 440) <= 3);
    }

    void pausedWmaDropsData()
    {
        const QString out = tmp.filePath("paused.wma");
        std::string error;
        auto sink = audio::createWmaFile(out.toStdString(), 44100, 2, 128000, &error);
        QVERIFY2(sink, error.c_str());
        // Odd block sizes: frames split across pushes must stay whole.
        const auto second = tone(1.0, 44100, 2);
        // 3001 samples is an odd count, so this push ends halfway through a stereo frame.
        QVERIFY(sink->push(second.data(), 3001 * 2));
        QVERIFY(sink->push(second.data() + 3001, (second.size() - 3001) * 2));
        sink->setPaused(true);
        // The 1000 Hz second is pushed while paused; the 2 s total and the 440 Hz result show it
        // was dropped.
        QVERIFY(pushInBlocks(*sink, tone(1.0, 44100, 2, 1000), 44100, 2));
        sink->setPaused(false);
        QVERIFY(pushInBlocks(*sink, second, 44100, 2));
        QVERIFY2(sink->finish(&error), error.c_str());
        const QVector<qint16> mono = decodeMono(out, 44100);
        QVERIFY(qAbs(seconds(mono, 44100) - 2.0) < 0.1);
        QVERIFY(qAbs(toneHz(out) - 440) <= 3);
    }

    void wmaCanEncodeRejectsWhatItCannot_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("absurd rate") << 1000000 << 2;
        QTest::newRow("zero rate") << 0 << 2;
        QTest::newRow("no channels") << 44100 << 0;
        QTest::newRow("six channels") << 44100 << 6;
    }
    void wmaCanEncodeRejectsWhatItCannot()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QVERIFY(!audio::wmaCanEncode(rate, channels));
        std::string error;
        // Starting from Started shows that createWmaFile really writes the code.
        auto code = audio::EncoderStartCode::Started;
        QVERIFY(!audio::createWmaFile(tmp.filePath("rejected.wma").toStdString(), rate, channels,
                                      128000, &error, &code));
        QVERIFY(!error.empty());
        QCOMPARE(code, audio::EncoderStartCode::CodecUnavailable);
        // A refused format must leave no file behind.
        QVERIFY(!QFile::exists(tmp.filePath("rejected.wma")));
    }

    void wmaUnwritablePath()
    {
        std::string error;
        auto code = audio::EncoderStartCode::Started;
        // Fails on the path, not the format: 44100 Hz stereo is a format wmaCanEncode accepts.
        QVERIFY(!audio::createWmaFile("/nonexistent/folder/x.wma", 44100, 2, 128000, &error,
                                      &code));
        QVERIFY(!error.empty());
        QCOMPARE(code, audio::EncoderStartCode::FileFailed);
    }

private:
    // Only an entry that is exactly "%1" becomes the output path; every other entry is copied
    // unchanged.
    static std::vector<std::string> args(const QStringList &list, const QString &out)
    {
        std::vector<std::string> result;
        for (const QString &a : list)
            result.push_back((a == "%1" ? out : a).toStdString());
        return result;
    }

    // Removed together with the test object, which takes every output file with it.
    QTemporaryDir tmp;
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PcmSinksTest)
#include "test_pcm_sinks.moc"
