// The file list's row actions: deleting a recording to the trash (refused
// while it plays or is paused), showing it in the file manager, opening the
// output folder from the folder button and the tray; a file removed outside
// the program is reported and nothing else changes. On the fake audio layer.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Projectdir.h"
#include "files/FileActions.h"
#include "files/FileListLogic.h"
#include "support/FakeAudioBackend.h"
#include "support/StubPrograms.h"
#include "support/WindowTestMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

// Each test drives a TForm1 built on the fake audio backend, with the message box hooks and the
// form's FileOpener swapped for lambdas that record into the lists below, so what the window would
// show, ask or open can be checked without a desktop.
class TestFileActions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowAfterRemoval_data();
    void rowAfterRemoval();
    void deleteRefused_data();
    void deleteRefused();

    void deleteMovesToTrash_data();
    void deleteMovesToTrash();
    void deleteFromTheListMenu();
    void deleteRefusedWhilePlayingOrPaused_data();
    void deleteRefusedWhilePlayingOrPaused();
    void deleteWithoutSelectedRowDoesNothing();
    void noTrashAsksFirst_data();
    void noTrashAsksFirst();
    void missingFileIsReported_data();
    void missingFileIsReported();

    void openFolderShowsTheFile();
    void folderButton_data();
    void folderButton();
    void xdgOpenGetsNamesWhole_data();
    void xdgOpenGetsNamesWhole();
    void nothingOpensTellsTheUser();

private:
    // Writes a small file named name into the audio folder, unless withFile is false, and appends
    // an unselected row with columns name, date, length, size and state; returns the path, or an
    // empty string when the file cannot be created.
    QString addRow(const QString &name, const QString &state = QString(), bool withFile = true);
    QStringList names() const;
    // Follows XDG_DATA_HOME as it stands at the call, so it points wherever noTrashAsksFirst has
    // redirected that variable.
    QString trashFolder() const { return qEnvironmentVariable("XDG_DATA_HOME") + "/Trash"; }

    QScopedPointer<QTemporaryDir> m_audioDir;
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
    QStringList m_messages;
    QStringList m_warnings;
    QStringList m_questions;
    // What every askOkCancel question answers; a test sets it before the action that asks.
    bool m_answer = false;
    // URLs handed to showItems (select the file in a file manager) and, in m_opened, to
    // desktopOpen (open a folder), in call order.
    QList<QUrl> m_shown;
    QList<QUrl> m_opened;
};

// Runs before every test, so each one starts with a fresh folder, backend, window, empty record
// lists and fresh hooks.
void TestFileActions::init()
{
    // Under the private home: the same file system as its trash.
    m_audioDir.reset(new QTemporaryDir(QDir::homePath() + "/audio-XXXXXX"));
    QVERIFY(m_audioDir->isValid());
    m_audio.reset(new testing::FakeAudioBackend);
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetAudioDir(m_audioDir->path());
    // The folder buttons read the output folder from Edit1, so it must match the folder the rows'
    // files live in.
    m_form->Edit1->setText(ProjectDir()->AudioDir);
    m_messages.clear();
    m_warnings.clear();
    m_questions.clear();
    m_shown.clear();
    m_opened.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showWarning = [this](const QString &caption, const QString &text) {
        m_warnings << caption + "|" + text;
    };
    messageBoxHooks().askOkCancel = [this](const QString &text) {
        m_questions << text;
        return m_answer;
    };
    // No desktop here: the test sees what would be shown or opened.
    m_form->FileOpener.showItems = [this](const QUrl &url) { m_shown << url; return true; };
    m_form->FileOpener.desktopOpen = [this](const QUrl &url) { m_opened << url; return true; };
    // Starting an outside program always fails here, so only the two recorded openers can succeed.
    m_form->FileOpener.startProgram = [](const QString &, const QStringList &) { return false; };
}

// The window is freed before the backend because it was built on a reference to it; the hooks go
// back to their defaults so the next test class sees no recorders.
void TestFileActions::cleanup()
{
    m_form.reset();
    m_audio.reset();
    messageBoxHooks() = MessageBoxHooks();
}

