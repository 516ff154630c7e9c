// Settings files: the profile-file rules the program and hand edits rely on.
#include "base/AppError.h"
#include "base/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Writes a fixture, truncating any file already at the path, and returns the path so it can be
// passed straight to IniFile. A failed open aborts the whole test run. The QFile closes on return,
// so the bytes are on disk before the caller reads.
QString writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    f.write(text);
    return path;
}

// Reads a file back whole. A failed open is not checked and gives an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void missingFileReadsDefaults();
    void writeUpdatesInPlaceAndKeepsOtherLines();
    void writeAppendsKeyToItsSection();
    void writeAppendsSectionToFileWithoutOne();
    void writeCreatesMissingFile();
    void writeKeepsWindowsLineEndings();
    void unwritableFileRaises_data();
    void unwritableFileRaises();
    void failedWriteLeavesFileIntact();
    void strictIntegers_data();
    void strictIntegers();
    void strictReadOfStoredText();
    void untouchedLinesKeptByteForByte_data();
    void untouchedLinesKeptByteForByte();
    void symlinkedFileUpdatedThroughLink();
    void refusedFiles_data();
    void refusedFiles();
    void largestAllowedFileRead();
    void editBetweenReadsSeen();
};

void TestIniFile::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Shared fixture for most read rows. It covers blanks around key and value, a quoted value
    // with inner blanks, a lone quote, an unmatched quote, an empty value and a comment line.
    // Every row reads with the default "0", so an expected "0" means the key was not found.
    const QByteArray base = "[Audio]\nVolume=60\n\n[Other]\nAudioDir = /home/u/Music/ \n"
                            "OutputName=\"  Take \"\nQuoteOnly=\"\nHalf=\"abc\nEmpty=\n"
                            "; a comment=5\n";
    QTest::newRow("plain") << base << "Audio" << "Volume" << "60";
    QTest::newRow("section case") << base << "aUDIO" << "Volume" << "60";
    QTest::newRow("key case") << base << "Audio" << "VOLUME" << "60";
    QTest::newRow("blanks trimmed") << base << "Other" << "AudioDir" << "/home/u/Music/";
    QTest::newRow("matching quotes removed") << base << "Other" << "OutputName" << "  Take ";
    QTest::newRow("a lone quote stays") << base << "Other" << "QuoteOnly" << "\"";
    QTest::newRow("unmatched quote stays") << base << "Other" << "Half" << "\"abc";
    QTest::newRow("empty value") << base << "Other" << "Empty" << "";
    QTest::newRow("missing key") << base << "Audio" << "InputChannel" << "0";
    QTest::newRow("missing section") << base << "MP3" << "Cbr" << "0";
    // The lookup stays inside the named section: AudioDir exists only under Other, so reading it
    // under Audio gives the default.
    QTest::newRow("key of another section") << base << "Audio" << "AudioDir" << "0";
    QTest::newRow("comment is not a key") << base << "Other" << "; a comment" << "0";
    // With a repeated key, the first occurrence wins.
    QTest::newRow("first of a repeated key")
        << QByteArray("[A]\nk=1\nk=2\n") << "A" << "k" << "1";
    QTest::newRow("blanks around section name")
        << QByteArray("[ MP3 ]\nCbr=1\n") << "MP3" << "Cbr" << "1";
    QTest::newRow("windows line endings")
        << QByteArray("[Audio]\r\nVolume=42\r\n") << "Audio" << "Volume" << "42";
    QTest::newRow("utf-8 value")
        << QByteArray("[Other]\nAudioDir=/home/j\xc3\xb6rg/\n") << "Other" << "AudioDir"
        << QString::fromUtf8("/home/j\xc3\xb6rg/");
    // A value whose bytes are not valid UTF-8 is read as Latin-1. It must give the same string
    // that the UTF-8 row above gives.
    QTest::newRow("latin-1 value")
        << QByteArray("[Other]\nAudioDir=/home/j\xf6rg/\n") << "Other" << "AudioDir"
        << QString::fromUtf8("/home/j\xc3\xb6rg/");
    QTest::newRow("latin-1 elsewhere on the line")
        << QByteArray("[Other]\nOutputName=caf\xe9\n") << "Other" << "OutputName"
        << QString::fromUtf8("caf\xc3\xa9");
    // A UTF-8 lead byte with no continuation byte makes the value decode as Latin-1, so that stray
    // byte becomes one Latin-1 character.
    QTest::newRow("cut-off utf-8 read as latin-1")
        << QByteArray("[Other]\nOutputName=a\xc3\n") << "Other" << "OutputName"
        << QString::fromUtf8("a\xc3\x83");
    // A file using CR alone as its line end is split on CR. The two sections stay apart, and each
    // Volume is found only in its own section.
    QTest::newRow("cr-only line endings")
        << QByteArray("[Audio]\rVolume=42\r[Other]\rVolume=7\r") << "Audio" << "Volume" << "42";
    QTest::newRow("cr-only, second section")
        << QByteArray("[Audio]\rVolume=42\r[Other]\rVolume=7\r") << "other" << "volume" << "7";
    // Every kind of line end is recognised, and a last line without a line end is still read.
    QTest::newRow("mixed line endings")
        << QByteArray("[A]\r\nx=1\ny=2\r\nz=3") << "A" << "z" << "3";
    // In a file with LF line ends a CR alone is a character of its line (a
    // key code written as one), not a line end.
    QTest::newRow("lone cr in an lf file")
        << QByteArray("[A]\nx=1\ny=\"\r\"\nz=3\n") << "A" << "y" << "\r";
    // The explicit size of 9 keeps the NUL byte in the array. The value must come back with the
    // NUL inside it, not cut off at it.
    QTest::newRow("nul byte in a value")
        << QByteArray("[A]\nx=a\0b\n", 9) << "A" << "x" << QString::fromLatin1("a\0b", 3);
}

