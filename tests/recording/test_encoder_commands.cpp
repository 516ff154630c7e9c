// Encoder command lines: the MP3 settings from Config.ini, the lame and
// oggenc command texts and the argument lists they are really started with,
// program lookup, and real encoder runs with hostile output paths.
#include "recording/EncoderCommands.h"

#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <clocale>
#include <cmath>
#include <locale>

using namespace recording;

namespace {

// Creates or truncates the file and fails the test unless every byte was written, so each data row
// fully replaces any Config.ini left by an earlier call.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Config.ini text with an [MP3] section of the given "Key=Value" lines.
QByteArray mp3Section(const QStringList &lines)
{
    // An [Audio] section comes before [MP3], so the reader must find [MP3] after another section.
    // Joining with '\n' and adding a final newline puts each "Key=Value" on its own line, and an
    // empty list gives a bare [MP3] header.
    return ("[Audio]\nOutputFormat=0\n\n[MP3]\n" + lines.join('\n') + "\n").toUtf8();
}

// A RIFF WAVE file: 16-bit stereo 440 Hz sine at the given rate.
QByteArray sineWave(int rate, double seconds)
{
    // The result is canonical 44-byte RIFF header followed by interleaved samples. Both channels
    // carry the same value, and the amplitude of 12000 stays well inside the 16-bit range.
    const int channels = 2;
    // The frame count is truncated, not rounded. For example, 8000 Hz for 0.1 s gives 800 frames,
    // which is 800 * 2 channels * 2 bytes = 3200 PCM bytes.
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(std::lround(12000 * std::sin(2 * M_PI * 440 * i / rate)));
        out[2 * i] = qToLittleEndian(value);
        out[2 * i + 1] = qToLittleEndian(value);
    }
    QByteArray header;
    const auto u32 = [&header](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&header](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 2); };
    header.append("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 for the fmt chunk
    // with its header, and 8 for the data chunk header, which makes 36, plus the samples.
    u32(36 + pcm.size());
    header.append("WAVEfmt ");
    // The fmt chunk is 16 bytes, followed by PCM format tag 1, channel count, sample rate, byte
    // rate (rate * 4), block align (4) and bits per sample, in RIFF order.
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    header.append("data");
    u32(pcm.size());
    return header + pcm;
}

// A numpunct facet that uses a comma as the decimal point, so that std streams under the global
// locale format 44.1 as "44,1".
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

class TestEncoderCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bitRateTable_data();
    void bitRateTable();
    void readMp3Settings_data();
    void readMp3Settings();
    void readMp3SettingsRejectsBadValues_data();
    void readMp3SettingsRejectsBadValues();

    void kilohertzText_data();
    void kilohertzText();
    void kilohertzTextUnderCommaLocale();

    void lameCommand_data();
    void lameCommand();
    void lameCommandFromConfigIni_data();
    void lameCommandFromConfigIni();
    void lameCommandReadsSettingsAfresh();
    void lameCommandStopsOnBadValue();
    void oggCommand_data();
    void oggCommand();
    void argumentsNeverSplitTheOutputPath_data();
    void argumentsNeverSplitTheOutputPath();

    void programLookup();

    void programReceivesEachArgumentWhole_data();
    void programReceivesEachArgumentWhole();
    void realEncodersWriteTheNamedFile_data();
    void realEncodersWriteTheNamedFile();

private:
    // Owned by the test object. init creates it before every test function, or before every data
    // row, and cleanup deletes it, so no file outlives a row.
    QTemporaryDir *m_dir = nullptr;
    // PATH as it was before the test, so that changes made in programLookup do not reach later
    // tests.
    QByteArray m_savedPath;
};

void TestEncoderCommands::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The data directory is set before it is created on disk. Every test then sees a new, empty
    // data directory with no Config.ini and no encoder programs.
    ProjectDir()->SetDataDir(m_dir->path() + "/data");
    QVERIFY(QDir().mkpath(m_dir->path() + "/data"));
    m_savedPath = qgetenv("PATH");
}

