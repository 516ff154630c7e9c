/*
 * Pulls the marked values out of the downloaded page. SplitLines breaks the text into lines.
 * ExtractBetween finds the text between two markers within one line, and ExtractFromText returns
 * the first line that yields something. TrimBlanks cleans the result, VersionsDiffer compares it
 * with the running version, and ShownText shortens it for display. VersionPageAddress picks the
 * page, accepting an environment override only when it points at this machine.
 */
#include "update/VersionPage.h"

#include "base/ProgramIdentity.h"

#include <QFile>
#include <QUrl>

namespace update {

QString ExtractBetween(const QString &line, const QString &start, const QString &end)
{
    const qsizetype at = line.indexOf(start);
    if (at < 0)
        return {};
    QString rest = line.mid(at + start.size());
    rest.chop(1);
    const qsizetype stop = rest.indexOf(end);
    if (stop < 0)
        return {};
    return rest.left(stop);
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype from = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(from, i - from);
        // CR LF counts as one break, so "a\r\nb" gives "a" and "b". By contrast, "a\n\nb" gives
        // "a", an empty line and "b".
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        from = i + 1;
    }
    // A last line without a terminator is kept, while a text ending in a break gets no empty final
    // line.
    if (from < n)
        lines << text.mid(from);
    return lines;
}

QString ExtractFromText(const QString &text, const QString &start, const QString &end)
{
    for (const QString &line : SplitLines(text)) {
        QString found = ExtractBetween(line, start, end);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString ExtractFromFile(const QString &fileName, const QString &start, const QString &end, qint64 maxBytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte beyond the limit is read to detect an oversized file: exactly maxBytes is accepted,
    // and maxBytes plus one is refused.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return {};
    return ExtractFromText(QString::fromUtf8(bytes), start, end);
}

QString TrimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every code unit up to the space character counts as blank, including tab, CR and LF. Other
    // Unicode spaces are kept.
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

bool VersionsDiffer(const QString &latest)
{
    return latest != QString::fromLatin1(kProductVersion);
}

QString ShownText(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // For a 45-character text with maxChars 40, the first 37 characters plus "..." give exactly
    // 40.
    return text.left(maxChars - 3) + QStringLiteral("...");
}

bool IsLoopbackAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return false;
    const QString host = url.host();
    return host == u"127.0.0.1" || host == u"::1" || host == u"localhost";
}

QString VersionPageAddress()
{
    const QString test = qEnvironmentVariable("VOXMERE_TEST_VERSION_PAGE");
    // An unset, empty or non-loopback value is ignored, and the product page is used.
    if (!test.isEmpty() && IsLoopbackAddress(test))
        return test;
    return QString::fromLatin1(kProductPageAddress);
}

} // namespace update
