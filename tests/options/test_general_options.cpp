// The "General Option" dialog: loading and saving section "Other", the file
// name prefix filter, the autostart entry, the folder choice and the errors
// of a settings file that cannot be written.
#include "app/Application.h"
#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "options/Generaloptionunit.h"
#include "options/OptionValues.h"
#include "options/OutputNameFilter.h"
#include "options/StartupEntry.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The key names of a section in file order.
QStringList keysOf(const QString &path, const QString &section)
{
    // Any line that starts with '[' ends the current section, so keys are collected only while the
    // last header seen names the requested section. A section header that appears twice
    // contributes the keys of both parts. For example, "[Other]" followed by "AudioDir=/x/" gives
    // {"AudioDir"}.
    QStringList keys;
    bool inside = false;
    // A file that cannot be read gives an empty byte array here, so a missing Config.ini yields an
    // empty key list rather than an error.
    for (const QByteArray &raw : readFile(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('['))
            inside = line == '[' + section + ']';
        else if (inside && line.contains('='))
            keys << line.section('=', 0, 0);
    }
    return keys;
}

// Undoes the desktop entry quoting of one Exec argument (string escapes,
// then the quoting rules).
QString unquoteExec(const QString &value)
{
    // The first pass turns \s, \n and \t into a blank, a newline and a tab, and keeps any other
    // escaped character as it is. A lone backslash at the very end is copied unchanged. For
    // example, the unquoted value "/x/a\sb" comes back as "/x/a b".
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == 's' ? QChar(' ') : n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n;
        } else {
            unescaped += value[i];
        }
    }
    // The doubled percent sign is collapsed only after the string escapes are undone, so "100%%
    // voice" becomes "100% voice".
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));
    // A value that does not start with a double quote is returned after the escape and percent
    // passes alone.
    if (!unescaped.startsWith('"'))
        return unescaped;
    QString arg;
    // The first and last characters are dropped as the surrounding quotes, and each backslash
    // inside is dropped while the character after it is kept.
    for (int i = 1; i < unescaped.size() - 1; ++i) {
        // A backslash just before the closing quote has no character inside the quotes to escape,
        // so it is copied as is.
        if (unescaped[i] == '\\' && i + 1 < unescaped.size() - 1)
            ++i;
        arg += unescaped[i];
    }
    return arg;
}

} // namespace

// Each private slot is a Qt Test function, and each slot ending in _data fills the rows for the
// slot of the same name. init and cleanup run around every test function, so each one starts with
// a fresh data folder, default option values and no autostart entry.
class TestGeneralOptions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutAsDesigned();
    void freshStart();
    void roundTripInOrder_data();
    void roundTripInOrder();
    void badFlagKeepsTheKeysBeforeIt_data();
    void badFlagKeepsTheKeysBeforeIt();
    void strippedCharacters_data();
    void strippedCharacters();
    void typingFiltersAndMovesTheCaretToTheEnd();
    void storedPrefixShowsFilteredValueKeepsIt();
    void escapeKeepsEditsUnsaved();
    void autostartEntry_data();
    void autostartEntry();
    void specialFolders_data();
    void specialFolders();
    void folderBrowse();
    void defaultFolderWaitsForClose();
    void browseOpensTheShownFolder();
    void unwritableConfigSaysSoAndStaysOpen_data();
    void unwritableConfigSaysSoAndStaysOpen();

private:
    // Owned by the test and replaced for every test function. Deleting it removes the folder
    // together with any Config.ini written into it.
    QTemporaryDir *m_data = nullptr;
    QString m_ini;
    // Holds the message of each AppError handed to the showError hook, in order. init clears it,
    // and tests compare it whole to prove that exactly one error, or none, was reported.
    QStringList m_errors;
    // A dialog as start-up creates it, errors noted.
    std::unique_ptr<TGeneralOptionForm> makeForm()
    {
        auto form = std::make_unique<TGeneralOptionForm>();
        // Rethrowing the exception_ptr is how the hook gets at the typed exception. Only AppError
        // is caught, so any other exception leaves the hook.
        form->hooks.showError = [this](const std::exception_ptr &e) {
            try {
                std::rethrow_exception(e);
            } catch (const AppError &error) {
                m_errors << error.message();
            }
        };
        // Fails the test if it is ever called. Tests that need the folder chooser replace this
        // hook first, so in every other test the chooser must stay shut.
        form->hooks.chooseDirectory = [](QWidget *, const QString &, const QString &) {
            QTest::qFail("the folder browser opened unasked", __FILE__, __LINE__);
            return QString();
        };
        // FormCreate loads the stored options into the controls. Callers get a dialog that has
        // already been filled.
        form->FormCreate();
        return form;
    }
};

