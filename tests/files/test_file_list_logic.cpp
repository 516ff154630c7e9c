// The recorded-file list's texts and order: clock texts, rounding of
// measured seconds, the text compare and the column sort, the totals line,
// row icons, and the Size and Date columns in different locales.
#include "files/FileListLogic.h"

#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace files;

namespace {

// Builds a row with the five texts in column order: name, date, duration, size, state. Any text
// left out stays empty, so a test can fill just the column it sorts on.
FileRowTexts row(const QString &name, const QString &date = {}, const QString &duration = {},
                 const QString &size = {}, const QString &state = {})
{
    return FileRowTexts{name, date, duration, size, state};
}

// Collects each row's file name in list order, so the result of a sort can be checked as a single
// QStringList.
QStringList names(const QList<FileRowTexts> &rows)
{
    QStringList result;
    for (const FileRowTexts &r : rows)
        result << r.fileName;
    return result;
}

// Maps any int to -1, 0 or 1, because the tests check only the sign of a compare result. For
// example, -7 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

// A Qt Test class. Each private slot runs as a test, and each _data slot supplies the data rows
// for the slot of the same name without that suffix.
class TestFileListLogic : public QObject {
    Q_OBJECT

private slots:
    void secondsToClock_data();
    void secondsToClock();
    void elapsedClock_data();
    void elapsedClock();
    void roundSeconds_data();
    void roundSeconds();
    void compareText_data();
    void compareText();
    void compareTextIsAnOrder();
    void columnSort_data();
    void columnSort();
    void columnsKeepTheirOwnDirection();
    void stateColumnIsNeverSorted();
    void sortForAControlThatSortsItself();
    void firstRowWithState_data();
    void firstRowWithState();
    void totalsLine_data();
    void totalsLine();
    void rowIcon_data();
    void rowIcon();
    void sizeText_data();
    void sizeText();
    void sizeTextFollowsTheDefaultLocale();
    void recordingRow();
    void finishRow_data();
    void finishRow();
    void dateText_data();
    void dateText();
    void recoveredRows_data();
    void recoveredRows();
};

// Hours do not wrap at 24 and can grow past two digits. Any negative input, including the smallest
// qint64, gives the zero clock. For example, 3725 = 1*3600 + 2*60 + 5 reads 01:02:05, and
// 2147483647 = 596523*3600 + 847 with 847 = 14*60 + 7.
void TestFileListLogic::secondsToClock_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("clock");
    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("59") << qint64(59) << "00:00:59";
    QTest::newRow("60") << qint64(60) << "00:01:00";
    QTest::newRow("3599") << qint64(3599) << "00:59:59";
    QTest::newRow("one hour") << qint64(3600) << "01:00:00";
    QTest::newRow("3725") << qint64(3725) << "01:02:05";
    QTest::newRow("a day does not wrap") << qint64(86400) << "24:00:00";
    QTest::newRow("360000") << qint64(360000) << "100:00:00";
    QTest::newRow("largest 32-bit") << qint64(2147483647) << "596523:14:07";
    QTest::newRow("-1 reads as 0") << qint64(-1) << "00:00:00";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "00:00:00";
}

void TestFileListLogic::secondsToClock()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, clock);
    QCOMPARE(SecondsToClock(seconds), clock);
}

// Unlike SecondsToClock, the milliseconds are cut down to whole seconds and the hours wrap at 24.
// For example, 3725900 ms is 3725 s, which reads 01:02:05, and 25 h 1 s reads 01:00:01. A negative
// time gives the zero clock.
void TestFileListLogic::elapsedClock_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("clock");
    QTest::newRow("start") << qint64(0) << "00:00:00";
    QTest::newRow("999 ms are cut") << qint64(999) << "00:00:00";
    QTest::newRow("1 s") << qint64(1000) << "00:00:01";
    QTest::newRow("1:02:05.9") << qint64(3725900) << "01:02:05";
    QTest::newRow("just under a day") << qint64(86399999) << "23:59:59";
    QTest::newRow("a day wraps to 00") << qint64(86400000) << "00:00:00";
    QTest::newRow("25 h 1 s") << qint64((25 * 3600 + 1) * 1000LL) << "01:00:01";
    QTest::newRow("negative") << qint64(-5000) << "00:00:00";
}

