// Naming of new recordings: the running number, counting past files that
// are already there, the counter afterwards, and the output folder.
#include "recording/FileNaming.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace recording;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace

// Qt Test runs each private slot below as a test in declaration order, and a slot named X_data
// supplies the rows that slot X reads with QFETCH.
class TestFileNaming : public QObject {
    Q_OBJECT

private slots:
    void countingRule_data();
    void countingRule();
    void takenNameIsTriedTwice();
    void realFolder_data();
    void realFolder();
    void sequenceOfRecordings();
    void whatTakesAName();
    void counterAtTheLargestNumber();
    void outputFolderCreated();
    void outputFolderThatIsAFile();
    void reserveOutputFile();
    void cannotCreateInReadOnlyFolder();
};

// Each row gives the names already in the folder, the counter before the call, and the name and
// counter expected after it. A free first try leaves the counter on the number used. Skipping a
// taken name leaves the counter one past the number returned.
void TestFileNaming::countingRule_data()
{
    QTest::addColumn<QStringList>("taken"); // names in the folder
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("counterBefore");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("counterAfter");

    // Nothing is taken, so number 1 is used and the counter stays at 1.
    QTest::newRow("empty folder") << QStringList() << "Audio" << 1 << ".mp3" << "Audio1.mp3" << 1;
    // Audio1.mp3 is taken, so the call returns Audio2.mp3 and the counter ends at 3, one past the
    // number returned.
    QTest::newRow("Audio1 taken") << QStringList{"Audio1.mp3"} << "Audio" << 1 << ".mp3" << "Audio2.mp3" << 3;
    QTest::newRow("Audio1 and Audio2 taken") << QStringList{"Audio1.mp3", "Audio2.mp3"} << "Audio" << 1
                                             << ".mp3" << "Audio3.mp3" << 4;
    // The check compares whole paths, extension included, so the .mp3 files do not block
    // Audio1.wav.
    QTest::newRow("other extension is free") << QStringList{"Audio1.mp3", "Audio2.mp3"} << "Audio" << 1
                                             << ".wav" << "Audio1.wav" << 1;
    // Counting starts at the counter (3), so the free number 2 below it is never looked at. Audio3
    // is taken, which gives Audio4 and a counter of 5.
    QTest::newRow("gap is not filled") << QStringList{"Audio1.mp3", "Audio3.mp3"} << "Audio" << 3
                                       << ".mp3" << "Audio4.mp3" << 5;
    QTest::newRow("counter past a free lower number") << QStringList() << "Audio" << 7 << ".ogg"
                                                       << "Audio7.ogg" << 7;
    // The number goes straight after the prefix with no padding or separator, so prefix "0" with 1
    // gives "01.mp3". That name is taken here, which gives "02.mp3".
    QTest::newRow("default prefix 0") << QStringList{"01.mp3"} << "0" << 1 << ".mp3" << "02.mp3" << 3;
    // With an empty prefix the file name is the bare number plus the extension.
    QTest::newRow("empty prefix") << QStringList() << "" << 1 << ".wma" << "1.wma" << 1;
    // The prefix is used verbatim, blanks and shell characters included, with no quoting or
    // escaping.
    QTest::newRow("prefix with blanks and shell characters")
        << QStringList{"my $(x); `y` 1.mp3"} << "my $(x); `y` " << 1 << ".mp3" << "my $(x); `y` 2.mp3" << 3;
}

// Uses the overload that takes a predicate instead of looking at the disk. The predicate reports a
// path as taken when it is in the set built from dir plus each taken name.
void TestFileNaming::countingRule()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, prefix);
    QFETCH(int, counterBefore);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    QFETCH(int, counterAfter);

    // dir ends in "/" and the expected path is dir + name, so the returned path joins the folder
    // and the file name without adding a separator.
    const QString dir = "/records/";
    // The lambda is invoked at once so that the set can be built in a loop and still be const.
    const QSet<QString> takenPaths = [&] {
        QSet<QString> paths;
        for (const QString &n : taken)
            paths.insert(dir + n);
        return paths;
    }();
    // The counter is passed by reference; NextRecordingPath reads its start value from it and
    // writes the updated count back.
    int counter = counterBefore;
    const auto path = NextRecordingPath(dir, prefix, counter, extension,
                                        [&](const QString &p) { return takenPaths.contains(p); });
    QVERIFY(path.has_value());
    QCOMPARE(*path, dir + name);
    QCOMPARE(counter, counterAfter);
}

