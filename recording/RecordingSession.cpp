#include "recording/RecordingSession.h"

#include "recording/EncoderCommands.h"
#include "recording/FileNaming.h"

#include "audio/PcmSink.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <chrono>

namespace recording {

namespace {

// What the format says when its file cannot be written.
QString encoderStartMessage(OutputFormat format)
{
    switch (format) {
    case FormatWma: return QStringLiteral("Cannot Start WMA Encoding for WMA");
    case FormatOgg: return QStringLiteral("Can''t Start encoding for OGG");
    case FormatWav: return QStringLiteral("Cannot start recording for WAV");
    case FormatMp3: break;
    }
    return QStringLiteral("Couldn''t start Encoding for MP3");
}

// What the format says when its capture cannot start.
QString captureStartMessage(OutputFormat format)
{
    switch (format) {
    case FormatWma: return QStringLiteral("Cannot start recording for WMA");
    case FormatWav: return QStringLiteral("Cannot start recording for WAV");
    case FormatMp3:
    case FormatOgg: break;
    }
    return QStringLiteral("Couldn''t start recording");
}

// The format's message, with the system's reason under it when there is one.
QString withReason(const QString &message, const std::string &detail)
{
    if (detail.empty())
        return message;
    return message + QStringLiteral("\n\n") + QString::fromStdString(detail);
}

constexpr int kWmaBitRate = 128000;

// The path still names the open file (not removed, not replaced by another
// file or a symlink).
bool pathIsFile(const QString &path, int fd)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
           ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

} // namespace

RecordingSession::RecordingSession(AudioChannels &channels, DurationMeasure measure, QObject *parent)
    : QObject(parent), m_channels(channels), m_measure(std::move(measure))
{
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &RecordingSession::watch);
}