void TestEncoderCommands::cleanup()
{
    // PATH is restored first, since programLookup points PATH at a folder that does not exist.
    qputenv("PATH", m_savedPath);
    DeleteProjectDir();
    delete m_dir;
    m_dir = nullptr;
}

void TestEncoderCommands::bitRateTable_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("kbps");
    // Each of the 14 positions maps to its kbps value in this order.
    const int table[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    for (int i = 0; i < 14; ++i)
        QTest::addRow("position %d", i) << i << table[i];
    QTest::newRow("below the table") << -1 << 32;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int. These rows
    // check that clamping at INT_MIN and INT_MAX does not overflow.
    QTest::newRow("far below") << -2147483647 - 1 << 32;
    QTest::newRow("above the table") << 14 << 320;
    QTest::newRow("far above") << 2147483647 << 320;
}

void TestEncoderCommands::bitRateTable()
{
    QFETCH(int, position);
    QFETCH(int, kbps);
    QCOMPARE(Mp3BitRateAt(position), kbps);
}

void TestEncoderCommands::readMp3Settings_data()
{
    QTest::addColumn<QByteArray>("config"); // empty: no file at all
    QTest::addColumn<bool>("cbr");
    QTest::addColumn<int>("cbrKbps");
    QTest::addColumn<int>("vbrMin");
    QTest::addColumn<int>("vbrMax");
    QTest::addColumn<int>("quality");

    // Default values: VBR, with every rate at the first table entry, and quality 9, which is what
    // position 0 gives.
    QTest::newRow("no file: VBR 32-32 quality 9") << QByteArray() << false << 32 << 32 << 32 << 9;
    QTest::newRow("no MP3 section") << QByteArray("[Other]\nOutputName=Audio\n")
                                    << false << 32 << 32 << 32 << 9;
    // Positions go through the bit rate table, and quality is 9 minus its position. Here CbrBit=8
    // gives 128, VbrMaxiBit=8 gives 128, and VbrQuality=5 gives 4.
    QTest::newRow("CBR 128") << mp3Section({"Cbr=1", "CbrBit=8", "VbrMiniBit=0", "VbrMaxiBit=8", "VbrQuality=5"})
                             << true << 128 << 32 << 128 << 4;
    // Only Cbr=1 selects constant rate. VbrQuality=9 gives 9 - 9 = 0 here.
    QTest::newRow("Cbr=2 is variable") << mp3Section({"Cbr=2", "CbrBit=8", "VbrMiniBit=2", "VbrMaxiBit=13", "VbrQuality=9"})
                                       << false << 128 << 48 << 320 << 0;
    QTest::newRow("Cbr=-1 is variable") << mp3Section({"Cbr=-1"}) << false << 32 << 32 << 32 << 9;
    QTest::newRow("keys in any case, blanks around") << mp3Section({"cbr = 1", "CBRBIT= 13 "})
                                                     << true << 320 << 32 << 32 << 9;
    QTest::newRow("min above max kept as stored") << mp3Section({"VbrMiniBit=13", "VbrMaxiBit=0"})
                                                  << false << 32 << 320 << 32 << 9;
    // CbrBit=20 clamps to 320 and VbrMiniBit=-3 to 32. VbrQuality=12 gives 9 - 12 = -3, which is
    // clamped up to 0.
    QTest::newRow("positions past the tables clamp") << mp3Section({"CbrBit=20", "VbrMiniBit=-3", "VbrMaxiBit=14", "VbrQuality=12"})
                                                     << false << 320 << 32 << 320 << 0;
    // Position -1 gives 9 - (-1) = 10, which is clamped down to 9.
    QTest::newRow("negative quality clamps to 9") << mp3Section({"VbrQuality=-1"})
                                                  << false << 32 << 32 << 32 << 9;
}

void TestEncoderCommands::readMp3Settings()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, cbr);
    QFETCH(int, cbrKbps);
    QFETCH(int, vbrMin);
    QFETCH(int, vbrMax);
    QFETCH(int, quality);

    const QString path = ConfigIniPath();
    // This relies on init giving each row a new data directory, so a row with empty config really
    // has no Config.ini.
    if (!config.isEmpty())
        writeFile(path, config);
    const Mp3Settings settings = ReadMp3Settings(IniFile(path));
    QCOMPARE(settings.cbr, cbr);
    QCOMPARE(settings.cbrKbps, cbrKbps);
    QCOMPARE(settings.vbrMinKbps, vbrMin);
    QCOMPARE(settings.vbrMaxKbps, vbrMax);
    QCOMPARE(settings.quality, quality);
}

