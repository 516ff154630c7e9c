#include "base/IniFile.h"

#include "base/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <limits>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Lines {
    QStringList lines;
    QString newline = QStringLiteral("\n");
    bool endsWithNewline = true;
};

Lines readLines(const QString &path)
{
    Lines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QString text = QString::fromUtf8(file.readAll());
    if (text.contains(QLatin1String("\r\n")))
        result.newline = QStringLiteral("\r\n");
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.endsWithNewline = normal.isEmpty() || normal.endsWith('\n');
    result.lines = normal.split('\n');
    if (normal.endsWith('\n'))
        result.lines.removeLast();
    return result;
}

// "[Name]" -> "Name" (trimmed); nullopt for other lines.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const int close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString &line)
{
    return line.trimmed().startsWith(';');
}

// Key name of a "key=value" line; nullopt for lines that are not keys.
std::optional<QString> keyName(const QString &line)
{
    if (isComment(line))
        return std::nullopt;
    const int eq = line.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

QString valueOf(const QString &line)
{
    QString v = line.mid(line.indexOf('=') + 1).trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first line of the section's header, or -1.
int findSection(const QStringList &lines, const QString &section)
{
    for (int i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

// One past the last line of the section that starts at header.
int sectionEnd(const QStringList &lines, int header)
{
    int i = header + 1;
    while (i < lines.size() && !sectionName(lines[i]))
        ++i;
    return i;
}

int findKey(const QStringList &lines, int header, const QString &key)
{
    const int end = sectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i) {
        const auto name = keyName(lines[i]);
        if (name && sameName(*name, key))
            return i;
    }
    return -1;
}

// Writes bytes to a temporary file beside path, flushes it to disk and
// renames it over path, so readers see the old or the new file, never a
// part. Every short write counts as a failure (a full disk).
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old {};
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QStringList lines = readLines(m_path).lines;
    const int header = findSection(lines, section);
    if (header < 0)
        return defaultValue;
    const int at = findKey(lines, header, key);
    return at < 0 ? defaultValue : valueOf(lines[at]);
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    const QStringList lines = readLines(m_path).lines;
    const int header = findSection(lines, section);
    return header >= 0 && findKey(lines, header, key) >= 0;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const auto fail = [this] {
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(m_path));
    };
    QFileInfo info(m_path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        fail();

    Lines file = readLines(m_path);
    QStringList &lines = file.lines;
    const QString entry = key + '=' + value;
    const int header = findSection(lines, section);
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << '[' + section + ']' << entry;
    } else if (const int at = findKey(lines, header, key); at >= 0) {
        lines[at] = *keyName(lines[at]) + '=' + value;
    } else {
        // After the section's last non-blank line, so blank separators stay.
        int insertAt = sectionEnd(lines, header);
        while (insertAt > header + 1 && lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        lines.insert(insertAt, entry);
    }

    QString text = lines.join(file.newline);
    if (file.endsWithNewline || header < 0)
        text += file.newline;
    if (!writeFileAtomically(m_path, text.toUtf8()))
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
    return StrToInt(ReadString(section, key, QStringLiteral("0")));
}

bool IniFile::ReadFlagStrict(const QString &section, const QString &key) const
{
    return ReadIntStrict(section, key) != 0;
}

int StrToInt(const QString &text)
{
    const auto fail = [&text] {
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    int i = 0;
    bool negative = false;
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
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            fail();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        fail();
    return int(value);
}
