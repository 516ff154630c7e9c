/*
 * Produces the recorded-file list's texts and decides its order, apart from the list control.
 * Clock texts come from SecondsToClock, fed by ElapsedClock or by MeasureDuration through
 * RoundSeconds. Rows are built by RecordingRow at start, FinishRow at Stop and RecoveredFileRow
 * after a crash, all sharing SizeText and DateText. FileListSort keeps one direction per column;
 * BeginSort, a sort using Compare (CompareText) and EndSort must run in that order for the next
 * sort to reverse.
 */
#include "files/FileListLogic.h"

#include "base/DateText.h"

#include "audio/AudioBackend.h"
#include "recording/FormatLists.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace files {

namespace {

QString twoDigits(qint64 value)
{
    // At least two digits, zero-padded; larger values stay whole (100 -> "100").
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

const QString &FileRowTexts::text(int column) const
{
    switch (column) {
    case ColumnDate: return date;
    case ColumnDuration: return duration;
    case ColumnSize: return size;
    case ColumnState: return state;
    default: return fileName;
    }
}

QString SecondsToClock(qint64 seconds)
{
    const qint64 n = std::max<qint64>(seconds, 0);
    // 3725: 3725 / 3600 = 1, 125 / 60 = 2, 3725 % 60 = 5, giving "01:02:05".
    return twoDigits(n / 3600) + ':' + twoDigits(n % 3600 / 60) + ':' + twoDigits(n % 60);
}

QString ElapsedClock(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    // 90061000 ms -> 90061 s, % 86400 = 3661 -> "01:01:01".
    return SecondsToClock(seconds % (24 * 3600));
}

qint64 RoundSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Caps huge values so the conversion to qint64 stays in range.
    if (seconds >= 9.0e15)
        return qint64(9.0e15);
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole;
    qint64 result = qint64(whole);
    // 2.5: whole 2, fraction 0.5, 2 is even so it stays 2; 3.5 goes up to 4.
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

QString MeasureDuration(audio::AudioBackend &backend, const QString &path)
{
    const audio::Handle stream = backend.openFileStream(path.toStdString());
    // Handle 0 means the file could not be opened.
    if (stream == 0)
        return SecondsToClock(0);
    const std::int64_t bytes = backend.length(stream);
    // A negative length becomes -1, which RoundSeconds turns into 0.
    const double seconds = bytes < 0 ? -1.0 : backend.bytesToSeconds(stream, bytes);
    backend.stop(stream);
    backend.free(stream);
    return SecondsToClock(RoundSeconds(seconds));
}

int CompareText(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    const auto upper = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Only ASCII a..z is folded; bytes of multi-byte UTF-8 characters compare by value, so
        // they sort after every ASCII letter.
        return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : int(byte);
    };
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = upper(x[i]) - upper(y[i]);
        if (difference != 0)
            return difference;
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

int FileListSort::Compare(const FileRowTexts &r1, const FileRowTexts &r2) const
{
    // Keeps an out-of-range SortColumn inside the array: 7 reads as column 4, -1 as 0.
    const int column = std::clamp(SortColumn, 0, kFileColumnCount - 1);
    if (SortAscending[column])
        return CompareText(r1.text(column), r2.text(column));
    // Descending swaps the arguments rather than negating the result.
    return CompareText(r2.text(column), r1.text(column));
}

bool FileListSort::BeginSort(int column)
{
    // Refuses State (4) and anything beyond, so SortColumn never becomes State through this call.
    if (column < 0 || column >= ColumnState)
        return false;
    SortColumn = column;
    return true;
}

void FileListSort::EndSort()
{
    // Runs after the sort, so the next sort of this column goes the other way.
    SortAscending[SortColumn] = !SortAscending[SortColumn];
}

int FirstRowWithState(const QStringList &states, const QString &state, Qt::CaseSensitivity cs)
{
    for (int i = 0; i < states.size(); ++i)
        if (states[i].compare(state, cs) == 0)
            return i;
    return -1;
}

int FirstRowWithAnyState(const QStringList &states)
{
    for (int i = 0; i < states.size(); ++i)
        if (!states[i].isEmpty())
            return i;
    return -1;
}

QString UpdateTotalsText(const QStringList &fileNames)
{
    int counts[recording::kFormatCount] = {};
    for (const QString &name : fileNames) {
        // A negative format is not counted in any group, though the name still counts towards the
        // total.
        const int format = recording::FormatOfFileName(name);
        if (format >= 0)
            ++counts[format];
    }
    return QStringLiteral("Total %1 files (%2 mp3, %3 wma, %4 ogg, %5 wav)")
        .arg(fileNames.size())
        .arg(counts[recording::FormatMp3])
        .arg(counts[recording::FormatWma])
        .arg(counts[recording::FormatOgg])
        .arg(counts[recording::FormatWav]);
}

int RowIconIndex(const QString &path)
{
    return recording::FormatOfFileName(QFileInfo(path).fileName());
}

QString SizeText(qint64 bytes, const QLocale &locale)
{
    // A copy, so the caller's locale keeps its grouping.
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    // 1572864 bytes -> 1.5 -> "1.50 MB".
    const double megabytes = double(std::max<qint64>(bytes, 0)) / 1024 / 1024;
    return plain.toString(megabytes, 'f', 2) + QStringLiteral(" MB");
}

QString DateText(const QDateTime &moment, const QLocale &locale)
{
    return DateTimeText(moment, locale);
}

FileRowTexts RecordingRow(const QString &fileName, const QDateTime &started, const QLocale &locale)
{
    return {fileName, DateText(started, locale), kDurationWhileNew, kSizeWhileNew, kStateRecord};
}

FinishedRow FinishRow(const QString &caption, const recording::StopResult &result, const QLocale &locale)
{
    FinishedRow row;
    // A recording that wrote nothing shows "00:00:00" whatever duration the result carries.
    row.duration = result.written ? result.duration : SecondsToClock(0);
    row.size = SizeText(result.size, locale);
    row.state = result.saved ? kStateSaved : kStateFailed;
    row.status = caption + (result.saved ? QStringLiteral(" is saved") : QStringLiteral(" could not be saved"));
    return row;
}

RecoveredRow RecoveredFileRow(const QString &path, const QDateTime &started, const QString &duration,
                              qint64 size, bool repaired, const QLocale &locale)
{
    RecoveredRow row;
    row.path = path;
    row.texts = {QFileInfo(path).fileName(), DateText(started, locale), duration, SizeText(size, locale),
                 repaired ? kStateRecovered : kStateFailed};
    return row;
}

QString RecoveredStatus(const QList<RecoveredRow> &rows)
{
    QStringList recovered, failed;
    for (const RecoveredRow &row : rows)
        (row.texts.state == kStateRecovered ? recovered : failed) << row.texts.fileName;
    const auto names = [](const QStringList &list) {
        // One file is named; more become a count such as "2 recordings".
        return list.size() == 1 ? list.front() : QStringLiteral("%1 recordings").arg(list.size());
    };
    QString text;
    if (!recovered.isEmpty())
        text = names(recovered) + (recovered.size() == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
               QStringLiteral(" recovered after the program ended during the recording");
    if (!failed.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + names(failed) +
                QStringLiteral(" could not be repaired");
    return text;
}

} // namespace files
