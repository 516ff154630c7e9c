#include "app/Application.h"

#include "app/CommandLine.h"
#include "base/AppError.h"
#include "base/DefaultSettings.h"
#include "base/IniFile.h"
#include "base/InstanceChannel.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "hotkeys/HotKeys.h"
#include "options/OptionValues.h"
#include "base/WindowMessages.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

VoxApplication::VoxApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kProductTitle));
    setApplicationVersion(QString::fromLatin1(kProductVersion));
    // The desktop entry it was started from (window icon and grouping).
    setDesktopFileName(QStringLiteral("example.tavelock.Voxmere"));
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
    // The command line first: help, version and mistakes need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const cli::Request request = cli::ParseCommandLine(args);
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(request.error));
        return 2;
    }
    if (request.help || request.version) {
        std::fputs(qPrintable(request.help ? cli::HelpText() : cli::VersionText()), stdout);
        return 0;
    }

    VoxApplication app(argc, argv);
    const QString title = QString::fromLatin1(kProductTitle);

    // 1. A running instance comes forward, or takes the actions; this start
    // ends quietly. Of two starts at once, one becomes the instance.
    QList<WindowMessage> messages;
    for (cli::Action action : request.actions)
        messages.append(cli::MessageFor(action));
    InstanceLock instanceLock(title);
    switch (instanceLock.claim(messages.isEmpty() ? QList<WindowMessage>{{WM_RESTOREAPP, 0, 0}} : messages)) {
    case InstanceLock::Outcome::HandedOver:
        return 0;
    case InstanceLock::Outcome::Busy:
        std::fprintf(stderr, "%s\n", qPrintable(instanceLock.errorString()));
        return 1;
    case InstanceLock::Outcome::Instance:
    case InstanceLock::Outcome::NoLock: // the window tells, see below
        break;
    }

    // 2-3. Data directory, created when missing (an installer would have),
    // with the settings an installation ships when there are none yet.
    const QString dataDir = ChooseDataDir(QCoreApplication::applicationFilePath());
    ProjectDir()->SetDataDir(dataDir);
    QDir().mkpath(ProjectDir()->DataDir);
    WriteDefaultSettings(ConfigIniPath());
    // A settings file that is not read (a FIFO, a device, far too large) is
    // said once; the program runs on its defaults.
    if (const QString problem = IniFile(ConfigIniPath()).ReadProblem(); !problem.isEmpty())
        ShowMessage(problem);

    // 4-5. Output folder, forms, message loop. Errors are shown, and the
    // program goes on where it can.
    try {
        InitAudioDir();
    } catch (...) {
        VoxApplication::ShowException(std::current_exception());
    }
    // First start: the default hot keys, so that they work at once.
    try {
        hotkeys::CreateDefaultHotKeyFile(hotkeys::HotKeyIniPath());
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
        // The general options dialog, whose creation loads the option values.
        try {
            form.CreateGeneralOptionForm();
        } catch (...) {
            VoxApplication::ShowException(std::current_exception());
        }
        form.show();
        form.CheckWmaEncoder();
        form.RecoverRecordings();
        // The command line's actions, once the window is up.
        if (!messages.isEmpty()) {
            QTimer::singleShot(0, &form, [&form, messages] {
                for (const WindowMessage &msg : messages)
                    form.WindowMessageReceived(msg);
            });
        }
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
