// "Open With...": the portal first, else the chooser of the applications that
// declare the file's type (GIO, here from a private applications folder), the
// chosen one started with the file's name whole.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Projectdir.h"
#include "files/OpenWith.h"
#include "support/FakeAudioBackend.h"
#include "support/StubPrograms.h"
#include "support/WindowTestMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using files::AppChoice;

class TestOpenWith : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void orderChoices_data();
    void orderChoices();
    void run_data();
    void run();
    void listMenuEntry();
    void missingFile();
    void gioListsAndLaunches_data();
    void gioListsAndLaunches();

private:
    // Path of the shell script that stands in for a player; m_stubLog is where it appends its
    // arguments.
    QString m_stub;
    QString m_stubLog;
    QTemporaryDir m_stubDir;
};

void TestOpenWith::initTestCase()
{
    // A player installed for this user only, the default for WAV files.
    QVERIFY(m_stubDir.isValid());
    m_stub = m_stubDir.filePath("voxtest-player");
    m_stubLog = m_stubDir.filePath("voxtest-player.log");
    QFile stub(m_stub);
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // Each argument goes on a line of its own, so a name passed whole shows as one line and a
    // split one as several.
    stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + m_stubLog.toUtf8() + "'\n");
    stub.close();
    QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QVERIFY(QDir().mkpath(apps));
    QFile desktop(apps + "/voxtest-player.desktop");
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    // Exec quotes the script's path and passes one file through %f; the entry declares both WAV
    // and MP3.
    desktop.write("[Desktop Entry]\nType=Application\nName=Voxtest Player\nExec=\"" + m_stub.toUtf8()
                  + "\" %f\nMimeType=audio/x-wav;audio/mpeg;\n");
    desktop.close();
    // The index that installing a desktop file brings (update-desktop-database).
    QFile cache(apps + "/mimeinfo.cache");
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.write("[MIME Cache]\naudio/x-wav=voxtest-player.desktop;\naudio/mpeg=voxtest-player.desktop;\n");
    cache.close();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(QDir().mkpath(config));
    QFile mimeapps(config + "/mimeapps.list");
    QVERIFY(mimeapps.open(QIODevice::WriteOnly));
    // Making it the default is what puts it first in gioListsAndLaunches.
    mimeapps.write("[Default Applications]\naudio/x-wav=voxtest-player.desktop\naudio/mpeg=voxtest-player.desktop\n");
}

void TestOpenWith::orderChoices_data()
{
    QTest::addColumn<QString>("defaultId");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("ordered");
    // The default moves to the front and the rest keep their order. An empty or absent default
    // changes nothing. Empty ids and repeats are dropped, keeping the first: {a, "", b, a, b} with
    // default b gives {b, a}.
    QTest::newRow("default in the middle") << "b" << QStringList{"a", "b", "c"} << QStringList{"b", "a", "c"};
    QTest::newRow("default first already") << "a" << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("no default") << "" << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("default not in the list") << "x" << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("twice and empty ids") << "b" << QStringList{"a", "", "b", "a", "b"} << QStringList{"b", "a"};
    QTest::newRow("empty") << "a" << QStringList{} << QStringList{};
}

void TestOpenWith::orderChoices()
{
    QFETCH(QString, defaultId);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, ordered);
    QList<AppChoice> all;
    for (const QString &id : ids)
        all << AppChoice{id, id.toUpper(), {}};
    QStringList result;
    for (const AppChoice &c : files::OrderChoices(defaultId, all))
        result << c.id;
    QCOMPARE(result, ordered);
}

void TestOpenWith::run_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<int>("apps");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("launches");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("result");
    // "steps" is the order of hook calls joined by blanks. A portal that answers ends the run with
    // true before any listing. An empty choice means cancel, with no launch and no message. No
    // application, or a launch that fails, ends with a message and false.
    QTest::newRow("portal asks") << true << 2 << "a" << true << "portal" << true;
    QTest::newRow("chooser, picked") << false << 2 << "b" << true << "portal list choose launch:b" << true;
    QTest::newRow("chooser, cancelled") << false << 2 << "" << true << "portal list choose" << false;
    QTest::newRow("no program") << false << 0 << "a" << true << "portal list message" << false;
    QTest::newRow("program fails") << false << 1 << "a" << false << "portal list choose launch:a message" << false;
}