void TestFileListLogic::elapsedClock()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, clock);
    QCOMPARE(ElapsedClock(milliseconds), clock);
}

void TestFileListLogic::roundSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("rounded");
    QTest::addColumn<QString>("clock");
    QTest::newRow("2.5 to even 2") << 2.5 << qint64(2) << "00:00:02";
    QTest::newRow("3.5 to even 4") << 3.5 << qint64(4) << "00:00:04";
    QTest::newRow("0.5 to even 0") << 0.5 << qint64(0) << "00:00:00";
    QTest::newRow("1.5 to even 2") << 1.5 << qint64(2) << "00:00:02";
    QTest::newRow("2.4999") << 2.4999 << qint64(2) << "00:00:02";
    QTest::newRow("2.5001") << 2.5001 << qint64(3) << "00:00:03";
    QTest::newRow("3.4999") << 3.4999 << qint64(3) << "00:00:03";
    QTest::newRow("one hour") << 3600.0 << qint64(3600) << "01:00:00";
    QTest::newRow("just under an hour") << 3599.6 << qint64(3600) << "01:00:00";
    QTest::newRow("3599.5 to even 3600") << 3599.5 << qint64(3600) << "01:00:00";
    QTest::newRow("3600.5 to even 3600") << 3600.5 << qint64(3600) << "01:00:00";
    QTest::newRow("zero") << 0.0 << qint64(0) << "00:00:00";
    QTest::newRow("failure (negative)") << -1.0 << qint64(0) << "00:00:00";
    QTest::newRow("not a number") << std::nan("") << qint64(0) << "00:00:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << qint64(0) << "00:00:00";
}

void TestFileListLogic::roundSeconds()
{
    QFETCH(double, seconds);
    QFETCH(qint64, rounded);
    QFETCH(QString, clock);
    QCOMPARE(RoundSeconds(seconds), rounded);
    // Feeds the rounded value through SecondsToClock, so each row also checks the text the
    // Duration column would show.
    QCOMPARE(SecondsToClock(RoundSeconds(seconds)), clock);
}

// The expected signs hold only if ASCII lower-case letters compare as their upper-case forms.
// Otherwise 'z' (0x7A) would sort after '_' (0x5F), while "_a" is expected to come after "za".
// Digits compare as text: "10" comes before "9" because '1' < '9'. Characters outside ASCII are
// not folded, so U+00E4 sorts after U+00C4.
void TestFileListLogic::compareText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of CompareText(a, b)
    QTest::newRow("equal") << "Audio1.mp3" << "Audio1.mp3" << 0;
    QTest::newRow("a-z as A-Z") << "audio1.MP3" << "AUDIO1.mp3" << 0;
    QTest::newRow("both empty") << "" << "" << 0;
    QTest::newRow("empty is smallest") << "" << "A" << -1;
    QTest::newRow("shorter prefix smaller") << "Audio1" << "Audio1.mp3" << -1;
    QTest::newRow("longer is greater") << "Audio10.mp3" << "Audio1" << 1;
    QTest::newRow("digits by text: 10 before 9") << "Audio10.mp3" << "Audio9.mp3" << -1;
    QTest::newRow("date 2014-10-1 before 2014-9-30") << "2014-10-1 10:00:00" << "2014-9-30 10:00:00" << -1;
    QTest::newRow("size 10.50 MB before 9.00 MB") << "10.50 MB" << "9.00 MB" << -1;
    QTest::newRow("underscore after letters") << "_a" << "za" << 1;   // '_' 0x5F > 'Z' 0x5A
    QTest::newRow("bracket after z") << "[" << "z" << 1;             // '[' 0x5B > 'Z'
    QTest::newRow("backtick between") << "`" << "_" << 1;            // 0x60 > 0x5F
    QTest::newRow("brace after letters") << "{" << "Z" << 1;
    QTest::newRow("non-ASCII bytes by value") << "\u00e9" << "z" << 1;
    QTest::newRow("no folding beyond ASCII") << "\u00e4" << "\u00c4" << 1;
    QTest::newRow("first differing byte decides") << "Ab9" << "AC1" << -1;
}

