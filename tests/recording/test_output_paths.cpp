// Output files that cannot be turned against the user: a name swapped for a
// symlink after Record reserved it, prefixes that hold "/" or "..", and
// encoder programs in the data folder that other users can change.
#include "base/Projectdir.h"
#include "recording/EncoderCommands.h"
#include "recording/FileNaming.h"
#include "recording/RecordingSession.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace recording;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file does not compare equal
// to non-empty expected contents.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Any failure to write ends the whole test run through qFatal. The mode is applied after closing,
// and the default empty mode leaves the permissions the file was created with.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions mode = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    if (mode)
        f.setPermissions(mode);
}

// Every entry below dir, as relative paths.
QStringList entriesBelow(const QString &dir)
{
    QStringList all;
    QDir d(dir);
    // Hidden and system entries are listed too, so dot files and special files count as new
    // entries.
    for (const QFileInfo &info : d.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                 QDir::NoDotAndDotDot)) {
        all << info.fileName();
        // Symlinked directories are listed but not entered, so a link cannot pull entries from
        // elsewhere into the list or make the recursion loop.
        if (info.isDir() && !info.isSymLink())
            for (const QString &sub : entriesBelow(info.filePath()))
                all << info.fileName() + '/' + sub;
    }
    // Sorting lets two listings be compared regardless of the order the directory returned them
    // in.
    all.sort();
    return all;
}

} // namespace

class TestOutputPaths : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void swappedNameNeverFollowed_data();
    void swappedNameNeverFollowed();
    void prefixStaysInOutputFolder_data();
    void prefixStaysInOutputFolder();
    void reservationRefusesLinks_data();
    void reservationRefusesLinks();
    void encoderInDataFolder_data();
    void encoderInDataFolder();

private:
    // Holds what Start returned, the reserved path, and the StopResult from the finished signal.
    // stopped stays empty if finished did not arrive within the wait.
    struct Run {
        StartResult start;
        QString path;
        std::optional<StopResult> stopped;
    };
    // Records for about recordMs; whileRunning runs once the file is reserved.
    Run record(OutputFormat format, const QString &outputName, int recordMs,
               const std::function<void(const QString &path)> &whileRunning = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<testing::FakeAudioBackend> m_audio;
    QString m_out;
};

// Runs before each test row. It makes a fresh temporary tree with data/ as the project data folder
// and shared/out/ as the output folder, then opens a fake card with one input and selects it so
// Start can capture.
void TestOutputPaths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath("data");
    QDir(m_dir->path()).mkpath("shared/out");
    ProjectDir()->SetDataDir(m_dir->path() + "/data");
    m_out = m_dir->path() + "/shared/out/";
    testing::FakeDevice card{"Card", true, {testing::FakeInput{"Line"}}};
    m_audio = std::make_unique<testing::FakeAudioBackend>(std::vector<testing::FakeDevice>{card});
    QVERIFY(m_audio->openOutput());
    QVERIFY(m_audio->openRecordingDevice(0) && m_audio->selectRecordingDevice(0));
    QVERIFY(m_audio->switchInputOn(0));
}

void TestOutputPaths::cleanup()
{
    // The backend is released first, then the temporary tree is removed, then the project
    // directory object.
    m_audio.reset();
    m_dir.reset();
    DeleteProjectDir();
}

TestOutputPaths::Run TestOutputPaths::record(OutputFormat format, const QString &outputName,
                                             int recordMs,
                                             const std::function<void(const QString &)> &whileRunning)
{
    Run run;
    AudioChannels channels(*m_audio);
    RecordingSession session(channels, {});
    // The lambda captures run by reference. This works because the session, and with it the
    // connection, is destroyed before record returns.
    QObject::connect(&session, &RecordingSession::finished,
                     [&run](const StopResult &r) { run.stopped = r; });
    RecordingRequest request;
    request.format = format;
    request.audioDir = m_out;
    request.outputName = outputName;
    // The returned StartResult is stored first; on failure the function returns with an empty path
    // and no StopResult.
    run.start = session.Start(request, 0);
    if (!run.start.ok)
        return run;
    run.path = session.Path();
    // whileRunning is called only after Start has reserved the file and Path() names it.
    if (whileRunning)
        whileRunning(run.path);
    QTest::qWait(recordMs);
    session.Stop();
    QElapsedTimer waited;
    waited.start();
    // finished can arrive after Stop returns. qWait processes events while polling, for at most 30
    // seconds.
    while (!run.stopped && waited.elapsed() < 30000)
        QTest::qWait(10);
    return run;
}

