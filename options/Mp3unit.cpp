/*
 * Builds the MP3 options dialog: a radio pair chooses constant or variable bit rate and enables
 * either the single CBR list or the three VBR lists with their labels. Each showing the program
 * asks for reloads section "MP3" with strict integer reads, and a stored position is applied only
 * when it falls inside its list. OK writes the mode and four list positions and closes only when
 * every write succeeded. Cancel closes without writing. Defaults resets the lists and the mode
 * without writing anything.
 */
#include "options/Mp3unit.h"

#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace {

const QString kMp3 = QStringLiteral("MP3");

// Every list has the same 120 by 26 size; selected is a position in items.
QComboBox *makeList(QWidget *parent, const QStringList &items, int selected, int x, int y)
{
    auto *list = new QComboBox(parent);
    list->addItems(items);
    list->setCurrentIndex(selected);
    list->setGeometry(x, y, 120, 26);
    return list;
}

QLabel *makeLabel(QWidget *parent, const QString &text, int x, int y, int w)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, w, 26);
    return label;
}

// A stored position outside its list keeps the list where it stands (its
// default), so OK stores a position the encoder knows.
void selectStored(QComboBox *list, int stored)
{
    // For example, a stored 14 on the 14-entry bit-rate list (positions 0 to 13), or a -1, is
    // ignored.
    if (stored >= 0 && stored < list->count())
        list->setCurrentIndex(stored);
}

} // namespace

// The ini stores positions in this list, not kbit/s, so reordering or inserting entries changes
// what existing configs mean. kDefaultCbrBit 8 is "128".
QStringList Mp3BitRateItems()
{
    return {QStringLiteral("32"),  QStringLiteral("40"),  QStringLiteral("48"),  QStringLiteral("56"),
            QStringLiteral("64"),  QStringLiteral("80"),  QStringLiteral("96"),  QStringLiteral("112"),
            QStringLiteral("128"), QStringLiteral("160"), QStringLiteral("192"), QStringLiteral("224"),
            QStringLiteral("256"), QStringLiteral("320")};
}

QStringList Mp3QualityItems()
{
    // Position 0 is quality 9 and position 9 is quality 0, so kDefaultVbrQuality 5 shows "4".
    return {QStringLiteral("9 (Lowest)"), QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"),
            QStringLiteral("5"),          QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
            QStringLiteral("1"),          QStringLiteral("0 (Highest)")};
}