void TestFileListLogic::compareText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // Checks both argument orders, so swapping the two texts must flip the sign; an equal pair
    // must give 0 both ways.
    QCOMPARE(sign(CompareText(a, b)), order);
    QCOMPARE(sign(CompareText(b, a)), -order);
}

// Checks transitivity over all 16^3 = 4096 triples, since std::stable_sort needs a consistent
// order. The failure message names the triple that breaks it.
void TestFileListLogic::compareTextIsAnOrder()
{
    const QStringList texts{"", "a", "A", "b", "_", "Z", "z", "[", "10", "9", "1", "Audio1.mp3",
                            "audio1.mp3", "Audio10.mp3", "\u00e9", "~"};
    for (const QString &x : texts)
        for (const QString &y : texts)
            for (const QString &z : texts)
                if (CompareText(x, y) <= 0 && CompareText(y, z) <= 0)
                    QVERIFY2(CompareText(x, z) <= 0, qPrintable(x + " " + y + " " + z));
}

// For each column, the first click sorts by that column's text in descending order and the second
// click reverses it. With case folded, "B.WAV" > "AUDIO2" > "AUDIO10" > "AUDIO1": '2' > '1', and
// the longer "AUDIO10" comes after its prefix "AUDIO1".
void TestFileListLogic::columnSort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("firstClick");  // file names after the first click
    QTest::addColumn<QStringList>("secondClick");

    // Rows as the list holds them: newest on top.
    QTest::newRow("FileName") << 0 << QStringList{"b.wav", "audio2.mp3", "Audio10.mp3", "Audio1.mp3"}
                              << QStringList{"Audio1.mp3", "Audio10.mp3", "audio2.mp3", "b.wav"};
    // By text: "2014-10-1" < "2014-9-30 10:" < "2014-9-30 8:" < "2014-9-9".
    QTest::newRow("Date") << 1 << QStringList{"Audio10.mp3", "b.wav", "Audio1.mp3", "audio2.mp3"}
                          << QStringList{"audio2.mp3", "Audio1.mp3", "b.wav", "Audio10.mp3"};
    // "--:--:--" sorts below every clock.
    QTest::newRow("Duration") << 2 << QStringList{"Audio10.mp3", "audio2.mp3", "Audio1.mp3", "b.wav"}
                              << QStringList{"b.wav", "Audio1.mp3", "audio2.mp3", "Audio10.mp3"};
    // "0 MB" < "0.05 MB" < "10.50 MB" < "9.00 MB".
    QTest::newRow("Size") << 3 << QStringList{"Audio10.mp3", "audio2.mp3", "Audio1.mp3", "b.wav"}
                          << QStringList{"b.wav", "Audio1.mp3", "audio2.mp3", "Audio10.mp3"};
}

// A click on a column header as the list runs it: BeginSort, a stable sort
// by Compare, EndSort.
static bool click(FileListSort &sort, int column, QList<FileRowTexts> &rows)
{
    // A column that BeginSort refuses leaves the rows untouched and skips EndSort, so no direction
    // flag changes.
    if (!sort.BeginSort(column))
        return false;
    // The stable sort keeps rows with equal texts in their current order. Compare < 0 serves as
    // the strict less-than the algorithm needs.
    std::stable_sort(rows.begin(), rows.end(), [&](const FileRowTexts &a, const FileRowTexts &b) {
        return sort.Compare(a, b) < 0;
    });
    // EndSort flips the clicked column's direction flag after the sort, so the next click on that
    // column sorts the other way.
    sort.EndSort();
    return true;
}

void TestFileListLogic::columnSort()
{
    QFETCH(int, column);
    QFETCH(QStringList, firstClick);
    QFETCH(QStringList, secondClick);

    // The first row has "--:--:--" and "0 MB" like a row that is still recording. These texts
    // still sort by plain text against the finished rows.
    QList<FileRowTexts> rows{
        row("b.wav", "2014-9-30 8:00:00", "--:--:--", "0 MB", "Record"),
        row("Audio10.mp3", "2014-9-9 23:00:00", "00:10:00", "9.00 MB", "Saved"),
        row("audio2.mp3", "2014-10-1 9:00:00", "00:00:04", "10.50 MB", ""),
        row("Audio1.mp3", "2014-9-30 10:00:00", "00:00:02", "0.05 MB", "Stop"),
    };
    FileListSort sort;
    QVERIFY(click(sort, column, rows)); // first click: descending
    QCOMPARE(sort.SortColumn, column);
    QCOMPARE(names(rows), firstClick);
    // The flag records what the next click will do: false before the first click gives a
    // descending sort, and EndSort then sets it to true.
    QVERIFY(sort.SortAscending[column]);
    QVERIFY(click(sort, column, rows)); // second click: ascending
    QCOMPARE(names(rows), secondClick);
    QVERIFY(!sort.SortAscending[column]);
}

