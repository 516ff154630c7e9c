#pragma once
// Recordings that survive a crash. While a recording runs, a small journal in
// the data directory names its file, format, rate, channels and start; a
// clean finish removes it. A journal found at the next start belongs to a
// recording cut off by a crash or a power cut: its file is repaired
// (RecoverRecordings) and the journal goes.
#include "recording/FormatLists.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace recording {

struct JournalEntry {
    QString path;                    // the recording's file (absolute)
    OutputFormat format = FormatWav;
    int sampleRate = 0;
    int channels = 0;
    qint64 startedMs = 0;            // wall clock, ms since the epoch
    QString pcmPath;                 // WMA: the PCM kept beside the file
};

// The journal's text, and back. ParseJournal refuses anything incomplete,
// out of range or inconsistent (a path whose extension is not the format's,
// a PCM file not beside the WMA file): nullopt.
QByteArray FormatJournal(const JournalEntry &entry);
std::optional<JournalEntry> ParseJournal(const QByteArray &text);

// A journal file written in one step (a temporary file renamed into place)
// and locked while this object lives, so that a start of the program while
// the recording runs never takes it for one left behind. Destroying it keeps
// the file (a crash does the same); Remove() ends it after a clean finish.
class RecordingJournal {
public:
    // nullptr when the journal cannot be written (*error says why); the
    // recording then runs without one.
    static std::unique_ptr<RecordingJournal> Create(const QString &dir, const JournalEntry &entry,
                                                    QString *error = nullptr);
    ~RecordingJournal();
    RecordingJournal(const RecordingJournal &) = delete;
    RecordingJournal &operator=(const RecordingJournal &) = delete;

    void Remove();
    const QString &Path() const { return m_path; }

private:
    RecordingJournal(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd = -1;
};

// The sizes a WAV file's header should state for a file of fileSize bytes
// that starts with head (at least its header): the data chunk runs to the end
// of the file, cut to whole frames and to what 32 bits can state. nullopt
// when head is not a PCM RIFF WAVE header with a data chunk.
struct WavSizes {
    qint64 dataOffset = 0;   // first byte of the samples
    quint32 dataBytes = 0;
    quint32 riffBytes = 0;
    qint64 sizeFieldOffset = 0; // where the data chunk's size is stored
};
std::optional<WavSizes> WavSizesForLength(const QByteArray &head, qint64 fileSize);

// Repairs the file of a recording cut off by a crash; the original stays
// untouched until its repaired copy is complete (written beside it, then
// renamed over it). WAV: header sizes from the file's length. WMA: encoded
// again from its PCM side file, which then goes. MP3/OGG: the encoder
// completes its file when its input closes; this only waits until it has.
bool RepairRecording(const JournalEntry &entry, QString *error);
// The WAV part of it.
bool RepairWavFile(const QString &path, QString *error);

struct RecoveredFile {
    JournalEntry entry;
    bool repaired = false;
    QString error; // why the repair failed (the file is left as it was)
};

// Every journal left in dir, in start order: its file repaired, the journal
// removed. Journals that cannot be read, or whose file is gone, are removed
// without a word; a journal still locked by a running recording is left.
QList<RecoveredFile> RecoverRecordings(const QString &dir);

} // namespace recording
