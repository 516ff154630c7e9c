// Output formats: the rate and channel lists each format offers, their
// default selections, the rates and channel counts the entries stand for,
// and what each format's capture runs at.
#include "recording/FormatLists.h"

#include <QLocale>
#include <QTest>
#include <clocale>
#include <locale>

using namespace recording;

// Registers OutputFormat with Qt's meta-type system so it can be a column type in addColumn and
// QFETCH.
Q_DECLARE_METATYPE(recording::OutputFormat)

namespace {

// A numeric facet with "," as decimal point, so the standard library's
// locale reads and writes numbers the German way even when no such system
// locale is installed.
struct CommaDecimal : std::numpunct<char> {
    // Uses ',' as the decimal point, so under this facet "44.100" does not read as 44.1.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" groups digits in threes with '.' between them, so '.' becomes a thousands separator for
    // the standard library's number parsing.
    std::string do_grouping() const override { return "\3"; }
};

// Switches Qt, the C library and the C++ library to a comma locale for the
// lifetime of the object.
class CommaLocale {
public:
    // Saves the current Qt default locale and global C++ locale before anything is changed, so the
    // destructor can put them back.
    CommaLocale()
        : m_qt(QLocale()), m_std(std::locale())
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A locale built with a custom facet has no name, so std::locale::global leaves the C
        // locale alone. That is why setlocale is called separately below. The locale takes
        // ownership of the facet, so it is not deleted here.
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        // The full LC_ALL string is copied into a std::string, because the pointer setlocale
        // returns may be overwritten by later setlocale calls.
        m_c = std::setlocale(LC_ALL, nullptr);
        // Tries common spellings of a German locale for LC_NUMERIC only. If none is installed, the
        // C library keeps its old numeric locale and only Qt and the C++ library are switched.
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name))
                break;
    }
    ~CommaLocale()
    {
        QLocale::setDefault(m_qt);
        std::locale::global(m_std);
        // Restoring LC_ALL puts every C category back, LC_NUMERIC included.
        std::setlocale(LC_ALL, m_c.c_str());
    }

private:
    QLocale m_qt;
    std::locale m_std;
    std::string m_c;
};

} // namespace

class TestFormatLists : public QObject {
    Q_OBJECT

private slots:
    void formatIndexAndExtension_data();
    void formatIndexAndExtension();
    void designEntries();
    void fillFormatLists_data();
    void fillFormatLists();
    void itemSampleRate_data();
    void itemSampleRate();
    void itemSampleRateUnderCommaLocale();
    void itemChannelCount_data();
    void itemChannelCount();
    void captureFor_data();
    void captureFor();
    void chooseFormat_data();
    void chooseFormat();
    void switchWav8kMonoToWma();
    void storedPositionMeansDifferentRates_data();
    void storedPositionMeansDifferentRates();
    void positionWithin_data();
    void positionWithin();
};

// Indexes 0 to 3 map in order to MP3, WMA, OGG and WAV. Any other value, negative or large, falls
// back to MP3 and ".mp3".
void TestFormatLists::formatIndexAndExtension_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("0 MP3") << 0 << FormatMp3 << ".mp3";
    QTest::newRow("1 WMA") << 1 << FormatWma << ".wma";
    QTest::newRow("2 OGG") << 2 << FormatOgg << ".ogg";
    QTest::newRow("3 WAV") << 3 << FormatWav << ".wav";
    QTest::newRow("-1 taken as MP3") << -1 << FormatMp3 << ".mp3";
    QTest::newRow("4 taken as MP3") << 4 << FormatMp3 << ".mp3";
    QTest::newRow("large taken as MP3") << 1000000 << FormatMp3 << ".mp3";
}

void TestFormatLists::formatIndexAndExtension()
{
    QFETCH(int, index);
    QFETCH(OutputFormat, format);
    QFETCH(QString, extension);
    QCOMPARE(FormatFromIndex(index), format);
    QCOMPARE(FormatExtension(FormatFromIndex(index)), extension);
}