void TestIniFile::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    IniFile ini(writeFile(dir.filePath("Config.ini"), content));
    QCOMPARE(ini.ReadString(section, key, "0"), expected);
}

// A missing file reads as empty: the default string, a strict integer of 0 and no value. Reading
// never creates the file.
void TestIniFile::missingFileReadsDefaults()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("nothing.ini"));
    QCOMPARE(ini.ReadString("Audio", "Volume", "0"), QString("0"));
    QCOMPARE(ini.ReadIntStrict("Audio", "Volume"), 0);
    QVERIFY(!ini.ValueExists("Audio", "Volume"));
    QVERIFY(!QFile::exists(dir.filePath("nothing.ini")));
}

void TestIniFile::writeUpdatesInPlaceAndKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"),
                                   "; settings\n[Audio]\nrecorddevice=2\nVolume=60\n\n"
                                   "[Other]\nAudioDir=/x/\n");
    IniFile ini(path);
    // The section name matches regardless of case. Only the value of the matching line changes;
    // the comment, the blank line and the other section stay byte for byte.
    ini.WriteString("AUDIO", "Volume", "75");
    QCOMPARE(readFile(path), QByteArray("; settings\n[Audio]\nrecorddevice=2\nVolume=75\n\n"
                                        "[Other]\nAudioDir=/x/\n"));
    // The stored spelling of the key is kept.
    ini.WriteInteger("Audio", "RecordDevice", 3);
    QCOMPARE(readFile(path), QByteArray("; settings\n[Audio]\nrecorddevice=3\nVolume=75\n\n"
                                        "[Other]\nAudioDir=/x/\n"));
    // Nothing is cached: a hand edit between writes is seen and kept.
    writeFile(path, QByteArray(readFile(path)).replace("AudioDir=/x/", "AudioDir=/y/"));
    // WriteBool stores true as "1", as the read below expects.
    ini.WriteBool("Audio", "Volume", true);
    QCOMPARE(ini.ReadString("Other", "AudioDir", "0"), QString("/y/"));
    QCOMPARE(ini.ReadString("Audio", "Volume", "0"), QString("1"));
}

