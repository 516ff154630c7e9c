#pragma once
// The "General Option" dialog: output folder, file name prefix, start with
// the desktop session, update check at start-up, save notice, and what
// closing the main window does. Created once at start-up, when it loads the
// option values, and kept: its controls are filled only then, so edits left
// with Escape come back at the next opening.
#include <QDialog>
#include <exception>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class TGeneralOptionForm : public QDialog {
    Q_OBJECT
public:
    // The ways out of the dialog, replaceable (tests, the main window).
    struct Hooks {
        // The folder browser: the chosen folder, empty when cancelled.
        std::function<QString(QWidget *parent, const QString &caption, const QString &current)> chooseDirectory;
        // Opens a folder in the file manager.
        std::function<void(const QString &folder)> openFolder;
        // The output folder changed: the main window shows it too.
        std::function<void(const QString &shown)> outputFolderShown;
        // Shows an error raised by a setting (a file that cannot be written).
        std::function<void(const std::exception_ptr &error)> showError;
        // The running program's file, for the autostart entry.
        std::function<QString()> programPath;
    };

    // Does not load: call FormCreate() (it may raise ConvertError).
    explicit TGeneralOptionForm(QWidget *parent = nullptr);

    Hooks hooks;

    void FormCreate();          // LoadGeneralOptions
    void Button1Click();        // "Close": save, close; an error keeps it open
    void SpeedButton1Click();   // choose the output folder
    void SpeedButton2Click();   // "Default"
    void SpeedButton3Click();   // "Browse": open the output folder
    void Edit1Change();

    void LoadGeneralOptions();
    void SaveGeneralOptions();

    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;       // "Output Folder"
    QLineEdit *Edit7 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QPushButton *SpeedButton3 = nullptr;  // "Browse"
    QPushButton *SpeedButton2 = nullptr;  // "Default"
    QGroupBox *GroupBox4 = nullptr;       // "Output File Name"
    QLineEdit *Edit1 = nullptr;
    QLabel *Label3 = nullptr;
    QCheckBox *CheckBox1 = nullptr;       // start with the desktop session
    QCheckBox *sCheckBox1 = nullptr;      // CheckUpdateOnStart
    QCheckBox *sCheckBox2 = nullptr;      // ShowSaveMessage
    QGroupBox *sGroupBox1 = nullptr;      // "On window close"
    QRadioButton *sRadioButton1 = nullptr; // "Minimize to Tray"
    QRadioButton *sRadioButton2 = nullptr; // "Exit"
    QCheckBox *sCheckBox3 = nullptr;      // NotCloseAsk
    QPushButton *Button1 = nullptr;       // "Close"

private:
    void showOutputFolder(const QString &shown);
    void report(const std::exception_ptr &error);
    bool m_filtering = false;
};
