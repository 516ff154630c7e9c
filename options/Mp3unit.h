#pragma once
// The "Mp3 Options" dialog: constant or variable bit rate for MP3
// recordings. Reads section "MP3" of Config.ini on every showing, writes its
// five keys on OK; created for one use.
#include <QDialog>
#include <QStringList>
#include <exception>
#include <functional>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The bit-rate list (kbit/s) and the quality list, in stored-position order.
QStringList Mp3BitRateItems();
QStringList Mp3QualityItems();
// Positions the dialog starts from and "Defaults" returns to.
inline constexpr int kDefaultCbrBit = 8;      // "128"
inline constexpr int kDefaultVbrMiniBit = 0;  // "32"
inline constexpr int kDefaultVbrMaxiBit = 8;  // "128"
inline constexpr int kDefaultVbrQuality = 5;  // "4"

class TMp3Form : public QDialog {
    Q_OBJECT
public:
    explicit TMp3Form(QWidget *parent = nullptr);

    // Shows an error raised by a setting (a bad value, a file that cannot
    // be written); a message box when unset.
    std::function<void(const std::exception_ptr &error)> showError;

    void FormShow();
    void RadioButton1Click();
    void RadioButton2Click();
    void Button3Click();   // "Defaults"
    void Button1Click();   // "OK": save; an error keeps the dialog open

    void LoadMp3Options();
    void SaveMp3Options();

    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QFrame *Bevel1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setMode(bool constant);
    void report(const std::exception_ptr &error);
};