QString TestFileActions::addRow(const QString &name, const QString &state, bool withFile)
{
    // AudioDir is joined to the name as it stands, so any separator between them must come from
    // AudioDir itself.
    const QString path = ProjectDir()->AudioDir + name;
    if (withFile) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("RIFF");
    }
    auto *item = new QTreeWidgetItem(QStringList{name, "2014-6-16 10:00:00", "00:00:01", "0.00 MB", state});
    m_form->ListView1->addTopLevelItem(item);
    return path;
}

QStringList TestFileActions::names() const
{
    QStringList list;
    for (int i = 0; i < m_form->ListView1->topLevelItemCount(); ++i)
        list << m_form->ListView1->topLevelItem(i)->text(0);
    return list;
}

// The row to select after a removal, given the removed index and the rows left. Removing row 2 of
// three leaves two rows, so the new last row 1 is chosen. Removing row 1 keeps index 1, which now
// holds the former row 2. Removing the only row gives -1, meaning nothing is selected.
void TestFileActions::rowAfterRemoval_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("selected");
    QTest::newRow("only row") << 0 << 0 << -1;
    QTest::newRow("last of three") << 2 << 2 << 1;
    QTest::newRow("first of three") << 0 << 2 << 0;
    QTest::newRow("middle of three") << 1 << 2 << 1;
}

void TestFileActions::rowAfterRemoval()
{
    QFETCH(int, removed);
    QFETCH(int, remaining);
    QFETCH(int, selected);
    QCOMPARE(files::RowAfterRemoval(removed, remaining), selected);
}

// Only the exact states "Play" and "Pause" refuse a delete. The "play" row shows the comparison is
// case-sensitive, and empty or other states allow it.
void TestFileActions::deleteRefused_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("refused");
    QTest::newRow("Play") << "Play" << true;
    QTest::newRow("Pause") << "Pause" << true;
    QTest::newRow("Stop") << "Stop" << false;
    QTest::newRow("Saved") << "Saved" << false;
    QTest::newRow("Failed") << "Failed" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other case") << "play" << false;
}

void TestFileActions::deleteRefused()
{
    QFETCH(QString, state);
    QFETCH(bool, refused);
    QCOMPARE(files::DeleteRefused(state), refused);
}

void TestFileActions::deleteMovesToTrash_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("totals");
    QTest::newRow("first of three") << 0 << QStringList{"b 2.wav", "c.ogg"} << "b 2.wav"
                                    << "Total 2 files (0 mp3, 0 wma, 1 ogg, 1 wav)";
    QTest::newRow("middle of three") << 1 << QStringList{"a.mp3", "c.ogg"} << "c.ogg"
                                     << "Total 2 files (1 mp3, 0 wma, 1 ogg, 0 wav)";
    QTest::newRow("last of three") << 2 << QStringList{"a.mp3", "b 2.wav"} << "b 2.wav"
                                   << "Total 2 files (1 mp3, 0 wma, 0 ogg, 1 wav)";
}

void TestFileActions::deleteMovesToTrash()
{
    QFETCH(int, row);
    QFETCH(QStringList, left);
    QFETCH(QString, selected);
    QFETCH(QString, totals);
    const QStringList paths{addRow("a.mp3", "Saved"), addRow("b 2.wav", "Stop"), addRow("c.ogg")};
    m_form->ListView1->topLevelItem(row)->setSelected(true);
    const QString name = m_form->ListView1->topLevelItem(row)->text(0);

    // click() on a disabled button emits nothing, so the button is enabled here before it is
    // pressed.
    m_form->sSpeedButton1->setEnabled(true);
    m_form->sSpeedButton1->click();

    QVERIFY(!QFileInfo::exists(paths[row]));
    // Freedesktop trash layout: the file under files/ and a matching .trashinfo under info/ that
    // records its original Path.
    QVERIFY(QFileInfo::exists(trashFolder() + "/files/" + name));
    QFile info(trashFolder() + "/info/" + name + ".trashinfo");
    QVERIFY(info.open(QIODevice::ReadOnly));
    QVERIFY(info.readAll().contains("Path="));
    QCOMPARE(names(), left);
    QCOMPARE(m_form->SelectedRow() ? m_form->SelectedRow()->text(0) : QString(), selected);
    QCOMPARE(m_form->Label11->text(), totals);
    // Asked nothing, said nothing; the other files stay.
    QVERIFY(m_questions.isEmpty());
    QVERIFY(m_messages.isEmpty());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(QFileInfo::exists(paths[i]), i != row);
}

