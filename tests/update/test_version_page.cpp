// Reading the product page: the two marked lines, trimming, the comparison
// with the running version, and where the check reads the page.
#include "base/ProgramIdentity.h"
#include "update/VersionPage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace update;

class TestVersionPage : public QObject {
    Q_OBJECT
private slots:
    void markers();
    void extractBetween_data();
    void extractBetween();
    void splitLines_data();
    void splitLines();
    void firstLineThatYieldsText_data();
    void firstLineThatYieldsText();
    void trimBlanks_data();
    void trimBlanks();
    void versionsDiffer_data();
    void versionsDiffer();
    void extractFromFile();
    void shownText_data();
    void shownText();
    void pageAddress_data();
    void pageAddress();
};

// Both start markers are 30 characters; the version marker ends with V, so the V is left out of
// the result, and the date marker starts with a space.
void TestVersionPage::markers()
{
    QCOMPARE(kVersionStartMarker.size(), 30);
    QCOMPARE(kDateStartMarker.size(), 30);
    QVERIFY(kVersionStartMarker.endsWith(u'V'));
    QVERIFY(kDateStartMarker.startsWith(u' '));
    QCOMPARE(kEndMarker, QStringLiteral("</div"));
}

void TestVersionPage::extractBetween_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");
    const QString v = kVersionStartMarker;
    const QString d = kDateStartMarker;
    QTest::newRow("version") << "  <div class=\"product-version\">V1.0.2</div>" << v << "1.0.2";
    QTest::newRow("version, V not kept") << "<div class=\"product-version\">V9</div>" << v << "9";
    QTest::newRow("date") << "  <div class=\"product-release\">July-1-2015</div>" << d << "July-1-2015";
    // The date marker starts with a space, so a div in the first column matches nothing.
    QTest::newRow("date in the first column") << "<div class=\"product-release\">July-1-2015</div>" << d << "";
    QTest::newRow("blanks kept") << "<div class=\"product-version\">V 1.0.2 </div>" << v << " 1.0.2 ";
    QTest::newRow("empty value") << "<div class=\"product-version\">V</div>" << v << "";
    QTest::newRow("no start marker") << "<div class=\"product-version\">1.0.2</div>" << v << "";
    // The start marker is matched with case, so an upper-case DIV is not found.
    QTest::newRow("start marker in other case") << "<DIV class=\"product-version\">V1.0.2</div>" << v << "";
    QTest::newRow("no end marker") << "<div class=\"product-version\">V1.0.2" << v << "";
    // The line's last character is left out of the search.
    QTest::newRow("line ends with the end marker") << "<div class=\"product-version\">V1.0.2</div" << v << "";
    QTest::newRow("line ends one later") << "<div class=\"product-version\">V1.0.2</div>" << v << "1.0.2";
    // The start marker ends the line, with nothing after it, so the result is empty.
    QTest::newRow("marker at the line's end") << "xx<div class=\"product-version\">V" << v << "";
    QTest::newRow("first of two") << "<div class=\"product-version\">V1</div><div class=\"product-version\">V2</div>"
                                  << v << "1";
    // The search for the end marker begins after the start marker, so the leading </div is skipped
    // and "3" is found.
    QTest::newRow("end before start is not taken") << "</div><div class=\"product-version\">V3</div>!" << v << "3";
}

void TestVersionPage::extractBetween()
{
    QFETCH(QString, line);
    QFETCH(QString, start);
    QFETCH(QString, expected);
    QCOMPARE(ExtractBetween(line, start, kEndMarker), expected);
}

// CR, LF and CR LF each end one line, while LF followed by CR ends two; a final line end adds no
// empty line, and empty text gives no lines.
void TestVersionPage::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR") << "a\rb" << QStringList{"a", "b"};
    QTest::newRow("mixed, empty lines kept") << "a\r\n\rb\n\nc" << QStringList{"a", "", "b", "", "c"};
    QTest::newRow("LF CR is two ends") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestVersionPage::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitLines(text), lines);
}

// Lines are tried in order, and the first one whose value is not empty wins.
void TestVersionPage::firstLineThatYieldsText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::newRow("page") << "<html>\r\n<div class=\"product\">\r\n"
                             "  <div class=\"product-version\">V1.0.2</div>\r\n"
                             "  <div class=\"product-release\">July-1-2015</div>\r\n</div>\r\n"
                          << "1.0.2" << "July-1-2015";
    QTest::newRow("empty first value, then one") << "<div class=\"product-version\">V</div>\n"
                                                    "<div class=\"product-version\">V2.0</div>\n"
                                                 << "2.0" << "";
    // With the end marker split across lines, no line yields a version, while the date on the next
    // line is still found.
    QTest::newRow("marker split over two lines") << "<div class=\"product-version\">V1.0.2</div\n>\n"
                                                    " <div class=\"product-release\">May</div>\n"
                                                 << "" << "May";
    QTest::newRow("CR only") << " <div class=\"product-release\">May</div>\r<div class=\"product-version\">V7</div>\r"
                             << "7" << "May";
}

