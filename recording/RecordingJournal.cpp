/*
 * Writes, reads and acts on crash journals. Create formats an entry, writes it to a temporary
 * file, locks it and renames it into place, holding the lock until Remove or destruction.
 * RecoverRecordings lists journals, skips any still locked by a running process, parses the rest,
 * and passes each through RepairRecording in start order before unlinking it. WAV repair and WMA
 * rebuild both write a RepairCopy beside the target and rename it over the original only once it
 * is complete and synced. The flock on the journal's descriptor is the only signal that a
 * recording is still live.
 */
#include "recording/RecordingJournal.h"

#include "audio/PcmSink.h"
#include "audio/WavHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace recording {

namespace {

constexpr char kMagic[] = "Tavelock Voxmere recording journal 1";
constexpr char kSuffix[] = ".journal";
constexpr char kTempSuffix[] = ".journal.tmp";
// A journal is a few hundred bytes; anything larger is not one of ours.
constexpr qint64 kMaxJournalBytes = 64 * 1024;
constexpr int kWmaBitRate = 128000;

// FormatMp3 and any value the switch does not match both give "mp3".
const char *formatWord(OutputFormat format)
{
    switch (format) {
    case FormatWma: return "wma";
    case FormatOgg: return "ogg";
    case FormatWav: return "wav";
    case FormatMp3: break;
    }
    return "mp3";
}

// Compares the word against each format's word in turn. An unknown word gives nullopt, which makes
// ParseJournal refuse the whole journal.
std::optional<OutputFormat> formatFromWord(const QByteArray &word)
{
    for (int format = 0; format < kFormatCount; ++format)
        if (word == formatWord(OutputFormat(format)))
            return OutputFormat(format);
    return std::nullopt;
}

// Paths travel as their file-system bytes, percent-encoded: any byte, also a
// line break, survives.
QByteArray encodePath(const QString &path) { return QFile::encodeName(path).toPercentEncoding("/"); }
// The inverse of encodePath: percent-decoding first, then the file-system decoding.
QString decodePath(const QByteArray &text) { return QFile::decodeName(QByteArray::fromPercentEncoding(text)); }

// Accepts only text that toLongLong parses whole and whose value lies in [low, high], both ends
// included; for example "0" or "abc" as a rate gives nullopt.
std::optional<qint64> number(const QByteArray &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Loops over partial writes and retries on EINTR. A write returning 0 counts as a failure, so the
// loop cannot spin forever.
bool writeAll(int fd, const char *data, qint64 bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
    }
    return true;
}

// Fsyncs the directory so that a created or renamed entry survives a power cut. A folder that
// cannot be opened is passed over.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A file created beside target for its repaired copy, never following a
// name that is already there; removed again unless kept.
class RepairCopy {
public:
    // The hidden name ".<name>.repair" sits in the target's own folder, so the later rename stays
    // on one file system. A leftover copy is unlinked once and the open is retried; m_error keeps
    // the errno of the final attempt.
    explicit RepairCopy(const QString &target)
    {
        const QFileInfo info(target);
        m_path = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".repair");
        const QByteArray native = QFile::encodeName(m_path);
        const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        m_fd = ::open(native.constData(), flags, 0600);
        if (m_fd < 0 && errno == EEXIST && ::unlink(native.constData()) == 0)
            m_fd = ::open(native.constData(), flags, 0600);
        m_error = m_fd < 0 ? errno : 0;
    }
    // Unless replace succeeded, the copy is closed and unlinked, so every early return in a caller
    // cleans it up.
    ~RepairCopy()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept)
            ::unlink(QFile::encodeName(m_path).constData());
    }
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int error() const { return m_error; }
    const QString &path() const { return m_path; }
    // The copy takes the original's place (and its permissions).
    bool replace(const QString &target, QString *error)
    {
        // The copy takes over the original's permission bits; if stat fails, it keeps the 0600 it
        // was created with.
        struct stat original{};
        if (::stat(QFile::encodeName(target).constData(), &original) == 0)
            ::fchmod(m_fd, original.st_mode & 07777);
        // The data is synced before the rename, so a power cut never leaves a half-written copy
        // under the target's name. The exchange clears m_fd, so the destructor does not close the
        // descriptor a second time.
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0 ||
            ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0) {
            *error = QStringLiteral("Couldn't replace %1: %2.").arg(target, systemError(errno));
            return false;
        }
        m_kept = true;
        syncFolder(QFileInfo(target).absolutePath());
        return true;
    }

private:
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_kept = false;
};

// Reads a little-endian value at offset at; the caller must make sure the bytes lie inside b.
quint32 le32(const QByteArray &b, qint64 at)
{
    return audio::getLe32(reinterpret_cast<const unsigned char *>(b.constData() + at));
}