void TestOpenWith::run()
{
    QFETCH(bool, portal);
    QFETCH(int, apps);
    QFETCH(QString, chosen);
    QFETCH(bool, launches);
    QFETCH(QString, steps);
    QFETCH(bool, result);
    QStringList done;
    const QString path = "/music/my take.wav";
    files::OpenWithChooser chooser;
    chooser.portal = [&](const QUrl &url) {
        done << "portal";
        // QCOMPARE returns from the function it is in when it fails, so it sits in a void lambda
        // called on the spot, while the hook still returns its value.
        [&] { QCOMPARE(url, QUrl::fromLocalFile(path)); }();
        return portal;
    };
    chooser.applications = [&](const QString &p) {
        done << "list";
        [&] { QCOMPARE(p, path); }();
        // mid(0, apps) gives none, the first, or both entries.
        return QList<AppChoice>{AppChoice{"a", "A", {}}, AppChoice{"b", "B", {}}}.mid(0, apps);
    };
    chooser.choose = [&](QWidget *, const QString &, const QList<AppChoice> &choices) {
        done << "choose";
        [&] { QCOMPARE(choices.size(), apps); }();
        return chosen;
    };
    chooser.launch = [&](const QString &id, const QString &p) {
        done << "launch:" + id;
        [&] { QCOMPARE(p, path); }();
        return launches;
    };
    chooser.showMessage = [&](const QString &) { done << "message"; };
    QCOMPARE(chooser.run(nullptr, path), result);
    QCOMPARE(done.join(' '), steps);
}

void TestOpenWith::listMenuEntry()
{
    QTemporaryDir audioDir;
    testing::FakeAudioBackend audio;
    TForm1 form(audio);
    ProjectDir()->SetAudioDir(audioDir.path());
    QFile file(ProjectDir()->AudioDir + "a.wav");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    form.ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{"a.wav"}));
    QStringList asked;
    // The portal hook records the file it was asked for and reports success, so no chooser is
    // needed.
    form.OpenWith.portal = [&](const QUrl &url) { asked << url.toLocalFile(); return true; };
    // No row: nothing.
    form.Openwith2->trigger();
    QVERIFY(asked.isEmpty());
    form.ListView1->topLevelItem(0)->setSelected(true);
    form.Openwith2->trigger();
    QCOMPARE(asked, QStringList{file.fileName()});
}

void TestOpenWith::missingFile()
{
    QTemporaryDir audioDir;
    testing::FakeAudioBackend audio;
    TForm1 form(audio);
    ProjectDir()->SetAudioDir(audioDir.path());
    // No file is created for this row.
    form.ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{"gone.wav"}));
    form.ListView1->topLevelItem(0)->setSelected(true);
    QStringList asked, messages;
    form.OpenWith.portal = [&](const QUrl &url) { asked << url.toLocalFile(); return true; };
    messageBoxHooks().showMessage = [&](const QString &text) { messages << text; };
    form.Openwith1Click();
    messageBoxHooks() = MessageBoxHooks();
    QVERIFY(asked.isEmpty());
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].contains("gone.wav"));
    // The row stays in the list even though its file is gone.
    QCOMPARE(form.ListView1->topLevelItemCount(), 1);
}

void TestOpenWith::gioListsAndLaunches_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Record1.wav";
    QTest::newRow("blanks and quotes") << "my \"best\" take's.wav";
    // Rows cover blanks, quotes, shell substitution and a leading dash in the name.
    QTest::newRow("command") << "$(touch pwned) `id`.mp3";
    QTest::newRow("leading dash") << "-x.wav";
}

void TestOpenWith::gioListsAndLaunches()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Found through the private desktop file, cache and defaults written in initTestCase.
    const QList<AppChoice> choices = files::ApplicationsFor(path);
    QVERIFY(!choices.isEmpty());
    QCOMPARE(choices.first().id, QString("voxtest-player.desktop"));
    QCOMPARE(choices.first().name, QString("Voxtest Player"));

    // Removed so that lines from an earlier row cannot match.
    QFile::remove(m_stubLog);
    QVERIFY(files::LaunchApplication(choices.first().id, path));
    const auto logText = [this] {
        QFile log(m_stubLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    // Polled because the program runs after LaunchApplication returns. Exactly the path plus one
    // newline means the name arrived as a single argument.
    QTRY_COMPARE(logText(), path + "\n");
    // The substitution in the "command" row must not have run.
    QVERIFY(!QFile::exists(dir.filePath("pwned")));
    // An unknown desktop id makes the launch report failure.
    QVERIFY(!files::LaunchApplication("no-such-program.desktop", path));
}

VOX_WINDOW_TEST_MAIN(TestOpenWith)
#include "test_open_with.moc"