// Logs every path handed to the predicate, so the exact sequence and number of checks becomes part
// of what is tested. Changing how often a name is looked up breaks this test even if the result
// stays the same.
void TestFileNaming::takenNameIsTriedTwice()
{
    // Second recording after Audio1.mp3: the taken name is looked at twice
    // before the count moves on.
    QStringList tried;
    const QString dir = "/r/";
    int counter = 1;
    const auto path = NextRecordingPath(dir, "Audio", counter, ".mp3", [&](const QString &p) {
        tried << p;
        return p == dir + "Audio1.mp3";
    });
    QCOMPARE(tried, QStringList({"/r/Audio1.mp3", "/r/Audio1.mp3", "/r/Audio2.mp3"}));
    QCOMPARE(path.value(), QString("/r/Audio2.mp3"));
    QCOMPARE(counter, 3);
}

// Same rule as countingRule, but checked against real files in a temporary folder through the
// default existence check.
void TestFileNaming::realFolder_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("counterAfter");
    QTest::newRow("empty folder") << QStringList() << "Audio1.mp3" << 1;
    QTest::newRow("Audio1 and Audio2 present") << QStringList{"Audio1.mp3", "Audio2.mp3"} << "Audio3.mp3" << 4;
    // A file that differs only in case counts as a different name. This expectation holds on file
    // systems that tell names apart by case.
    QTest::newRow("case differs: another file") << QStringList{"AUDIO1.MP3"} << "Audio1.mp3" << 1;
}

void TestFileNaming::realFolder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, name);
    QFETCH(int, counterAfter);
    // QTemporaryDir removes the folder and its contents when it goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString audioDir = dir.path() + "/";
    for (const QString &n : present)
        touch(audioDir + n);
    int counter = 1;
    // Without a predicate, NextRecordingPath checks the disk itself.
    QCOMPARE(NextRecordingPath(audioDir, "Audio", counter, ".mp3").value(), audioDir + name);
    QCOMPARE(counter, counterAfter);
}

void TestFileNaming::sequenceOfRecordings()
{
    // A fresh start in an empty folder, each recording leaving its file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString audioDir = dir.path() + "/";
    int counter = 1;
    QStringList names;
    QList<int> counters;
    // The counter stays on a free number and jumps one past a taken one.
    for (int i = 0; i < 4; ++i) {
        const QString path = NextRecordingPath(audioDir, "Audio", counter, ".mp3").value();
        // Creating the file makes its name taken for the next call, as a finished recording would.
        // Trace: Audio1 is free (counter 1); Audio1 is taken, so Audio2 is used (counter 3);
        // Audio3 is free (counter 3); Audio3 is taken, so Audio4 is used (counter 5).
        touch(path);
        names << QFileInfo(path).fileName();
        counters << counter;
    }
    QCOMPARE(names, QStringList({"Audio1.mp3", "Audio2.mp3", "Audio3.mp3", "Audio4.mp3"}));
    QCOMPARE(counters, QList<int>({1, 3, 3, 5}));
    // A different format after that starts at the counter, not at 1.
    QCOMPARE(QFileInfo(NextRecordingPath(audioDir, "Audio", counter, ".wav").value()).fileName(),
             QString("Audio5.wav"));
}

// PathIsTaken counts a regular file, a directory, a symlink and a dangling symlink as taking a
// name; only a name with no entry at all is free. A check that follows links, such as
// QFileInfo::exists, would call the dangling link free.
void TestFileNaming::whatTakesAName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + "/";
    touch(d + "file.mp3");
    QVERIFY(QDir().mkdir(d + "folder.mp3"));
    QVERIFY(QFile::link(d + "file.mp3", d + "link.mp3"));
    QVERIFY(QFile::link(d + "missing-target", d + "dangling.mp3"));
    QVERIFY(PathIsTaken(d + "file.mp3"));
    QVERIFY(PathIsTaken(d + "folder.mp3"));
    QVERIFY(PathIsTaken(d + "link.mp3"));
    QVERIFY(PathIsTaken(d + "dangling.mp3")); // writing there would create the target
    QVERIFY(!PathIsTaken(d + "free.mp3"));

    int counter = 1;
    // NextRecordingPath uses the same rule, so a directory named Audio1.mp3 pushes the result on
    // to Audio2.mp3.
    QVERIFY(QDir().mkdir(d + "Audio1.mp3"));
    QCOMPARE(NextRecordingPath(d, "Audio", counter, ".mp3").value(), d + "Audio2.mp3");
}

