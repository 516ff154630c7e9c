// "Hot Key Options": capturing a combination in a field, Delete and Default,
// the three checks of OK with their messages, Cancel and Escape.
#include "base/Projectdir.h"
#include "hotkeys/HotKeys.h"
#include "hotkeys/Keyoptionunit.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The exact text CreateDefaultHotKeyFile writes; a file equal to it after a test shows that
// nothing was stored.
const QByteArray kDefaults("[HotKey]\nCount=3\nHotKey0=x\nCASKey0=0\nHotKey1=z\nCASKey1=0\nHotKey2=y\nCASKey2=0\n");
} // namespace

class TestKeyOptionForm : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QStringList m_messages;

    std::unique_ptr<TKeyOptionForm> makeForm()
    {
        // Making the form loads the file into the tables and fields at once, without showing it.
        auto form = std::make_unique<TKeyOptionForm>(nullptr);
        form->ShowMessage = [this](const QString &text) { m_messages << text; };
        return form;
    }
    QString ini() const { return hotkeys::HotKeyIniPath(); }

private slots:
    // The data directory is set once for all tests; init then writes fresh defaults before each
    // row.
    void initTestCase() { ProjectDir()->SetDataDir(m_dir.path()); }
    void init()
    {
        m_messages.clear();
        QFile::remove(ini());
        hotkeys::CreateDefaultHotKeyFile(ini());
    }

    void layoutAndFields();
    void noFileLeavesTheFieldsEmpty();
    void capture_data();
    void capture();
    void modifierAloneLeavesTheFieldEmpty();
    void deleteStoresMinusOneAnd255();
    void defaultButtons();
    void okChecks_data();
    void okChecks();
    void cancelReturnsToTheFile();
    void escapeClosesWithoutWriting();
    void punctuationKeepsItsNameAfterReopening();
};