void TestIniFile::writeAppendsKeyToItsSection()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"),
                                   "[Audio]\nVolume=60\n\n[Other]\nAudioDir=/x/\n");
    IniFile ini(path);
    // A new key goes after the last key line of its section and before the blank line that
    // separates it from the next section.
    ini.WriteString("Audio", "OutputFormat", "2");
    QCOMPARE(readFile(path), QByteArray("[Audio]\nVolume=60\nOutputFormat=2\n\n"
                                        "[Other]\nAudioDir=/x/\n"));
    ini.WriteString("Other", "OutputName", "Take");
    QCOMPARE(readFile(path), QByteArray("[Audio]\nVolume=60\nOutputFormat=2\n\n"
                                        "[Other]\nAudioDir=/x/\nOutputName=Take\n"));
}

void TestIniFile::writeAppendsSectionToFileWithoutOne()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"), "[Audio]\nVolume=60");
    IniFile ini(path);
    // This fixture ends without a line end. Appending a section first ends that line, then adds a
    // blank line, so the result is "Volume=60\n\n[MP3]\nCbr=1\n".
    ini.WriteString("MP3", "Cbr", "1");
    QCOMPARE(readFile(path), QByteArray("[Audio]\nVolume=60\n\n[MP3]\nCbr=1\n"));
    // The lower-case section and key find the values just written.
    QCOMPARE(ini.ReadIntStrict("mp3", "cbr"), 1);
}

void TestIniFile::writeCreatesMissingFile()
{
    QTemporaryDir dir;
    // Writing to a missing file creates it with just the one section and key.
    IniFile ini(dir.filePath("HotKey.ini"));
    ini.WriteString("HotKey", "Record", "F9");
    QCOMPARE(readFile(dir.filePath("HotKey.ini")), QByteArray("[HotKey]\nRecord=F9\n"));
}

void TestIniFile::writeKeepsWindowsLineEndings()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"), "[Audio]\r\nVolume=60\r\n");
    // The appended line uses the line end found in the file, CRLF here.
    IniFile(path).WriteString("Audio", "Channels", "1");
    QCOMPARE(readFile(path), QByteArray("[Audio]\r\nVolume=60\r\nChannels=1\r\n"));
}

void TestIniFile::unwritableFileRaises_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("missing folder") << "nofolder";
    QTest::newRow("path is a folder") << "folder";
}

void TestIniFile::unwritableFileRaises()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("Config.ini");
    // Three ways to make the write fail: a read-only file, a parent folder that does not exist,
    // and a folder sitting at the file's path.
    if (kind == "readonly") {
        writeFile(path, "[Audio]\nVolume=1\n");
        QFile::setPermissions(path, QFile::ReadOwner);
        // If the file is still writable after dropping the write bit, the failure cannot be
        // provoked, so the row is skipped.
        if (QFileInfo(path).isWritable())
            QSKIP("running with rights that ignore file permissions");
    } else if (kind == "nofolder") {
        path = dir.filePath("gone/Config.ini");
    } else {
        QDir(dir.path()).mkdir("Config.ini");
    }
    // Constructing the IniFile on an unwritable path must not throw; only the write does.
    IniFile ini(path);
    try {
        ini.WriteString("Audio", "Volume", "5");
        QFAIL("no error raised");
    } catch (const IniWriteError &e) {
        // The message must name the exact path given to IniFile.
        QCOMPARE(e.message(), QString("Unable to write to %1").arg(path));
    }
}

