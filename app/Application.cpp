#include "app/Application.h"

#include "app/AppError.h"
#include "app/InstanceChannel.h"
#include "app/Projectdir.h"
#include "app/Unit1.h"
#include "app/WindowMessages.h"

#include <QDir>
#include <QMessageBox>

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
    QMessageBox::critical(QApplication::activeWindow(), QString::fromLatin1(kProductTitle), text);
}

void ShowMessage(const QString &text)
{
    QMessageBox::information(QApplication::activeWindow(), QString::fromLatin1(kProductTitle), text);
}

bool AskOkCancel(const QString &text)
{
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
        TForm1 form;
        Form1 = &form;
        form.FormCreate();
        form.show();
        const int status = app.exec();
        Form1 = nullptr;
        return status == 0 ? 0 : status;
    } catch (...) {
        VoxApplication::ShowException(std::current_exception());
    }
    Form1 = nullptr;
    return 0;
}