// Trace: Date descending on "3", "2", "1" gives A, B, C. FileName's first click is descending and
// gives C, B, A. Date's second click is ascending on "1", "2", "3" and gives C, B, A. FileName's
// second click is ascending and gives A, B, C.
void TestFileListLogic::columnsKeepTheirOwnDirection()
{
    QList<FileRowTexts> rows{row("A", "3"), row("C", "1"), row("B", "2")};
    FileListSort sort;
    // The window's first showing sorts the Date column once.
    QVERIFY(click(sort, ColumnDate, rows));
    QCOMPARE(names(rows), QStringList({"A", "B", "C"})); // dates 3, 2, 1
    // The first user click on FileName is descending, on Date ascending.
    QVERIFY(click(sort, ColumnFileName, rows));
    QCOMPARE(names(rows), QStringList({"C", "B", "A"}));
    QVERIFY(click(sort, ColumnDate, rows));
    QCOMPARE(names(rows), QStringList({"C", "B", "A"})); // dates 1, 2, 3
    QVERIFY(click(sort, ColumnFileName, rows));
    QCOMPARE(names(rows), QStringList({"A", "B", "C"}));
    // There is one flag per column. All five are false again because each clicked column flipped
    // twice and the others never flipped.
    QCOMPARE(sort.SortAscending, (std::array<bool, 5>{false, false, false, false, false}));
}

// Refuses State, the column index 5 past the last column, and -1. For each of them SortColumn
// stays at Size from the earlier click, and no flag changes.
void TestFileListLogic::stateColumnIsNeverSorted()
{
    QList<FileRowTexts> rows{row("A", "", "", "", "Saved"), row("B", "", "", "", "Play"),
                             row("C", "", "", "", "")};
    FileListSort sort;
    // All size texts are empty, so the stable sort leaves A, B, C as they are. This click only
    // sets SortColumn and flips Size's flag.
    QVERIFY(click(sort, ColumnSize, rows));
    const auto before = sort.SortAscending;
    for (int column : {int(ColumnState), 5, -1}) {
        QVERIFY(!click(sort, column, rows));
        QCOMPARE(names(rows), QStringList({"A", "B", "C"}));
        QCOMPARE(sort.SortColumn, int(ColumnSize));
        QCOMPARE(sort.SortAscending, before);
    }
}

// Calls BeginSort, Compare and EndSort directly, as a view that runs its own sort would. A refused
// BeginSort leaves SortColumn at its starting value, FileName.
void TestFileListLogic::sortForAControlThatSortsItself()
{
    FileListSort sort;
    QVERIFY(!sort.BeginSort(ColumnState));
    QCOMPARE(sort.SortColumn, int(ColumnFileName));
    QVERIFY(sort.BeginSort(ColumnSize));
    // Descending before EndSort: the larger text first.
    QVERIFY(sort.Compare(row("x", "", "", "9.00 MB"), row("y", "", "", "10.50 MB")) < 0);
    sort.EndSort();
    // After EndSort the Size direction is ascending. By text "9.00 MB" > "10.50 MB", so the result
    // is positive.
    QVERIFY(sort.Compare(row("x", "", "", "9.00 MB"), row("y", "", "", "10.50 MB")) > 0);
    // Texts that differ only in ASCII letter case compare equal.
    QCOMPARE(sort.Compare(row("x", "", "", "1 MB"), row("y", "", "", "1 mb")), 0);
}

