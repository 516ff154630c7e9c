#pragma once
// One recording at a time: its capture and encoder, its file, its clock and
// its pause. Starting settles everything that can fail before audio flows;
// stopping hands the capture to a worker that completes the file and measures
// it, so the caller never waits for an encoder to finish.
#include "recording/AudioChannels.h"
#include "recording/FormatLists.h"
#include "recording/RecordingClock.h"
#include "recording/RecordingJournal.h"
#include "recording/StopResult.h"
#include "audio/FdHandle.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace recording {

struct RecordingRequest {
    OutputFormat format = FormatMp3;
    QString audioDir;    // ends with "/"
    QString outputName;  // file name prefix
    int sampleRate = 44100;
    int channelCount = 2;
};

struct StartResult {
    bool ok = false;
    QString message; // what the user is told when it failed
    QString note;    // said in the status line (an encoder passed over)
};

class RecordingSession : public QObject {
    Q_OBJECT
public:
    // How the file list measures a finished file; run on the worker.
    using DurationMeasure = std::function<QString(const QString &path)>;

    RecordingSession(AudioChannels &channels, DurationMeasure measure, QObject *parent = nullptr);
    ~RecordingSession() override; // waits for a file being completed

    // Names the file, checks that it can be written, starts the capture in
    // channels.record with the format's encoder and lets audio flow. Nothing
    // runs and no file is left behind when it fails. Throws ConvertError for
    // a bad MP3 setting.
    StartResult Start(const RecordingRequest &request, qint64 nowMs);
    // The encoder drops what arrives while paused; the clock stops.
    void SetPaused(bool paused, qint64 nowMs);
    // How often a running recording is checked for faults (its device or
    // server gone, its writer failed).
    static constexpr int kWatchMs = 500;

    // Ends the recording: the capture leaves channels.record at once and the
    // file is completed on a worker, as long as the time recorded up to this
    // call (its last frames may still be on their way: the worker waits for
    // them, bounded); finished() follows on this object's thread. Does
    // nothing when no recording runs.
    void Stop();
    // Why the running recording cannot go on (the reason the user is told),
    // or empty while it is fine. Checked by the session's own timer, which
    // then emits faulted(); the next Stop() reports the fault.
    QString CheckFault(qint64 nowMs);
    // A stopped recording's file is still being completed.
    bool Finishing() const { return m_finishing; }
    // Blocks until a file being completed is complete (program exit).
    void WaitForFinish();

    qint64 RecordedMs(qint64 nowMs) const { return Clock.ElapsedMs(nowMs); }
    const QString &Path() const { return m_path; }
    OutputFormat Format() const { return m_format; }

    // Capture callbacks, run on the audio layer's capture thread: the capture
    // lives as long as its encoder does.
    bool RecordProc(audio::Handle channel, const std::int16_t *samples, std::size_t bytes);
    bool WmaRecordProc(audio::Handle channel, const std::int16_t *samples, std::size_t bytes);

    bool IsRecording = false;
    std::atomic<bool> IsPaused{false};
    int FileCounter = 1;
    // The capture that carries the WMA encoder; 0 for the other formats.
    audio::Handle WmaEncoder = 0;
    RecordingClock Clock;
    // Where a running recording keeps its journal (RecordingJournal.h) for a
    // recovery after a crash; none when empty.
    QString JournalDir;

signals:
    void finished(const recording::StopResult &result);
    // The recording cannot go on; the owner stops it (Stop()) as for the
    // user's Stop. Emitted once per recording.
    void faulted(const QString &reason);

private:
    StopResult complete(audio::Handle capture, const QString &path, const audio::FdHandle &file,
                        bool hadCapture, const QString &fault);
    void watch();

    AudioChannels &m_channels;
    DurationMeasure m_measure;
    OutputFormat m_format = FormatMp3;
    QString m_path;
    // The recording's file, opened once when it was reserved; every writer
    // writes through it, and at the end it tells whether the name still
    // is this file.
    audio::FdHandle m_file;
    bool m_finishing = false;
    std::thread m_worker;
    std::unique_ptr<RecordingJournal> m_journal;
    QTimer m_watch;
    QString m_fault;    // why the running recording ended by itself

};

} // namespace recording