void TestIniFile::failedWriteLeavesFileIntact()
{
    // The disk fills while the file is rewritten (a file size limit in a
    // child process stands in for a full disk): the write reports the error
    // and the old contents stay whole, with no temporary file left behind.
    QTemporaryDir dir;
    const QByteArray original = "[Audio]\nVolume=60\n";
    const QString path = writeFile(dir.filePath("Config.ini"), original);
    // The size limit is set only in the forked child, so the parent's own file writes are
    // unaffected.
    const pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process, so IniFile sees the failure and can raise.
        signal(SIGXFSZ, SIG_IGN);
        // The 16-byte limit is below even the 18-byte original, so any rewrite of the file fails
        // part way through.
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            IniFile(path).WriteString("Other", "AudioDir", QString(200, 'x'));
        } catch (const IniWriteError &e) {
            // Exit 0 means the expected error, 2 a different message, and 1 no error at all. The
            // parent accepts only 0.
            _exit(e.message() == QString("Unable to write to %1").arg(path) ? 0 : 2);
        }
        // _exit leaves the forked copy without running the parent's Qt and test cleanup.
        _exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The original bytes are intact, and the folder holds only Config.ini, so the failed write
    // left no temporary file behind.
    QCOMPARE(readFile(path), original);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Config.ini"});
}

void TestIniFile::strictIntegers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("positive") << "42" << true << 42;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("minus one") << "-1" << true << -1;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // Written as a long long and then cast, because the literal 2147483648 does not fit in an int.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    // One past the int range in either direction is refused rather than wrapped.
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("too small") << "-2147483649" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("word") << "abc" << false << 0;
    QTest::newRow("trailing text") << "12abc" << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    // A digit from another script is refused, even though Unicode classes it as a digit.
    QTest::newRow("arabic digits") << QString::fromUtf8("\xd9\xa1") << false << 0;
}

void TestIniFile::strictIntegers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        // Valid rows must convert exactly. Invalid rows must throw ConvertError, whose message
        // quotes the text as given.
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        StrToInt(text);
        QFAIL("accepted");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
    }
}

void TestIniFile::strictReadOfStoredText()
{
    QTemporaryDir dir;
    // The Volume value " 6o " is trimmed to "6o" before conversion, as the expected message shows.
    // Channels is quoted with a blank inside the quotes.
    IniFile ini(writeFile(dir.filePath("Config.ini"), "[Audio]\nVolume= 6o \nChannels=\" 1\"\n"));
    try {
        ini.ReadIntStrict("Audio", "Volume");
        QFAIL("accepted");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QString("'6o' is not a valid integer value"));
    }
    // Quotes go, the blank inside them stays and is not a digit.
    QVERIFY_THROWS_EXCEPTION(ConvertError, ini.ReadIntStrict("Audio", "Channels"));
    // A missing flag reads as false rather than throwing.
    QVERIFY(!ini.ReadFlagStrict("Audio", "Missing"));
}