// The expected index is that of the first row whose state equals the whole text, or -1 if none
// does. The caller chooses the case rule. For example, with an exact match "RECORD" at row 1 fails
// and "Record" at row 2 matches.
void TestFileListLogic::firstRowWithState_data()
{
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("row");
    QTest::newRow("newest recording on top") << QStringList{"Record", "Saved", "Record"} << "record" << false << 0;
    QTest::newRow("any case for Stop") << QStringList{"", "RECORD", "Record"} << "record" << false << 1;
    QTest::newRow("exact for the timer") << QStringList{"", "RECORD", "Record"} << "Record" << true << 2;
    QTest::newRow("none") << QStringList{"Saved", "Play", ""} << "record" << false << -1;
    QTest::newRow("no prefix match") << QStringList{"Recording", "Record "} << "record" << false << -1;
    QTest::newRow("empty list") << QStringList() << "record" << false << -1;
}

void TestFileListLogic::firstRowWithState()
{
    QFETCH(QStringList, states);
    QFETCH(QString, state);
    QFETCH(bool, caseSensitive);
    QFETCH(int, row);
    // Turns the row's bool into the Qt::CaseSensitivity argument.
    QCOMPARE(FirstRowWithState(states, state, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), row);
}

// The total counts every name. Each format count looks only at the last suffix, in any case, and
// formats are listed in the order mp3, wma, ogg, wav. So "y.bak.mp3" and ".mp3" count as mp3,
// while "x.mp3.bak", "mp3" and "Audio." count only in the total.
void TestFileListLogic::totalsLine_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty list") << QStringList() << "Total 0 files (0 mp3, 0 wma, 0 ogg, 0 wav)";
    QTest::newRow("three recordings") << QStringList{"Audio3.mp3", "Audio2.wav", "Audio1.mp3"}
                                      << "Total 3 files (2 mp3, 0 wma, 0 ogg, 1 wav)";
    QTest::newRow("every format, any case") << QStringList{"a.MP3", "b.Wma", "c.ogg", "d.WAV", "e.wma"}
                                            << "Total 5 files (1 mp3, 2 wma, 1 ogg, 1 wav)";
    QTest::newRow("other names count only in the total")
        << QStringList{"notes.txt", "noextension", "x.mp3.bak", "y.bak.mp3", "mp3"}
        << "Total 5 files (1 mp3, 0 wma, 0 ogg, 0 wav)";
    QTest::newRow("dot only") << QStringList{"Audio.", ".mp3"} << "Total 2 files (1 mp3, 0 wma, 0 ogg, 0 wav)";
}

void TestFileListLogic::totalsLine()
{
    QFETCH(QStringList, files);
    QFETCH(QString, text);
    QCOMPARE(UpdateTotalsText(files), text);
}

// The expected index is 0 to 3 in the order mp3, wma, ogg, wav, or -1 otherwise. Only the file
// name's suffix decides, so a dot in the folder name does not count.
void TestFileListLogic::rowIcon_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::newRow("mp3") << "/r/Audio1.mp3" << 0;
    QTest::newRow("wma") << "/r/Audio1.wma" << 1;
    QTest::newRow("ogg") << "/r/Audio1.ogg" << 2;
    QTest::newRow("wav") << "/r/Audio1.wav" << 3;
    QTest::newRow("upper case") << "/r/AUDIO1.WAV" << 3;
    QTest::newRow("other") << "/r/Audio1.flac" << -1;
    QTest::newRow("no extension") << "/r/Audio1" << -1;
    QTest::newRow("dot in the folder only") << "/r.mp3/Audio1" << -1;
}

void TestFileListLogic::rowIcon()
{
    QFETCH(QString, path);
    QFETCH(int, index);
    QCOMPARE(RowIconIndex(path), index);
}

