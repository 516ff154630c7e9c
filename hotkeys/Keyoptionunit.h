#pragma once
// "Hot Key Options": the dialog in which the user presses the key
// combination for Record, Pause/Resume and Stop, deletes one or restores its
// default. It edits the binding tables at once; only OK writes HotKey.ini.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <functional>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace hotkeys {
// The virtual-key code of a key the window system reported; 0 when the key
// has none. Shifted symbols give their key ('!' gives the 1 key).
int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);
} // namespace hotkeys

class TKeyOptionForm : public QDialog {
    Q_OBJECT
public:
    // icons: the record, pause and stop pictures of the main window's toolbar.
    TKeyOptionForm(QWidget *owner, const QList<QIcon> &icons = {});

    // How a refused OK is told (the program's plain message box).
    std::function<void(const QString &text)> ShowMessage;

    void ReadHotKeys();
    void WriteHotKeys();

    void FormCreate();
    void FormShow();
    // key: virtual-key code. True when the key closed the dialog.
    bool FormKeyDown(int key);
    // shift: 1 Ctrl + 2 Alt + 4 Shift held with the key.
    void Edit1KeyDown(QLineEdit *sender, int key, int shift);
    void Edit1KeyUp(QLineEdit *sender);
    void Button1Click();
    void Button2Click();
    void SpeedButton18Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton19Click();
    void SpeedButton2Click();
    void SpeedButton4Click();

    QGroupBox *GroupBox1 = nullptr;  // Record
    QGroupBox *GroupBox3 = nullptr;  // Pause/Resume
    QGroupBox *GroupBox2 = nullptr;  // Stop
    QLineEdit *Edit1 = nullptr;      // entry 0
    QLineEdit *Edit3 = nullptr;      // entry 2
    QLineEdit *Edit2 = nullptr;      // entry 1
    QToolButton *SpeedButton18 = nullptr;
    QToolButton *SpeedButton19 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QPushButton *Button1 = nullptr;  // OK
    QPushButton *Button2 = nullptr;  // Cancel

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *fieldOf(int entry) const;
    int tagOf(const QLineEdit *edit) const;
    void deleteEntry(int entry);
    void defaultEntry(int entry);
};