namespace {

QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QString RecordingSession::CheckFault(qint64 nowMs)
{
    if (!IsRecording)
        return {};
    if (!m_fault.isEmpty())
        return m_fault;
    audio::AudioBackend &audio = m_channels.audio();
    const audio::Handle capture = m_channels.record;
    const QString at = clockText(Clock.ElapsedMs(nowMs));
    if (capture == 0)
        return {};
    const audio::CaptureFault fault = audio.captureHealth(capture).fault;
    switch (fault) {
    case audio::CaptureFault::ServerLost:
        m_fault = QStringLiteral("The connection to the sound server was lost at ") + at +
                  QStringLiteral("; the recording stopped there.");
        break;
    case audio::CaptureFault::DeviceGone:
        m_fault = QStringLiteral("The recording device went away at ") + at +
                  QStringLiteral("; the recording stopped there.");
        break;
    case audio::CaptureFault::None:
        // The writer's own reason comes with the file's completion.
        if (!audio.encoderActive(capture))
            m_fault = QStringLiteral("The recording stopped at ") + at +
                      QStringLiteral(" because its file could not be written.");
        break;
    }
    return m_fault;
}

void RecordingSession::watch()
{
    if (!IsRecording) {
        m_watch.stop();
        return;
    }
    const QString fault = CheckFault(steadyMs());
    if (fault.isEmpty())
        return;
    m_watch.stop();
    emit faulted(fault);
}

RecordingSession::~RecordingSession()
{
    WaitForFinish();
}

StartResult RecordingSession::Start(const RecordingRequest &request, qint64 nowMs)
{
    if (IsRecording || m_finishing)
        return {false, QString(), {}};
    audio::AudioBackend &audio = m_channels.audio();
    const OutputFormat format = request.format;

    // 1. The output folder, with every missing parent.
    if (!EnsureOutputFolder(request.audioDir))
        return {false, encoderStartMessage(format), {}};
    // 2.
    m_channels.freeAll();
    // 3. The file name, counting past names that are taken.
    const std::optional<QString> named = NextRecordingPath(
        request.audioDir, request.outputName, FileCounter, FormatExtension(format));
    if (!named)
        return {false, encoderStartMessage(format), {}};
    const QString path = *named;

    // The encoder program and its arguments are settled before anything
    // starts (a bad MP3 setting raises its error here).
    EncoderCommand command;
    if (format == FormatMp3)
        command = BuildLameCommand(path, request.sampleRate);
    else if (format == FormatOgg)
        command = BuildOggCommand(path);

    // 4. The file must be writable before the capture and encoder open. It
    // is opened once, here; everything writes through this descriptor.
    audio::FdHandle file = OpenOutputFile(path);
    if (!file.valid())
        return {false, encoderStartMessage(format), command.note};
    const auto fail = [&](const QString &message) {
        if (m_journal)
            m_journal->Remove();
        m_journal.reset();
        m_channels.freeAll();
        WmaEncoder = 0;
        if (pathIsFile(path, file.get()))
            QFile::remove(path);
        return StartResult{false, message, command.note};
    };

    const CaptureSettings capture = CaptureFor(format, request.sampleRate, request.channelCount);
    const auto callback = [this, format](audio::Handle channel, const std::int16_t *samples,
                                         std::size_t bytes) {
        return format == FormatWma ? WmaRecordProc(channel, samples, bytes)
                                   : RecordProc(channel, samples, bytes);
    };
    // Every format's encoder is attached to a paused capture, so no audio
    // reaches the file before it is ready.
    audio::Handle &channel = m_channels.record;
    channel = audio.startCapture(capture.rate, capture.channels, true, callback);
    if (channel == 0)
        return fail(captureStartMessage(format));
    const std::string nativePath = QFile::encodeName(path).toStdString();
    audio::EncoderStart started;
    switch (format) {
    case FormatMp3:
    case FormatOgg:
        if (command.program.isEmpty())
            return fail(encoderStartMessage(format));
        started = audio.startEncoderProgramTo(channel, command.NativeProgram(),
                                              command.NativeArgumentsToStandardOutput(), file.get());
        break;
    case FormatWma:
        started = audio.startWmaWriterOn(channel, file.get(), kWmaBitRate, audio::wmaPcmSidePath(nativePath));
        WmaEncoder = started ? channel : 0;
        break;
    case FormatWav:
        started = audio.startWavWriterOn(channel, file.get());
        break;
    }
    if (!started)
        return fail(withReason(encoderStartMessage(format), started.detail));

    // Until the file is complete, a crash leaves this behind for the next start.
    if (!JournalDir.isEmpty()) {
        JournalEntry entry{path, format, capture.rate, capture.channels,
                           QDateTime::currentMSecsSinceEpoch(), QString()};
        if (format == FormatWma)
            entry.pcmPath = QFile::decodeName(audio::wmaPcmSidePath(nativePath).c_str());
        m_journal = RecordingJournal::Create(JournalDir, entry);
    }

    // 5. Audio flows from here on.
    if (!audio.play(channel, false))
        return fail(captureStartMessage(format));
    m_format = format;
    m_path = path;
    m_file = std::move(file);
    m_fault.clear();
    IsRecording = true;
    IsPaused = false;
    Clock.Start(nowMs);
    m_watch.start();
    return {true, QString(), command.note};
}

void RecordingSession::SetPaused(bool paused, qint64 nowMs)
{
    if (!IsRecording || paused == IsPaused)
        return;
    IsPaused = paused;
    if (m_channels.record != 0)
        m_channels.audio().setEncoderPaused(m_channels.record, paused);
    if (paused)
        Clock.Pause(nowMs);
    else
        Clock.Resume(nowMs);
}

void RecordingSession::Stop()
{
    if (!IsRecording)
        return;
    // The file's length is the time recorded up to now; frames still on
    // their way are waited for on the worker.
    if (m_channels.record != 0)
        m_channels.audio().markEncoderEnd(m_channels.record);
    m_watch.stop();
    // A fault not seen by the timer yet is still reported.
    const QString fault = CheckFault(steadyMs());
    IsRecording = false;
    IsPaused = false;
    WmaEncoder = 0;
    WaitForFinish();
    // The capture may already be gone (the encoder ended and took it along).
    const bool hadCapture = m_channels.record != 0;
    const audio::Handle capture = m_channels.takeRecord();
    m_channels.freeAll();
    m_finishing = true;
    m_worker = std::thread([this, capture, path = m_path, file = std::move(m_file), hadCapture, fault,
                            journal = std::move(m_journal)] {
        StopResult result = complete(capture, path, file, hadCapture, fault);
        // The file is as complete as it gets: nothing to recover.
        if (journal)
            journal->Remove();
        QMetaObject::invokeMethod(this, [this, result] {
            if (m_worker.joinable())
                m_worker.join();
            m_finishing = false;
            emit finished(result);
        }, Qt::QueuedConnection);
    });
}

StopResult RecordingSession::complete(audio::Handle capture, const QString &path,
                                      const audio::FdHandle &file, bool hadCapture, const QString &fault)
{
    audio::AudioBackend &audio = m_channels.audio();
    audio::EncoderResult encoded;
    audio::CaptureHealth health;
    if (hadCapture) {
        encoded = audio.finishEncoder(capture);
        health = audio.captureHealth(capture);
        audio.stop(capture);
        audio.free(capture);
    } else {
        encoded = {false, "The recording had ended before it was stopped."};
    }
    StopResult result;
    result.path = path;
    // Only what went into the recording's own file counts; a name that now
    // means something else (removed, replaced, a symlink) is not looked into.
    const bool ours = file.valid() && pathIsFile(path, file.get());
    struct stat st {};
    result.written = ours && ::fstat(file.get(), &st) == 0 && st.st_size > 0;
    result.size = result.written ? qint64(st.st_size) : 0;
    result.faulted = !fault.isEmpty();
    result.saved = encoded.ok && result.written && !result.faulted;
    result.error = QString::fromStdString(encoded.error);
    if (result.faulted)
        result.error = result.error.isEmpty() ? fault : fault + QStringLiteral("\n") + result.error;
    if (health.lostFrames > 0 && health.rate > 0)
        result.lostSeconds = double(health.lostFrames) / health.rate;
    if (file.valid() && !ours)
        result.error = QStringLiteral("The file was removed or replaced by something else while "
                                      "it was being recorded; the recording was not saved.");
    if (!result.saved && result.error.isEmpty())
        result.error = QStringLiteral("Nothing was written to the file.");
    if (result.written && m_measure)
        result.duration = m_measure(path);
    return result;
}

void RecordingSession::WaitForFinish()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool RecordingSession::RecordProc(audio::Handle channel, const std::int16_t *, std::size_t)
{
    return m_channels.audio().encoderActive(channel);
}

bool RecordingSession::WmaRecordProc(audio::Handle channel, const std::int16_t *samples,
                                     std::size_t bytes)
{
    // The WMA encoder is the capture's own; it drops data while paused.
    return RecordProc(channel, samples, bytes);
}

QString LostSoundText(double lostSeconds)
{
    if (!(lostSeconds > 0))
        return {};
    const QString amount = lostSeconds < 0.1
                               ? QStringLiteral("Less than 0.1 seconds")
                               : QString::number(lostSeconds, 'f', 1) + QStringLiteral(" seconds");
    return amount + QStringLiteral(" of sound are missing from the recording: the computer was "
                                   "too busy to take them in time.");
}

QString SaveFailureMessage(const QString &fileName, const StopResult &result)
{
    QString text = QStringLiteral("The recording ") + fileName +
                   QStringLiteral(" could not be saved completely.\n\n") + result.error;
    if (result.lostSeconds > 0)
        text += QStringLiteral("\n\n") + LostSoundText(result.lostSeconds);
    if (result.written)
        text += QStringLiteral("\n\nWhat was recorded up to then is kept in the file.");
    return text;
}

} // namespace recording