void TestGeneralOptions::init()
{
    m_data = new QTemporaryDir;
    // The audio folder is placed inside the temporary data folder, so tests that compare or write
    // AudioDir never touch a real output folder.
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->filePath("out"));
    m_ini = ConfigIniPath();
    // Resets the shared option values. Otherwise values saved or loaded by an earlier test would
    // show through in this one.
    OptionValues() = TOptionValues();
    m_errors.clear();
    // The autostart entry lives under the user's config folder, outside m_data, so it is removed
    // explicitly both before and after each test.
    QFile::remove(StartupShortcutPath());
}

void TestGeneralOptions::cleanup()
{
    QFile::remove(StartupShortcutPath());
    delete m_data;
    m_data = nullptr;
}

void TestGeneralOptions::layoutAsDesigned()
{
    const auto form = makeForm();
    QCOMPARE(form->windowTitle(), QString("General Option"));
    QCOMPARE(form->sPageControl1->count(), 1);
    QCOMPARE(form->sPageControl1->tabText(0), QString("General"));
    QCOMPARE(form->sPageControl1->tabPosition(), QTabWidget::West);
    QCOMPARE(form->GroupBox2->title(), QString("Output Folder"));
    QCOMPARE(form->SpeedButton3->text(), QString("Browse"));
    QCOMPARE(form->SpeedButton2->text(), QString("Default"));
    QCOMPARE(form->GroupBox4->title(), QString("Output File Name"));
    QCOMPARE(form->Label3->text(), QString("+ Auto Number = File Name"));
    QCOMPARE(form->CheckBox1->text(), QString("Run program when computer starts"));
    QCOMPARE(form->sCheckBox1->text(), QString("Check new update at startup"));
    QCOMPARE(form->sCheckBox2->text(), QString("Show message when the save completed"));
    QCOMPARE(form->sGroupBox1->title(), QString("On window close"));
    QCOMPARE(form->sRadioButton1->text(), QString("Minimize to Tray"));
    QCOMPARE(form->sRadioButton2->text(), QString("Exit"));
    QCOMPARE(form->sCheckBox3->text(), QString("Don't show it again"));
    QCOMPARE(form->Button1->text(), QString("Close"));
    QVERIFY(form->Button1->isDefault());
    // The output folder cannot be typed into; it changes only through the folder buttons.
    QVERIFY(form->Edit7->isReadOnly() && !form->Edit7->isEnabled());
    // Every caption shows whole.
    for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
        if (!b->text().isEmpty())
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(), qPrintable(b->text()));
    }
}

void TestGeneralOptions::freshStart()
{
    const auto form = makeForm();
    // With no Config.ini, the file name prefix falls back to "0", both in the edit field and in
    // the shared values.
    QCOMPARE(form->Edit1->text(), QString("0"));
    QCOMPARE(OptionValues().OutputName, QString("0"));
    QVERIFY(!form->sCheckBox1->isChecked());
    QVERIFY(!form->sCheckBox2->isChecked());
    QVERIFY(!form->sCheckBox3->isChecked());
    // Without a stored choice, the window-close option starts on Exit, not on the tray.
    QVERIFY(form->sRadioButton2->isChecked());
    QVERIFY(!form->CheckBox1->isChecked());
    QCOMPARE(form->Edit7->text(), ProjectDir()->AudioDir);
    QVERIFY(m_errors.isEmpty());
}

