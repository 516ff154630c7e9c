/*
 * Builds the fixed-size general options dialog and moves settings between its controls, the shared
 * TOptionValues, ProjectDir and section "Other" of the config ini. Loading goes through
 * LoadOptionValues, whose callback fills each control as soon as its key is read. The Close button
 * writes the controls back to both the values and the ini. Outside effects (folder browser,
 * opening a folder, error display, program path, telling the main window) go through the
 * replaceable hooks. The folder browser stores its choice at once, while "Default" changes only
 * ProjectDir and the display until Close saves.
 */
#include "options/Generaloptionunit.h"

#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "options/OptionValues.h"
#include "options/OutputNameFilter.h"
#include "options/StartupEntry.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

namespace {

// OptionValues.cpp reads the same keys under its own "Other" literal, so the two section names
// must stay equal.
const QString kOther = QStringLiteral("Other");

QString withoutTrailingSlash(QString path)
{
    // Strips every trailing slash but keeps a lone "/": "C:/Audio//" becomes "C:/Audio", and "/"
    // stays "/".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

TGeneralOptionForm::TGeneralOptionForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GeneralOptionForm"));
    setWindowTitle(QStringLiteral("General Option"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Every child geometry below is an absolute pixel position inside this fixed size.
    setFixedSize(472, 406);

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setTabPosition(QTabWidget::West);
    sPageControl1->setGeometry(8, 8, 456, 350);
    sTabSheet1 = new QWidget;
    sPageControl1->addTab(sTabSheet1, QStringLiteral("General"));
    QWidget *page = sTabSheet1;

    GroupBox2 = new QGroupBox(QStringLiteral("Output Folder"), page);
    GroupBox2->setGeometry(10, 8, 400, 92);
    Edit7 = new QLineEdit(GroupBox2);
    Edit7->setReadOnly(true);
    // The folder can't be typed; it changes only through SpeedButton1 or SpeedButton2.
    Edit7->setEnabled(false);
    Edit7->setGeometry(12, 26, 338, 26);
    SpeedButton1 = new QToolButton(GroupBox2);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton1->setIconSize(QSize(18, 18));
    SpeedButton1->setToolTip(QStringLiteral("Choose the output folder"));
    SpeedButton1->setGeometry(356, 25, 30, 28);
    SpeedButton3 = new QPushButton(QStringLiteral("Browse"), GroupBox2);
    SpeedButton3->setGeometry(12, 58, 90, 26);
    SpeedButton2 = new QPushButton(QStringLiteral("Default"), GroupBox2);
    SpeedButton2->setGeometry(110, 58, 90, 26);

    GroupBox4 = new QGroupBox(QStringLiteral("Output File Name"), page);
    GroupBox4->setGeometry(10, 106, 400, 62);
    // "Audio" is only the starting text; LoadGeneralOptions overwrites it with the stored
    // OutputName.
    Edit1 = new QLineEdit(QStringLiteral("Audio"), GroupBox4);
    Edit1->setGeometry(12, 26, 180, 26);
    Label3 = new QLabel(QStringLiteral("+ Auto Number = File Name"), GroupBox4);
    Label3->setGeometry(200, 26, 190, 26);

    CheckBox1 = new QCheckBox(QStringLiteral("Run program when computer starts"), page);
    CheckBox1->setGeometry(14, 176, 390, 24);
    sCheckBox1 = new QCheckBox(QStringLiteral("Check new update at startup"), page);
    sCheckBox1->setGeometry(14, 202, 390, 24);
    sCheckBox2 = new QCheckBox(QStringLiteral("Show message when the save completed"), page);
    sCheckBox2->setGeometry(14, 228, 390, 24);

    sGroupBox1 = new QGroupBox(QStringLiteral("On window close"), page);
    sGroupBox1->setGeometry(10, 258, 400, 80);
    sRadioButton1 = new QRadioButton(QStringLiteral("Minimize to Tray"), sGroupBox1);
    sRadioButton1->setGeometry(12, 24, 180, 24);
    sRadioButton1->setChecked(true);
    sRadioButton2 = new QRadioButton(QStringLiteral("Exit"), sGroupBox1);
    sRadioButton2->setGeometry(200, 24, 180, 24);
    sCheckBox3 = new QCheckBox(QStringLiteral("Don't show it again"), sGroupBox1);
    sCheckBox3->setGeometry(12, 50, 370, 24);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setGeometry(374, 366, 90, 30);
    // Enter runs Close, which saves; Browse and Default are not auto-default, so focusing them
    // doesn't take Enter over.
    Button1->setDefault(true);
    for (QPushButton *b : {SpeedButton3, SpeedButton2})
        b->setAutoDefault(false);

    // Default hooks, which tests or the main window may replace after construction; showError and
    // outputFolderShown stay empty, so report falls back to a message box.
    hooks.chooseDirectory = [](QWidget *parent, const QString &caption, const QString &current) {
        return QFileDialog::getExistingDirectory(parent, caption, current);
    };
    hooks.openFolder = [](const QString &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    hooks.programPath = [] { return QCoreApplication::applicationFilePath(); };

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    // textChanged also fires for setText from loading and from Edit1Change itself, which is why
    // Edit1Change carries a reentry guard.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    // Escape and the close box: QDialog's reject, nothing saved.
}

// Uses the hook when one is set; otherwise it rethrows and shows the AppError's message in a box
// titled with the dialog's title.
void TGeneralOptionForm::report(const std::exception_ptr &error)
{
    if (hooks.showError) {
        hooks.showError(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void TGeneralOptionForm::FormCreate()
{
    LoadGeneralOptions();
}

void TGeneralOptionForm::LoadGeneralOptions()
{
    // Filled from ProjectDir before any option is read, so the folder shows even when a later read
    // ends the loading.
    Edit7->setText(ProjectDir()->AudioDir);
    // Each value shows in its control as soon as it is read; a bad one ends
    // the loading there.
    LoadOptionValues([this](OptionKey key) {
        const TOptionValues &values = OptionValues();
        switch (key) {
        case OptionKey::OutputName:
            Edit1->setText(values.OutputName);
            CheckBox1->setChecked(StartupShortcutExists());
            break;
        case OptionKey::CheckUpdateOnStart: sCheckBox1->setChecked(values.CheckUpdateOnStart); break;
        case OptionKey::ShowSaveMessage: sCheckBox2->setChecked(values.ShowSaveMessage); break;
        case OptionKey::NotCloseAsk: sCheckBox3->setChecked(values.NotCloseAsk); break;
        case OptionKey::MinitoTray:
            (values.MinitoTray ? sRadioButton1 : sRadioButton2)->setChecked(true);
            break;
        }
    });
}

void TGeneralOptionForm::SaveGeneralOptions()
{
    // The shortcut changes before any ini write. An AppError from a later write leaves the
    // shortcut changed, the keys after it unwritten, and OptionValues updated only up to that key.
    // With no programPath hook, CreateStartupShortcut gets an empty path.
    IniFile ini(ConfigIniPath());
    // The entry's existence is the setting; its failures are not reported.
    if (CheckBox1->isChecked() && !StartupShortcutExists())
        CreateStartupShortcut(hooks.programPath ? hooks.programPath() : QString());
    else if (!CheckBox1->isChecked() && StartupShortcutExists())
        RemoveStartupShortcut();

    // Writing AudioDir here is what stores a folder picked with "Default", which SpeedButton2Click
    // does not write.
    ini.WriteString(kOther, QStringLiteral("AudioDir"), ProjectDir()->AudioDir);
    TOptionValues &values = OptionValues();
    values.OutputName = Edit1->text();
    ini.WriteString(kOther, QStringLiteral("OutputName"), values.OutputName);
    values.CheckUpdateOnStart = sCheckBox1->isChecked();
    ini.WriteBool(kOther, QStringLiteral("CheckUpdateOnStart"), values.CheckUpdateOnStart);
    values.ShowSaveMessage = sCheckBox2->isChecked();
    ini.WriteBool(kOther, QStringLiteral("ShowSaveMessage"), values.ShowSaveMessage);
    values.NotCloseAsk = sCheckBox3->isChecked();
    ini.WriteBool(kOther, QStringLiteral("NotCloseAsk"), values.NotCloseAsk);
    values.MinitoTray = sRadioButton1->isChecked();
    ini.WriteBool(kOther, QStringLiteral("MinitoTray"), values.MinitoTray);
}

// Only a successful save closes with accept; an AppError is reported and the dialog stays open.
void TGeneralOptionForm::Button1Click()
{
    try {
        SaveGeneralOptions();
    } catch (const AppError &) {
        // Said, and the dialog stays open for another try.
        report(std::current_exception());
        return;
    }
    accept();
}

// Keeps the disabled edit and the main window (through outputFolderShown) showing the same folder.
void TGeneralOptionForm::showOutputFolder(const QString &shown)
{
    Edit7->setText(shown);
    if (hooks.outputFolderShown)
        hooks.outputFolderShown(shown);
}

void TGeneralOptionForm::SpeedButton1Click()
{
    // The browser starts in the current folder, passed without trailing slashes.
    const QString current = withoutTrailingSlash(ProjectDir()->AudioDir);
    const QString chosen = hooks.chooseDirectory
                               ? hooks.chooseDirectory(this, QStringLiteral("Please choose directory"), current)
                               : QString();
    // Empty means cancelled, or there is no chooseDirectory hook; nothing changes then.
    if (chosen.isEmpty())
        return;
    showOutputFolder(chosen);
    ProjectDir()->SetAudioDir(chosen);
    // Stored at once: the choice stays even when the dialog is left with Escape.
    try {
        // Writes the value ProjectDir holds after SetAudioDir, not the raw choice. A failed write
        // is reported, but the display and ProjectDir keep the new folder.
        IniFile(ConfigIniPath()).WriteString(kOther, QStringLiteral("AudioDir"), ProjectDir()->AudioDir);
    } catch (const AppError &) {
        report(std::current_exception());
    }
}

void TGeneralOptionForm::SpeedButton2Click()
{
    // The folder is built from GetSpecialFolder(CSIDL_PERSONAL) and reaches the ini only on Close.
    // The display shows ProjectDir's stored value.
    ProjectDir()->SetAudioDir(GetSpecialFolder(CSIDL_PERSONAL) + QStringLiteral("/Tavelock/Voxmere"));
    showOutputFolder(ProjectDir()->AudioDir);
}

void TGeneralOptionForm::SpeedButton3Click()
{
    // Opens whatever Edit7 shows, which after either folder button is ProjectDir's folder.
    if (hooks.openFolder)
        hooks.openFolder(Edit7->text());
}

void TGeneralOptionForm::Edit1Change()
{
    // setText below emits textChanged again; the flag makes that nested call return at once.
    if (m_filtering)
        return;
    m_filtering = true;
    const QString filtered = FilterOutputName(Edit1->text());
    // Replacing the text only when filtering changed it avoids a needless extra signal. The cursor
    // is moved to the end either way.
    if (filtered != Edit1->text())
        Edit1->setText(filtered);
    Edit1->setCursorPosition(int(Edit1->text().size()));
    m_filtering = false;
}
