/*
 * Runs helper programs such as pactl, ffmpeg and ffprobe as child processes aimed at the private
 * sound server's runtime folder. On top of them it builds audio checks: decoding files to mono
 * samples, measuring decoded length, and finding the strongest tone and the RMS level. writeWav
 * goes the other way, turning raw samples into a file. PrivateUserFolders redirects this process's
 * home and XDG variables to temporary folders.
 */
#include "TestSupport.h"

#include "audio/WavHeader.h"

#include <QFile>

#include <QProcess>
#include <QProcessEnvironment>
#include <QtMath>
#include <cmath>

namespace testsupport {

PrivateUserFolders::PrivateUserFolders()
{
    // The variables are set for the whole process and this class never restores them; the
    // temporary folders are removed with the object.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
}

bool havePulseServer()
{
    return !qEnvironmentVariable("PULSE_SERVER").isEmpty();
}

QString pulseRuntimeDir()
{
    return qEnvironmentVariable("VOXMERE_TEST_RUNTIME_DIR");
}

ProcessResult run(const QString &program, const QStringList &args, int timeoutMs,
                  const QByteArray &stdinData)
{
    ProcessResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child's XDG_RUNTIME_DIR is replaced, and only while VOXMERE_TEST_RUNTIME_DIR is
    // set; this process keeps its own.
    if (!pulseRuntimeDir().isEmpty())
        env.insert("XDG_RUNTIME_DIR", pulseRuntimeDir());
    process.setProcessEnvironment(env);
    process.start(program, args);
    // A program that cannot start leaves started false and exitCode -1.
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    if (!stdinData.isEmpty())
        process.write(stdinData);
    // Standard input is always closed, so a program that reads it sees end of input instead of
    // waiting.
    process.closeWriteChannel();
    // On timeout the program is killed and given five more seconds; whatever it printed so far is
    // still returned.
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill reports -1 instead of an exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QVector<qint16> decodeMono(const QString &path, int rate)
{
    const ProcessResult r = run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                           "-ar", QString::number(rate), "-"});
    QVector<qint16> samples;
    if (r.exitCode != 0)
        return samples;
    // Two bytes per sample; an odd trailing byte is dropped.
    samples.resize(r.out.size() / 2);
    memcpy(samples.data(), r.out.constData(), samples.size() * 2);
    return samples;
}

double decodedDurationSeconds(const QString &path)
{
    // Decoding at the file's own rate counts every sample the file holds.
    const ProcessResult probe = run("ffprobe", {"-v", "error", "-select_streams", "a:0",
                                                "-show_entries", "stream=sample_rate",
                                                "-of", "default=nw=1:nk=1", path});
    // Example: if ffprobe prints 44100 and decoding yields 88200 samples, the duration is 2.0 s.
    const int rate = QString::fromLatin1(probe.out).trimmed().toInt();
    if (probe.exitCode != 0 || rate <= 0)
        return -1;
    const QVector<qint16> samples = decodeMono(path, rate);
    if (samples.isEmpty())
        return -1;
    return double(samples.size()) / rate;
}

static double powerAt(const QVector<qint16> &s, int rate, double hz)
{
    // A single DFT bin at any frequency: the squared magnitude of the samples' correlation with a
    // cosine and a sine at hz.
    double re = 0, im = 0;
    const double w = 2 * M_PI * hz / rate;
    for (int i = 0; i < s.size(); ++i) {
        re += s[i] * std::cos(w * i);
        im += s[i] * std::sin(w * i);
    }
    return re * re + im * im;
}

double dominantFrequency(const QVector<qint16> &samples, int rate, double lowHz, double highHz)
{
    // Use at most one second from the middle: enough for 1 Hz resolution.
    QVector<qint16> s = samples;
    if (s.size() > rate) {
        // Example: 3 s at 44100 Hz gives start 44100, so the middle second is kept.
        const int start = (s.size() - rate) / 2;
        s = s.mid(start, rate);
    }
    double bestHz = 0, best = -1;
    // The coarse pass steps 10 Hz across the band; the fine pass then tries every 1 Hz within 10
    // Hz either side, which can reach just outside the band. A 1003 Hz tone peaks at 1000 Hz
    // first, then at 1003 Hz.
    for (double hz = lowHz; hz <= highHz; hz += 10) {
        const double p = powerAt(s, rate, hz);
        // best starts at -1, so with no samples every power is 0 and lowHz is returned.
        if (p > best) {
            best = p;
            bestHz = hz;
        }
    }
    const double coarse = bestHz;
    for (double hz = coarse - 10; hz <= coarse + 10; hz += 1) {
        const double p = powerAt(s, rate, hz);
        if (p > best) {
            best = p;
            bestHz = hz;
        }
    }
    return bestHz;
}

double rmsLevel(const QVector<qint16> &samples)
{
    if (samples.isEmpty())
        return 0;
    double sum = 0;
    for (qint16 v : samples)
        sum += double(v) * v;
    // Scaled by 32768, so a constant 16384 gives 0.5.
    return std::sqrt(sum / samples.size()) / 32768.0;
}

bool writeWav(const QString &path, int rate, int channels, const std::vector<std::int16_t> &pcm)
{
    const auto header = audio::wavHeaderForData(rate, channels, std::uint32_t(pcm.size() * 2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()));
    file.write(reinterpret_cast<const char *>(pcm.data()), qint64(pcm.size() * 2));
    // Success is judged by the final flush and the file's error state.
    return file.flush() && file.error() == QFileDevice::NoError;
}

} // namespace testsupport