void TestGeneralOptions::roundTripInOrder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("noAsk");
    QTest::addColumn<bool>("toTray");
    // The "Take " row has a trailing blank: the file gets the trimmed prefix, while the value in
    // memory keeps the blank.
    QTest::newRow("all set") << "Lecture" << true << true << true << true;
    QTest::newRow("all clear") << "Take " << false << false << false << false;
    QTest::newRow("mixed, empty prefix") << "" << true << false << true << false;
}

void TestGeneralOptions::roundTripInOrder()
{
    QFETCH(QString, prefix);
    QFETCH(bool, update);
    QFETCH(bool, notice);
    QFETCH(bool, noAsk);
    QFETCH(bool, toTray);
    {
        const auto form = makeForm();
        form->Edit1->setText(prefix);
        form->sCheckBox1->setChecked(update);
        form->sCheckBox2->setChecked(notice);
        form->sCheckBox3->setChecked(noAsk);
        (toTray ? form->sRadioButton1 : form->sRadioButton2)->setChecked(true);
        form->show();
        // Clicking Close saves the options and accepts the dialog; the checks below depend on both
        // having happened.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Accepted));
    }
    QVERIFY(m_errors.isEmpty());
    // Compares key order, not only values: AudioDir comes first, followed by the prefix and the
    // four flags in this order.
    QCOMPARE(keysOf(m_ini, "Other"), QStringList({"AudioDir", "OutputName", "CheckUpdateOnStart",
                                                  "ShowSaveMessage", "NotCloseAsk", "MinitoTray"}));
    const IniFile ini(m_ini);
    // The defaults "0" and "x" cannot match the expected values in these rows, so a missing key
    // fails the comparison instead of passing.
    QCOMPARE(ini.ReadString("Other", "AudioDir", "0"), ProjectDir()->AudioDir);
    QCOMPARE(ini.ReadString("Other", "OutputName", "0"), prefix.trimmed());
    QCOMPARE(ini.ReadString("Other", "CheckUpdateOnStart", "x"), QString(update ? "1" : "0"));
    QCOMPARE(ini.ReadString("Other", "ShowSaveMessage", "x"), QString(notice ? "1" : "0"));
    QCOMPARE(ini.ReadString("Other", "NotCloseAsk", "x"), QString(noAsk ? "1" : "0"));
    QCOMPARE(ini.ReadString("Other", "MinitoTray", "x"), QString(toTray ? "1" : "0"));
    // The values in memory follow at once.
    QCOMPARE(OptionValues().OutputName, prefix);
    QCOMPARE(OptionValues().MinitoTray, toTray);

    // The next start loads what was saved.
    OptionValues() = TOptionValues();
    const auto again = makeForm();
    QCOMPARE(again->Edit1->text(), prefix.trimmed());
    QCOMPARE(again->sCheckBox1->isChecked(), update);
    QCOMPARE(again->sCheckBox2->isChecked(), notice);
    QCOMPARE(again->sCheckBox3->isChecked(), noAsk);
    QCOMPARE(again->sRadioButton1->isChecked(), toTray);
    QCOMPARE(again->sRadioButton2->isChecked(), !toTray);
    QCOMPARE(OptionValues().ShowSaveMessage, notice);
}

void TestGeneralOptions::badFlagKeepsTheKeysBeforeIt_data()
{
    QTest::addColumn<int>("bad"); // position of the bad flag, 0..3
    const char *names[] = {"CheckUpdateOnStart", "ShowSaveMessage", "NotCloseAsk", "MinitoTray"};
    for (int i = 0; i < 4; ++i)
        QTest::addRow("%s", names[i]) << i;
}