void TestKeyOptionForm::layoutAndFields()
{
    auto form = makeForm();
    QCOMPARE(form->windowTitle(), QString("Hot Key Options"));
    // The group boxes run Record, Pause/Resume, Stop from top to bottom, yet Edit2 holds Stop
    // (F11) and Edit3 Pause (F10), matching table entries 1 and 2.
    QCOMPARE(form->size(), QSize(504, 321));
    QCOMPARE(form->GroupBox1->title(), QString("Record Key"));
    QCOMPARE(form->GroupBox3->title(), QString("Pause/Resume Key"));
    QCOMPARE(form->GroupBox2->title(), QString("Stop Key"));
    QVERIFY(form->GroupBox1->y() < form->GroupBox3->y() && form->GroupBox3->y() < form->GroupBox2->y());
    QCOMPARE(form->Edit1->width(), 201);
    QVERIFY(form->Edit1->isReadOnly() && form->Edit2->isReadOnly() && form->Edit3->isReadOnly());
    QCOMPARE(form->Button1->text(), QString("OK"));
    QCOMPARE(form->Button2->text(), QString("Cancel"));
    QCOMPARE(form->SpeedButton18->text(), QString("Delete"));
    QCOMPARE(form->SpeedButton19->text(), QString("Default"));
    // The fields show the file's keys.
    QCOMPARE(form->Edit1->text(), QString("F9"));
    QCOMPARE(form->Edit2->text(), QString("F11"));
    QCOMPARE(form->Edit3->text(), QString("F10"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Focus arrives only after the show event is processed, so it is waited for.
    QTRY_VERIFY(form->Edit1->hasFocus());
}

void TestKeyOptionForm::noFileLeavesTheFieldsEmpty()
{
    QFile::remove(ini());
    auto form = makeForm();
    QCOMPARE(HotKeyCount, 0);
    QVERIFY(form->Edit1->text().isEmpty() && form->Edit2->text().isEmpty() && form->Edit3->text().isEmpty());
}

void TestKeyOptionForm::capture_data()
{
    // The field index is also the table index: Edit1 is entry 0 (Record), Edit2 entry 1 (Stop),
    // Edit3 entry 2 (Pause).
    QTest::addColumn<int>("field");  // 0 Edit1, 1 Edit2, 2 Edit3
    QTest::addColumn<QList<int>>("keys");  // pressed in turn, modifiers held
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("code");
    QTest::newRow("Ctrl, Alt, then F5") << 0 << QList<int>{Qt::Key_Control, Qt::Key_Alt, Qt::Key_F5}
                                        << "Ctrl + Alt + F5" << 3 << 116;
    // Whatever the press order, the prefix is always written Ctrl, Alt, Shift, and the mask is 1 +
    // 4 = 5.
    QTest::newRow("Shift and Ctrl listed Ctrl first")
        << 1 << QList<int>{Qt::Key_Shift, Qt::Key_Control, Qt::Key_R} << "Ctrl + Shift + R" << 5 << int('R');
    QTest::newRow("plain key") << 2 << QList<int>{Qt::Key_Home} << "Num 7" << 0 << 0x24;
    // Tab and Enter are captured as keys, not used to move focus or press the default button.
    QTest::newRow("Tab is a key here") << 0 << QList<int>{Qt::Key_Tab} << "Tab" << 0 << 9;
    QTest::newRow("Enter is a key here") << 0 << QList<int>{Qt::Key_Return} << "Enter" << 0 << 13;
}

void TestKeyOptionForm::capture()
{
    QFETCH(int, field);
    QFETCH(QList<int>, keys);
    QFETCH(QString, text);
    QFETCH(int, mask);
    QFETCH(int, code);
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QLineEdit *edit = QList<QLineEdit *>{form->Edit1, form->Edit2, form->Edit3}[field];
    edit->setFocus();
    Qt::KeyboardModifiers held;
    // held only grows, so each later key is pressed with every modifier pressed before it, the
    // modifier key itself included.
    for (int key : keys) {
        if (key == Qt::Key_Control)
            held |= Qt::ControlModifier;
        else if (key == Qt::Key_Alt)
            held |= Qt::AltModifier;
        else if (key == Qt::Key_Shift)
            held |= Qt::ShiftModifier;
        QTest::keyPress(edit, Qt::Key(key), held);
    }
    QCOMPARE(edit->text(), text);
    // Capture updates the tables straight away, and the form stays open.
    QCOMPARE(int(HotKeyCAS[field]), mask);
    QCOMPARE(int(HotKeyCodes[field]), code);
    QVERIFY(form->isVisible());
    // Nothing is stored before OK.
    QCOMPARE(readFile(ini()), kDefaults);
}

void TestKeyOptionForm::modifierAloneLeavesTheFieldEmpty()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Edit1->setFocus();
    // As the window system reports it: the state before the press, which
    // the event turns into the state after it.
    QTest::keyPress(form->Edit1, Qt::Key_Control, Qt::NoModifier);
    // Pressing a modifier alone shows only its prefix.
    QCOMPARE(form->Edit1->text(), QString("Ctrl + "));
    QTest::keyRelease(form->Edit1, Qt::Key_Control, Qt::ControlModifier);
    // Releasing it with no other key clears the field.
    QCOMPARE(form->Edit1->text(), QString());
    // The key code stays; the mask is the one pressed.
    QCOMPARE(int(HotKeyCodes[0]), 120);
    QCOMPARE(int(HotKeyCAS[0]), 1);
}

void TestKeyOptionForm::deleteStoresMinusOneAnd255()
{
    auto form = makeForm();
    // SpeedButton3 clears Pause/Resume, entry 2: code 255 and mask -1.
    form->SpeedButton3->click();  // Pause/Resume
    QCOMPARE(form->Edit3->text(), QString());
    QCOMPARE(int(HotKeyCodes[2]), 255);
    QCOMPARE(int(HotKeyCAS[2]), -1);
    // OK accepts with one empty field, since only two equal fields stop it.
    form->Button1->click();
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(form->result(), int(QDialog::Accepted));
    const QByteArray file = readFile(ini());
    QVERIFY2(file.contains("CASKey2=-1\n"), file);
    // The file form of code 255, the same as the deleted rows in the other hot key tests.
    QVERIFY2(file.contains("HotKey2=\xc3\xbf\n"), file);
    hotkeys::ReadHotKeyFile(ini());
    QCOMPARE(int(HotKeyCodes[2]), 255);
    QCOMPARE(int(HotKeyCAS[2]), -1);
}

void TestKeyOptionForm::defaultButtons()
{
    auto form = makeForm();
    // The Delete buttons for Record, Stop and Pause, followed by the three Default buttons.
    for (QToolButton *del : {form->SpeedButton18, form->SpeedButton1, form->SpeedButton3})
        del->click();
    form->SpeedButton19->click();
    form->SpeedButton2->click();
    form->SpeedButton4->click();
    QCOMPARE(form->Edit1->text(), QString("F9"));
    QCOMPARE(form->Edit2->text(), QString("F11"));
    QCOMPARE(form->Edit3->text(), QString("F10"));
    QCOMPARE(QList<int>({HotKeyCodes[0], HotKeyCodes[1], HotKeyCodes[2]}), QList<int>({120, 122, 121}));
    QCOMPARE(QList<int>({HotKeyCAS[0], HotKeyCAS[1], HotKeyCAS[2]}), QList<int>({0, 0, 0}));
    // Default restores the tables and fields but does not write the file.
    QCOMPARE(readFile(ini()), kDefaults);
}

void TestKeyOptionForm::okChecks_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("pause");
    QTest::addColumn<QString>("message");
    // The checks run in this order and only the first failing one is reported, which is why all
    // three fields equal gives the Record = Pause/Resume message.
    const QString recordPause = "Record Key = Pause/Resume Key!\n\nPlease use different key";
    const QString recordStop = "Record Key = Stop Key!\n\nPlease use different key";
    const QString pauseStop = "Pause/Resume Key = Stop Key!\n\nPlease use different key";
    QTest::newRow("record = pause") << "F9" << "F11" << "F9" << recordPause;
    QTest::newRow("record = stop") << "F9" << "F9" << "F10" << recordStop;
    QTest::newRow("pause = stop") << "F9" << "F10" << "F10" << pauseStop;
    QTest::newRow("all three: the first check") << "F9" << "F9" << "F9" << recordPause;
    // Two empty fields count as equal and fail the Pause = Stop check.
    QTest::newRow("two empty fields") << "F9" << "" << "" << pauseStop;
    QTest::newRow("one empty field") << "" << "F11" << "F10" << "";
    QTest::newRow("all different") << "F9" << "F11" << "F10" << "";
}