void TestEncoderCommands::readMp3SettingsRejectsBadValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("Cbr word") << "Cbr=yes" << "'yes' is not a valid integer value";
    QTest::newRow("CbrBit decimal") << "CbrBit=8.0" << "'8.0' is not a valid integer value";
    QTest::newRow("VbrMiniBit hex") << "VbrMiniBit=0x10" << "'0x10' is not a valid integer value";
    QTest::newRow("VbrMaxiBit empty") << "VbrMaxiBit=" << "'' is not a valid integer value";
    QTest::newRow("VbrQuality inner blank") << "VbrQuality=1 2" << "'1 2' is not a valid integer value";
    // This value is one past INT_MAX, so the range check counts as a conversion error even though
    // the text is all digits.
    QTest::newRow("VbrQuality beyond 32 bits") << "VbrQuality=2147483648"
                                               << "'2147483648' is not a valid integer value";
    // The variable-rate keys are converted even for a constant-rate recording.
    QTest::newRow("bad VBR key in CBR mode") << "VbrQuality=abc" << "'abc' is not a valid integer value";
}

void TestEncoderCommands::readMp3SettingsRejectsBadValues()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    // A complete CBR section with the one key replaced.
    QStringList keys{"Cbr=1", "CbrBit=8", "VbrMiniBit=0", "VbrMaxiBit=8", "VbrQuality=5"};
    // Takes the key name before the first '='. The comparison with startsWith is case-sensitive,
    // and each row's key is spelled as in the list.
    const QString key = line.section('=', 0, 0);
    for (QString &k : keys)
        if (k.startsWith(key + '='))
            k = line;
    writeFile(ConfigIniPath(), mp3Section(keys));
    // ReadMp3Settings must throw ConvertError. Returning normally reaches QFAIL, and any other
    // exception type escapes this catch.
    try {
        ReadMp3Settings(IniFile(ConfigIniPath()));
        QFAIL("no ConvertError");
    } catch (const ConvertError &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestEncoderCommands::kilohertzText_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("44100") << 44100 << "44.1";
    QTest::newRow("48000") << 48000 << "48";
    QTest::newRow("22050") << 22050 << "22.05";
    QTest::newRow("11025") << 11025 << "11.025";
    QTest::newRow("8000") << 8000 << "8";
    QTest::newRow("32000") << 32000 << "32";
    QTest::newRow("96000") << 96000 << "96";
    // Even 1 Hz must be written in kilohertz with three decimals rather than in exponent form.
    QTest::newRow("1 Hz") << 1 << "0.001";
}

void TestEncoderCommands::kilohertzText()
{
    QFETCH(int, rate);
    QFETCH(QString, text);
    QCOMPARE(KilohertzText(rate), text);
}

void TestEncoderCommands::kilohertzTextUnderCommaLocale()
{
    // The Qt default locale, the C++ global locale and the C LC_ALL settings are all saved,
    // because the test switches all three to a comma decimal point.
    const QLocale savedQt;
    const std::locale savedStd;
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // The first German locale name the C library accepts wins. If none exist, only the Qt and std
    // locales use a comma.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_NUMERIC, name))
            break;

    QCOMPARE(QLocale().toString(44.1), QString("44,1")); // the locale really is a comma one
    // Results are captured while the comma locales are active and compared only after the locales
    // are restored. A failed QCOMPARE returns at once, so comparing afterwards keeps a failure
    // from leaving the process in the comma locale.
    const QString text44 = KilohertzText(44100);
    const QString text22 = KilohertzText(22050);
    // Default-constructed settings give the VBR form, so the rate appears as the second argument
    // after "--resample".
    const Mp3Settings vbr;
    const EncoderCommand command = BuildLameCommand(vbr, 44100, "/data/", "/out/a.mp3");

    QLocale::setDefault(savedQt);
    std::locale::global(savedStd);
    std::setlocale(LC_ALL, savedC.c_str());

    QCOMPARE(text44, QString("44.1"));
    QCOMPARE(text22, QString("22.05"));
    QCOMPARE(command.arguments.value(1), QString("44.1"));
    QVERIFY2(command.text.contains(" --resample 44.1 "), qPrintable(command.text));
}