void TestOutputPaths::swappedNameNeverFollowed_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("swap");
    for (const auto &[name, format] : {std::pair{"WAV", FormatWav}, std::pair{"WMA", FormatWma},
                                       std::pair{"MP3", FormatMp3}, std::pair{"OGG", FormatOgg}}) {
        // The format is stored as an int column and turned back with OutputFormat(format) in the
        // test.
        QTest::addRow("%s, name kept", name) << int(format) << false;
        QTest::addRow("%s, symlink swapped in", name) << int(format) << true;
    }
}

void TestOutputPaths::swappedNameNeverFollowed()
{
    // Another user of a shared output folder replaces the reserved name with
    // a symlink to one of this user's files while the recording runs.
    QFETCH(int, format);
    QFETCH(bool, swap);
    const QString victim = m_dir->filePath("precious.txt");
    const QByteArray precious = "a file of the user's that must stay as it is\n";
    writeFile(victim, precious);
    // In the swap rows, the reserved file is deleted and a symlink to the victim is put under the
    // same name while the recording runs.
    const Run run = record(OutputFormat(format), "Take", 600, [&](const QString &path) {
        if (!swap)
            return;
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(victim, path));
    });
    QVERIFY2(run.start.ok, qPrintable(run.start.message));
    QVERIFY(run.stopped.has_value());
    // In both rows the victim's bytes and size must be unchanged.
    QCOMPARE(readAll(victim), precious);
    QCOMPARE(QFileInfo(victim).size(), qint64(precious.size()));
    if (swap) {
        // The link is still in place afterwards: nothing was written through it and nothing
        // replaced it. The session reports an error that mentions "replaced".
        QVERIFY(QFileInfo(run.path).isSymLink());
        QVERIFY(!run.stopped->saved);
        QVERIFY(!run.stopped->written);
        QVERIFY2(run.stopped->error.contains("replaced"), qPrintable(run.stopped->error));
    } else {
        QVERIFY2(run.stopped->saved, qPrintable(run.stopped->error));
        QCOMPARE(run.stopped->size, QFileInfo(run.path).size());
        // 600 ms of captured audio is expected to come to more than 1000 bytes, and the reported
        // size must match the file on disk.
        QVERIFY(run.stopped->size > 1000);
    }
}

// Each "/" in the prefix becomes "_" and dots are kept. So "../x" plus number 1 and ".wav" gives
// ".._x1.wav", and ".." gives the plain file name "..1.wav" inside the output folder.
void TestOutputPaths::prefixStaysInOutputFolder_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("../x") << "../x" << ".._x1.wav";
    QTest::newRow("a/b") << "a/b" << "a_b1.wav";
    QTest::newRow("../../x") << "../../x" << ".._.._x1.wav";
    QTest::newRow("absolute") << "/tmp/x" << "_tmp_x1.wav";
    QTest::newRow("..") << ".." << "..1.wav";
    QTest::newRow("trailing slash") << "x/" << "x_1.wav";
}

void TestOutputPaths::prefixStaysInOutputFolder()
{
    QFETCH(QString, outputName);
    QFETCH(QString, fileName);
    // A snapshot of the whole tree is taken before recording, so that any entry created outside
    // the output folder would show up in the comparison.
    const QStringList before = entriesBelow(m_dir->path());
    const Run run = record(FormatWav, outputName, 200);
    QVERIFY2(run.start.ok, qPrintable(run.start.message));
    QVERIFY(run.stopped && run.stopped->saved);
    QCOMPARE(run.path, m_out + fileName);
    QCOMPARE(QFileInfo(run.path).absolutePath() + '/', m_out);
    // The only new entry anywhere is the recording in the output folder.
    QStringList expected = before;
    expected << "shared/out/" + fileName;
    expected.sort();
    QCOMPARE(entriesBelow(m_dir->path()), expected);
}

