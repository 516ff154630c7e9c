#include "app/Application.h"

#include "base/AppError.h"
#include "base/InstanceChannel.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "options/OptionValues.h"
#include "base/WindowMessages.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>

VoxApplication::VoxApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kProductTitle));
    setApplicationVersion(QString::fromLatin1(kProductVersion));
    setQuitOnLastWindowClosed(false);
}

bool VoxApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

void VoxApplication::ShowException(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QString();
    }
    if (messageBoxHooks().showError) {
        messageBoxHooks().showError(text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QString::fromLatin1(kProductTitle), text);
}

MessageBoxHooks &messageBoxHooks()
{
    static MessageBoxHooks hooks;
    return hooks;
}

void ShowMessage(const QString &text)
{
    if (messageBoxHooks().showMessage) {
        messageBoxHooks().showMessage(text);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), QString::fromLatin1(kProductTitle), text);
}

void ShowWarning(const QString &caption, const QString &text)
{
    if (messageBoxHooks().showWarning) {
        messageBoxHooks().showWarning(caption, text);
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), caption, text);
}

bool AskOkCancel(const QString &text)
{
    if (messageBoxHooks().askOkCancel)
        return messageBoxHooks().askOkCancel(text);
    return QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Note"), text,
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
           == QMessageBox::Ok;
}

int RunProgram(int argc, char **argv)
{
    VoxApplication app(argc, argv);
    const QString title = QString::fromLatin1(kProductTitle);

    // 1. A running instance comes forward; this start ends quietly.
    if (InstanceChannel::postMessage(title, {WM_RESTOREAPP, 0, 0}))
        return 0;

    // 2-3. Data directory, created when missing (an installer would have).
    const QString dataDir = ChooseDataDir(QCoreApplication::applicationFilePath());
    ProjectDir()->SetDataDir(dataDir);
    QDir().mkpath(ProjectDir()->DataDir);

    // 4-5. Output folder, forms, message loop. Errors are shown, and the
    // program goes on where it can.
    try {
        InitAudioDir();
    } catch (...) {
        VoxApplication::ShowException(std::current_exception());
    }
    try {
        look::ApplyProgramLook();
        TForm1 form(audio::backend());
        Form1 = &form;
        // Without its channel a second start would open a second window.
        if (!form.ListenError().isEmpty())
            ShowMessage(QStringLiteral("Tavelock Voxmere cannot watch for a second start of "
                                       "itself:\n\n") + form.ListenError());
        QObject::connect(&form, &TForm1::programEnding, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // An error in the creation sequence (a bad setting) ends the sequence,
        // is shown, and the window opens all the same.
        try {
            form.FormCreate();
        } catch (...) {
            VoxApplication::ShowException(std::current_exception());
        }
        // The option values, as the general options dialog loads them.
        try {
            LoadOptionValues();
        } catch (...) {
            VoxApplication::ShowException(std::current_exception());
        }
        form.show();
        form.CheckWmaEncoder();
        form.RecoverRecordings();
        // Tests of crash recovery start a recording without a pointer.
        if (qEnvironmentVariableIntValue("VOXMERE_TEST_RECORD_AT_START") == 1)
            QTimer::singleShot(0, &form, [&form] { form.ToolButton1Click(); });
        // The splash comes once the loop runs: the window is asked onto the
        // screen first.
        QTimer::singleShot(0, &form, [&form] { form.StartupSplash(); });
        app.exec();
        Form1 = nullptr;
        return 0;
    } catch (...) {
        VoxApplication::ShowException(std::current_exception());
    }
    Form1 = nullptr;
    return 0;
}