void TestEncoderCommands::lameCommand_data()
{
    QTest::addColumn<bool>("cbr");
    QTest::addColumn<int>("cbrKbps");
    QTest::addColumn<int>("vbrMin");
    QTest::addColumn<int>("vbrMax");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");

    // The same output path is used for every row. The text puts it in double quotes, while
    // arguments hold it bare as the last element.
    const QString out = "/home/u/Voxmere/Audio1.mp3";
    QTest::newRow("CBR 128")
        << true << 128 << 32 << 32 << 9 << 44100
        << "/data/lame --alt-preset cbr 128 - \"/home/u/Voxmere/Audio1.mp3\""
        << QStringList{"--alt-preset", "cbr", "128", "-", out};
    // Constant-rate commands have no --resample, so the 8000 Hz sample rate leaves no trace in the
    // command.
    QTest::newRow("CBR carries no rate")
        << true << 320 << 32 << 32 << 9 << 8000
        << "/data/lame --alt-preset cbr 320 - \"/home/u/Voxmere/Audio1.mp3\""
        << QStringList{"--alt-preset", "cbr", "320", "-", out};
    QTest::newRow("VBR defaults")
        << false << 32 << 32 << 32 << 9 << 44100
        << "/data/lame --resample 44.1 -V 9 --vbr-new -b 32 -B 32 - \"/home/u/Voxmere/Audio1.mp3\""
        << QStringList{"--resample", "44.1", "-V", "9", "--vbr-new", "-b", "32", "-B", "32", "-", out};
    // cbrKbps 128 is ignored in VBR mode. Only the rate, the quality and the min and max rates
    // appear.
    QTest::newRow("VBR 48 kHz quality 4")
        << false << 128 << 64 << 256 << 4 << 48000
        << "/data/lame --resample 48 -V 4 --vbr-new -b 64 -B 256 - \"/home/u/Voxmere/Audio1.mp3\""
        << QStringList{"--resample", "48", "-V", "4", "--vbr-new", "-b", "64", "-B", "256", "-", out};
    QTest::newRow("VBR 22.05 kHz")
        << false << 32 << 40 << 160 << 0 << 22050
        << "/data/lame --resample 22.05 -V 0 --vbr-new -b 40 -B 160 - \"/home/u/Voxmere/Audio1.mp3\""
        << QStringList{"--resample", "22.05", "-V", "0", "--vbr-new", "-b", "40", "-B", "160", "-", out};
}

void TestEncoderCommands::lameCommand()
{
    QFETCH(bool, cbr);
    QFETCH(int, cbrKbps);
    QFETCH(int, vbrMin);
    QFETCH(int, vbrMax);
    QFETCH(int, quality);
    QFETCH(int, sampleRate);
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);

    // The settings are built directly, so this test checks only the command builder, without
    // Config.ini or table clamping.
    const Mp3Settings settings{cbr, cbrKbps, vbrMin, vbrMax, quality};
    const EncoderCommand command =
        BuildLameCommand(settings, sampleRate, "/data/", "/home/u/Voxmere/Audio1.mp3");
    QCOMPARE(command.text, text);
    QCOMPARE(command.arguments, arguments);
}