void TestGeneralOptions::badFlagKeepsTheKeysBeforeIt()
{
    QFETCH(int, bad);
    // The flags are written in the same order as the load reads them. Only position bad holds the
    // text "yes"; every other flag holds "1".
    const QStringList names{"CheckUpdateOnStart", "ShowSaveMessage", "NotCloseAsk", "MinitoTray"};
    IniFile ini(m_ini);
    ini.WriteString("Other", "OutputName", "Memo");
    for (int i = 0; i < 4; ++i)
        ini.WriteString("Other", names[i], i == bad ? "yes" : "1");
    try {
        // The load stops at the first value that is not an integer. OutputName, read before the
        // flags, keeps "Memo", and only the flags before the bad one are set. For example, with
        // bad = 2, CheckUpdateOnStart and ShowSaveMessage are true, while NotCloseAsk and
        // MinitoTray stay false.
        LoadOptionValues();
        QFAIL("no error raised");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QString("'yes' is not a valid integer value"));
    }
    const TOptionValues &v = OptionValues();
    QCOMPARE(v.OutputName, QString("Memo"));
    const bool flags[] = {v.CheckUpdateOnStart, v.ShowSaveMessage, v.NotCloseAsk, v.MinitoTray};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(flags[i], i < bad);

    // The dialog shows what was loaded and reports the bad one.
    OptionValues() = TOptionValues();
    // FormCreate is called directly here, and the test expects the ConvertError to come out of it.
    TGeneralOptionForm form;
    try {
        form.FormCreate();
        QFAIL("no error raised");
    } catch (const ConvertError &) {
    }
    QCOMPARE(form.Edit1->text(), QString("Memo"));
    // Only three check boxes are compared, because MinitoTray is shown by the radio buttons. With
    // bad = 3, all three boxes are checked.
    const QCheckBox *boxes[] = {form.sCheckBox1, form.sCheckBox2, form.sCheckBox3};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boxes[i]->isChecked(), i < bad);
}

void TestGeneralOptions::strippedCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("a:b?c") << "a:b?c" << "abc";
    QTest::newRow("backslash") << "a\\b" << "ab";
    QTest::newRow("slash") << "a/b" << "ab";
    QTest::newRow("colon") << "a:b" << "ab";
    QTest::newRow("asterisk") << "a*b" << "ab";
    QTest::newRow("question mark") << "a?b" << "ab";
    QTest::newRow("double quote") << "a\"b" << "ab";
    QTest::newRow("less than") << "a<b" << "ab";
    QTest::newRow("greater than") << "a>b" << "ab";
    QTest::newRow("bar") << "a|b" << "ab";
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "ab";
    // Each character in this string is on the strip list, so nothing is left.
    QTest::newRow("all of them") << QString("\\/:*?\"<>|") + QChar(0) << "";
    QTest::newRow("dot alone") << "." << "";
    QTest::newRow("two dots") << ".." << "";
    // The colon is removed first, which leaves "..", and that is then cleared like the two-dot
    // row.
    QTest::newRow("dots left after stripping") << ".:." << "";
    QTest::newRow("three dots") << "..." << "...";
    QTest::newRow("leading dot") << ".take" << ".take";
    QTest::newRow("others kept") << "Tape #1 (ü) & 'x' [y] ~" << "Tape #1 (ü) & 'x' [y] ~";
    QTest::newRow("empty") << "" << "";
    // A prefix of 500 characters passes unchanged, so the filter imposes no length limit.
    QTest::newRow("long") << QString(500, 'x') << QString(500, 'x');
}

void TestGeneralOptions::strippedCharacters()
{
    QFETCH(QString, typed);
    // The same rows check both the filter function and the edit field, which shows that setText
    // passes through the same filter.
    QTEST(FilterOutputName(typed), "kept");
    const auto form = makeForm();
    form->Edit1->setText(typed);
    QTEST(form->Edit1->text(), "kept");
}

void TestGeneralOptions::typingFiltersAndMovesTheCaretToTheEnd()
{
    const auto form = makeForm();
    form->show();
    form->Edit1->clear();
    form->Edit1->setFocus();
    // keyClicks types one character at a time, so ':' and '?' are dropped as they arrive and the
    // caret ends after "abc".
    QTest::keyClicks(form->Edit1, "a:b?c");
    QCOMPARE(form->Edit1->text(), QString("abc"));
    QCOMPARE(form->Edit1->cursorPosition(), 3);
    // Pasted text too.
    form->Edit1->setCursorPosition(1);
    // Inserting "x|y" at position 1 of "abc" gives "ax|ybc", which the filter turns into "axybc".
    // The caret goes to the end, position 5, not to position 3 just after the inserted text.
    form->Edit1->insert("x|y");
    QCOMPARE(form->Edit1->text(), QString("axybc"));
    QCOMPARE(form->Edit1->cursorPosition(), 5);
}