// These exact strings are what the lists show and what ItemSampleRate parses. Each rate entry
// begins with a six-character number in kHz, so 8 kHz is padded as "8.0000".
void TestFormatLists::designEntries()
{
    QCOMPARE(RateEntries(), QStringList({"8.0000 kHz - Poor Quality", "11.025 kHz - Low Quality",
                                         "16.000 kHz", "22.050 kHz - Medium Quality", "32.000 kHz",
                                         "44.100 kHz - CD Quality (Recommend)",
                                         "48.000 kHz - DVD Quality"}));
    QCOMPARE(ChannelEntries(), QStringList({"Mono", "Stereo (Recommend)"}));
}

// Each format offers a subset of the design entries. The selected indexes are positions within
// that subset, so 44.1 kHz is at index 1 for MP3, 0 for WMA and OGG, and 5 for WAV. Stereo is
// index 1 for WAV and index 0 where it is the only entry.
void TestFormatLists::fillFormatLists_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<int>("selectedRate");
    QTest::addColumn<int>("selectedChannel");

    const QString k32 = "32.000 kHz", k441 = "44.100 kHz - CD Quality (Recommend)",
                  k48 = "48.000 kHz - DVD Quality", stereo = "Stereo (Recommend)";
    QTest::newRow("MP3") << FormatMp3 << QStringList{k32, k441, k48} << QStringList{stereo} << 1 << 0;
    QTest::newRow("WMA") << FormatWma << QStringList{k441, k48} << QStringList{stereo} << 0 << 0;
    QTest::newRow("OGG") << FormatOgg << QStringList{k441} << QStringList{stereo} << 0 << 0;
    QTest::newRow("WAV") << FormatWav
                         << QStringList{"8.0000 kHz - Poor Quality", "11.025 kHz - Low Quality",
                                        "16.000 kHz", "22.050 kHz - Medium Quality", k32, k441, k48}
                         << QStringList{"Mono", stereo} << 5 << 1;
}

void TestFormatLists::fillFormatLists()
{
    QFETCH(OutputFormat, format);
    QFETCH(QStringList, rates);
    QFETCH(QStringList, channels);
    QFETCH(int, selectedRate);
    QFETCH(int, selectedChannel);

    const FormatLists lists = FillFormatLists(format);
    QCOMPARE(lists.rates, rates);
    QCOMPARE(lists.channels, channels);
    QCOMPARE(lists.selectedRate, selectedRate);
    QCOMPARE(lists.selectedChannel, selectedChannel);
    // Every format selects 44.1 kHz stereo by default.
    QCOMPARE(lists.rates[lists.selectedRate], QString("44.100 kHz - CD Quality (Recommend)"));
    QCOMPARE(lists.channels[lists.selectedChannel], QString("Stereo (Recommend)"));
}

// ItemSampleRate reads the first six characters as kHz, multiplies by 1000 and rounds. Unreadable
// text gives 0. For example, "2.0006" gives 2000.6, which rounds to 2001, and "44.1009999" is cut
// to "44.100", which gives 44100.
void TestFormatLists::itemSampleRate_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("rate");
    const QList<int> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int i = 0; i < rates.size(); ++i)
        QTest::newRow(qPrintable(RateEntries()[i])) << RateEntries()[i] << rates[i];
    // The first six characters are " 8.000"; the leading blank is accepted.
    QTest::newRow("blanks around") << " 8.000 kHz" << 8000;
    QTest::newRow("rounded, not cut") << "2.0006 kHz" << 2001;
    // The first six characters are "8.0 kH", which is not a number, so the result is 0.
    QTest::newRow("blank inside the six") << "8.0 kHz" << 0;
    QTest::newRow("only six characters count") << "44.1009999" << 44100;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "Stereo" << 0;
    // Only '.' counts as the decimal point, so "44,100" gives 0 rather than 44.1 or 44100.
    QTest::newRow("comma is not a decimal point") << "44,100 kHz" << 0;
}

