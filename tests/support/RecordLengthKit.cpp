/*
 * Measures how long WAV recordings come out against the time between Record and Stop, and feeds a
 * tone into the sound server in real time. recordWav drives a RecordingSession on the caller's
 * backend and waits in runEvents so Qt events keep flowing. It then reads the saved file's length
 * with readWavHeader. PipeSourceFeeder loads a pipe source with pactl and writes the tone from its
 * own thread. stop() joins that thread before unloading the module, and the destructor calls
 * stop().
 */
#include "RecordLengthKit.h"
#include "audio/WavHeader.h"

#include "TestSupport.h"
#include "recording/AudioChannels.h"
#include "recording/RecordingSession.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace testsupport {

namespace {

void runEvents(qint64 ms)
{
    // Zero or negative waits return at once, so a runUntil whose target has already passed does
    // not block.
    if (ms <= 0)
        return;
    QEventLoop loop;
    // A coarse timer may end the wait 5 % early or late.
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

quint32 le32(const QByteArray &b, qint64 at)
{
    // No bounds check here: readWavHeader only reads at offsets it has checked against the buffer
    // size.
    return audio::getLe32(reinterpret_cast<const unsigned char *>(b.constData() + at));
}

quint16 le16(const QByteArray &b, qint64 at)
{
    return audio::getLe16(reinterpret_cast<const unsigned char *>(b.constData() + at));
}

} // namespace

WavInfo readWavHeader(const QString &path)
{
    WavInfo info;
    QFile file(path);
    // On any failure the default WavInfo is returned, with frames -1, so seconds() gives -1.
    if (!file.open(QIODevice::ReadOnly))
        return info;
    // Only the first 4096 bytes are searched for the fmt and data chunks; a data chunk that starts
    // later leaves frames at -1.
    const QByteArray head = file.read(4096);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return info;
    int bits = 0;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = le32(head, at + 4);
        // The fmt fields sit at fixed offsets from the chunk id: channels at 10, sample rate at
        // 12, bits per sample at 22.
        if (id == "fmt " && at + 24 <= head.size()) {
            info.channels = le16(head, at + 10);
            info.rate = int(le32(head, at + 12));
            bits = le16(head, at + 22);
        } else if (id == "data") {
            // Frames are counted as 16-bit samples, so any other sample size is rejected, and so
            // is a data chunk that comes before fmt.
            if (bits != 16 || info.channels < 1)
                return info;
            info.dataOffset = at + 8;
            // The header must agree with what the file holds.
            if (file.size() < info.dataOffset + qint64(size))
                return info;
            // Example: a data size of 1764000 bytes in stereo gives 1764000 / 4 = 441000 frames,
            // ten seconds at 44100 Hz.
            info.frames = qint64(size) / (2 * info.channels);
            return info;
        }
        // Chunks are padded to an even size, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    return info;
}

bool useRecordingDevice(audio::AudioBackend &audio, const QString &namePart, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    // The device list is scanned at least once even when waitMs is 0, and again every 50 ms after
    // that.
    do {
        audio::DeviceInfo info;
        // The first enabled match decides the result: if opening, selecting or switching on fails,
        // false is returned without trying later devices, and && skips the remaining steps.
        for (int i = 0; audio.deviceInfo(i, info); ++i)
            if (info.enabled && QString::fromStdString(info.name).contains(namePart))
                return audio.openRecordingDevice(i) && audio.selectRecordingDevice(i) &&
                       audio.switchInputOn(0);
        runEvents(50);
    } while (waited.elapsed() < waitMs);
    return false;
}

TimedRecording recordWav(audio::AudioBackend &audio, const QString &dir, int recordMs,
                         int pauseAtMs, int pauseMs, const std::function<void()> &whileRunning)
{
    TimedRecording result;
    recording::AudioChannels channels(audio);
    recording::RecordingSession session(channels, {});
    std::optional<recording::StopResult> stopped;
    QObject::connect(&session, &recording::RecordingSession::finished,
                     [&stopped](const recording::StopResult &r) { stopped = r; });
    recording::RecordingRequest request;
    request.format = recording::FormatWav;
    request.audioDir = dir.endsWith('/') ? dir : dir + '/';
    request.outputName = QStringLiteral("Length");
    request.sampleRate = 44100;
    request.channelCount = 2;

    QElapsedTimer clock;
    clock.start();
    const recording::StartResult start = session.Start(request, clock.elapsed());
    if (!start.ok) {
        result.error = start.message;
        return result;
    }
    result.started = true;
    result.path = session.Path();
    qint64 pausedNs = 0;
    // Running time (pauses left out) counts from the Start call.
    const auto runUntil = [&](qint64 runningMs) {
        // The remaining wait is the target running time minus (elapsed − paused). Example: with
        // recordMs 3000 and a 500 ms pause at 1000, resuming near 1500 ms of clock time gives
        // pausedNs of 500 ms, so runUntil(3000) waits about 2000 ms.
        runEvents(runningMs - (clock.nsecsElapsed() - pausedNs) / 1000000);
    };
    // A pause happens only strictly inside the recording; otherwise the pause arguments are
    // ignored and the recording runs in one stretch.
    const bool pausing = pauseAtMs > 0 && pauseAtMs < recordMs && pauseMs > 0;
    const qint64 firstPart = pausing ? pauseAtMs : recordMs;
    // whileRunning fires halfway through the first part, before any pause.
    runUntil(firstPart / 2);
    if (whileRunning)
        whileRunning();
    runUntil(firstPart);
    if (pausing) {
        const qint64 pausedAt = clock.nsecsElapsed();
        session.SetPaused(true, clock.elapsed());
        runEvents(pauseMs);
        const qint64 resumedAt = clock.nsecsElapsed();
        session.SetPaused(false, clock.elapsed());
        // pausedNs is set only after the resume, so the runUntil calls before the pause count the
        // full clock time.
        pausedNs = resumedAt - pausedAt;
        runUntil(recordMs);
    }
    const qint64 stopNs = clock.nsecsElapsed();
    session.Stop();
    // Taken before Stop's own work, with the pause time subtracted, to compare against the file's
    // length.
    result.pressedSeconds = double(stopNs - pausedNs) / 1e9;
    QElapsedTimer saving;
    saving.start();
    // Waits for finished() in 5 ms slices of event processing, for at most one minute.
    while (!stopped && saving.elapsed() < 60000)
        runEvents(5);
    result.stopToSavedSeconds = double(saving.nsecsElapsed()) / 1e9;
    if (!stopped) {
        result.error = QStringLiteral("the file was not completed within a minute");
        // Called before the local session is destroyed on this early return.
        session.WaitForFinish();
        return result;
    }
    result.saved = stopped->saved;
    if (!stopped->saved)
        result.error = stopped->error;
    // The header is read whenever finished() arrived, even when the file was not saved, so file
    // shows whatever was written.
    result.file = readWavHeader(result.path);
    return result;
}

bool PipeSourceFeeder::start(const QString &sourceName, const QString &description, int hz)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString fifo = m_dir.filePath(QStringLiteral("feed.fifo"));
    // The module makes the FIFO and keeps it open for reading.
    const ProcessResult loaded =
        run(QStringLiteral("pactl"),
            {"load-module", "module-pipe-source", "source_name=" + sourceName, "file=" + fifo,
             "format=s16le", "rate=44100", "channels=2",
             "source_properties=device.description=" + description});
    // pactl load-module prints the new module's index; stop() uses it to unload the module.
    m_module = QString::fromUtf8(loaded.out).trimmed();
    if (loaded.exitCode != 0 || m_module.isEmpty()) {
        m_error = QStringLiteral("pactl load-module failed: ") + QString::fromUtf8(loaded.err);
        m_module.clear();
        return false;
    }
    // Non-blocking, so a full pipe makes write return short or fail instead of stalling the paced
    // loop.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open the FIFO");
        // Here stop() unloads the module; no thread has been started yet, so the join is skipped.
        stop();
        return false;
    }
    // Reset so that a feeder stopped earlier can start again.
    m_quit = false;
    m_thread = std::thread([this, fd, hz] { feed(fd, hz); });
    return true;
}

