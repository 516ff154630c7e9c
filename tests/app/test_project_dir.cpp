// Where settings and recordings go.
#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// Each test function starts in a fresh temporary home, with the XDG variables and the desktop's
// user-folders file pointing into it, and with the shared ProjectDir deleted and rebuilt, so that
// no folder or setting carries over from one test to the next.
class TestProjectDir : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dataDirChoice_data();
    void dataDirChoice();
    void specialFolders();
    void setDirectories();
    void initAudioDir_data();
    void initAudioDir();
    void initAudioDirKeepsOtherSettings();
    void initAudioDirUnwritableSettings();
    void initAudioDirRefusedSettings_data();
    void initAudioDirRefusedSettings();

private:
    // Temporary home of the current test; replacing it removes the previous folder.
    QScopedPointer<QTemporaryDir> m_home;
    // Documents folder named in user-dirs.dirs; InitAudioDir's fallback lies beneath it.
    QString m_documents;
};

void TestProjectDir::init()
{
    m_home.reset(new QTemporaryDir);
    // These variables point the home, data and config locations into the temporary folder, so
    // nothing outside it is read or written.
    qputenv("HOME", m_home->path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_home->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home->path() + "/config").toUtf8());
    // The documents folder as the desktop's user folders name it.
    m_documents = m_home->path() + "/Papers";
    QDir().mkpath(m_home->path() + "/config");
    QFile dirs(m_home->path() + "/config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The line keeps $HOME as it stands; GetSpecialFolder(CSIDL_PERSONAL) is expected to resolve
    // it to m_documents.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    dirs.close();
    QDir().mkpath(m_documents);
    // ProjectDir is shared, so it is deleted first and then given a data folder inside this test's
    // home.
    DeleteProjectDir();
    ProjectDir()->SetDataDir(m_home->path() + "/data/Tavelock/Voxmere");
    // SetDataDir never creates the folder, as setDirectories shows, so it is made here for
    // Config.ini to be written.
    QDir().mkpath(ProjectDir()->DataDir);
}

void TestProjectDir::cleanup()
{
    DeleteProjectDir();
}

void TestProjectDir::dataDirChoice_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("expected"); // "<home>" stands for the home folder

    // An installed program goes under XDG_DATA_HOME plus Tavelock/Voxmere; with XDG_DATA_HOME
    // empty or relative, ~/.local/share is used instead.
    QTest::newRow("installed") << "/usr/bin/tavelock-voxmere" << "<home>/xdg"
                               << "<home>/xdg/Tavelock/Voxmere";
    QTest::newRow("default data home") << "/usr/bin/tavelock-voxmere" << ""
                                       << "<home>/.local/share/Tavelock/Voxmere";
    QTest::newRow("relative data home ignored") << "/usr/bin/tavelock-voxmere" << "rel/data"
                                                << "<home>/.local/share/Tavelock/Voxmere";
    // A program named exactly project1, in any case and with or without .exe, keeps its data in
    // its own folder; project10, or a folder that is named project1, does not.
    QTest::newRow("project1") << "/opt/vox/project1" << "<home>/xdg" << "/opt/vox/";
    QTest::newRow("Project1.exe") << "/opt/vox/Project1.exe" << "<home>/xdg" << "/opt/vox/";
    QTest::newRow("PROJECT1.EXE") << "/opt/vox/PROJECT1.EXE" << "<home>/xdg" << "/opt/vox/";
    QTest::newRow("project10 is not") << "/opt/vox/project10" << "<home>/xdg"
                                      << "<home>/xdg/Tavelock/Voxmere";
    QTest::newRow("project1 folder is not") << "/opt/project1/voxmere" << "<home>/xdg"
                                            << "<home>/xdg/Tavelock/Voxmere";
}

void TestProjectDir::dataDirChoice()
{
    QFETCH(QString, program);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    const QString home = m_home->path();
    // replace changes xdgDataHome in place, so the variable is set to the expanded path; an empty
    // row sets it empty.
    qputenv("XDG_DATA_HOME", xdgDataHome.replace("<home>", home).toUtf8());
    QString dir = ChooseDataDir(program);
    QCOMPARE(dir, expected.replace("<home>", home));
    ProjectDir()->SetDataDir(dir);
    // SetDataDir leaves exactly one trailing slash.
    QVERIFY(ProjectDir()->DataDir.endsWith('/'));
    QVERIFY(!ProjectDir()->DataDir.endsWith("//"));
}

void TestProjectDir::specialFolders()
{
    QCOMPARE(GetSpecialFolder(CSIDL_LOCAL_APPDATA), m_home->path() + "/data");
    QCOMPARE(GetSpecialFolder(CSIDL_PERSONAL), m_documents);
    QCOMPARE(GetSpecialFolder(CSIDL_STARTUP), m_home->path() + "/config/autostart");
    // An id the function does not know gives an empty string.
    QCOMPARE(GetSpecialFolder(12345), QString());
}

