/*
 * Reads and writes profile-format settings files. load() takes the bytes from disk within limits,
 * and parse() splits them into a line list that keeps byte offsets and sorts each line into
 * header, key or other. Lookups walk that list section by section. contents() caches one parse in
 * m_cache and checks it against the file's stat identity before reusing it. WriteString() reparses
 * the write target directly, rebuilds the bytes with withValue(), replaces the file atomically and
 * drops the cache so the next read reloads. The ini_detail functions run the same parse and edit
 * on bytes in memory.
 */
#include "base/IniFile.h"

#include "base/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <limits>
#include <optional>
#include <vector>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lines store offsets into bytes rather than copies, so a write can copy every untouched line,
// including its exact line end, byte for byte.
struct IniFile::Contents {
    enum Kind : quint8 { Other, Section, Key };
    struct Line {
        qsizetype begin = 0;   // in bytes
        qsizetype length = 0;  // without the line end
        // 0 for a last line with no line end, 1 for LF or a lone CR, 2 for CR LF.
        qsizetype endLength = 0;
        Kind kind = Other;
        bool latin1 = false;   // not valid UTF-8: read as Latin-1
        bool blank = false;    // nothing but blanks
        QString name;          // section or key name
        QString value;         // a key's value
    };
    QByteArray bytes;
    std::vector<Line> lines;
    // The line end given to added lines; parse() picks CR LF if any line used it, else LF, else
    // CR, else LF for a file with no line ends.
    QByteArray newline = "\n";
    QString problem; // not empty: the file was not read

    // What the file was when read; a later read reuses this parse while the
    // file is the same: for a second (the reads of one operation), and after
    // that only when it was last changed well before it was read (time
    // stamps are coarse: a change within the same tick would not show).
    struct stat identity {};
    // Set by load() only when both time stamps are over two seconds older than the read and the
    // whole stated size was read; contents() then reuses the parse after the one-second window.
    bool reusable = false;
    std::chrono::steady_clock::time_point loadedAt = std::chrono::steady_clock::now();

    // lineBytes() plus lineEnd() for every line, in order, give back the whole file.
    QByteArray lineBytes(const Line &l) const { return bytes.mid(l.begin, l.length); }
    QByteArray lineEnd(const Line &l) const { return bytes.mid(l.begin + l.length, l.endLength); }
};