// Covers the top of the int range, where stepping past a taken name would overflow.
void TestFileNaming::counterAtTheLargestNumber()
{
    const int largest = std::numeric_limits<int>::max();
    // Free: the largest number is used as it is.
    int counter = largest;
    // The predicate calls every name free, so INT_MAX is used as it is and the counter is not
    // changed.
    QCOMPARE(NextRecordingPath("/r/", "A", counter, ".mp3", [](const QString &) { return false; }).value(),
             "/r/A" + QString::number(largest) + ".mp3");
    QCOMPARE(counter, largest);
    // Taken: counting would pass the 32-bit range; no name, counter kept.
    counter = largest;
    QVERIFY(!NextRecordingPath("/r/", "A", counter, ".mp3", [](const QString &) { return true; }).has_value());
    QCOMPARE(counter, largest);
    // Starting one below the maximum, both that number and INT_MAX are taken and the next step
    // would overflow. The call yields no name and puts the counter back to its start value, not to
    // the last number tried.
    counter = largest - 1;
    QVERIFY(!NextRecordingPath("/r/", "A", counter, ".mp3", [](const QString &) { return true; }).has_value());
    QCOMPARE(counter, largest - 1);
}

// EnsureOutputFolder creates every missing level of the path, including a name with a blank. It
// succeeds again when the folder already exists.
void TestFileNaming::outputFolderCreated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString audioDir = dir.path() + "/a b/Tavelock/Voxmere/";
    QVERIFY(!QFileInfo::exists(audioDir));
    QVERIFY(EnsureOutputFolder(audioDir));
    QVERIFY(QFileInfo(audioDir).isDir());
    QVERIFY(EnsureOutputFolder(audioDir)); // already there
    int counter = 1;
    QCOMPARE(NextRecordingPath(audioDir, "Audio", counter, ".mp3").value(), audioDir + "Audio1.mp3");
}

// EnsureOutputFolder fails when a regular file stands at the folder path itself or at a level on
// the way to it.
void TestFileNaming::outputFolderThatIsAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.path() + "/plain");
    QVERIFY(!EnsureOutputFolder(dir.path() + "/plain/"));
    QVERIFY(!EnsureOutputFolder(dir.path() + "/plain/below/"));
}

// ReserveOutputFile creates a new empty file. It fails on a name that is already taken and leaves
// the existing file untouched.
void TestFileNaming::reserveOutputFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + "/";
    QVERIFY(ReserveOutputFile(d + "Audio1.mp3"));
    QVERIFY(QFileInfo(d + "Audio1.mp3").isFile()); // reserved: there, and empty
    QCOMPARE(QFileInfo(d + "Audio1.mp3").size(), 0);
    QVERIFY(!ReserveOutputFile(d + "Audio1.mp3")); // now taken

    QFile taken(d + "Audio2.mp3");
    // Writes 4 bytes so that the size check below can show the file was not truncated.
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("kept") == 4);
    taken.close();
    QVERIFY(!ReserveOutputFile(d + "Audio2.mp3"));
    QCOMPARE(QFileInfo(d + "Audio2.mp3").size(), 4); // an existing file is kept as it was
    // A missing parent folder makes the reservation fail, and the parent is not created along the
    // way.
    QVERIFY(!ReserveOutputFile(d + "missing/Audio1.mp3"));
    QVERIFY(!QFileInfo::exists(d + "missing"));
}

void TestFileNaming::cannotCreateInReadOnlyFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path() + "/";
    QVERIFY(QDir().mkdir(d + "locked"));
    // Leaves only read and search rights for the owner, so creating an entry inside the folder
    // should be refused.
    QFile::setPermissions(d + "locked", QFile::ReadOwner | QFile::ExeOwner);
    // A user whose rights override folder permissions, such as root, could still write, so the
    // test is skipped for them.
    if (QFileInfo(d + "locked").isWritable())
        QSKIP("running with rights that ignore folder permissions");
    QVERIFY(!ReserveOutputFile(d + "locked/Audio1.mp3"));
    QVERIFY(!QFileInfo::exists(d + "locked/Audio1.mp3"));
    // Gives write permission back so that QTemporaryDir can delete the folder at the end.
    QFile::setPermissions(d + "locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Builds a main() that runs the tests without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFileNaming)
#include "test_file_naming.moc"
