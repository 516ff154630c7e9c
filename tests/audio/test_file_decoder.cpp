// The file decoder against what ffmpeg itself decodes: exact lengths for
// MP3 (CBR, VBR with and without the Xing/LAME header), OGG, WAV and WMA,
// all samples delivered, and seeks that land on the exact frame. Opening
// measures nothing: the same samples come whether the length is measured
// before, while or after the file is read, and a measurement can be called off.
#include "audio/AudioFileDecoder.h"
#include "audio/PcmSink.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.5;

// A 440 Hz tone that grows louder, so that every stretch of it differs.
std::vector<std::int16_t> rampTone(int rate, int channels, double seconds)
{
    // Frame count rounds seconds × rate, so 2.5 s at 44100 gives 110250 frames and at 22050 gives
    // 55125; the samples are interleaved, frame i channel c at i × channels + c.
    const int frames = int(std::lround(seconds * rate));
    std::vector<std::int16_t> s(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // Amplitude climbs linearly from 3000 toward 18000 and never reaches it, so every sample
        // fits in int16 and no two stretches of the file look alike to a seek comparison.
        const double amp = 3000 + 15000.0 * i / frames;
        for (int c = 0; c < channels; ++c)
            s[std::size_t(i) * channels + c] =
                std::int16_t(amp * std::sin(2 * M_PI * (440 + 110 * c) * i / rate));
    }
    return s;
}

// Returns false if the sink could not be created, if any push fails, or if finish reports an
// error; the sink is consumed and finished here.
bool writeThrough(std::unique_ptr<audio::PcmSink> sink, int rate, int channels, double seconds)
{
    std::string error;
    if (!sink)
        return false;
    const auto s = rampTone(rate, channels, seconds);
    // In 100 ms blocks at a pace the writer keeps up with, as a capture would.
    const std::size_t block = std::size_t(rate / 10) * channels;
    for (std::size_t at = 0; at < s.size(); at += block) {
        // The second argument is the sample count times two, the size in bytes of 16-bit samples.
        if (!sink->push(s.data() + at, std::min(block, s.size() - at) * 2))
            return false;
        QThread::msleep(2);
    }
    return sink->finish(&error);
}

bool writeWav(const QString &path, int rate, int channels, double seconds)
{
    // The error text filled in by the create call is not checked; a failed create shows up only as
    // a null sink and a false return.
    std::string error;
    return writeThrough(audio::createWavFile(path.toStdString(), rate, channels, &error), rate,
                        channels, seconds);
}

bool writeWma(const QString &path, int rate, int channels, double seconds)
{
    std::string error;
    return writeThrough(audio::createWmaFile(path.toStdString(), rate, channels, 128000, &error),
                        rate, channels, seconds);
}

// What ffmpeg decodes the file to, as 16-bit PCM at the file's own rate.
std::vector<std::int16_t> ffmpegSamples(const QString &path, int channels)
{
    // Passing -ac makes ffmpeg mix to the channel count the decoder reports, so a six-channel
    // source is compared against ffmpeg's own two-channel mix.
    const auto r = testsupport::run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac",
                                               QString::number(channels), "-"});
    std::vector<std::int16_t> s;
    // Any ffmpeg failure gives an empty vector, which the callers treat as a failed check.
    if (r.exitCode != 0)
        return s;
    s.resize(std::size_t(r.out.size()) / 2);
    // Any odd trailing byte is dropped by the halving above; only whole 16-bit samples are copied.
    std::memcpy(s.data(), r.out.constData(), s.size() * 2);
    return s;
}

// Copies the first part of a file, as a recording cut off by a crash.
bool copyCut(const QString &from, const QString &to, double part)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray all = in.readAll();
    // Keeps the first part × size bytes, for example 60% of the VBR MP3, and succeeds only if at
    // least one byte was written.
    return out.write(all.left(qsizetype(all.size() * part))) > 0;
}

// The WAV file with the sizes an encoder program's input has (unknown).
bool streamedWav(const QString &from, const QString &to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray all = in.readAll();
    // The four bytes at offset 4 and the four at offset 40 become all ones, so the header no
    // longer states the sizes and the decoder has to find the end by reading.
    all.replace(4, 4, QByteArray(4, '\xff'));
    all.replace(40, 4, QByteArray(4, '\xff'));
    return out.write(all) == all.size();
}

std::vector<std::int16_t> readAll(audio::AudioFileDecoder &d, std::int64_t block)
{
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(std::size_t(block) * d.channels());
    std::int64_t n;
    // read returns frames, not samples, so n × channels samples are appended; a return of zero or
    // less ends the loop.
    while ((n = d.read(buffer.data(), block)) > 0)
        all.insert(all.end(), buffer.begin(), buffer.begin() + n * d.channels());
    return all;
}