void TestFileActions::deleteFromTheListMenu()
{
    const QString path = addRow("only.wav", "Saved");
    m_form->ListView1->topLevelItem(0)->setSelected(true);
    m_form->Delete1->trigger();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(names().isEmpty());
    QVERIFY(!m_form->SelectedRow());
    QCOMPARE(m_form->Label11->text(), QString("Total 0 files (0 mp3, 0 wma, 0 ogg, 0 wav)"));
}

void TestFileActions::deleteRefusedWhilePlayingOrPaused_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("Play") << "Play";
    QTest::newRow("Pause (nothing playing)") << "Pause";
}

// Both states are expected to give the same warning text. The file must stay on disk and the list
// must keep both rows.
void TestFileActions::deleteRefusedWhilePlayingOrPaused()
{
    QFETCH(QString, state);
    const QString path = addRow("a.wav", state);
    addRow("b.wav");
    m_form->ListView1->topLevelItem(0)->setSelected(true);
    m_form->sSpeedButton1Click();
    QCOMPARE(m_warnings, QStringList{"Wrong|The file is Play."});
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(names(), (QStringList{"a.wav", "b.wav"}));
    QVERIFY(!QDir(trashFolder() + "/files").exists("a.wav"));
}

// With no row selected, neither delete nor "open folder" acts: no message, no warning and nothing
// shown or opened.
void TestFileActions::deleteWithoutSelectedRowDoesNothing()
{
    const QString path = addRow("a.wav");
    m_form->sSpeedButton1Click();
    m_form->OpenFolder1Click();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(names(), QStringList{"a.wav"});
    QVERIFY(m_messages.isEmpty() && m_warnings.isEmpty() && m_shown.isEmpty() && m_opened.isEmpty());
}

void TestFileActions::noTrashAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Cancel keeps the file") << false;
    QTest::newRow("OK deletes it for good") << true;
}

// Pointing XDG_DATA_HOME below a plain file makes creating the trash fail, so the delete must ask
// before removing the file for good. The current directory is moved to an empty folder so that any
// stray file written relative to it shows up in the check below.
void TestFileActions::noTrashAsksFirst()
{
    QFETCH(bool, answer);
    // No trash can be made: the data folder would lie under a plain file.
    QFile blocker(QDir::homePath() + "/not-a-folder");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (blocker.fileName() + "/share").toUtf8());
    QTemporaryDir work;
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString path = addRow("a.wav", "Saved");
    addRow("b.wav");
    m_form->ListView1->topLevelItem(0)->setSelected(true);
    m_answer = answer;
    m_form->sSpeedButton1Click();
    // The directory and the environment are restored before any check, because a failing QCOMPARE
    // returns at once and would otherwise leave them changed for the following tests.
    QDir::setCurrent(oldCurrent);
    qputenv("XDG_DATA_HOME", dataHome);

    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].contains("a.wav"));
    QCOMPARE(QFileInfo::exists(path), !answer);
    QCOMPARE(names(), (answer ? QStringList{"b.wav"} : QStringList{"a.wav", "b.wav"}));
    // Nothing was left anywhere else.
    QVERIFY(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void TestFileActions::missingFileIsReported_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("delete") << "delete";
    QTest::newRow("open folder") << "folder";
    QTest::newRow("folder button") << "button";
    QTest::newRow("tray") << "tray";
}

