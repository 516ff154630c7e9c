// Prints how long opening, measuring the exact length (which decodes the
// whole file once) and seeking take for a few minutes of MP3, OGG, WMA and WAV.
// Usage: bench_file_decoder [minutes, default 10]
#include "audio/AudioFileDecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

// Asks ffmpeg for a 440 Hz stereo sine at 44100 Hz lasting minutes * 60 seconds. It succeeds only
// when ffmpeg exits with status 0.
static bool makeFile(const QString &path, int minutes, const QStringList &codecArgs)
{
    QStringList args{"-v", "error", "-f", "lavfi", "-i",
                     QString("sine=f=440:d=%1:sample_rate=44100").arg(minutes * 60), "-ac", "2"};
    args << codecArgs << "-y" << path;
    return QProcess::execute("ffmpeg", args) == 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-number or zero argument makes atoi return 0, which is raised to 1 minute.
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // The generated files are removed when tmp is destroyed.
    QTemporaryDir tmp;
    struct Case {
        const char *name;
        QStringList codec;
    } cases[] = {{"mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
                 {"ogg", {"-c:a", "libvorbis", "-q:a", "3"}},
                 {"wma", {"-c:a", "wmav2", "-b:a", "128k"}},
                 {"wav", {"-c:a", "pcm_s16le"}}};
    std::printf("%d minutes of audio per file\n", minutes);
    for (const Case &c : cases) {
        const QString path = tmp.filePath(QString("bench.") + c.name);
        if (!makeFile(path, minutes, c.codec)) {
            std::printf("%s: could not make the file\n", c.name);
            continue;
        }
        QElapsedTimer t;
        t.start();
        auto d = audio::AudioFileDecoder::open(path.toStdString());
        const double openMs = t.nsecsElapsed() / 1e6;
        if (!d) {
            std::printf("%s: open failed\n", c.name);
            continue;
        }
        t.restart();
        // This call decodes the whole file, so it is timed separately from open.
        const std::int64_t total = d->totalFrames();
        const double measureMs = t.nsecsElapsed() / 1e6;
        // A fixed seed gives the same sequence of draws on every run and for every format.
        std::mt19937 random(1);
        std::uniform_int_distribution<std::int64_t> where(0, total - 1);
        // The buffer holds 4096 interleaved frames, so 8192 samples for stereo.
        std::vector<std::int16_t> buffer(4096 * d->channels());
        constexpr int kSeeks = 20;
        t.restart();
        for (int i = 0; i < kSeeks; ++i) {
            d->seekFrame(where(random));
            d->read(buffer.data(), 4096);
        }
        // This is the average of the 20 seek-and-read pairs.
        const double seekMs = t.nsecsElapsed() / 1e6 / kSeeks;
        // The measuring time is scaled to one hour of audio: for example, 500 ms for 10 minutes
        // gives 3 s per hour.
        std::printf("%s: open %.1f ms, measure %.0f ms (%.1f s per hour of audio), seek and read %.1f ms\n",
                    c.name, openMs, measureMs, measureMs / minutes * 60 / 1000, seekMs);
    }
    return 0;
}