void TestIniFile::untouchedLinesKeptByteForByte_data()
{
    // The file as it is, the value written, and the file afterwards: only
    // the written line changes, every other byte stays.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("latin-1 line kept")
        << QByteArray("[Other]\nAudioDir=/home/j\xf6rg/\nOutputName=a\n") << "Other" << "OutputName"
        << QByteArray("[Other]\nAudioDir=/home/j\xf6rg/\nOutputName=v\n");
    QTest::newRow("latin-1 comment and section kept, key appended")
        << QByteArray("; \xe9t\xe9\n[Audio]\nVolume=1\n[Caf\xe9]\nx=\xff\n") << "Audio" << "Channels"
        << QByteArray("; \xe9t\xe9\n[Audio]\nVolume=1\nChannels=v\n[Caf\xe9]\nx=\xff\n");
    QTest::newRow("latin-1 key name kept when its value changes")
        << QByteArray("[A]\nK\xe9y=1\n") << "A" << QString::fromUtf8("K\xc3\xa9y")
        << QByteArray("[A]\nK\xe9y=v\n");
    // When the value written is not ASCII, the whole line is re-encoded in UTF-8, including a key
    // name stored as Latin-1. The other Latin-1 line stays untouched.
    QTest::newRow("latin-1 line rewritten whole in utf-8 for a non-ascii value")
        << QByteArray("[A]\nK\xe9y=1\nz=\xe9\n") << "A" << QString::fromUtf8("K\xc3\xa9y")
        << QByteArray("[A]\nK\xc3\xa9y=v\xc3\xa9\nz=\xe9\n");
    QTest::newRow("cr-only file stays cr-only")
        << QByteArray("[Audio]\rVolume=60\r") << "Audio" << "Channels"
        << QByteArray("[Audio]\rVolume=60\rChannels=v\r");
    QTest::newRow("cr-only value updated in place, no second section")
        << QByteArray("[Audio]\rVolume=60\r[Other]\rx=1\r") << "Audio" << "Volume"
        << QByteArray("[Audio]\rVolume=v\r[Other]\rx=1\r");
    QTest::newRow("mixed line endings kept")
        << QByteArray("[A]\r\nx=1\ny=2\r\n") << "A" << "y"
        << QByteArray("[A]\r\nx=1\ny=v\r\n");
    // Indentation and trailing blanks on the header and key lines are kept. The new key goes right
    // after the last key line, ahead of the blank lines.
    QTest::newRow("blanks and trailing spaces kept")
        << QByteArray("  [A] \t\n x = 1 \n\n\n[B]\n") << "A" << "z"
        << QByteArray("  [A] \t\n x = 1 \nz=v\n\n\n[B]\n");
    // With no final line end, the new line is joined on with "\n" and the file still ends without
    // a line end.
    QTest::newRow("no final line end")
        << QByteArray("[A]\nx=\xe9" "1") << "A" << "y" << QByteArray("[A]\nx=\xe9" "1\ny=v");
    QTest::newRow("section appended after latin-1 last line")
        << QByteArray("[A]\nx=\xe9") << "B" << "y" << QByteArray("[A]\nx=\xe9\n\n[B]\ny=v\n");
}

void TestIniFile::untouchedLinesKeptByteForByte()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"), before);
    IniFile ini(path);
    // The expected bytes choose the value. The one row expecting a non-ASCII value writes that
    // value; every other row writes "v".
    const QString value = after.contains("v\xc3\xa9") ? QString::fromUtf8("v\xc3\xa9") : QString("v");
    ini.WriteString(section, key, value);
    QCOMPARE(readFile(path), after);
    // Reading back must return the written value, which also shows the lookup matched the key as
    // it is stored in the file.
    QCOMPARE(ini.ReadString(section, key, "?"), value);
}

void TestIniFile::symlinkedFileUpdatedThroughLink()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    const QString target = writeFile(dir.filePath("real/settings.ini"), "[Audio]\nVolume=60\n");
    // The target is set to mode 0600, so the stat after the write can show the mode survived.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    const QString link = dir.filePath("Config.ini");
    // The link target is relative and resolves against the link's own folder.
    QVERIFY(QFile::link("real/settings.ini", link));
    IniFile ini(link);
    QCOMPARE(ini.ReadString("Audio", "Volume", "0"), QString("60"));
    ini.WriteString("Audio", "Volume", "75");
    // After the write the link is still a link, and the new contents are in the target. The write
    // went through the link rather than replacing it with a plain file.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(readFile(target), QByteArray("[Audio]\nVolume=75\n"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Nothing left beside the link or the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{"Config.ini"});
    QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::Files), QStringList{"settings.ini"});

    // A dangling link: the first write creates its target.
    const QString dangling = dir.filePath("Dangling.ini");
    QVERIFY(QFile::link("real/new.ini", dangling));
    // A write through a dangling link creates the missing target inside real and keeps the link.
    IniFile(dangling).WriteString("A", "x", "1");
    QVERIFY(QFileInfo(dangling).isSymLink());
    QCOMPARE(readFile(dir.filePath("real/new.ini")), QByteArray("[A]\nx=1\n"));
}

void TestIniFile::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("fifo") << "fifo" << "is not a regular file";
    QTest::newRow("/dev/zero") << "zero" << "is not a regular file";
    QTest::newRow("link to /dev/urandom") << "urandom" << "is not a regular file";
    QTest::newRow("one byte over 1 MB") << "large" << "is larger than 1 MB";
}