// The bytes are divided by 1048576 and shown with two decimals, the locale's decimal separator and
// no group separator. An unknown size of -1 gives 0.00. For example, 11010048 is 10.5 MiB; 1048576
// + 5200 is 1.00496, which gives 1.00; 1048576 + 5300 is 1.00505, which gives 1.01.
void TestFileListLogic::sizeText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("empty file") << english << qint64(0) << "0.00 MB";
    QTest::newRow("1 MiB") << english << qint64(1048576) << "1.00 MB";
    QTest::newRow("10.5 MiB") << english << qint64(11010048) << "10.50 MB";
    QTest::newRow("rounded to two decimals") << english << qint64(1048576 + 5200) << "1.00 MB";
    QTest::newRow("rounded up") << english << qint64(1048576 + 5300) << "1.01 MB";
    // Exact halves in binary go away from zero, as "0.00" formatting does.
    QTest::newRow("0.125 MiB up") << english << qint64(131072) << "0.13 MB";
    QTest::newRow("0.375 MiB up") << english << qint64(393216) << "0.38 MB";
    QTest::newRow("small file") << english << qint64(52429) << "0.05 MB";
    // The product is taken in 64 bits because the first operand is a qint64, so 5 * 2^30 does not
    // overflow an int.
    QTest::newRow("5 GiB, no grouping") << english << qint64(5) * 1024 * 1024 * 1024 << "5120.00 MB";
    QTest::newRow("unknown size") << english << qint64(-1) << "0.00 MB";
    QTest::newRow("German comma") << german << qint64(11010048) << "10,50 MB";
    QTest::newRow("German, no grouping") << german << qint64(3) * 1024 * 1024 * 1024 << "3072,00 MB";
}

void TestFileListLogic::sizeText()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SizeText(bytes, locale), text);
}

void TestFileListLogic::sizeTextFollowsTheDefaultLocale()
{
    // A default-constructed QLocale copies the current default. The default is restored before any
    // QCOMPARE, because a failing compare returns from the test and would otherwise leave German
    // as the default for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = SizeText(11010048);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QString english = SizeText(11010048);
    QLocale::setDefault(saved);
    QCOMPARE(german, QString("10,50 MB"));
    QCOMPARE(english, QString("10.50 MB"));
}

// The date is year-month-day without zero padding, followed by the locale's time form. A moment of
// exactly midnight (0:00:00.000) shows only the date, while one millisecond later shows the time,
// to the second.
void TestFileListLogic::dateText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("US morning") << us << QDateTime(QDate(2014, 6, 16), QTime(9, 5, 3)) << "2014-6-16 9:05:03 AM";
    QTest::newRow("US afternoon") << us << QDateTime(QDate(2014, 10, 1), QTime(21, 30, 0))
                                  << "2014-10-1 9:30:00 PM";
    QTest::newRow("German") << german << QDateTime(QDate(2014, 9, 30), QTime(9, 5, 3)) << "2014-9-30 09:05:03";
    QTest::newRow("midnight exactly: no time") << german << QDateTime(QDate(2014, 12, 31), QTime(0, 0))
                                               << "2014-12-31";
    QTest::newRow("one second past midnight") << german << QDateTime(QDate(2015, 1, 1), QTime(0, 0, 1))
                                              << "2015-1-1 00:00:01";
    QTest::newRow("a millisecond past midnight keeps the time")
        << german << QDateTime(QDate(2015, 1, 1), QTime(0, 0, 0, 1)) << "2015-1-1 00:00:00";
}

void TestFileListLogic::dateText()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(DateText(moment, locale), text);
}

// A row for a recording in progress has a fixed "0 MB", unlike SizeText(0), which gives "0.00 MB".
// With the C locale only the date prefix is checked.
void TestFileListLogic::recordingRow()
{
    const FileRowTexts row =
        RecordingRow("Audio7.ogg", QDateTime(QDate(2014, 6, 16), QTime(9, 5, 3)), QLocale::c());
    QCOMPARE(row.fileName, QString("Audio7.ogg"));
    QVERIFY(row.date.startsWith("2014-6-16"));
    QCOMPARE(row.duration, QString("--:--:--"));
    QCOMPARE(row.size, QString("0 MB"));
    QCOMPARE(row.state, QString("Record"));
}

// A measured duration is kept when data was written; with nothing written the duration becomes
// 00:00:00. The failure message adds the sentence about kept data only when written is true.
void TestFileListLogic::finishRow_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("written");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("saved") << true << true << qint64(1048576) << "01:00:05" << "01:00:05" << "1.00 MB"
                           << "Saved" << "Audio1.mp3 is saved" << QString();
    QTest::newRow("cut short, data kept")
        << false << true << qint64(524288) << "00:00:03" << "00:00:03" << "0.50 MB" << "Failed"
        << "Audio1.mp3 could not be saved"
        << "The recording Audio1.mp3 could not be saved completely.\n\nNo space left on device"
           "\n\nWhat was recorded up to then is kept in the file.";
    QTest::newRow("nothing written")
        << false << false << qint64(0) << QString() << "00:00:00" << "0.00 MB" << "Failed"
        << "Audio1.mp3 could not be saved"
        << "The recording Audio1.mp3 could not be saved completely.\n\nNo space left on device";
}

