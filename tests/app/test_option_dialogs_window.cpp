// The main window's ways into the option dialogs: the Options button and
// menu entry, the save folder button, the MP3 settings button; and what the
// dialogs change in the window.
#include "options/Generaloptionunit.h"
#include "options/Mp3unit.h"
#include "recording/RecordingTestKit.h"
#include "support/WindowTestMain.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using recordingtest::RecordingWindow;

// Each test builds its own RecordingWindow and drives its TForm1; a dialog that opens modally is
// handled by a zero-delay timer queued beforehand, because the opening call does not return until
// that dialog's modal loop ends.
class TestOptionDialogsWindow : public QObject {
    Q_OBJECT
private slots:
    void optionsButtonAndMenuOpenTheKeptDialog_data();
    void optionsButtonAndMenuOpenTheKeptDialog();
    void closeChangesTheNextRecordingsName();
    void saveFolderButtonChoosesWithoutTheDialog();
    void mp3ButtonOpensANewDialogEachTime();
    void dialogsLockedWhileRecording();
};

// Two rows run the same check, once through the toolbar button and once through the menu action.
void TestOptionDialogsWindow::optionsButtonAndMenuOpenTheKeptDialog_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("toolbar") << false;
    QTest::newRow("menu") << true;
}

void TestOptionDialogsWindow::optionsButtonAndMenuOpenTheKeptDialog()
{
    QFETCH(bool, fromMenu);
    RecordingWindow w;
    TForm1 &f = *w.form;
    // Holds the dialog found on each of the two openings; zero-initialised so an opening that
    // shows no dialog leaves its slot null and fails the checks.
    TGeneralOptionForm *seen[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The timer fires inside the dialog's modal loop, so the dialog is the active modal widget
        // there; Escape closes it and lets the call below return. i is captured by value because
        // the loop goes on changing it.
        QTimer::singleShot(0, &f, [&, i] {
            seen[i] = qobject_cast<TGeneralOptionForm *>(QApplication::activeModalWidget());
            if (seen[i])
                QTest::keyClick(seen[i], Qt::Key_Escape);
        });
        if (fromMenu)
            f.GeneralOptions1->trigger();
        else
            f.ToolButton5->click();
    }
    QVERIFY(seen[0]);
    QCOMPARE(seen[1], seen[0]); // one dialog for the run
    // The form keeps the dialog it showed in GeneralOptionForm, so both openings used that same
    // object.
    QCOMPARE(f.GeneralOptionForm, seen[0]);
}

void TestOptionDialogsWindow::closeChangesTheNextRecordingsName()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    QTimer::singleShot(0, &f, [&] {
        auto *d = qobject_cast<TGeneralOptionForm *>(QApplication::activeModalWidget());
        QVERIFY(d);
        // The text typed into Edit1 becomes OutputName once Button1 is clicked, so the first
        // recording is named "Memo" plus the counter 1, giving Memo1.mp3.
        d->Edit1->setText("Memo");
        d->Button1->click();
    });
    f.ToolButton5Click();
    QCOMPARE(OptionValues().OutputName, QString("Memo"));
    QVERIFY(w.record(300));
    QVERIFY(QFile::exists(w.audioDir() + "Memo1.mp3"));
}

void TestOptionDialogsWindow::saveFolderButtonChoosesWithoutTheDialog()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    // Creating the dialog without showing it makes its hooks reachable, so the folder picker is
    // replaced and returns the chosen path without any window appearing.
    f.CreateGeneralOptionForm();
    const QString chosen = w.data.filePath("elsewhere");
    f.GeneralOptionForm->hooks.chooseDirectory = [&](QWidget *, const QString &, const QString &) {
        return chosen;
    };
    f.SpeedButton6->click();
    QVERIFY(!f.GeneralOptionForm->isVisible());
    // The chosen folder shows in the window's Edit1, in ProjectDir with one trailing slash, and in
    // Config.ini under [Other] AudioDir.
    QCOMPARE(f.Edit1->text(), chosen);
    QCOMPARE(ProjectDir()->AudioDir, chosen + '/');
    QCOMPARE(IniFile(ConfigIniPath()).ReadString("Other", "AudioDir", "0"), chosen + '/');
    // The next recording goes there (named with the prefix the dialog loaded).
    QVERIFY(w.record(300));
    QCOMPARE(QDir(chosen).entryList({"*.mp3"}, QDir::Files),
             QStringList{OptionValues().OutputName + "1.mp3"});
}

void TestOptionDialogsWindow::mp3ButtonOpensANewDialogEachTime()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    // A QPointer turns null when the dialog is deleted, which is how the test sees that the dialog
    // did not outlive its modal loop.
    QPointer<TMp3Form> first;
    bool opened = false;
    QTimer::singleShot(0, &f, [&] {
        first = qobject_cast<TMp3Form *>(QApplication::activeModalWidget());
        opened = !first.isNull();
        if (first)
            first->Button2->click();
    });
    f.SpeedButton22->click();
    QVERIFY(opened);
    // Destroyed once its modal loop returned.
    QVERIFY(first.isNull());
    // No TMp3Form is left anywhere among the form's children either.
    QVERIFY(!f.findChild<TMp3Form *>());
}

void TestOptionDialogsWindow::dialogsLockedWhileRecording()
{
    RecordingWindow w;
    TForm1 &f = *w.form;
    // Starts a recording by calling the slot directly.
    f.ToolButton1Click();
    QVERIFY(f.IsRecording);
    for (QWidget *control : {static_cast<QWidget *>(f.ToolButton5), static_cast<QWidget *>(f.ToolButton10),
                             static_cast<QWidget *>(f.SpeedButton6), static_cast<QWidget *>(f.SpeedButton22)})
        QVERIFY(!control->isEnabled());
    QVERIFY(!f.GeneralOptions1->isEnabled());
    // Waits until the recording has stopped and its file is saved; after that the option buttons
    // are enabled again.
    QVERIFY(w.stopAndWaitSaved());
    QVERIFY(f.ToolButton5->isEnabled() && f.ToolButton10->isEnabled() && f.SpeedButton22->isEnabled());
}

VOX_WINDOW_TEST_MAIN(TestOptionDialogsWindow)
#include "test_option_dialogs_window.moc"