void TestKeyOptionForm::okChecks()
{
    QFETCH(QString, record);
    QFETCH(QString, stop);
    QFETCH(QString, pause);
    QFETCH(QString, message);
    auto form = makeForm();
    form->show();
    // setText skips key capture, so only the field texts differ while the tables keep the file's
    // keys.
    form->Edit1->setText(record);
    form->Edit2->setText(stop);
    form->Edit3->setText(pause);
    // A code no row uses, so a file containing HotKey0=A proves OK wrote the tables.
    HotKeyCodes[0] = 'A';  // so that a write shows
    form->Button1->click();
    if (message.isEmpty()) {
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!form->isVisible());
        QVERIFY(readFile(ini()).contains("HotKey0=A\n"));
    } else {
        QCOMPARE(m_messages, QStringList{message});
        QVERIFY(form->isVisible());
        // A failed check keeps the dialog open and the file unchanged.
        QCOMPARE(readFile(ini()), kDefaults);
    }
}

void TestKeyOptionForm::cancelReturnsToTheFile()
{
    auto form = makeForm();
    form->show();
    // Record deleted and Ctrl+S captured for Stop; Cancel must undo both.
    form->SpeedButton18->click();
    form->Edit2->setFocus();
    QTest::keyPress(form->Edit2, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(int(HotKeyCodes[1]), int('S'));
    form->Button2->click();
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Rejected));
    // Cancel rejects the dialog and reloads the tables and fields from the file.
    QCOMPARE(QList<int>({HotKeyCodes[0], HotKeyCodes[1], HotKeyCodes[2]}), QList<int>({120, 122, 121}));
    QCOMPARE(QList<int>({HotKeyCAS[0], HotKeyCAS[1], HotKeyCAS[2]}), QList<int>({0, 0, 0}));
    QCOMPARE(form->Edit1->text(), QString("F9"));
    QCOMPARE(readFile(ini()), kDefaults);
}

void TestKeyOptionForm::escapeClosesWithoutWriting()
{
    for (int where = 0; where < 2; ++where) {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // A Delete button changes the tables before Escape, so a write would show in the file.
        form->SpeedButton1->click();
        // In a field (the form sees the key first) and on the form itself.
        QWidget *target = where == 0 ? static_cast<QWidget *>(form->Edit1) : form.get();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(!form->isVisible(), where == 0 ? "field" : "form");
        QCOMPARE(form->Edit1->text(), QString("F9"));
        QCOMPARE(readFile(ini()), kDefaults);
        QVERIFY(m_messages.isEmpty());
    }
}

void TestKeyOptionForm::punctuationKeepsItsNameAfterReopening()
{
    {
        auto form = makeForm();
        form->show();
        form->Edit3->setFocus();
        // Alt+; captures as code 0xBA, named ";", mask 2; OK then writes it.
        QTest::keyPress(form->Edit3, Qt::Key_Semicolon, Qt::AltModifier);
        QCOMPARE(form->Edit3->text(), QString("Alt + ;"));
        form->Button1->click();
        QVERIFY(m_messages.isEmpty());
    }
    // The codes are cleared, so the new form's 0xBA can only come from reading the file again.
    std::fill(std::begin(HotKeyCodes), std::end(HotKeyCodes), 0);
    auto again = makeForm();
    QCOMPARE(int(HotKeyCodes[2]), 0xBA);
    QCOMPARE(int(HotKeyCAS[2]), 2);
    // The name is rebuilt from the code read back, so a key above 127 keeps its name across a
    // write and read.
    QCOMPARE(again->Edit3->text(), QString("Alt + ;"));
}

QTEST_MAIN(TestKeyOptionForm)
#include "test_key_option_form.moc"