void TestEncoderCommands::lameCommandFromConfigIni_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("options"); // text between the program and the quoted path

    // An empty key list writes no Config.ini, so the two-argument builder falls back to the
    // defaults from readMp3Settings.
    QTest::newRow("no settings at all") << QStringList() << 44100
                                        << "--resample 44.1 -V 9 --vbr-new -b 32 -B 32 -";
    QTest::newRow("CBR 128") << QStringList{"Cbr=1", "CbrBit=8"} << 44100 << "--alt-preset cbr 128 -";
    // VbrQuality=5 maps to -V 4, and VbrMaxiBit=8 maps to 128. VbrMiniBit=0 maps to 32.
    QTest::newRow("VBR 48 kHz quality position 5")
        << QStringList{"Cbr=0", "VbrMiniBit=0", "VbrMaxiBit=8", "VbrQuality=5"} << 48000
        << "--resample 48 -V 4 --vbr-new -b 32 -B 128 -";
    // CbrBit=8 is read but unused, since Cbr=2 is variable rate. The unset rate keys stay at 32.
    QTest::newRow("Cbr=2 uses VBR") << QStringList{"Cbr=2", "CbrBit=8", "VbrQuality=5"} << 22050
                                    << "--resample 22.05 -V 4 --vbr-new -b 32 -B 32 -";
}

void TestEncoderCommands::lameCommandFromConfigIni()
{
    QFETCH(QStringList, keys);
    QFETCH(int, sampleRate);
    QFETCH(QString, options);

    if (!keys.isEmpty())
        writeFile(ConfigIniPath(), mp3Section(keys));
    const QString out = m_dir->path() + "/out/Audio1.mp3";
    // This two-argument form reads the settings from ConfigIniPath() and takes the program folder
    // from ProjectDir()->DataDir.
    const EncoderCommand command = BuildLameCommand(out, sampleRate);
    const QString dataDir = ProjectDir()->DataDir;
    QCOMPARE(command.text, dataDir + "lame " + options + " \"" + out + "\"");
    // Splitting the options on blanks rebuilds the argument list because no option holds a blank.
    // The output path is then added whole.
    QCOMPARE(command.arguments, options.split(' ') << out);
}

void TestEncoderCommands::lameCommandReadsSettingsAfresh()
{
    const QString out = m_dir->path() + "/Audio1.mp3";
    writeFile(ConfigIniPath(), mp3Section({"Cbr=1", "CbrBit=8"}));
    // Each call reads Config.ini again. Changing the file between calls switches from 128 to 320
    // and then to VBR with no reload step.
    QCOMPARE(BuildLameCommand(out, 44100).arguments.mid(0, 3), QStringList({"--alt-preset", "cbr", "128"}));
    IniFile(ConfigIniPath()).WriteString("MP3", "CbrBit", "13");
    QCOMPARE(BuildLameCommand(out, 44100).arguments.mid(0, 3), QStringList({"--alt-preset", "cbr", "320"}));
    IniFile(ConfigIniPath()).WriteString("MP3", "Cbr", "0");
    QCOMPARE(BuildLameCommand(out, 44100).arguments.value(0), QString("--resample"));
}

void TestEncoderCommands::lameCommandStopsOnBadValue()
{
    writeFile(ConfigIniPath(), mp3Section({"Cbr=1", "CbrBit=12a"}));
    try {
        // The conversion error is not caught inside the builder, so no command is produced from a
        // half-read section.
        BuildLameCommand(m_dir->path() + "/Audio1.mp3", 44100);
        QFAIL("no ConvertError");
    } catch (const ConvertError &error) {
        QCOMPARE(error.message(), QString("'12a' is not a valid integer value"));
        // what() carries the same message as UTF-8, so callers that catch std::exception see the
        // same text.
        QCOMPARE(QString::fromUtf8(error.what()), QString("'12a' is not a valid integer value"));
    }
}

void TestEncoderCommands::oggCommand_data()
{
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "/data/" << "/out/Audio1.ogg" << "/data/oggenc -o \"/out/Audio1.ogg\" -";
    QTest::newRow("blanks") << "/my data/" << "/my out/Audio 1.ogg"
                            << "/my data/oggenc -o \"/my out/Audio 1.ogg\" -";
}