// The row exists but its file does not. Each of the four actions must give exactly one "Can't
// find" message naming the file, keep the row, and neither show nor open anything.
void TestFileActions::missingFileIsReported()
{
    QFETCH(QString, action);
    addRow("gone.wav", "Saved", false);
    m_form->ListView1->topLevelItem(0)->setSelected(true);
    // Totals are counted from the rows, so the missing file still counts as 1 wav, both before and
    // after the action.
    m_form->UpdateTotals();
    if (action == "delete")
        m_form->sSpeedButton1Click();
    else if (action == "folder")
        m_form->OpenFolder2->trigger();
    else if (action == "button")
        m_form->SpeedButton7Click();
    else
        m_form->O2->trigger();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].contains("gone.wav") && m_messages[0].contains("Can't find"),
             qPrintable(m_messages[0]));
    QCOMPARE(names(), QStringList{"gone.wav"});
    QCOMPARE(m_form->Label11->text(), QString("Total 1 files (0 mp3, 0 wma, 0 ogg, 1 wav)"));
    QVERIFY(m_shown.isEmpty() && m_opened.isEmpty());
}

void TestFileActions::openFolderShowsTheFile()
{
    // The blank and the '#' check that the URL is built by QUrl::fromLocalFile; as plain text in a
    // URL, '#' would start a fragment and cut the name.
    const QString path = addRow("my take #1.wav");
    m_form->ListView1->topLevelItem(0)->setSelected(true);
    m_form->OpenFolder2->trigger();
    QCOMPARE(m_shown, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(m_opened.isEmpty());

    // No file manager on the bus: the folder opens.
    m_form->FileOpener.showItems = [](const QUrl &) { return false; };
    m_form->OpenFolder1Click();
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_audioDir->path())});
    QVERIFY(m_messages.isEmpty());
}

void TestFileActions::folderButton_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("rowSelected");
    QTest::newRow("button, no row") << false << false;
    QTest::newRow("button, row") << false << true;
    QTest::newRow("tray, no row") << true << false;
    QTest::newRow("tray, row") << true << true;
}

// Button and tray entry act alike: with a row selected they show that file, and without one they
// open the output folder.
void TestFileActions::folderButton()
{
    QFETCH(bool, tray);
    QFETCH(bool, rowSelected);
    const QString path = addRow("a.mp3");
    if (rowSelected)
        m_form->ListView1->topLevelItem(0)->setSelected(true);
    if (tray)
        m_form->O2->trigger();
    else
        m_form->SpeedButton7->click();
    if (rowSelected) {
        QCOMPARE(m_shown, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(m_opened.isEmpty());
    } else {
        QVERIFY(m_shown.isEmpty());
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_audioDir->path())});
    }
}

void TestFileActions::xdgOpenGetsNamesWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "my  first take.wav";
    QTest::newRow("quotes") << "it's \"loud\".wav";
    QTest::newRow("command") << "$(touch pwned).wav";
    QTest::newRow("leading dash") << "-n.wav";
    QTest::newRow("backquotes and semicolon") << "`id`; rm x.wav";
}

// FileOpener is reset to a default DesktopOpener, and both of its openers are then made to fail,
// so the folder button has to start the stubbed xdg-open program. Names full of shell characters
// must reach it as one whole argument, and no command in them may run, which the absent pwned
// files confirm.
void TestFileActions::xdgOpenGetsNamesWhole()
{
    QFETCH(QString, name);
    testsupport::StubPrograms stubs;
    stubs.add("xdg-open");
    // A folder named after the file: the folder button opens it whole.
    QDir(m_audioDir->path()).mkdir(name);
    const QString folder = m_audioDir->path() + "/" + name;
    m_form->Edit1->setText(folder);
    m_form->FileOpener = files::DesktopOpener();
    m_form->FileOpener.showItems = [](const QUrl &) { return false; };
    m_form->FileOpener.desktopOpen = [](const QUrl &) { return false; };
    m_form->SpeedButton7Click();
    // Retried because the stub records its arguments only once the started process has run.
    QTRY_COMPARE(stubs.arguments("xdg-open"), QStringList{folder});
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/pwned"));
    QVERIFY(!QFileInfo::exists(m_audioDir->path() + "/pwned"));
}

// No row is selected, so the folder button goes straight to opening the folder. desktopOpen fails
// here and startProgram fails (set in init), so the user gets a single "Can't open" message.
void TestFileActions::nothingOpensTellsTheUser()
{
    m_form->FileOpener.desktopOpen = [](const QUrl &) { return false; };
    m_form->SpeedButton7Click();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].startsWith("Can't open"));
}

VOX_WINDOW_TEST_MAIN(TestFileActions)
#include "test_file_actions.moc"
