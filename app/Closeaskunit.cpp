/*
 * A fixed-size modal dialog whose radio buttons start from the current MinitoTray option. OK
 * writes the choice and the check box into the shared option values and into the settings file,
 * then accepts. Cancel or the title bar's close button rejects and changes nothing. The
 * constructor builds the widgets and connects the buttons, and calls FormCreate last, so both
 * radio buttons exist when one is selected.
 */
#include "app/Closeaskunit.h"
#include "app/GuardedCall.h"

#include "app/Application.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "options/OptionValues.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TCloseAskForm::TCloseAskForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Close"));
    // Only a title and a close button are shown (no minimise or maximise box); the close button
    // rejects, like Cancel.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(331, 133);
    setModal(true);

    auto *question = new QLabel(QStringLiteral("When I close the main window:"), this);
    sRadioButton1 = new QRadioButton(QStringLiteral("Minimize to Tray"), this);
    sRadioButton2 = new QRadioButton(QStringLiteral("Exit"), this);

    auto *choices = new QVBoxLayout;
    choices->setContentsMargins(16, 12, 16, 6);
    choices->setSpacing(6);
    choices->addWidget(question);
    choices->addWidget(sRadioButton1);
    choices->addWidget(sRadioButton2);
    choices->addStretch(1);

    // The bottom band with the check box and the buttons.
    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("CloseAskBottom"));
    bottom->setStyleSheet(QStringLiteral(
        "#CloseAskBottom { background: #e3e8ef; border-top: 1px solid #c4cad4; }"));
    sCheckBox1 = new QCheckBox(QStringLiteral("Don't show it again"), bottom);
    sButton1 = new QPushButton(QStringLiteral("OK"), bottom);
    sButton2 = new QPushButton(QStringLiteral("Cancel"), bottom);
    sButton1->setDefault(true);
    for (QPushButton *button : {sButton1, sButton2})
        button->setFixedWidth(72);
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(12, 6, 10, 6);
    bar->addWidget(sCheckBox1);
    bar->addStretch(1);
    bar->addWidget(sButton1);
    bar->addWidget(sButton2);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(choices, 1);
    outer->addWidget(bottom);

    // OK runs through Guarded, so an AppError escaping sButton1Click is shown and accept() is not
    // reached; Cancel needs no guard.
    connect(sButton1, &QPushButton::clicked, this, Guarded([this] { sButton1Click(); }));
    connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TCloseAskForm::FormCreate()
{
    // Both radio buttons have this dialog as parent and are auto-exclusive, so checking one clears
    // the other and exactly one is checked after this.
    if (OptionValues().MinitoTray)
        sRadioButton1->setChecked(true);
    else
        sRadioButton2->setChecked(true);
}

void TCloseAskForm::sButton1Click()
{
    TOptionValues &options = OptionValues();
    // Since exactly one button is checked, MinitoTray is false exactly when "Exit" was chosen.
    options.MinitoTray = sRadioButton1->isChecked();
    options.NotCloseAsk = sCheckBox1->isChecked();
    try {
        // NotCloseAsk is written before MinitoTray; if the first write throws, the second is not
        // attempted.
        IniFile ini(ConfigIniPath());
        ini.WriteBool(QStringLiteral("Other"), QStringLiteral("NotCloseAsk"), options.NotCloseAsk);
        ini.WriteBool(QStringLiteral("Other"), QStringLiteral("MinitoTray"), options.MinitoTray);
    } catch (...) {
        // The choice still holds for this run; the user learns it was not kept.
        VoxApplication::ShowException(std::current_exception());
    }
    // Reached after a failed write as well, so once the option values are set the dialog closes
    // with OK.
    accept();
}