namespace {

using Contents = IniFile::Contents;

// Used for both section and key names, so "channels" finds "Channels" in "[audio]".
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const unsigned char *s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence must fit before n: a lead byte 0xE2 with only one byte after it gives n - i
        // = 2 <= extra = 2, so the line is not UTF-8.
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = s[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // min rejects overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Blanks go first, then one pair of quotes: ` "a b" ` gives `a b`; a lone `"` stays, since it is
// shorter than 2.
QString valueOf(const QString &line, int eq)
{
    QString v = line.mid(eq + 1).trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

// Sorts a line into section header, key or anything else, by the reading
// rules: "[Name]" (blanks around allowed), "key=value" with a non-empty key,
// ";" comments.
void classify(Contents::Line &line, const QString &text)
{
    const QString t = text.trimmed();
    line.blank = t.isEmpty();
    // Text after the first ']' is ignored: "[Audio] ; x" is section Audio. A '[' with no ']' falls
    // through to the key rules.
    if (t.startsWith('[')) {
        const int close = t.indexOf(']');
        if (close >= 0) {
            line.kind = Contents::Section;
            line.name = t.mid(1, close - 1).trimmed();
            return;
        }
    }
    if (t.startsWith(';'))
        return;
    // The '=' is sought in the untrimmed line; eq <= 0 drops lines beginning with '=', and a name
    // of only blanks is dropped below.
    const int eq = text.indexOf('=');
    if (eq <= 0)
        return;
    const QString key = text.left(eq).trimmed();
    if (key.isEmpty())
        return;
    line.kind = Contents::Key;
    line.name = key;
    line.value = valueOf(text, eq);
}

void parse(Contents &c)
{
    const QByteArray &b = c.bytes;
    const char *d = b.constData();
    const qsizetype n = b.size();
    bool crlf = false, lf = false, cr = false;
    // A CR alone ends lines only in a file without any LF (old Mac files);
    // elsewhere it belongs to the line (a key code written as a character).
    const bool crOnly = n > 0 && std::memchr(d, '\n', std::size_t(n)) == nullptr;
    const char lineEnd = crOnly ? '\r' : '\n';
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && d[end] != lineEnd)
            ++end;
        Contents::Line line;
        line.begin = pos;
        line.length = end - pos;
        if (end < n) {
            // Only a CR right before the LF counts as part of the line end; a CR elsewhere in the
            // line stays in its text.
            if (!crOnly && line.length > 0 && d[end - 1] == '\r') {
                --line.length;
                line.endLength = 2;
                crlf = true;
            } else {
                line.endLength = 1;
                (crOnly ? cr : lf) = true;
            }
        }
        const auto *s = reinterpret_cast<const unsigned char *>(d + pos);
        QString text;
        // The encoding is chosen per line, so one bad byte makes only its own line Latin-1.
        if (isValidUtf8(s, line.length)) {
            text = QString::fromUtf8(d + pos, line.length);
        } else {
            line.latin1 = true;
            text = QString::fromLatin1(d + pos, line.length);
        }
        classify(line, text);
        c.lines.push_back(std::move(line));
        // A final line end adds no extra empty line: "a\n" parses as one line.
        pos = end < n ? end + 1 : end;
    }
    c.newline = crlf ? "\r\n" : lf ? "\n" : cr ? "\r" : "\n";
}

// The first matching header wins; keys under a later header of the same name are never seen.
int findSection(const Contents &c, const QString &section)
{
    for (std::size_t i = 0; i < c.lines.size(); ++i)
        if (c.lines[i].kind == Contents::Section && sameName(c.lines[i].name, section))
            return int(i);
    return -1;
}

// Gives the next header's index, or lines.size() for the last section; header must be a valid
// index from findSection().
int sectionEnd(const Contents &c, int header)
{
    std::size_t i = std::size_t(header) + 1;
    while (i < c.lines.size() && c.lines[i].kind != Contents::Section)
        ++i;
    return int(i);
}

// Searches only inside the section; the first matching key wins.
int findKey(const Contents &c, int header, const QString &key)
{
    const int end = sectionEnd(c, header);
    for (int i = header + 1; i < end; ++i)
        if (c.lines[std::size_t(i)].kind == Contents::Key && sameName(c.lines[std::size_t(i)].name, key))
            return i;
    return -1;
}

const Contents::Line *findValue(const Contents &c, const QString &section, const QString &key)
{
    const int header = findSection(c, section);
    if (header < 0)
        return nullptr;
    const int at = findKey(c, header, key);
    return at < 0 ? nullptr : &c.lines[std::size_t(at)];
}

bool isBlank(const Contents &, const Contents::Line &l)
{
    return l.blank;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The file's bytes with one value set; every untouched line is copied as it was.
QByteArray withValue(const Contents &c, const QString &section, const QString &key,
                     const QString &value)
{
    struct Piece {
        QByteArray text;
        QByteArray end;
    };
    std::vector<Piece> out;
    out.reserve(c.lines.size() + 3);
    for (const Contents::Line &l : c.lines)
        out.push_back({c.lineBytes(l), c.lineEnd(l)});
    const QByteArray nl = c.newline;
    // New lines use the section and key text as the caller gave it.
    const QByteArray entry = (key + '=' + value).toUtf8();

    const int header = findSection(c, section);
    if (header < 0) {
        // Example: "[A]\nx=1" with no final end, setting [S] k=v, gives "[A]\nx=1\n\n[S]\nk=v\n":
        // the last line gets an end, then a blank separator.
        if (!out.empty() && out.back().end.isEmpty())
            out.back().end = nl;
        if (!c.lines.empty() && !isBlank(c, c.lines.back()))
            out.push_back({QByteArray(), nl});
        out.push_back({'[' + section.toUtf8() + ']', nl});
        out.push_back({entry, nl});
    } else if (const int at = findKey(c, header, key); at >= 0) {
        const Contents::Line &l = c.lines[std::size_t(at)];
        // A Latin-1 key keeps its bytes unless the new value needs UTF-8:
        // one line is read in one encoding.
        const QByteArray name = l.latin1 && isAscii(value) ? l.name.toLatin1() : l.name.toUtf8();
        // The line is rebuilt from the stored trimmed name, so blanks around the name and '=' and
        // quotes around the old value are not kept; only the line end is.
        out[std::size_t(at)].text = name + '=' + value.toUtf8();
    } else {
        // After the section's last non-blank line, so blank separators stay.
        int insertAt = sectionEnd(c, header);
        while (insertAt > header + 1 && isBlank(c, c.lines[std::size_t(insertAt - 1)]))
            --insertAt;
        Piece piece{entry, nl};
        // Example: "[A]\nx=1" plus key y gives "[A]\nx=1\ny=1" after the value, ending with no
        // line end as before.
        if (std::size_t(insertAt) == out.size() && out.back().end.isEmpty()) {
            // A file without a final line end keeps going without one.
            out.back().end = nl;
            piece.end.clear();
        }
        out.insert(out.begin() + insertAt, piece);
    }
    QByteArray bytes;
    // The total size is summed first so the result is built with one allocation.
    qsizetype total = 0;
    for (const Piece &p : out)
        total += p.text.size() + p.end.size();
    bytes.reserve(total);
    for (const Piece &p : out)
        bytes.append(p.text).append(p.end);
    return bytes;
}

bool timeBefore(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Device and inode catch a file renamed over this one; size and both time stamps catch edits in
// place.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

QString notRegularText(const QString &path)
{
    return QStringLiteral("The settings file %1 is not a regular file. It was not read; the "
                          "default settings are used and changes are not saved.")
        .arg(path);
}

QString tooLargeText(const QString &path)
{
    return QStringLiteral("The settings file %1 is larger than 1 MB, too large for a settings "
                          "file. It was not read; the default settings are used and changes are "
                          "not saved.")
        .arg(path);
}

QString unreadableText(const QString &path, int err)
{
    return QStringLiteral("The settings file %1 cannot be read (%2). The default settings are "
                          "used and changes are not saved.")
        .arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

// Reads and parses the file. Never blocks on a FIFO or device and never
// reads more than kMaxBytes + 1 bytes.
std::shared_ptr<Contents> load(const QString &path)
{
    auto c = std::make_shared<Contents>();
    // The clock is read before stat, so the two-second margin below is measured from before the
    // read began.
    timespec readAt{};
    clock_gettime(CLOCK_REALTIME, &readAt);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // A missing file, or a missing directory on the path, is no problem: empty contents, and
        // reads give the defaults.
        if (errno != ENOENT && errno != ENOTDIR)
            c->problem = unreadableText(path, errno);
        return c;
    }
    // Fills in problem and returns true for anything that is not a regular file or is over
    // kMaxBytes.
    const auto refuse = [&](const struct stat &s) {
        if (!S_ISREG(s.st_mode))
            c->problem = notRegularText(path);
        else if (s.st_size > IniFile::kMaxBytes)
            c->problem = tooLargeText(path);
        return !c->problem.isEmpty();
    };
    if (refuse(st))
        return c;
    // O_NONBLOCK keeps a FIFO from waiting for a writer here; the fstat() check below then refuses
    // it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            c->problem = unreadableText(path, errno);
        return c;
    }
    // Swapped for something else after the look above.
    if (::fstat(fd, &st) != 0 || refuse(st)) {
        // When fstat() itself failed, errno still holds its error.
        if (c->problem.isEmpty())
            c->problem = unreadableText(path, errno);
        ::close(fd);
        return c;
    }
    // One byte more than stat reported, so a file that grew since then fills the buffer and shows
    // it.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            c->problem = unreadableText(path, errno);
            break;
        }
        if (n == 0)
            break;
        got += n;
        // A full buffer doubles, but never past kMaxBytes + 1. Once that many bytes are in, the
        // loop stops and the file counts as too large.
        if (got == bytes.size() && got <= IniFile::kMaxBytes)
            bytes.resize(qMin<qsizetype>(bytes.size() * 2, IniFile::kMaxBytes + 1));
    }
    ::close(fd);
    if (c->problem.isEmpty() && got > IniFile::kMaxBytes)
        c->problem = tooLargeText(path);
    if (!c->problem.isEmpty())
        return c;
    // A file that shrank after stat is taken at the length actually read.
    bytes.truncate(got);
    c->bytes = std::move(bytes);
    parse(*c);
    c->identity = st;
    c->loadedAt = std::chrono::steady_clock::now();
    timespec settled = readAt;
    settled.tv_sec -= 2;
    // A size mismatch means the file changed during the read, so that parse is kept only for the
    // one-second window.
    c->reusable = timeBefore(st.st_ctim, settled) && timeBefore(st.st_mtim, settled) &&
                  qint64(got) == qint64(st.st_size);
    return c;
}