void TestFileListLogic::finishRow()
{
    QFETCH(bool, saved);
    QFETCH(bool, written);
    QFETCH(qint64, size);
    QFETCH(QString, measured);
    // Fills a StopResult by hand. The error text is set only for a failed save, and it appears in
    // the middle of the expected message.
    recording::StopResult result;
    result.path = "/rec/Audio1.mp3";
    result.saved = saved;
    result.written = written;
    result.size = size;
    result.duration = measured;
    result.error = saved ? QString() : QString("No space left on device");

    // The C locale makes the size use a dot, so 1048576 bytes gives "1.00 MB". Each QTEST compares
    // with the column of that name in the current data row.
    const FinishedRow row = FinishRow("Audio1.mp3", result, QLocale::c());
    QTEST(row.duration, "duration");
    QTEST(row.size, "sizeText");
    QTEST(row.state, "state");
    QTEST(row.status, "status");
    // Only failed rows check the message; the saved row's message column is empty and goes unused.
    if (!saved)
        QTEST(recording::SaveFailureMessage("Audio1.mp3", result), "message");
}

// Each file's state is Recovered or Failed according to repaired. One recovered file is named in
// the status and two or more are counted. Unrepaired files follow after "; ". An empty list gives
// an empty status.
void TestFileListLogic::recoveredRows_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<bool>>("repaired");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("status");
    QTest::newRow("one") << QStringList{"/rec/Audio3.wav"} << QList<bool>{true} << QStringList{"Recovered"}
                         << "Audio3.wav was recovered after the program ended during the recording";
    QTest::newRow("two") << QStringList{"/rec/Audio3.wav", "/rec/Audio4.wma"} << QList<bool>{true, true}
                         << QStringList{"Recovered", "Recovered"}
                         << "2 recordings were recovered after the program ended during the recording";
    QTest::newRow("one not repaired")
        << QStringList{"/rec/Audio3.wav", "/rec/Audio4.wma"} << QList<bool>{true, false}
        << QStringList{"Recovered", "Failed"}
        << "Audio3.wav was recovered after the program ended during the recording; Audio4.wma could not be repaired";
    QTest::newRow("none repaired") << QStringList{"/rec/Audio4.wma"} << QList<bool>{false} << QStringList{"Failed"}
                                   << "Audio4.wma could not be repaired";
    QTest::newRow("none") << QStringList{} << QList<bool>{} << QStringList{} << QString();
}

void TestFileListLogic::recoveredRows()
{
    QFETCH(QStringList, paths);
    QFETCH(QList<bool>, repaired);
    QFETCH(QStringList, states);
    QList<RecoveredRow> rows;
    const QDateTime started(QDate(2024, 3, 5), QTime(9, 7, 2));
    for (int i = 0; i < paths.size(); ++i) {
        // 3 * 1024 * 1024 = 3145728 bytes is exactly 3 MiB, which shows as "3.00 MB". The duration
        // text is passed through unchanged.
        rows << RecoveredFileRow(paths[i], started, "00:00:05", 3 * 1024 * 1024, repaired[i], QLocale::c());
        QCOMPARE(rows.back().path, paths[i]);
        // The row keeps the full path in path and shows only the last path component as the file
        // name.
        QCOMPARE(rows.back().texts.fileName, QFileInfo(paths[i]).fileName());
        QCOMPARE(rows.back().texts.date, DateText(started, QLocale::c()));
        QCOMPARE(rows.back().texts.duration, QString("00:00:05"));
        QCOMPARE(rows.back().texts.size, QString("3.00 MB"));
        QCOMPARE(rows.back().texts.state, states[i]);
    }
    // RecoveredStatus reads the whole list, so it runs only after every row has been built.
    QTEST(RecoveredStatus(rows), "status");
}

// Runs the test class with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestFileListLogic)
#include "test_file_list_logic.moc"