void TestProjectDir::setDirectories()
{
    TProjectDir dirs;
    dirs.SetDataDir("/nowhere/data");
    QCOMPARE(dirs.DataDir, QString("/nowhere/data/"));
    QVERIFY(!QFileInfo::exists("/nowhere/data")); // never created
    dirs.SetDataDir("/nowhere/data/");
    QCOMPARE(dirs.DataDir, QString("/nowhere/data/"));

    const QString deep = m_home->path() + "/a/b/c";
    // Unlike SetDataDir, SetAudioDir creates every missing parent, here a, b and c.
    dirs.SetAudioDir(deep);
    QCOMPARE(dirs.AudioDir, deep + "/");
    QVERIFY(QFileInfo(deep).isDir());
}

void TestProjectDir::initAudioDir_data()
{
    QTest::addColumn<QString>("stored");   // "<none>": no key; "<home>" expands
    QTest::addColumn<bool>("createStored"); // the stored folder exists
    QTest::addColumn<QString>("expected");  // "<docs>" is the documents fallback

    QTest::newRow("no settings") << "<none>" << false << "<docs>";
    QTest::newRow("zero") << "0" << false << "<docs>";
    QTest::newRow("empty") << "" << false << "<docs>";
    QTest::newRow("gone away") << "<home>/usb/rec/" << false << "<docs>";
    QTest::newRow("existing") << "<home>/rec/" << true << "<home>/rec/";
    QTest::newRow("no trailing slash") << "<home>/rec" << true << "<home>/rec/";
    QTest::newRow("quoted") << "\"<home>/my rec/\"" << true << "<home>/my rec/";
    // Stored path is a plain file, so the folder check fails and the fallback is used.
    QTest::newRow("a file, not a folder") << "<home>/file" << false << "<docs>";
}

void TestProjectDir::initAudioDir()
{
    QFETCH(QString, stored);
    QFETCH(bool, createStored);
    QFETCH(QString, expected);
    const QString home = m_home->path();
    stored.replace("<home>", home);
    // Fallback is the documents folder plus /Tavelock/Voxmere/, e.g.
    // <home>/Papers/Tavelock/Voxmere/.
    expected.replace("<home>", home).replace("<docs>", m_documents + "/Tavelock/Voxmere/");
    IniFile ini(ConfigIniPath());
    if (stored != "<none>")
        ini.WriteString("Other", "AudioDir", stored);
    QString unquoted = stored;
    // The quoted row stores "<home>/my rec/" within quotes; the folder itself has to be made at
    // the path without them.
    unquoted.remove('"');
    if (createStored)
        QDir().mkpath(unquoted);
    if (stored.endsWith("/file")) {
        QFile f(unquoted);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    InitAudioDir();

    QCOMPARE(ProjectDir()->AudioDir, expected);
    // Whatever folder is chosen, the fallback included, exists afterwards and is written back to
    // Config.ini.
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(ini.ReadString("Other", "AudioDir", "0"), expected);
}

void TestProjectDir::initAudioDirKeepsOtherSettings()
{
    QFile f(ConfigIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // AudioDir=0 makes InitAudioDir rewrite the file; the other section and key must survive that
    // rewrite.
    f.write("[Audio]\nVolume=60\n[Other]\nOutputName=Take\nAudioDir=0\n");
    f.close();
    InitAudioDir();
    IniFile ini(ConfigIniPath());
    QCOMPARE(ini.ReadString("Audio", "Volume", "0"), QString("60"));
    QCOMPARE(ini.ReadString("Other", "OutputName", "0"), QString("Take"));
}

void TestProjectDir::initAudioDirUnwritableSettings()
{
    // The data folder is a file: the settings cannot be written. The output
    // folder is still chosen; the error names the file.
    const QString blocked = m_home->path() + "/blocked";
    QFile f(blocked);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Config.ini would have to lie inside a file, so writing it has to fail.
    ProjectDir()->SetDataDir(blocked);
    try {
        InitAudioDir();
        QFAIL("no error");
    } catch (const IniWriteError &e) {
        QCOMPARE(e.message(), QString("Unable to write to %1/Config.ini").arg(blocked));
    }
    // The output folder is set even though the settings could not be written.
    QCOMPARE(ProjectDir()->AudioDir, m_documents + "/Tavelock/Voxmere/");
}

void TestProjectDir::initAudioDirRefusedSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("larger than 1 MB") << "large";
}

void TestProjectDir::initAudioDirRefusedSettings()
{
    // A Config.ini that is not read is not written either: the start goes
    // on with the default folder, says why once (ReadProblem) and leaves
    // the file as it is.
    QFETCH(QString, kind);
    const QString path = ConfigIniPath();
    QByteArray large;
    if (kind == "fifo") {
        // A FIFO stands in the place of Config.ini.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // The stored AudioDir names a folder that exists, so getting the fallback proves the file
        // was not read; the kMaxBytes newlines push the size past that limit by the length of the
        // header.
        large = "[Other]\nAudioDir=" + QFile::encodeName(m_home->path()) + "\n";
        large += QByteArray(IniFile::kMaxBytes, '\n');
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(large);
    }
    InitAudioDir();
    QCOMPARE(ProjectDir()->AudioDir, m_documents + "/Tavelock/Voxmere/");
    QVERIFY(!IniFile(path).ReadProblem().isEmpty());
    if (kind == "fifo") {
        // lstat looks at the path itself, so the check holds only if the FIFO was not replaced by
        // a regular file.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The oversized file is left exactly as it was written, byte for byte.
        QCOMPARE(f.readAll(), large);
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestProjectDir)
#include "test_project_dir.moc"