void TestFormatLists::itemSampleRate()
{
    QFETCH(QString, entry);
    QFETCH(int, rate);
    QCOMPARE(ItemSampleRate(entry), rate);
}

// The parse must not depend on locale. Under the comma locale, '.' is a thousands separator for
// the standard library, and "44.100" could otherwise come out as forty-four thousand one hundred
// kHz.
void TestFormatLists::itemSampleRateUnderCommaLocale()
{
    CommaLocale comma;
    // Confirms that the Qt switch took effect; the C-library switch depends on an installed German
    // locale and is not checked.
    QCOMPARE(QLocale().decimalPoint(), QString(","));
    const QList<int> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int i = 0; i < rates.size(); ++i)
        QCOMPARE(ItemSampleRate(RateEntries()[i]), rates[i]);
}

// For WAV, position 0 and -1 give one channel, while 1 and 5 give two. MP3, WMA and OGG give two
// channels whatever the position.
void TestFormatLists::itemChannelCount_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("channels");
    QTest::newRow("WAV Mono") << FormatWav << 0 << 1;
    QTest::newRow("WAV Stereo") << FormatWav << 1 << 2;
    QTest::newRow("WAV no selection") << FormatWav << -1 << 1;
    QTest::newRow("WAV past the list") << FormatWav << 5 << 2;
    QTest::newRow("MP3 Stereo") << FormatMp3 << 0 << 2;
    QTest::newRow("WMA Stereo") << FormatWma << 0 << 2;
    QTest::newRow("OGG Stereo") << FormatOgg << 0 << 2;
    QTest::newRow("MP3 whatever position") << FormatMp3 << -1 << 2;
}

void TestFormatLists::itemChannelCount()
{
    QFETCH(OutputFormat, format);
    QFETCH(int, position);
    QFETCH(int, channels);
    QCOMPARE(ItemChannelCount(format, position), channels);
}

void TestFormatLists::captureFor_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // MP3 and OGG record at 44.1 kHz stereo whatever rate is chosen.
    QTest::newRow("MP3 at 48k") << FormatMp3 << 48000 << 2 << 44100 << 2;
    QTest::newRow("MP3 at 32k") << FormatMp3 << 32000 << 2 << 44100 << 2;
    QTest::newRow("OGG") << FormatOgg << 44100 << 2 << 44100 << 2;
    // WMA and WAV capture at the rate and channel count they are given.
    QTest::newRow("WMA 48k") << FormatWma << 48000 << 2 << 48000 << 2;
    QTest::newRow("WMA 22k mono") << FormatWma << 22050 << 1 << 22050 << 1;
    QTest::newRow("WAV 8k mono") << FormatWav << 8000 << 1 << 8000 << 1;
    QTest::newRow("WAV 11.025k stereo") << FormatWav << 11025 << 2 << 11025 << 2;
}

void TestFormatLists::captureFor()
{
    QFETCH(OutputFormat, format);
    QFETCH(int, sampleRate);
    QFETCH(int, channelCount);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const CaptureSettings capture = CaptureFor(format, sampleRate, channelCount);
    QCOMPARE(capture.rate, rate);
    QCOMPARE(capture.channels, channels);
}

// ChooseFormat returns the format's lists along with the rate and channel count the default
// entries stand for. That is 44100 Hz and 2 channels for every format here.
void TestFormatLists::chooseFormat_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<int>("selectedRate");
    const QString k441 = "44.100 kHz - CD Quality (Recommend)", k48 = "48.000 kHz - DVD Quality";
    QTest::newRow("MP3") << FormatMp3 << QStringList{"32.000 kHz", k441, k48} << 1;
    QTest::newRow("WMA") << FormatWma << QStringList{k441, k48} << 0;
    QTest::newRow("OGG") << FormatOgg << QStringList{k441} << 0;
    QTest::newRow("WAV") << FormatWav
                         << QStringList{"8.0000 kHz - Poor Quality", "11.025 kHz - Low Quality",
                                        "16.000 kHz", "22.050 kHz - Medium Quality", "32.000 kHz",
                                        k441, k48}
                         << 5;
}