void TestEncoderCommands::oggCommand()
{
    QFETCH(QString, dataDir);
    QFETCH(QString, output);
    QFETCH(QString, text);
    // The text is a plain join of the folder, "oggenc" and the quoted path, so blanks in either
    // folder are not escaped.
    const EncoderCommand command = BuildOggCommand(dataDir, output);
    QCOMPARE(command.text, text);
    QCOMPARE(command.arguments, QStringList({"-o", output, "-"}));

    // The one-argument form takes its folder from ProjectDir(), so setting it here must produce
    // the same text. The setting stays in effect until cleanup.
    ProjectDir()->SetDataDir(dataDir);
    QCOMPARE(BuildOggCommand(output).text, text);
}

void TestEncoderCommands::argumentsNeverSplitTheOutputPath_data()
{
    QTest::addColumn<QString>("output");
    // Each row puts shell metacharacters, quotes or a line break in the path. The path must still
    // stay exactly one argument in every builder.
    QTest::newRow("blanks") << "/home/u/My Records/Audio 1.mp3";
    QTest::newRow("double quotes") << "/home/u/\"quoted\" dir/A\"1.mp3";
    QTest::newRow("single quote") << "/home/u/it's/Audio1.mp3";
    QTest::newRow("dollar") << "/home/u/$HOME/$(id)1.mp3";
    QTest::newRow("semicolon") << "/home/u/x; rm -rf ~/a;1.mp3";
    QTest::newRow("backtick") << "/home/u/`id`/Audio1.mp3";
    QTest::newRow("backslash and newline") << "/home/u/a\\b\nc1.mp3";
}

void TestEncoderCommands::argumentsNeverSplitTheOutputPath()
{
    QFETCH(QString, output);
    // The program folder "/d d/" contains a blank, and it must not spill into the argument list
    // either.
    const EncoderCommand cbr = BuildLameCommand(Mp3Settings{true, 128, 32, 32, 9}, 44100, "/d d/", output);
    QCOMPARE(cbr.arguments, QStringList({"--alt-preset", "cbr", "128", "-", output}));
    QCOMPARE(cbr.text, "/d d/lame --alt-preset cbr 128 - \"" + output + "\"");
    const EncoderCommand vbr = BuildLameCommand(Mp3Settings{}, 48000, "/d d/", output);
    // The VBR form always has 11 arguments: --resample, rate, -V, quality, --vbr-new, -b, min, -B,
    // max, "-", and the output.
    QCOMPARE(vbr.arguments.size(), 11);
    QCOMPARE(vbr.arguments.last(), output);
    const EncoderCommand ogg = BuildOggCommand("/d d/", output);
    QCOMPARE(ogg.arguments, QStringList({"-o", output, "-"}));
}

void TestEncoderCommands::programLookup()
{
    const QString dataDir = ProjectDir()->DataDir;
    // The test needs both encoders on PATH and fails up front without them, since every later
    // comparison uses these paths.
    const QString systemLame = QStandardPaths::findExecutable("lame");
    const QString systemOggenc = QStandardPaths::findExecutable("oggenc");
    QVERIFY2(!systemLame.isEmpty() && !systemOggenc.isEmpty(), "lame and oggenc must be installed");

    // Nothing in the data directory: PATH.
    QCOMPARE(FindEncoderProgram(dataDir, kLameProgram), systemLame);
    // A data directory that does not exist is passed over in favour of PATH.
    QCOMPARE(BuildOggCommand("/x/", "/o.ogg").program, QStandardPaths::findExecutable("oggenc"));

    // A file that is not executable in the data directory is passed over.
    writeFile(dataDir + "lame", "#!/bin/sh\nexit 0\n");
    QCOMPARE(FindEncoderProgram(dataDir, kLameProgram), systemLame);

    // An executable one is taken first, also with a blank in the folder.
    QFile(dataDir + "lame").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With the owner execute bit set, the program in the data directory wins over the one on PATH.
    QCOMPARE(FindEncoderProgram(dataDir, kLameProgram), dataDir + "lame");
    QCOMPARE(BuildLameCommand(Mp3Settings{}, 44100, dataDir, "/o.mp3").program, dataDir + "lame");
    const QString spaced = m_dir->path() + "/data dir/";
    QVERIFY(QDir().mkpath(spaced));
    QVERIFY(QFile::copy(dataDir + "lame", spaced + "oggenc"));
    // The copy is given read and execute permission only, which is enough for the lookup.
    QFile(spaced + "oggenc").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QCOMPARE(BuildOggCommand(spaced, "/o.ogg").program, spaced + "oggenc");

    // A folder of that name is no program.
    QVERIFY(QDir().mkpath(spaced + "lame"));
    QCOMPARE(FindEncoderProgram(spaced, kLameProgram), systemLame);

    // Neither there nor on PATH: not found.
    qputenv("PATH", QFile::encodeName(m_dir->path() + "/nothing-here"));
    QCOMPARE(FindEncoderProgram(m_dir->path() + "/empty/", kLameProgram), QString());
    QCOMPARE(BuildLameCommand(Mp3Settings{}, 44100, m_dir->path() + "/empty/", "/o.mp3").program, QString());
    QCOMPARE(BuildOggCommand(m_dir->path() + "/empty/", "/o.ogg").program, QString());
    // The data directory still works without PATH.
    QCOMPARE(FindEncoderProgram(dataDir, kLameProgram), dataDir + "lame");
}

