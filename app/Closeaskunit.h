#pragma once
// The close question: what closing the main window should do (hide to the
// tray or end the program), and whether to ask again.
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

class TCloseAskForm : public QDialog {
    Q_OBJECT
public:
    explicit TCloseAskForm(QWidget *owner);

    // Selects the choice from MinitoTray.
    void FormCreate();
    // OK: stores the choice in the option values and in Config.ini ("Other":
    // NotCloseAsk, then MinitoTray), then closes with OK.
    void sButton1Click();

    QRadioButton *sRadioButton1 = nullptr; // "Minimize to Tray"
    QRadioButton *sRadioButton2 = nullptr; // "Exit"
    QCheckBox *sCheckBox1 = nullptr;       // "Don't show it again"
    QPushButton *sButton1 = nullptr;       // OK
    QPushButton *sButton2 = nullptr;       // Cancel
};