void TestGeneralOptions::storedPrefixShowsFilteredValueKeepsIt()
{
    IniFile(m_ini).WriteString("Other", "OutputName", "a<b>c");
    const auto form = makeForm();
    QCOMPARE(form->Edit1->text(), QString("abc"));
    // Loading shows the filtered prefix but leaves the stored value untouched in memory. Only
    // Close copies the filtered text "abc" back.
    QCOMPARE(OptionValues().OutputName, QString("a<b>c"));
    form->Button1Click();
    QCOMPARE(OptionValues().OutputName, QString("abc"));
}

void TestGeneralOptions::escapeKeepsEditsUnsaved()
{
    const auto form = makeForm();
    form->show();
    form->Edit1->setText("Unsaved");
    form->sCheckBox2->setChecked(true);
    // Escape closes the dialog without saving: no Config.ini is created and the shared values keep
    // their defaults.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());
    QVERIFY(!QFile::exists(m_ini));
    QCOMPARE(OptionValues().OutputName, QString("0"));
    QVERIFY(!OptionValues().ShowSaveMessage);
    // The edits are still there at the next opening, and a later Close saves them.
    form->show();
    // The same dialog object is shown again, so its controls still hold the unsaved edits, and a
    // later Close writes them.
    QCOMPARE(form->Edit1->text(), QString("Unsaved"));
    form->Button1Click();
    QCOMPARE(IniFile(m_ini).ReadString("Other", "OutputName", "0"), QString("Unsaved"));
    QCOMPARE(IniFile(m_ini).ReadString("Other", "ShowSaveMessage", "0"), QString("1"));
}

void TestGeneralOptions::autostartEntry_data()
{
    QTest::addColumn<QString>("folder"); // under the temporary folder
    QTest::newRow("plain") << "bin";
    // Each folder row puts blanks, quotes, shell characters or a percent sign into the Exec path,
    // to test the quoting of the desktop entry.
    QTest::newRow("blanks") << "My Programs/Tavelock Voxmere";
    QTest::newRow("double quotes") << "the \"best\" recorder";
    QTest::newRow("single quote and blanks") << "Bob's apps";
    QTest::newRow("shell characters") << "a$b`c\\d;e&f(g)";
    QTest::newRow("percent") << "100% voice";
}

void TestGeneralOptions::autostartEntry()
{
    QFETCH(QString, folder);
    // The program file itself is never created; only its folder must exist.
    const QString program = m_data->filePath(folder) + "/tavelock voxmere";
    QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
    const QString entry = StartupShortcutPath();
    // The entry goes into the autostart folder of XDG_CONFIG_HOME, or of ~/.config when that
    // variable is unset, under a fixed .desktop file name.
    QCOMPARE(entry, qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + "/.config")
                        + "/autostart/Tavelock Voxmere.desktop");

    {
        const auto form = makeForm();
        // The hook supplies the path written to Exec in place of the running program's own path.
        form->hooks.programPath = [&] { return program; };
        QVERIFY(!form->CheckBox1->isChecked());
        form->CheckBox1->setChecked(true);
        form->Button1Click();
        QVERIFY(QFile::exists(entry));
        // Reopened in the same run: still checked.
        form->show();
        // Showing the dialog again in the same run keeps the box checked.
        QVERIFY(form->CheckBox1->isChecked());
    }

    const QString text = QString::fromUtf8(readFile(entry));
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QString("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains("Name=Tavelock Voxmere"));
    QVERIFY(lines.contains("Comment=Easy-to-Use Tavelock Voxmere"));
    QVERIFY(lines.contains("Icon=tavelock-voxmere"));
    // mid(5) drops "Exec=". Unquoting the value must give back the exact path for every folder
    // row.
    const QString exec = lines.filter(QRegularExpression("^Exec=")).value(0).mid(5);
    QCOMPARE(unquoteExec(exec), program);

    // The validator is optional and runs last, so a skip still leaves the Exec checks done. Output
    // containing "error" fails the test even when the exit code is zero.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (scripts/deps.sh installs it)");
    const auto check = testsupport::run(validator, {entry});
    QVERIFY2(check.exitCode == 0 && !check.out.contains("error"),
             check.out.constData());

    // A new start sees the entry; unchecking and Close removes it.
    const auto again = makeForm();
    // A new dialog checks the box because the entry file exists. Unchecking it and pressing Close
    // deletes the file.
    QVERIFY(again->CheckBox1->isChecked());
    again->CheckBox1->setChecked(false);
    again->Button1Click();
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!StartupShortcutExists());
}