int maxDifference(const std::int16_t *a, const std::int16_t *b, std::size_t n)
{
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

class FileDecoderTest : public QObject {
    Q_OBJECT
private slots:
    // Creates every file the other tests open, once for the whole run; order matters because the
    // encoded, cut and streamed files are all made from files written earlier here.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        const QString source = path("source.wav");
        QVERIFY(writeWav(source, kRate, 2, kSeconds));
        QVERIFY(writeWav(path("mono22050.wav"), 22050, 1, kSeconds));
        auto run = [](const QString &program, const QStringList &args) {
            const auto r = testsupport::run(program, args);
            return r.exitCode == 0;
        };
        QVERIFY(run("lame", {"--quiet", "--alt-preset", "cbr", "128", source, path("cbr.mp3")}));
        QVERIFY(run("lame", {"--quiet", "-V", "4", "--vbr-new", source, path("vbr.mp3")}));
        // -t: no Xing/LAME header, so the length is not written anywhere.
        QVERIFY(run("lame", {"--quiet", "-t", "-V", "4", "--vbr-new", source,
                             path("vbr_noxing.mp3")}));
        QVERIFY(run("oggenc", {"-Q", "-o", path("tone.ogg"), source}));
        QVERIFY(run("ffmpeg", {"-v", "error", "-i", source, "-ac", "6", "-c:a", "pcm_s16le",
                               path("six.wav")}));
        QVERIFY(run("ffmpeg", {"-v", "error", "-i", source, "-c:a", "wmav2", "-b:a", "128k",
                               path("ffmpeg.wma")}));
        QVERIFY(writeWma(path("ours.wma"), kRate, 2, kSeconds));
        // Damaged and streamed files: the headers promise more (or nothing)
        // and only what decodes counts.
        QVERIFY(copyCut(path("vbr.mp3"), path("vbr_cut.mp3"), 0.6));
        QVERIFY(copyCut(source, path("cut_wav"), 0.5));
        // The .wave extension keeps this file out of the exact-length check for names ending in
        // .wav, since a cut file is shorter than the nominal 2.5 s.
        QVERIFY(QFile::rename(path("cut_wav"), path("cut.wave")));
        QVERIFY(streamedWav(source, path("streamed.wave")));
        // Longer files, so that seeks go through the container.
        const QString longSource = path("long.wav");
        // 20 s at 44100 gives 882000 frames, long enough that far seeks need a position from the
        // container rather than decoding from the start.
        QVERIFY(writeWav(longSource, kRate, 2, 20));
        QVERIFY(run("lame", {"--quiet", "-V", "2", longSource, path("long.mp3")}));
        QVERIFY(run("oggenc", {"-Q", "-o", path("long.ogg"), longSource}));
        QVERIFY(run("ffmpeg", {"-v", "error", "-i", longSource, "-c:a", "wmav2", "-b:a", "128k",
                               path("long.wma")}));
    }

    void lengthAndSamplesMatchFfmpeg_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("tolerance"); // largest sample difference accepted
        QTest::newRow("wav") << "source.wav" << kRate << 2 << 0;
        QTest::newRow("wav mono 22050") << "mono22050.wav" << 22050 << 1 << 0;
        // The six-channel file is expected to come out as two channels, and a tolerance of 2
        // allows for small rounding differences from ffmpeg's mix.
        QTest::newRow("wav six channels") << "six.wav" << kRate << 2 << 2;
        QTest::newRow("mp3 cbr") << "cbr.mp3" << kRate << 2 << 1;
        QTest::newRow("mp3 vbr") << "vbr.mp3" << kRate << 2 << 1;
        QTest::newRow("mp3 vbr without header") << "vbr_noxing.mp3" << kRate << 2 << 1;
        QTest::newRow("ogg") << "tone.ogg" << kRate << 2 << 1;
        QTest::newRow("wma") << "ffmpeg.wma" << kRate << 2 << 1;
        QTest::newRow("wma written here") << "ours.wma" << kRate << 2 << 1;
        QTest::newRow("mp3 cut short") << "vbr_cut.mp3" << kRate << 2 << 1;
        QTest::newRow("wav cut short") << "cut.wave" << kRate << 2 << 0;
        QTest::newRow("wav of unknown length") << "streamed.wave" << kRate << 2 << 0;
    }
    void lengthAndSamplesMatchFfmpeg()
    {
        QFETCH(QString, file);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, tolerance);
        // Each row opens a fresh decoder, so totalFrames here is the first length request on it.
        auto d = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(d);
        QCOMPARE(d->rate(), rate);
        QCOMPARE(d->channels(), channels);
        const std::vector<std::int16_t> truth = ffmpegSamples(path(file), channels);
        QVERIFY(!truth.empty());
        // Frames are samples divided by channels, which is the unit that totalFrames, read and
        // seekFrame use.
        const std::int64_t truthFrames = std::int64_t(truth.size()) / channels;
        // Within a few samples of ffmpeg's own decoding, far inside 20 ms.
        QVERIFY2(std::abs(d->totalFrames() - truthFrames) <= 2,
                 qPrintable(QString("%1 frames, ffmpeg %2").arg(d->totalFrames()).arg(truthFrames)));
        // For .wav rows the length must be exactly rate × 2.5 s, 110250 or 55125 frames, not
        // merely within two frames of ffmpeg.
        if (file.endsWith(".wav")) // the true length
            QCOMPARE(d->totalFrames(), std::int64_t(std::lround(kSeconds * rate)));

        const std::vector<std::int16_t> all = readAll(*d, 1000);
        // Reading to the end must give exactly the reported length and leave the position there,
        // so the length and the delivered samples agree.
        QCOMPARE(std::int64_t(all.size()) / channels, d->totalFrames());
        QCOMPARE(d->positionFrame(), d->totalFrames());
        // The lengths may differ by up to two frames, so only the common prefix is compared.
        const std::size_t common = std::min(all.size(), truth.size());
        QVERIFY(maxDifference(all.data(), truth.data(), common) <= tolerance);
    }

    // Reuses the same rows; only the file column is fetched here.
    void measuredWhileReading_data() { lengthAndSamplesMatchFfmpeg_data(); }
    void measuredWhileReading()
    {
        QFETCH(QString, file);
        auto reference = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(reference);
        const std::int64_t total = reference->totalFrames();
        QVERIFY(total > 0);
        // Once totalFrames has returned, knownTotalFrames reports the same value without measuring
        // again.
        QCOMPARE(reference->knownTotalFrames(), total);
        const std::vector<std::int16_t> truth = readAll(*reference, 1000);

        auto d = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(d);
        // −1 means no length is known yet: opening alone measures nothing.
        QCOMPARE(d->knownTotalFrames(), std::int64_t(-1));
        // A third before, the rest while another thread measures.
        std::vector<std::int16_t> got(std::size_t(total / 3) * d->channels());
        QCOMPARE(d->read(got.data(), total / 3), total / 3);
        // Starts at −2 so that a result of −1, meaning not measured, is still caught by the
        // comparison.
        std::int64_t measured = -2;
        std::thread measuring([&] { measured = d->totalFrames(); });
        // A block of 777 frames makes read boundaries differ from the reference's 1000, so a
        // measurement that moved the read position would show as a sample mismatch.
        const std::vector<std::int16_t> rest = readAll(*d, 777);
        measuring.join();
        got.insert(got.end(), rest.begin(), rest.end());
        QCOMPARE(measured, total);
        QCOMPARE(d->knownTotalFrames(), total);
        QCOMPARE(got.size(), truth.size());
        // Byte-for-byte equality with the reference proves the concurrent measurement did not
        // change which samples were delivered.
        QVERIFY(got == truth);
    }

    void farSeekMeasuresFirst_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << "long.wav";
        QTest::newRow("mp3") << "long.mp3";
        QTest::newRow("ogg") << "long.ogg";
    }
    void farSeekMeasuresFirst()
    {
        QFETCH(QString, file);
        auto reference = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(reference);
        const std::vector<std::int16_t> all = readAll(*reference, 4096);
        auto d = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(d);
        const int ch = d->channels();
        // Near the start: no length needed.
        QVERIFY(d->seekFrame(2000));
        QCOMPARE(d->knownTotalFrames(), std::int64_t(-1));
        // Far away: measured first, then exact.
        const std::int64_t target = std::int64_t(all.size()) / ch / 2 + 321;
        QVERIFY(d->seekFrame(target));
        QCOMPARE(d->knownTotalFrames(), std::int64_t(all.size()) / ch);
        std::vector<std::int16_t> buffer(1024 * std::size_t(ch));
        QCOMPARE(d->read(buffer.data(), 1024), std::int64_t(1024));
        // The 1024 frames read after the seek must match the full sequential read exactly from
        // frame target onward.
        QVERIFY(std::memcmp(buffer.data(), all.data() + target * ch, buffer.size() * 2) == 0);
    }

    void measuringCalledOff()
    {
        auto d = audio::AudioFileDecoder::open(path("long.mp3").toStdString());
        QVERIFY(d);
        // Cancelling before any length request makes totalFrames give up and return −1 rather than
        // a length.
        d->cancelMeasuring();
        QCOMPARE(d->totalFrames(), std::int64_t(-1));
        QCOMPARE(d->knownTotalFrames(), std::int64_t(-1));
        // Reading from the start goes on.
        std::vector<std::int16_t> buffer(4096 * std::size_t(d->channels()));
        // Reading from the start still delivers a full block after the cancelled measurement.
        QCOMPARE(d->read(buffer.data(), 4096), std::int64_t(4096));
    }

    void seekLandsOnTheExactFrame_data()
    {
        // Runs every file from the length test plus the four 20 s files.
        lengthAndSamplesMatchFfmpeg_data();
        QTest::newRow("long wav") << "long.wav" << kRate << 2 << 0;
        QTest::newRow("long mp3") << "long.mp3" << kRate << 2 << 1;
        QTest::newRow("long ogg") << "long.ogg" << kRate << 2 << 1;
        QTest::newRow("long wma") << "long.wma" << kRate << 2 << 1;
    }
    void seekLandsOnTheExactFrame()
    {
        QFETCH(QString, file);
        auto d = audio::AudioFileDecoder::open(path(file).toStdString());
        QVERIFY(d);
        const int ch = d->channels();
        // The full read leaves the decoder at the end, so the first seek below starts from end of
        // file.
        const std::vector<std::int16_t> all = readAll(*d, 4096);
        const std::int64_t total = d->totalFrames();
        // Middle, far back (after the end was reached), near the start,
        // forward a little, backward a little, the last frames.
        const std::int64_t targets[] = {total / 2 + 123, 7, 1500, total / 2 + 9000,
                                        total / 2 - 4000, total - 100, total * 3 / 4 + 1};
        std::vector<std::int16_t> buffer(2048 * std::size_t(ch));
        for (std::int64_t target : targets) {
            QVERIFY(d->seekFrame(target));
            QCOMPARE(d->positionFrame(), target);
            const std::int64_t n = d->read(buffer.data(), 2048);
            // A read near the end returns only the frames left, so the count is clamped to total −
            // target.
            QCOMPARE(n, std::min<std::int64_t>(2048, total - target));
            QVERIFY2(std::memcmp(buffer.data(), all.data() + target * ch,
                                 std::size_t(n * ch) * 2) == 0,
                     qPrintable(QString("samples differ after a seek to %1").arg(target)));
            QCOMPARE(d->positionFrame(), target + n);
        }
        // Past the end: clamped, nothing more to read.
        QVERIFY(d->seekFrame(total + 100000));
        QCOMPARE(d->positionFrame(), total);
        QCOMPARE(d->read(buffer.data(), 2048), std::int64_t(0));
        // Seeking back to frame 0 after reaching the end must give the opening samples again.
        QVERIFY(d->seekFrame(0));
        QCOMPARE(d->read(buffer.data(), 2048), std::int64_t(2048));
        QVERIFY(std::memcmp(buffer.data(), all.data(), 2048 * std::size_t(ch) * 2) == 0);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QByteArray noise(20000, 0);
        // A fixed seed makes the pseudo-random bytes the same on every run; each byte is the top
        // byte of the next generator state.
        quint32 x = 12345;
        for (char &c : noise) {
            x = x * 1103515245 + 12345;
            c = char(x >> 24);
        }
        // A null QByteArray writes no file at all, while the empty literal on the next row is
        // non-null and creates a zero-byte file; isNull below tells the two apart.
        QTest::newRow("missing") << "missing.mp3" << QByteArray();
        QTest::newRow("empty") << "empty.mp3" << QByteArray("");
        QTest::newRow("text") << "text.ogg" << QByteArray("this is not audio at all\n").repeated(100);
        QTest::newRow("noise") << "noise.wma" << noise;
        // The explicit length keeps all 16 bytes, embedded zeros included, so the file ends right
        // after the fmt tag with no format data.
        QTest::newRow("cut wav header") << "cut.wav" << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16);
    }
    void unreadableFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        const QString p = path(file);
        if (!content.isNull()) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Every row must fail to open, whether the file is missing, empty, text, noise or a cut
        // header.
        QVERIFY(!audio::AudioFileDecoder::open(p.toStdString()));
    }

private:
    QString path(const QString &name) const { return tmp.filePath(name); }
    // The directory is created when the test object is constructed, and QTemporaryDir removes it
    // with all generated files when the object is destroyed.
    QTemporaryDir tmp;
};

// Runs the test with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(FileDecoderTest)
#include "test_file_decoder.moc"