void TestOutputPaths::reservationRefusesLinks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symlink to a file") << "link";
    QTest::newRow("dangling symlink") << "dangling";
    QTest::newRow("existing file") << "file";
}

void TestOutputPaths::reservationRefusesLinks()
{
    // What the name check missed (it was made a moment before) is still
    // never opened: the reservation creates a new file or fails.
    QFETCH(QString, kind);
    const QString victim = m_dir->filePath("precious.txt");
    writeFile(victim, "keep");
    const QString path = m_out + "Take1.wav";
    if (kind == "link")
        QVERIFY(QFile::link(victim, path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(m_dir->filePath("made-by-someone"), path));
    else
        writeFile(path, "keep");
    QString reason;
    // OpenOutputFile must fail for a link, a dangling link or an existing file, and explain why in
    // reason.
    QVERIFY(!OpenOutputFile(path, &reason).valid());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readAll(victim), QByteArray("keep"));
    // The dangling link's target was not created by following the link.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("made-by-someone")));
    QVERIFY(!ReserveOutputFile(path));
}

// Modes are octal. The planted program is used only when no one but its owner may write to it and
// the owner is the current user. 0755 and 0700 pass; group-writable, world-writable and
// other-user-owned files are passed over.
void TestOutputPaths::encoderInDataFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("used");
    QTest::newRow("0755, own") << 0755 << false << true;
    QTest::newRow("0700, own") << 0700 << false << true;
    QTest::newRow("0775, group-writable") << 0775 << false << false;
    QTest::newRow("0777, world-writable") << 0777 << false << false;
    QTest::newRow("0757, others may write") << 0757 << false << false;
    QTest::newRow("0755, another user's") << 0755 << true << false;
}

void TestOutputPaths::encoderInDataFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, used);
    // The planted script execs the system lame, and lame from PATH is the fallback, so without it
    // neither outcome can be checked.
    const QString systemLame = QStandardPaths::findExecutable("lame");
    if (systemLame.isEmpty())
        QSKIP("lame is not installed");
    // A stand-in that leaves a mark when it runs, then encodes with the real lame.
    const QString dataDir = ProjectDir()->DataDir;
    const QString marker = m_dir->filePath("planted-ran");
    const QString planted = dataDir + "lame";
    // The script creates the marker file and then execs the system lame with all its arguments, so
    // the marker shows whether the planted program ran.
    writeFile(planted, QStringLiteral("#!/bin/sh\ntouch '%1'\nexec '%2' \"$@\"\n")
                           .arg(marker, systemLame).toUtf8());
    // ::chmod sets the exact permission bits, unaffected by the umask.
    QCOMPARE(::chmod(QFile::encodeName(planted).constData(), mode_t(mode)), 0);
    if (otherOwner) {
        // Only root can hand the file to another user, so the row is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    }

    QString note;
    // FindEncoderProgram returns the data-folder program when it passes the check and lame from
    // PATH otherwise. When it passes the data-folder program over, it fills note with a message
    // naming the program and other users.
    const QString found = FindEncoderProgram(dataDir, kLameProgram, &note);
    QCOMPARE(found, used ? planted : systemLame);
    QCOMPARE(note.isEmpty(), used);
    if (!used)
        QVERIFY2(note.contains("lame") && note.contains("other users"), qPrintable(note));

    // A recording says so in its note and runs the program from PATH.
    const Run run = record(FormatMp3, "Take", 400);
    QVERIFY2(run.start.ok, qPrintable(run.start.message));
    // Start passes on the same note that the direct lookup produced.
    QCOMPARE(run.start.note, note);
    QVERIFY(run.stopped.has_value());
    QVERIFY2(run.stopped->saved, qPrintable(run.stopped->error));
    // The marker exists only when the planted program ran, which must match the lookup result.
    QCOMPARE(QFileInfo::exists(marker), used);
}

QTEST_GUILESS_MAIN(TestOutputPaths)
#include "test_output_paths.moc"