void TestGeneralOptions::specialFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<config>", "<desktop>", ... or a literal
    QTest::newRow("CSIDL_STARTUP") << "CSIDL_STARTUP" << "<config>/autostart";
    // Names are matched regardless of case, as "Startup" and "startmenu" show.
    QTest::newRow("startup, any case") << "Startup" << "<config>/autostart";
    QTest::newRow("desktop") << "DESKTOPDIRECTORY" << "<desktop>";
    QTest::newRow("programs") << "PROGRAMS" << "<apps>";
    QTest::newRow("start menu") << "startmenu" << "<apps>";
    QTest::newRow("recycle") << "RECYCLE" << "<data>/Trash";
    // Names without a mapping on this platform, such as CONTROLS or DRIVES, give an empty string.
    QTest::newRow("controls") << "CONTROLS" << "";
    QTest::newRow("drives") << "DRIVES" << "";
    QTest::newRow("send to") << "SENDTO" << "";
    QTest::newRow("network") << "NETWORK" << "";
    QTest::newRow("unknown") << "FONTS" << "";
}

void TestGeneralOptions::specialFolders()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The placeholders are built with the same fallbacks as XDG_CONFIG_HOME and XDG_DATA_HOME.
    // cleanPath removes any trailing slash, so no expected path ends in '/'.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + "/.config");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + "/.local/share");
    expected.replace("<config>", QDir::cleanPath(config));
    expected.replace("<data>", QDir::cleanPath(data));
    expected.replace("<desktop>",
                     QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    expected.replace("<apps>",
                     QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)));
    QCOMPARE(SpecialFolderPath(name), expected);
    // Holds for every row, including the empty results.
    QVERIFY(!SpecialFolderPath(name).endsWith('/'));
}

void TestGeneralOptions::folderBrowse()
{
    const auto form = makeForm();
    QStringList shown;
    form->hooks.outputFolderShown = [&](const QString &path) { shown << path; };
    QString caption, current;
    QString answer;
    QWidget *owner = nullptr;
    form->hooks.chooseDirectory = [&](QWidget *parent, const QString &c, const QString &cur) {
        owner = parent;
        caption = c;
        current = cur;
        return answer;
    };
    // An empty answer stands for a cancelled chooser, so the first call below must change nothing
    // and write nothing.
    const QString before = ProjectDir()->AudioDir;

    // Cancelled: nothing changes.
    form->SpeedButton1Click();
    QCOMPARE(owner, form.get());
    QCOMPARE(caption, QString("Please choose directory"));
    // The chooser starts in AudioDir without its trailing slash. For example, ".../out/" is passed
    // as ".../out".
    QCOMPARE(current + '/', before);
    QCOMPARE(ProjectDir()->AudioDir, before);
    QVERIFY(shown.isEmpty());
    QVERIFY(!QFile::exists(m_ini));

    // Chosen: a folder that does not exist yet is created, shown as given,
    // and stored at once (also when the dialog is then left with Escape).
    answer = m_data->filePath("new place/with blanks");
    form->SpeedButton1Click();
    QVERIFY(QFileInfo(answer).isDir());
    // AudioDir stores the chosen folder with a trailing slash, while the edit field and the
    // outputFolderShown hook get the path exactly as the chooser returned it.
    QCOMPARE(ProjectDir()->AudioDir, answer + '/');
    QCOMPARE(form->Edit7->text(), answer);
    QCOMPARE(shown, QStringList{answer});
    QCOMPARE(IniFile(m_ini).ReadString("Other", "AudioDir", "0"), answer + '/');
    // Choosing a folder writes Config.ini at once, but only the AudioDir key of section Other.
    QCOMPARE(keysOf(m_ini, "Other"), QStringList{"AudioDir"});
}