// Where a write goes: through a symlink to its target, so the link stays.
QString writeTarget(const QString &path)
{
    // canonicalFilePath() resolves the whole chain of links. It is empty for a dangling link, and
    // then the link's own target is written, which creates it.
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// Writes bytes to a temporary file beside path, flushes it to disk and
// renames it over path, so readers see the old or the new file, never a
// part. Every short write counts as a failure (a full disk).
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits in the target's directory, so the rename stays on one file system.
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat old {};
    // An existing file keeps its permission bits; a new one gets 0644 rather than mkostemp's 0600.
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin.
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && fsync(fd) == 0;
    // close() runs even after a failure, and a close error also fails the write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    // On failure only the temporary file is removed; the target is left as it was.
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

std::shared_ptr<const IniFile::Contents> IniFile::contents() const
{
    // A cached parse is reused only if it had no problem, is under a second old or reusable, and
    // the file still matches its identity. A parse with a problem is never reused, so every read
    // tries the file again.
    const bool fresh = m_cache && std::chrono::steady_clock::now() - m_cache->loadedAt < std::chrono::seconds(1);
    if (m_cache && m_cache->problem.isEmpty() && (m_cache->reusable || fresh)) {
        struct stat st {};
        if (::stat(QFile::encodeName(m_path).constData(), &st) == 0 && sameFile(st, m_cache->identity))
            return m_cache;
    }
    m_cache = load(m_path);
    return m_cache;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto c = contents();
    const Contents::Line *line = findValue(*c, section, key);
    return line ? line->value : defaultValue;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    const auto c = contents();
    return findValue(*c, section, key) != nullptr;
}

QString IniFile::ReadProblem() const
{
    return contents()->problem;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const auto fail = [this] {
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(m_path));
    };
    const QString target = writeTarget(m_path);
    // The write reparses the target itself, not the cache, so it edits the file as it is now.
    const std::shared_ptr<const Contents> c = load(target);
    // The cache is dropped before any throw, so the next read reloads whether or not the write
    // succeeds.
    m_cache.reset();
    // A file that was not read cannot be rewritten without losing it.
    if (!c->problem.isEmpty())
        fail();
    QFileInfo info(target);
    // A file that does not exist yet passes and is created by the write.
    if (info.exists() && !info.isWritable())
        fail();
    if (!writeFileAtomically(target, withValue(*c, section, key, value)))
        fail();
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int IniFile::ReadIntStrict(const QString &section, const QString &key) const
{
    // A missing key reads as "0", so 0; a key that is present but empty, or " 5", throws
    // ConvertError.
    return StrToInt(ReadString(section, key, QStringLiteral("0")));
}

bool IniFile::ReadFlagStrict(const QString &section, const QString &key) const
{
    return ReadIntStrict(section, key) != 0;
}

namespace ini_detail {

// Uses a throwaway Contents, with no file access and no cache.
Lookup FindValue(const QByteArray &bytes, const QString &section, const QString &key)
{
    Contents c;
    c.bytes = bytes;
    parse(c);
    const Contents::Line *line = findValue(c, section, key);
    return line ? Lookup{true, line->value} : Lookup{};
}

QByteArray WithValue(const QByteArray &bytes, const QString &section, const QString &key,
                     const QString &value)
{
    Contents c;
    c.bytes = bytes;
    parse(c);
    return withValue(c, section, key, value);
}

} // namespace ini_detail

int StrToInt(const QString &text)
{
    const auto fail = [&text] {
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    int i = 0;
    bool negative = false;
    // "" and a bare sign both fail at the length check below.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        fail();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < '0' || c > '9')
            fail();
        value = value * 10 + (c.unicode() - '0');
        // The bound is max + 1 so that "-2147483648" can reach INT_MIN. It also stops long digit
        // strings before qint64 could overflow: "99999999999" fails on its eleventh digit.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            fail();
    }
    if (negative)
        value = -value;
    // "2147483648" gets past the digit loop but fails here, because with no minus sign it is above
    // INT_MAX.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        fail();
    return int(value);
}