void TestIniFile::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("Config.ini");
    QByteArray large;
    if (kind == "fifo") {
        // A FIFO with no writer would block a plain open for reading.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
        path = "/dev/zero";
    } else if (kind == "urandom") {
        QVERIFY(QFile::link("/dev/urandom", path));
    } else {
        // The padding makes the array longer than needed; the truncate cuts it to exactly one byte
        // over kMaxBytes.
        large = "[Audio]\nVolume=60\n" + QByteArray(IniFile::kMaxBytes, ';');
        large.truncate(IniFile::kMaxBytes + 1);
        writeFile(path, large);
    }
    // Reading must come back at once (a FIFO without a writer, an endless device).
    auto done = std::make_shared<std::promise<std::pair<QString, QString>>>();
    std::future<std::pair<QString, QString>> result = done->get_future();
    std::thread([path, done] {
        const IniFile ini(path);
        done->set_value({ini.ReadString("Audio", "Volume", "default"), ini.ReadProblem()});
    }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        qFatal("reading the settings file does not return");
    const auto [value, problem] = result.get();
    // A refused file reads as the default, and ReadProblem names both the path and the reason.
    QCOMPARE(value, QString("default"));
    QVERIFY2(problem.contains(path) && problem.contains(reason), qPrintable(problem));

    IniFile ini(path);
    QVERIFY(!ini.ValueExists("Audio", "Volume"));
    // Writing to a refused file raises too. The checks after it show the FIFO, the oversized
    // contents and the link are left as they were.
    QVERIFY_THROWS_EXCEPTION(IniWriteError, ini.WriteString("Audio", "Volume", "5"));
    if (kind == "fifo") {
        QFileInfo info(path);
        QVERIFY(!info.isFile() && info.exists());
    } else if (kind == "large") {
        QCOMPARE(readFile(path), large);
    } else if (kind == "urandom") {
        QVERIFY(QFileInfo(path).isSymLink());
    }
}

void TestIniFile::largestAllowedFileRead()
{
    QTemporaryDir dir;
    QByteArray bytes = "[Audio]\nVolume=60\n";
    // Padding lines of 16 bytes are added while another still fits. The rest is filled with ';' so
    // that appending the 9-byte "\n[B]\nx=1\n" gives exactly kMaxBytes.
    while (bytes.size() + 16 <= IniFile::kMaxBytes)
        bytes += "; padding line.\n";
    bytes += QByteArray(IniFile::kMaxBytes - bytes.size() - 9, ';') + "\n[B]\nx=1\n";
    QCOMPARE(bytes.size(), IniFile::kMaxBytes);
    const QString path = writeFile(dir.filePath("Config.ini"), bytes);
    IniFile ini(path);
    QVERIFY2(ini.ReadProblem().isEmpty(), qPrintable(ini.ReadProblem()));
    QCOMPARE(ini.ReadString("Audio", "Volume", "0"), QString("60"));
    QCOMPARE(ini.ReadString("B", "x", "0"), QString("1"));
    ini.WriteString("B", "x", "2");
    // Changing 1 to 2 keeps the size at the limit; the expected bytes drop the final "1\n" and
    // append "2\n".
    QCOMPARE(readFile(path), bytes.left(bytes.size() - 2) + "2\n");
}

void TestIniFile::editBetweenReadsSeen()
{
    // A file last changed long ago is parsed once for many reads; a change
    // to it (same size, same inode) is still seen by the next read.
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("Config.ini"), "[A]\nx=1\n");
    const QByteArray native = QFile::encodeName(path);
    // Both times are set to one fixed second long past, so the file's last change lies well before
    // the first read.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(utimensat(AT_FDCWD, native.constData(), old, 0), 0);
    const IniFile ini(path);
    QCOMPARE(ini.ReadString("A", "x", "0"), QString("1"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Offset 6 is the "1" in "[A]\nx=1\n". Overwriting it in place keeps the size and the inode
    // the same, and the next read must still return the new value.
    f.seek(6);
    f.write("2");
    f.close();
    QCOMPARE(ini.ReadString("A", "x", "0"), QString("2"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