void TestGeneralOptions::defaultFolderWaitsForClose()
{
    const auto form = makeForm();
    QStringList shown;
    form->hooks.outputFolderShown = [&](const QString &path) { shown << path; };
    // The Default button creates the folder and shows it with its trailing slash, but unlike the
    // folder chooser it leaves Config.ini unwritten until Close.
    form->SpeedButton2Click();
    const QString expected = GetSpecialFolder(CSIDL_PERSONAL) + "/Tavelock/Voxmere/";
    QCOMPARE(ProjectDir()->AudioDir, expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(form->Edit7->text(), expected);
    QCOMPARE(shown, QStringList{expected});
    QVERIFY(!QFile::exists(m_ini));
    form->Button1Click();
    QCOMPARE(IniFile(m_ini).ReadString("Other", "AudioDir", "0"), expected);
}

void TestGeneralOptions::browseOpensTheShownFolder()
{
    const auto form = makeForm();
    QStringList opened;
    form->hooks.openFolder = [&](const QString &folder) { opened << folder; };
    // SpeedButton3, the one captioned Browse, opens AudioDir through the openFolder hook and
    // writes nothing. SpeedButton1 is the button that chooses a folder.
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    QCOMPARE(opened, QStringList{ProjectDir()->AudioDir});
    QVERIFY(!QFile::exists(m_ini));
}

void TestGeneralOptions::unwritableConfigSaysSoAndStaysOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only Config.ini") << "readonly";
    QTest::newRow("Config.ini is a folder") << "folder";
}

void TestGeneralOptions::unwritableConfigSaysSoAndStaysOpen()
{
    QFETCH(QString, kind);
    const auto form = makeForm();
    if (kind == "readonly") {
        IniFile(m_ini).WriteString("Other", "OutputName", "Old");
        // Removes every write permission. A user whose rights ignore file permissions can still
        // write the file, so that case is skipped.
        QFile::setPermissions(m_ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (QFileInfo(m_ini).isWritable())
            QSKIP("running with rights that ignore file permissions (the folder row covers it)");
    } else {
        // A folder at the Config.ini path cannot be opened as a file, whatever the user's rights.
        QVERIFY(QDir().mkdir(m_ini));
    }
    form->show();
    form->Edit1->setText("New");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // A failed save reports exactly one error naming the path, and the dialog is not closed.
    QCOMPARE(m_errors, QStringList{"Unable to write to " + m_ini});
    QVERIFY(form->isVisible());
    if (kind == "readonly")
        QCOMPARE(IniFile(m_ini).ReadString("Other", "OutputName", "0"), QString("Old"));
    // The folder browser's immediate write says so too, and keeps the choice in memory.
    m_errors.clear();
    const QString chosen = m_data->filePath("chosen");
    form->hooks.chooseDirectory = [&](QWidget *, const QString &, const QString &) { return chosen; };
    form->SpeedButton1Click();
    QCOMPARE(m_errors, QStringList{"Unable to write to " + m_ini});
    // The write fails and is reported, yet the chosen folder is already in AudioDir with its
    // trailing slash.
    QCOMPARE(ProjectDir()->AudioDir, chosen + '/');
    // Gives the owner write rights back before cleanup removes the data folder.
    QFile::setPermissions(m_ini, QFile::ReadOwner | QFile::WriteOwner);
}

VOX_WINDOW_TEST_MAIN(TestGeneralOptions)
#include "test_general_options.moc"