TMp3Form::TMp3Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Mp3Form"));
    setWindowTitle(QStringLiteral("Mp3 Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(400, 318);

    GroupBox1 = new QGroupBox(QStringLiteral("Encoder Bitrate"), this);
    GroupBox1->setGeometry(10, 8, 380, 258);
    QWidget *g = GroupBox1;
    RadioButton1 = new QRadioButton(QStringLiteral("Constant Bitrate (CBR)"), g);
    RadioButton1->setGeometry(14, 24, 300, 24);
    // Set before the toggled connections exist, so no handler runs; the setMode(true) at the end
    // of the constructor matches it.
    RadioButton1->setChecked(true);
    Label1 = makeLabel(g, QStringLiteral("Bitrate (kbps)"), 36, 52, 190);
    ComboBox1 = makeList(g, Mp3BitRateItems(), kDefaultCbrBit, 236, 52);
    Bevel1 = new QFrame(g);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(14, 88, 352, 4);
    RadioButton2 = new QRadioButton(QStringLiteral("Variable Bitrate (VBR)"), g);
    RadioButton2->setGeometry(14, 98, 300, 24);
    Label2 = makeLabel(g, QStringLiteral("Minimum Bitrate (kbps)"), 36, 126, 190);
    ComboBox2 = makeList(g, Mp3BitRateItems(), kDefaultVbrMiniBit, 236, 126);
    Label3 = makeLabel(g, QStringLiteral("Maximum Bitrate (kbps)"), 36, 158, 190);
    ComboBox3 = makeList(g, Mp3BitRateItems(), kDefaultVbrMaxiBit, 236, 158);
    Label4 = makeLabel(g, QStringLiteral("Quality"), 36, 190, 190);
    ComboBox4 = makeList(g, Mp3QualityItems(), kDefaultVbrQuality, 236, 190);
    Label5 = makeLabel(g, QStringLiteral("Higher Quality  = Larger file"), 36, 220, 330);
    QFont note = Label5->font();
    note.setItalic(true);
    Label5->setFont(note);

    Button3 = new QPushButton(QStringLiteral("Defaults"), this);
    Button3->setGeometry(10, 278, 90, 30);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(202, 278, 90, 30);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(300, 278, 90, 30);
    // Neither Enter nor a default button saves.
    for (QPushButton *b : {Button3, Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // toggled fires for both the button turning off and the one turning on. Only the one turning
    // on calls its handler, so each switch calls setMode once.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton2Click();
    });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // Cancel writes nothing, and the next showing reloads from the ini anyway.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Needed because the initial setChecked ran before any handler was connected.
    setMode(true);
}

void TMp3Form::report(const std::exception_ptr &error)
{
    if (showError) {
        showError(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void TMp3Form::setMode(bool constant)
{
    // Constant mode enables only the CBR label and list, and disables all VBR labels (the italic
    // note too) and lists; false does the reverse.
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(ComboBox1)})
        w->setEnabled(constant);
    for (QWidget *w : {static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3),
                       static_cast<QWidget *>(Label4), static_cast<QWidget *>(Label5),
                       static_cast<QWidget *>(ComboBox2), static_cast<QWidget *>(ComboBox3),
                       static_cast<QWidget *>(ComboBox4)})
        w->setEnabled(!constant);
}

void TMp3Form::RadioButton1Click()
{
    // Acts only when its button is checked; FormShow and Button3Click call it directly to resync
    // the enabled state.
    if (RadioButton1->isChecked())
        setMode(true);
}

void TMp3Form::RadioButton2Click()
{
    if (RadioButton2->isChecked())
        setMode(false);
}

void TMp3Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing.
    // Only a show the program asks for reloads, so a restore keeps unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TMp3Form::FormShow()
{
    try {
        LoadMp3Options();
    } catch (const AppError &) {
        // The keys after the bad one keep what the lists show.
        report(std::current_exception());
    }
    // setChecked to an unchanged state emits no toggled, and a load that stops early changes
    // nothing. This call resyncs the enabled lists when CBR ends up checked; a switch to VBR was
    // already handled by RadioButton2's signal.
    RadioButton1Click();
}

void TMp3Form::LoadMp3Options()
{
    const IniFile ini(ConfigIniPath());
    // Any nonzero value means constant bit rate; 0 means variable.
    const bool constant = ini.ReadIntStrict(kMp3, QStringLiteral("Cbr")) != 0;
    RadioButton1->setChecked(constant);
    RadioButton2->setChecked(!constant);
    selectStored(ComboBox1, ini.ReadIntStrict(kMp3, QStringLiteral("CbrBit")));
    selectStored(ComboBox2, ini.ReadIntStrict(kMp3, QStringLiteral("VbrMiniBit")));
    selectStored(ComboBox3, ini.ReadIntStrict(kMp3, QStringLiteral("VbrMaxiBit")));
    selectStored(ComboBox4, ini.ReadIntStrict(kMp3, QStringLiteral("VbrQuality")));
}

void TMp3Form::SaveMp3Options()
{
    IniFile ini(ConfigIniPath());
    // Written as the strings "1" and "0" and read back as an integer.
    ini.WriteString(kMp3, QStringLiteral("Cbr"), RadioButton1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Stores list positions; for example, "128" kbit/s is stored as 8.
    ini.WriteInteger(kMp3, QStringLiteral("CbrBit"), ComboBox1->currentIndex());
    ini.WriteInteger(kMp3, QStringLiteral("VbrMiniBit"), ComboBox2->currentIndex());
    ini.WriteInteger(kMp3, QStringLiteral("VbrMaxiBit"), ComboBox3->currentIndex());
    ini.WriteInteger(kMp3, QStringLiteral("VbrQuality"), ComboBox4->currentIndex());
}

void TMp3Form::Button3Click()
{
    ComboBox1->setCurrentIndex(kDefaultCbrBit);
    ComboBox2->setCurrentIndex(kDefaultVbrMiniBit);
    ComboBox3->setCurrentIndex(kDefaultVbrMaxiBit);
    ComboBox4->setCurrentIndex(kDefaultVbrQuality);
    // Checking an already checked button emits no toggled, hence the direct RadioButton1Click
    // after it. Nothing reaches the ini until OK.
    RadioButton1->setChecked(true);
    RadioButton1Click();
}

void TMp3Form::Button1Click()
{
    try {
        SaveMp3Options();
    } catch (const AppError &) {
        report(std::current_exception());
        return;
    }
    // Reached only after all five keys were written.
    accept();
}