void TestVersionPage::firstLineThatYieldsText()
{
    QFETCH(QString, page);
    QFETCH(QString, version);
    QFETCH(QString, date);
    QCOMPARE(ExtractFromText(page, kVersionStartMarker, kEndMarker), version);
    QCOMPARE(ExtractFromText(page, kDateStartMarker, kEndMarker), date);
}

// Blanks, tabs, CR and controls such as \x01 and \x1f are stripped at both ends only; U+00A0 is
// kept.
void TestVersionPage::trimBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << "  1.0.2  " << "1.0.2";
    QTest::newRow("tabs and controls") << "\t\x01 1.0.2\x1f\r" << "1.0.2";
    QTest::newRow("inside kept") << " July 1 2015 " << "July 1 2015";
    QTest::newRow("only blanks") << " \t " << "";
    QTest::newRow("no-break space is not a blank") << QString(QChar(0xa0)) + "1.0.2" << QString(QChar(0xa0)) + "1.0.2";
}

void TestVersionPage::trimBlanks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimBlanks(text), expected);
}

// The comparison is of exact text: a trailing ".0", a trailing blank, an older version and an
// empty string all count as different.
void TestVersionPage::versionsDiffer_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("differ");
    const QString running = QString::fromLatin1(kProductVersion);
    QTest::newRow("same") << running << false;
    QTest::newRow("newer") << "99.0.0" << true;
    QTest::newRow("older") << "0.0.1" << true;
    QTest::newRow("other spelling") << running + ".0" << true;
    QTest::newRow("blank after") << running + " " << true;
    QTest::newRow("empty") << "" << true;
}

void TestVersionPage::versionsDiffer()
{
    QFETCH(QString, latest);
    QFETCH(bool, differ);
    QCOMPARE(VersionsDiffer(latest), differ);
}

// The optional last argument is a size limit: with page.size() - 1 the file is not read, and with
// page.size() it is, so the limit is inclusive.
void TestVersionPage::extractFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("page.txt");
    const QByteArray page = "<p>\n  <div class=\"product-version\">V1.2.3</div>\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    QCOMPARE(ExtractFromFile(path, kVersionStartMarker, kEndMarker), QStringLiteral("1.2.3"));
    // A file longer than the limit is not read at all.
    QCOMPARE(ExtractFromFile(path, kVersionStartMarker, kEndMarker, page.size() - 1), QString());
    QCOMPARE(ExtractFromFile(path, kVersionStartMarker, kEndMarker, page.size()), QStringLiteral("1.2.3"));
    // A missing file gives an empty QString, not an error.
    QCOMPARE(ExtractFromFile(dir.filePath("none.txt"), kVersionStartMarker, kEndMarker), QString());
}

// Up to 40 characters are kept whole; beyond that, 37 are kept plus "...", which makes exactly 40.
void TestVersionPage::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "1.0.2" << "1.0.2";
    QTest::newRow("at the limit") << QString(40, u'x') << QString(40, u'x');
    QTest::newRow("longer") << QString(100000, u'x') << QString(37, u'x') + "...";
}

void TestVersionPage::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ShownText(text), shown);
}

// Only http addresses on a loopback host are accepted; any other setting, or none, falls back to
// kProductPageAddress.
void TestVersionPage::pageAddress_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("taken");
    QTest::newRow("none") << "" << false;
    QTest::newRow("loopback") << "http://127.0.0.1:4567/page" << true;
    QTest::newRow("localhost") << "http://localhost:4567/page" << true;
    QTest::newRow("loopback v6") << "http://[::1]:4567/page" << true;
    QTest::newRow("another host") << "http://example.org/page" << false;
    QTest::newRow("loopback-looking host") << "http://127.0.0.1.example.org/page" << false;
    QTest::newRow("not the web") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/page" << false;
}

void TestVersionPage::pageAddress()
{
    QFETCH(QString, setting);
    QFETCH(bool, taken);
    // The old value is saved so the test leaves the environment as it found it; qgetenv returns a
    // null array when the variable is unset, which tells unset apart from empty.
    const QByteArray old = qgetenv("VOXMERE_TEST_VERSION_PAGE");
    if (setting.isEmpty())
        qunsetenv("VOXMERE_TEST_VERSION_PAGE");
    else
        qputenv("VOXMERE_TEST_VERSION_PAGE", setting.toUtf8());
    // Read before restoring, so the value under test is the one in effect.
    const QString address = VersionPageAddress();
    if (old.isNull())
        qunsetenv("VOXMERE_TEST_VERSION_PAGE");
    else
        qputenv("VOXMERE_TEST_VERSION_PAGE", old);
    QCOMPARE(address, taken ? setting : QString::fromLatin1(kProductPageAddress));
}

// No widgets are used, so no QApplication is needed.
QTEST_GUILESS_MAIN(TestVersionPage)

#include "test_version_page.moc"