void TestEncoderCommands::programReceivesEachArgumentWhole_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    // The string mixes quotes, expansions, command separators, glob characters, a literal
    // backslash-n and a real tab. Each touch would leave a PWNED file in the working folder if a
    // shell interpreted the arguments.
    const QString hostile = "it's \"x\" $HOME $(touch PWNED) `touch PWNED`; touch PWNED & |*?~ \\n\t";
    QTest::newRow("lame, plain") << "lame" << "Audio1.mp3";
    QTest::newRow("lame, hostile") << "lame" << hostile + "1.mp3";
    QTest::newRow("oggenc, hostile") << "oggenc" << hostile + "1.ogg";
    QTest::newRow("lame, line break") << "lame" << "a\nb 1.mp3";
    QTest::newRow("oggenc, non-ASCII") << "oggenc" << QString::fromUtf8("Aufnahme \u00e9\u00fc \u6f22 1.ogg");
}

void TestEncoderCommands::programReceivesEachArgumentWhole()
{
    // A stand-in encoder in the data directory writes the arguments it got,
    // each ended by a zero byte; it is found before the one on PATH.
    QFETCH(QString, program);
    QFETCH(QString, name);
    const QString dataDir = ProjectDir()->DataDir;
    const QString argsFile = m_dir->path() + "/args";
    // printf ends every received argument with a NUL byte, which keeps blanks and newlines inside
    // arguments apart. cat then reads all of standard input so the writer of the WAV bytes is not
    // cut off.
    writeFile(dataDir + program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$VOX_ARGS_OUT\"\ncat > /dev/null\n");
    QFile(dataDir + program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VOX_ARGS_OUT", QFile::encodeName(argsFile));

    const QString output = m_dir->path() + "/" + name;
    // The lame case uses VBR at 11025 Hz, so its arguments include "11.025" as well as the output
    // path.
    const EncoderCommand command = program == "lame"
        ? BuildLameCommand(Mp3Settings{false, 32, 48, 256, 2}, 11025, dataDir, output)
        : BuildOggCommand(dataDir, output);
    QCOMPARE(command.program, dataDir + program);

    const QString previous = QDir::currentPath();
    // The current folder is changed to the temporary folder, so any stray touch lands where the
    // check for PWNED looks. It is restored and the variable is unset before the first QVERIFY, so
    // a failure leaves neither changed.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const testsupport::ProcessResult result =
        testsupport::run(command.program, command.arguments, 30000, sineWave(8000, 0.1));
    QDir::setCurrent(previous);
    qunsetenv("VOX_ARGS_OUT");
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);

    QFile file(argsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith('\0'));
    // The final NUL is dropped so that splitting does not yield an empty trailing argument.
    bytes.chop(1);
    QStringList received;
    for (const QByteArray &part : bytes.split('\0'))
        received << QFile::decodeName(part);
    QCOMPARE(received, command.arguments);
    // The audio layer gets the same, byte for byte.
    const std::vector<std::string> native = command.NativeArguments();
    QCOMPARE(int(native.size()), int(received.size()));
    for (std::size_t i = 0; i < native.size(); ++i)
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(native[i])), received[int(i)]);
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(command.NativeProgram())), command.program);
    QCOMPARE(received.contains(output), true);
    QVERIFY(!QFileInfo::exists(m_dir->path() + "/PWNED"));
}

