// The about box, the start-up splash and the help links of the main window.
#include "app/Unit1.h"

#include "about/Aboutformunit.h"
#include "about/ShellOpen.h"
#include "app/Application.h"
#include "app/GuardedCall.h"
#include "base/ProgramIdentity.h"
#include "options/OptionValues.h"

#include <QSystemTrayIcon>
#include <QUrl>

void TForm1::OpenOrSay(const QString &target)
{
    if (!about::ShellOpen(target))
        ShowMessage(QStringLiteral("Cannot open %1").arg(target));
}

void TForm1::Submitquestionbug1Click()
{
    OpenOrSay(about::MailToSupportUrl().toString(QUrl::FullyEncoded));
}

void TForm1::WebPage1Click()
{
    OpenOrSay(QString::fromLatin1(kHomePageAddress));
}

void TForm1::ProductPage1Click()
{
    OpenOrSay(QString::fromLatin1(kProductPageAddress));
}

void TForm1::About1Click()
{
    TAboutForm box(this, false);
    box.exec();
}

void TForm1::sImage1Click()
{
    WebPage1Click();
}

void TForm1::StartupSplash()
{
    const auto afterSplash = [this] {
        if (OptionValues().CheckUpdateOnStart)
            CheckUpdateQuietly();
    };
    // The tray icon is the creation sequence's last step: without it the
    // sequence ended early, after its message, and there is no splash.
    if (!TrayIcon1) {
        afterSplash();
        return;
    }
    // Modal, but shown without a loop of its own: the window's start-up
    // is done, its timers run and a second start still reaches it.
    auto *splash = new TAboutForm(this, true);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->setWindowModality(Qt::ApplicationModal);
    connect(splash, &QDialog::finished, this, Guarded(afterSplash));
    splash->show();
}