quint16 le16(const QByteArray &b, qint64 at)
{
    return audio::getLe16(reinterpret_cast<const unsigned char *>(b.constData() + at));
}

// Waits until the file has stopped growing: an encoder left running by the
// crash completes it within moments of its input closing.
void waitUntilStill(const QString &path)
{
    using namespace std::chrono;
    // Returns once two sizes taken 300 ms apart match, or after ten seconds at most, whichever
    // comes first.
    const auto deadline = steady_clock::now() + seconds(10);
    qint64 last = -1;
    while (steady_clock::now() < deadline) {
        const qint64 size = QFileInfo(path).size();
        if (size == last)
            return;
        last = size;
        std::this_thread::sleep_for(milliseconds(300));
    }
}

// The side file must be a regular file; lstat rejects a symlink. The PCM is removed only after the
// rebuilt file has replaced the original, so a failure keeps both.
bool rebuildWma(const JournalEntry &entry, QString *error)
{
    const QByteArray pcm = QFile::encodeName(entry.pcmPath);
    struct stat side{};
    if (entry.pcmPath.isEmpty() || ::lstat(pcm.constData(), &side) != 0 || !S_ISREG(side.st_mode)) {
        *error = QStringLiteral("The recording's sound was not kept beside it.");
        return false;
    }
    RepairCopy copy(entry.path);
    if (!copy.ok()) {
        *error = QStringLiteral("Couldn't create %1: %2.").arg(copy.path(), systemError(copy.error()));
        return false;
    }
    std::string why;
    // The encoder writes to the copy's name; the descriptor only holds it.
    if (!audio::rebuildWmaFile(pcm.toStdString(), QFile::encodeName(copy.path()).toStdString(),
                               entry.sampleRate, entry.channels, kWmaBitRate, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    if (!copy.replace(entry.path, error))
        return false;
    ::unlink(pcm.constData());
    return true;
}

// A non-blocking exclusive flock: it fails at once when another open file description holds the
// lock.
bool lockFile(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace

// Emits the magic line, then path, format, rate, channels, started, an optional pcm line, and
// finally the "end" line with its trailing break that ParseJournal requires.
QByteArray FormatJournal(const JournalEntry &entry)
{
    QByteArray text = kMagic;
    text += "\npath=" + encodePath(entry.path);
    text += "\nformat=" + QByteArray(formatWord(entry.format));
    text += "\nrate=" + QByteArray::number(entry.sampleRate);
    text += "\nchannels=" + QByteArray::number(entry.channels);
    text += "\nstarted=" + QByteArray::number(entry.startedMs);
    if (!entry.pcmPath.isEmpty())
        text += "\npcm=" + encodePath(entry.pcmPath);
    text += "\nend\n";
    return text;
}

std::optional<JournalEntry> ParseJournal(const QByteArray &text)
{
    // Text ending in "end\n" splits into [..., "end", ""], so a journal cut off mid-write fails
    // this check.
    const QList<QByteArray> lines = text.split('\n');
    // The last line ("end", then the final line break) shows it was written whole.
    if (lines.size() < 3 || lines.front() != kMagic || lines.back() != "" ||
        lines[lines.size() - 2] != "end")
        return std::nullopt;
    JournalEntry entry;
    bool havePath = false, haveFormat = false, haveRate = false, haveChannels = false,
         haveStart = false;
    // Only the lines between the magic line and "end" are visited. A line with no '=' or starting
    // with '=' rejects the journal.
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QByteArray &line = lines[i];
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "path") {
            entry.path = decodePath(value);
            // An empty decoded path leaves havePath false, so the journal is refused below.
            havePath = !entry.path.isEmpty();
        } else if (key == "format") {
            const auto format = formatFromWord(value);
            if (!format)
                return std::nullopt;
            entry.format = *format;
            haveFormat = true;
        } else if (key == "rate") {
            // Rates from 1 to 768000 are accepted; channels from 1 to 8.
            const auto rate = number(value, 1, 768000);
            if (!rate)
                return std::nullopt;
            entry.sampleRate = int(*rate);
            haveRate = true;
        } else if (key == "channels") {
            const auto channels = number(value, 1, 8);
            if (!channels)
                return std::nullopt;
            entry.channels = int(*channels);
            haveChannels = true;
        } else if (key == "started") {
            const auto started = number(value, 0, std::numeric_limits<qint64>::max());
            if (!started)
                return std::nullopt;
            entry.startedMs = *started;
            haveStart = true;
        } else if (key == "pcm") {
            // Optional: only the later check ties it to a WMA file.
            entry.pcmPath = decodePath(value);
        }
        // Other keys belong to later versions: passed over.
    }
    if (!havePath || !haveFormat || !haveRate || !haveChannels || !haveStart)
        return std::nullopt;
    // For example, "/m/Rec.WAV" with format wav passes, because the extension comparison ignores
    // case; a relative path or one ending in '/' fails.
    if (!QDir::isAbsolutePath(entry.path) || entry.path.endsWith(QLatin1Char('/')) ||
        !entry.path.endsWith(FormatExtension(entry.format), Qt::CaseInsensitive))
        return std::nullopt;
    // The PCM file of a WMA recording is the one beside it, nothing else.
    if (!entry.pcmPath.isEmpty() &&
        (entry.format != FormatWma ||
         QFile::encodeName(entry.pcmPath).toStdString() !=
             audio::wmaPcmSidePath(QFile::encodeName(entry.path).toStdString())))
        return std::nullopt;
    return entry;
}

std::unique_ptr<RecordingJournal> RecordingJournal::Create(const QString &dir, const JournalEntry &entry,
                                                           QString *error)
{
    // The start time and process id together keep two processes that start in the same millisecond
    // from choosing the same name.
    const QString folder = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    const QString name = QStringLiteral("Recording-%1-%2").arg(entry.startedMs).arg(::getpid());
    const QString finalPath = folder + name + QLatin1String(kSuffix);
    const QString tempPath = folder + name + QLatin1String(kTempSuffix);
    const QByteArray temp = QFile::encodeName(tempPath);
    // O_EXCL makes the open fail if the temporary name is already taken, rather than reusing it.
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    auto fail = [&](int err) -> std::unique_ptr<RecordingJournal> {
        if (error)
            *error = QStringLiteral("Couldn't write %1: %2.").arg(finalPath, systemError(err));
        return nullptr;
    };
    if (fd < 0)
        return fail(errno);
    // Locked before it has its name: a start that finds it finds it locked.
    const QByteArray text = FormatJournal(entry);
    // If any step fails, the descriptor is closed and the temporary file unlinked; errno is saved
    // first because close and unlink may change it.
    if (!lockFile(fd) || !writeAll(fd, text.constData(), text.size()) || ::fsync(fd) != 0 ||
        ::rename(temp.constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(err);
    }
    // The descriptor stays open in the object, because holding it is what keeps the lock.
    syncFolder(folder);
    return std::unique_ptr<RecordingJournal>(new RecordingJournal(finalPath, fd));
}

// Closing releases the lock but keeps the file, so the next start treats this recording as cut
// off.
RecordingJournal::~RecordingJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// A second call does nothing once m_fd is -1.
void RecordingJournal::Remove()
{
    if (m_fd < 0)
        return;
    // Gone before it is unlocked: nobody recovers a finished recording.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

// Walks the chunks from offset 12. Example: a 44-byte header (fmt at 12 with 16 bytes, data at 36)
// with blockAlign 4 and fileSize 1045 gives dataOffset 44, data 1001 trimmed to 1000, and
// riffBytes 44-8+1000 = 1036.
std::optional<WavSizes> WavSizesForLength(const QByteArray &head, qint64 fileSize)
{
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    int blockAlign = 0;
    qint64 at = 12;
    // Chunks up to the data chunk must all lie in head.
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = le32(head, at + 4);
        if (id == "fmt ") {
            // The fmt body must hold at least 16 bytes, all within head, with format tag 1;
            // blockAlign sits 12 bytes into that body.
            if (size < 16 || at + 8 + 16 > head.size() || le16(head, at + 8) != 1)
                return std::nullopt; // PCM only
            blockAlign = le16(head, at + 8 + 12);
        } else if (id == "data") {
            // A data chunk found before any fmt chunk leaves blockAlign at 0 and is refused.
            if (blockAlign <= 0)
                return std::nullopt;
            WavSizes sizes;
            sizes.sizeFieldOffset = at + 4;
            sizes.dataOffset = at + 8;
            // A file shorter than its header yields 0 data bytes rather than a negative count.
            qint64 data = std::max<qint64>(fileSize - sizes.dataOffset, 0);
            data = std::min<qint64>(data, qint64(audio::kWavMaxDataBytes));
            data -= data % blockAlign;
            sizes.dataBytes = quint32(data);
            sizes.riffBytes = quint32(sizes.dataOffset - 8 + data);
            return sizes;
        }
        // Each chunk is an 8-byte header plus its size, padded to an even length. A header that
        // would run past head ends the loop with nullopt.
        at += 8 + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

bool RepairWavFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // At most 64 KiB is read, so the header must fit within it.
    const QByteArray head = file.read(64 * 1024);
    const qint64 size = file.size();
    const std::optional<WavSizes> sizes = WavSizesForLength(head, size);
    if (!sizes) {
        *error = QStringLiteral("The file is not a WAV file this program wrote.");
        return false;
    }
    // When both size fields already match and no bytes trail the data, the file is left as it is,
    // with no copy made.
    if (le32(head, 4) == sizes->riffBytes && le32(head, sizes->sizeFieldOffset) == sizes->dataBytes &&
        size == sizes->dataOffset + sizes->dataBytes)
        return true; // already right
    RepairCopy copy(path);
    if (!copy.ok()) {
        *error = QStringLiteral("Couldn't create %1: %2.").arg(copy.path(), systemError(copy.error()));
        return false;
    }
    // The header is taken up to the samples, with the RIFF size at offset 4 and the data size
    // patched in.
    QByteArray header = head.left(sizes->dataOffset);
    audio::putLe32(reinterpret_cast<unsigned char *>(header.data()) + 4, sizes->riffBytes);
    audio::putLe32(reinterpret_cast<unsigned char *>(header.data()) + sizes->sizeFieldOffset,
                   sizes->dataBytes);
    if (!writeAll(copy.fd(), header.constData(), header.size())) {
        *error = QStringLiteral("Couldn't write %1: %2.").arg(copy.path(), systemError(errno));
        return false;
    }
    // The samples, without a cut-off last frame.
    off_t from = off_t(sizes->dataOffset);
    qint64 left = sizes->dataBytes;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(file.handle(), &from, copy.fd(), nullptr, std::size_t(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = QStringLiteral("Couldn't write %1: %2.")
                         .arg(copy.path(), systemError(n < 0 ? errno : EIO));
            return false;
        }
        left -= n;
    }
    return copy.replace(path, error);
}

// MP3 and OGG always report success once the size has settled or the wait has run out.
bool RepairRecording(const JournalEntry &entry, QString *error)
{
    switch (entry.format) {
    case FormatWav:
        return RepairWavFile(entry.path, error);
    case FormatWma:
        return rebuildWma(entry, error);
    case FormatMp3:
    case FormatOgg:
        waitUntilStill(entry.path);
        return true;
    }
    return false;
}

QList<RecoveredFile> RecoverRecordings(const QString &dir)
{
    QList<RecoveredFile> recovered;
    const QDir folder(dir);
    // Lists both finished and temporary journals; hidden files are included and symlinks excluded.
    const QFileInfoList found = folder.entryInfoList(
        {QStringLiteral("*") + QLatin1String(kSuffix), QStringLiteral("*") + QLatin1String(kTempSuffix)},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    QList<std::pair<JournalEntry, QString>> journals;
    for (const QFileInfo &info : found) {
        const QByteArray native = QFile::encodeName(info.absoluteFilePath());
        // O_NONBLOCK keeps the open of a FIFO from hanging; O_NOFOLLOW refuses symlinks.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        // Locked: its recording is running in another start of the program.
        if (!lockFile(fd) || ::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        // Only regular, small files with the final suffix are parsed. Temporary journals never
        // are, so they are unlinked below.
        std::optional<JournalEntry> entry;
        if (S_ISREG(st.st_mode) && st.st_size <= kMaxJournalBytes &&
            info.fileName().endsWith(QLatin1String(kSuffix))) {
            QByteArray text(qsizetype(st.st_size), '\0');
            const ssize_t n = ::pread(fd, text.data(), std::size_t(text.size()), 0);
            // A short read leaves entry empty, so the journal is removed.
            if (n == ssize_t(text.size()))
                entry = ParseJournal(text);
        }
        ::close(fd);
        // A parsed journal is kept only while its recording still exists. A non-regular entry is
        // left in place.
        if (entry && QFileInfo(entry->path).isFile())
            journals.append({*entry, info.absoluteFilePath()});
        else if (S_ISREG(st.st_mode))
            ::unlink(native.constData()); // unreadable, half written, or its file is gone
    }
    // The sort is stable, so journals with equal start times keep the name order from the listing.
    std::stable_sort(journals.begin(), journals.end(),
                     [](const auto &a, const auto &b) { return a.first.startedMs < b.first.startedMs; });
    for (const auto &[entry, journalPath] : journals) {
        RecoveredFile file;
        file.entry = entry;
        // Repairs run one after another on this thread. The journal is unlinked whatever the
        // outcome.
        file.repaired = RepairRecording(entry, &file.error);
        // Tried once: a repair that failed leaves the file as it was.
        ::unlink(QFile::encodeName(journalPath).constData());
        recovered.append(file);
    }
    return recovered;
}

} // namespace recording