void TestEncoderCommands::realEncodersWriteTheNamedFile_data()
{
    QTest::addColumn<QString>("format"); // cbr, vbr or ogg
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // A name or folder may contain quotes, a blank, command substitutions and separators, and the
    // real encoders must still write to exactly that path.
    const QString hostile = "a b'c\"d$(touch PWNED)`touch PWNED2`;touch PWNED3 $HOME";
    QTest::newRow("CBR plain") << "cbr" << "out" << "Audio1.mp3";
    QTest::newRow("VBR plain") << "vbr" << "out" << "Audio1.mp3";
    QTest::newRow("OGG plain") << "ogg" << "out" << "Audio1.ogg";
    QTest::newRow("CBR hostile name") << "cbr" << "out" << hostile + "1.mp3";
    QTest::newRow("VBR hostile folder") << "vbr" << "my folder; $(touch PWNED)" << hostile + "2.mp3";
    QTest::newRow("OGG hostile folder and name") << "ogg" << "x `touch PWNED` y" << hostile + "3.ogg";
    // The folder "-o" and the name "-V 2.ogg" look like options. The full path starts with the
    // absolute root, so the arguments keep it from being read as one.
    QTest::newRow("OGG name starting with a dash") << "ogg" << "-o" << "-V 2.ogg";
}

void TestEncoderCommands::realEncodersWriteTheNamedFile()
{
    QFETCH(QString, format);
    QFETCH(QString, folder);
    QFETCH(QString, name);

    // Work in the temporary folder so that anything a shell might run would
    // leave its marker files here.
    const QString root = m_dir->path() + "/run";
    // The folder is created first, because the encoders write into it but do not create it.
    QVERIFY(QDir().mkpath(root + "/" + folder));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const QString output = root + "/" + folder + "/" + name;

    EncoderCommand command;
    if (format == "cbr")
        command = BuildLameCommand(Mp3Settings{true, 128, 32, 32, 9}, 44100, ProjectDir()->DataDir, output);
    else if (format == "vbr")
        command = BuildLameCommand(Mp3Settings{false, 128, 32, 128, 4}, 22050, ProjectDir()->DataDir, output);
    else
        command = BuildOggCommand(ProjectDir()->DataDir, output);
    QVERIFY2(!command.program.isEmpty(), "encoder program not found");

    const testsupport::ProcessResult result =
        testsupport::run(command.program, command.arguments, 60000, sineWave(44100, 1.0));
    QDir::setCurrent(previous);
    QVERIFY(result.started);
    QVERIFY2(result.exitCode == 0, result.err.constData());

    // Exactly the one file, under its exact name; nothing else was run.
    QVERIFY2(QFileInfo(output).isFile(), qPrintable(output));
    QVERIFY(QFileInfo(output).size() > 0);
    QStringList everything;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        everything << it.next();
    // The only entries under root must be the folder and the output file. Any marker, including
    // PWNED3, which is not checked by name, would raise the count above 2.
    QVERIFY2(everything.size() == 2, qPrintable(everything.join(" | ")));
    QVERIFY(!QFileInfo::exists(root + "/PWNED") && !QFileInfo::exists(root + "/PWNED2"));

    // It holds the second of 440 Hz.
    const double seconds = testsupport::decodedDurationSeconds(output);
    QVERIFY2(std::abs(seconds - 1.0) < 0.1, qPrintable(QString::number(seconds)));
    // The output is decoded to mono at 22050 Hz, and the strongest frequency must lie within 5 Hz
    // of the 440 Hz source. This shows the real audio was encoded rather than an empty stream.
    const double frequency = testsupport::dominantFrequency(testsupport::decodeMono(output, 22050), 22050);
    QVERIFY2(std::abs(frequency - 440) < 5, qPrintable(QString::number(frequency)));
}

QTEST_GUILESS_MAIN(TestEncoderCommands)
#include "test_encoder_commands.moc"
