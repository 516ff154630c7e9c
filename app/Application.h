#pragma once
// The application object. No exception crosses Qt's event loop: one raised
// by a handler is caught here and shown in a message box; the operation that
// raised it ends and the program keeps running.
#include <QApplication>
#include <exception>
#include <functional>

class VoxApplication : public QApplication {
    Q_OBJECT
public:
    VoxApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The standard display of an error that reached the application.
    static void ShowException(const std::exception_ptr &error);
};

// Simple message box with the program's title (errors and notices).
void ShowMessage(const QString &text);
// Message box with its own caption, an OK button and the warning icon.
void ShowWarning(const QString &caption, const QString &text);
// Question box "Note" with OK and Cancel and the warning icon; true for OK.
bool AskOkCancel(const QString &text);

// When set, the message boxes above (and the error display) go to these
// instead of the screen; tests use them to read the texts and to answer.
struct MessageBoxHooks {
    std::function<void(const QString &text)> showMessage;
    std::function<bool(const QString &text)> askOkCancel;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &caption, const QString &text)> showWarning;
};
MessageBoxHooks &messageBoxHooks();

// Program entry: single instance, data directory, output folder, forms,
// message loop. Returns the exit status.
int RunProgram(int argc, char **argv);