void PipeSourceFeeder::stop()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (!m_module.isEmpty()) {
        run(QStringLiteral("pactl"), {"unload-module", m_module});
        m_module.clear();
    }
}

void PipeSourceFeeder::feed(int fd, int hz)
{
    // A write to a FIFO the server closed must fail, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocked only in this feeding thread; the rest of the process keeps its own signal handling.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    constexpr int kRate = 44100;
    // 441 frames, which is 10 ms at 44100 Hz; 100 blocks make exactly one second.
    constexpr int kBlockFrames = kRate / 100;
    // One second of the tone: a whole number of periods for whole-Hz tones.
    std::vector<std::int16_t> second(std::size_t(kRate) * 2);
    for (int i = 0; i < kRate; ++i) {
        // The amplitude is 12000 of a 32767 full scale, and both channels get the same sample.
        const auto v = std::int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * hz * i / kRate)));
        second[std::size_t(2 * i)] = second[std::size_t(2 * i + 1)] = v;
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t block = 0; !m_quit; ++block) {
        // Each block waits for its own deadline, counted from a single start time, so one late
        // block does not delay the ones after it.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * block));
        // block % 100 steps through the second of tone 441 frames at a time, doubled for stereo
        // samples; block 100 starts it over.
        const std::size_t at = std::size_t(block % 100) * kBlockFrames * 2;
        const ssize_t n = ::write(fd, second.data() + at, kBlockFrames * 4);
        // A short or failed write counts the whole 441-frame block as dropped; the unwritten rest
        // of a short write is not sent again.
        if (n != kBlockFrames * 4)
            m_dropped += kBlockFrames;
    }
    ::close(fd);
}

QString TimedRecording::describe() const
{
    // Lengths are shown to four decimals and the save wait to three; the error text is appended
    // only when it is set.
    return QString("file %1 s, Record to Stop %2 s, error %3 s, Stop to saved %4 s%5")
        .arg(file.seconds(), 0, 'f', 4)
        .arg(pressedSeconds, 0, 'f', 4)
        .arg(errorSeconds(), 0, 'f', 4)
        .arg(stopToSavedSeconds, 0, 'f', 3)
        .arg(error.isEmpty() ? QString() : ": " + error);
}

} // namespace testsupport
