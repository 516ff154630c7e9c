#pragma once
// The recorded-file list's texts and order, without the list control: clock
// texts, the Date and Size columns, the totals line, the row icon, the text
// compare and the per-column sort directions, and measuring a file's
// duration through the audio layer.
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>

#include "recording/StopResult.h"

namespace audio {
class AudioBackend;
}

namespace files {

// Columns of the list.
enum FileColumn : int {
    ColumnFileName = 0,
    ColumnDate = 1,
    ColumnDuration = 2,
    ColumnSize = 3,
    ColumnState = 4,
};
constexpr int kFileColumnCount = 5;

// Texts of one row: the caption (file name) and the four sub-items.
struct FileRowTexts {
    QString fileName;
    QString date;
    QString duration;
    QString size;
    QString state;

    const QString &text(int column) const;
};

// "hh:mm:ss" with unbounded hours, each part at least two digits:
// 3725 -> "01:02:05", 360000 -> "100:00:00". A negative count reads as 0.
QString SecondsToClock(qint64 seconds);

// A time span as the time-of-day pattern "hh:mm:ss": whole seconds (cut,
// not rounded), hours wrapping after 24. A negative span reads as 0.
QString ElapsedClock(qint64 milliseconds);

// Nearest whole number, a value exactly halfway going to the even
// neighbour (2.5 -> 2, 3.5 -> 4). Non-finite or negative values give 0.
qint64 RoundSeconds(double seconds);

// Duration text of an audio file: opens a stream on it, converts its length
// to seconds, rounds (RoundSeconds) and frees the stream. "00:00:00" when the
// file cannot be opened or measured.
QString MeasureDuration(audio::AudioBackend &backend, const QString &path);

// Text compare of the list's sort: byte by byte over the UTF-8 bytes, a..z
// taken as A..Z, other bytes by value; a text that is the start of the other
// is smaller. <0, 0, >0.
int CompareText(const QString &a, const QString &b);

// Sort state of the list: the column whose texts are compared and each
// column's direction for its next sort. All directions start descending;
// each sort of a column inverts that column's direction. The State column
// is never sorted.
class FileListSort {
public:
    int SortColumn = ColumnFileName;
    std::array<bool, kFileColumnCount> SortAscending{};

    // ListView1Compare: compares the SortColumn texts in the column's
    // current direction.
    int Compare(const FileRowTexts &r1, const FileRowTexts &r2) const;

    // The same steps for a list control that sorts itself: BeginSort sets
    // SortColumn (false for the State column), the control sorts with
    // Compare, EndSort inverts the direction.
    bool BeginSort(int column);
    void EndSort();
};

// Totals line of the file names:
// "Total 3 files (2 mp3, 0 wma, 0 ogg, 1 wav)". The extension is the text
// from the last "." on, compared in lower case.
QString UpdateTotalsText(const QStringList &fileNames);

// Row icon index of a file: ".mp3" 0, ".wma" 1, ".ogg" 2, ".wav" 3, compared
// in lower case; -1 (no icon set) for anything else.
int RowIconIndex(const QString &path);

// Size column: bytes / 1024 / 1024 with two decimals, the user's decimal
// separator and no digit grouping, then " MB" ("0.00 MB"). Negative sizes
// (unknown) read as 0.
QString SizeText(qint64 bytes, const QLocale &locale = QLocale());

// Date column: year-month-day joined by "-" without leading zeros, a blank,
// the time in the user's long time format (without a time-zone name); a
// time of exactly midnight is left out.
QString DateText(const QDateTime &moment, const QLocale &locale = QLocale());

// Position of the first row (top first) whose State is state, compared with
// or without case; -1 when none. Stop finds its row with "record" without
// case; the status timer updates the row whose State is exactly "Record".
int FirstRowWithState(const QStringList &states, const QString &state, Qt::CaseSensitivity cs);
// Position of the first row whose State is not empty; -1 when none (the
// row the player's stop marks "Stop").
int FirstRowWithAnyState(const QStringList &states);

// Texts of a row when a recording adds it, and at Stop.
inline const QString kDurationWhileNew = QStringLiteral("--:--:--");
inline const QString kSizeWhileNew = QStringLiteral("0 MB");
inline const QString kStateRecord = QStringLiteral("Record");
inline const QString kStateSaved = QStringLiteral("Saved");
inline const QString kStateFailed = QStringLiteral("Failed");
inline const QString kStateRecovered = QStringLiteral("Recovered");

// The row of a recording that has just started: "Record", "--:--:--", "0 MB".
FileRowTexts RecordingRow(const QString &fileName, const QDateTime &started,
                          const QLocale &locale = QLocale());

// The row of a stopped recording once its file is complete, or why not: the
// measured duration ("00:00:00" when nothing was written), the size, "Saved"
// or "Failed"; status is what the status line says of it.
struct FinishedRow {
    QString duration;
    QString size;
    QString state;
    QString status;
};
FinishedRow FinishRow(const QString &caption, const recording::StopResult &result,
                      const QLocale &locale = QLocale());

// A recording a crash cut off, found and repaired at the next start.
struct RecoveredRow {
    FileRowTexts texts; // date of its start, measured duration, size, "Recovered" or "Failed"
    QString path;
};
RecoveredRow RecoveredFileRow(const QString &path, const QDateTime &started, const QString &duration,
                              qint64 size, bool repaired, const QLocale &locale = QLocale());
// What the status line says once of them: "Audio3.wav was recovered after
// the program ended during its recording", or how many were.
QString RecoveredStatus(const QList<RecoveredRow> &rows);

} // namespace files
