#pragma once
// One update check: owns the download, shows the moving bar while it runs
// (when interactive) and presents the outcome. Made for one check; it goes
// away by itself once the outcome has been presented.
#include <QDialog>
#include <functional>

class QProgressBar;
class QWidget;
class TCheckUpdateThread;
class TCheckUpdateResultForm;

class TCheckUpdateForm : public QDialog {
    Q_OBJECT
public:
    // interactive: show this window while the check runs, report a failure,
    // and show the result whatever it is. Otherwise (the quiet check) show
    // a result only when the page names another version.
    TCheckUpdateForm(QWidget *owner, bool interactive);
    ~TCheckUpdateForm() override;

    // Starts the check. Interactive: returns once this window has closed
    // (the check has been presented, or the user closed the window; the
    // outcome is still shown when it comes). Quiet: returns at once.
    void StartCheck();

    // Presents the outcome; run when the download has ended.
    void CheckFinished();

    bool Interactive() const { return m_interactive; }
    TCheckUpdateThread *Worker() const { return m_worker; }

    // Called once per check with whether the versions differ.
    std::function<void(bool differ)> OnCompleted;
    // How the result window's link opens its address.
    std::function<bool(const QString &address)> OpenLink;
    // Where the page is read from, and the check's time limit.
    QString PageAddress;
    int TimeLimitMs;

    QWidget *sPanel1 = nullptr;
    QProgressBar *sProgressBar1 = nullptr;

signals:
    // The outcome has been presented (after any result window or message closed).
    void checkPresented();

private:
    bool m_interactive;
    TCheckUpdateThread *m_worker = nullptr;
};

// The failure notice of an interactive check.
inline const QString kCheckErrorText = QStringLiteral("Check error, Please check your network connection.");