void TestFormatLists::chooseFormat()
{
    QFETCH(OutputFormat, format);
    QFETCH(QStringList, rates);
    QFETCH(int, selectedRate);
    const FormatChoice choice = ChooseFormat(format);
    QCOMPARE(choice.lists.rates, rates);
    QCOMPARE(choice.lists.selectedRate, selectedRate);
    QCOMPARE(choice.sampleRate, 44100);
    QCOMPARE(choice.channelCount, 2);
}

// Choosing a new format resets the rate and channels to that format's defaults. The WAV 8 kHz mono
// choice is not carried over into the WMA capture.
void TestFormatLists::switchWav8kMonoToWma()
{
    // WAV with "8.0000 kHz" and "Mono" chosen by the user.
    const FormatLists wav = FillFormatLists(FormatWav);
    // Position 0 in the WAV rate list is the 8 kHz entry, and position 0 in the WAV channel list
    // is mono.
    const int rateBefore = ItemSampleRate(wav.rates[0]);
    const int channelsBefore = ItemChannelCount(FormatWav, 0);
    QCOMPARE(rateBefore, 8000);
    QCOMPARE(channelsBefore, 1);
    const CaptureSettings wavCapture = CaptureFor(FormatWav, rateBefore, channelsBefore);
    QCOMPARE(wavCapture.rate, 8000);
    QCOMPARE(wavCapture.channels, 1);

    // Then WMA from the format menu.
    const FormatChoice wma = ChooseFormat(FormatWma);
    QCOMPARE(wma.lists.rates[wma.lists.selectedRate], QString("44.100 kHz - CD Quality (Recommend)"));
    QCOMPARE(wma.lists.channels[wma.lists.selectedChannel], QString("Stereo (Recommend)"));
    QCOMPARE(wma.sampleRate, 44100);
    QCOMPARE(wma.channelCount, 2);
    const CaptureSettings capture = CaptureFor(FormatWma, wma.sampleRate, wma.channelCount);
    QCOMPARE(capture.rate, 44100);
    QCOMPARE(capture.channels, 2);
}

void TestFormatLists::storedPositionMeansDifferentRates_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<int>("rate");
    QTest::newRow("MP3") << FormatMp3 << 44100;
    QTest::newRow("WMA") << FormatWma << 48000;
    QTest::newRow("WAV") << FormatWav << 11025;
}

// The same stored position 1 stands for different rates in different lists. It is 44.1 kHz in
// MP3's three-entry list, 48 kHz in WMA's two-entry list and 11.025 kHz in the full WAV list, so a
// position must be read against the format stored with it.
void TestFormatLists::storedPositionMeansDifferentRates()
{
    // "SampleRate=1" is a position in the stored format's list.
    QFETCH(OutputFormat, format);
    QFETCH(int, rate);
    // QStringList::value returns an empty string for a position past the end, and ItemSampleRate
    // turns that into 0.
    QCOMPARE(ItemSampleRate(FillFormatLists(format).rates.value(1)), rate);
}

// PositionWithin returns stored when 0 <= stored < count, and fallback otherwise. With an empty
// list even 0 is out of range, so the fallback of -1 is returned.
void TestFormatLists::positionWithin_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("fallback");
    QTest::addColumn<int>("position");
    QTest::newRow("first") << 0 << 3 << 1 << 0;
    QTest::newRow("last") << 2 << 3 << 1 << 2;
    QTest::newRow("past the end") << 3 << 3 << 1 << 1;
    QTest::newRow("negative") << -1 << 3 << 1 << 1;
    QTest::newRow("empty list") << 0 << 0 << -1 << -1;
}

void TestFormatLists::positionWithin()
{
    QFETCH(int, stored);
    QFETCH(int, count);
    QFETCH(int, fallback);
    QFETCH(int, position);
    QCOMPARE(PositionWithin(stored, count, fallback), position);
}

QTEST_GUILESS_MAIN(TestFormatLists)
#include "test_format_lists.moc"
