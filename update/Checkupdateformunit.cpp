/*
 * Runs one update check and presents its outcome. StartCheck creates the worker with the page
 * address and a temporary file in the data directory, sets its time limit, and connects its
 * finished signal to CheckFinished. An interactive check then runs this progress dialog modally.
 * CheckFinished reads the results, hides the bar and reports to OnCompleted. Depending on success
 * and mode, it then shows the result dialog or a warning. Finally it closes, emits checkPresented
 * and schedules its own deletion.
 */
#include "update/Checkupdateformunit.h"

#include "base/Projectdir.h"
#include "update/Checkupdateformresultunit.h"
#include "update/Checkupdatethreadunit.h"
#include "update/VersionPage.h"

#include <QMessageBox>
#include <QScreen>
#include <QProgressBar>
#include <QVBoxLayout>

TCheckUpdateForm::TCheckUpdateForm(QWidget *owner, bool interactive)
    : QDialog(owner),
      PageAddress(update::VersionPageAddress()),
      TimeLimitMs(TCheckUpdateThread::kTimeLimitMs),
      m_interactive(interactive)
{
    setObjectName(QStringLiteral("CheckUpdateForm"));
    setWindowTitle(QStringLiteral("Checking for New Updates"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowSystemMenuHint);
    setFixedSize(320, 64);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sPanel1 = new QWidget(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    layout->addWidget(sPanel1);
    auto *inner = new QVBoxLayout(sPanel1);
    inner->setContentsMargins(16, 18, 16, 18);
    sProgressBar1 = new QProgressBar(sPanel1);
    // No range: an endless moving bar.
    sProgressBar1->setRange(0, 0);
    sProgressBar1->setTextVisible(false);
    inner->addWidget(sProgressBar1);
    // Centred on the screen, whatever its owner shows.
    move(screen()->availableGeometry().center() - rect().center());
}

TCheckUpdateForm::~TCheckUpdateForm() = default;

void TCheckUpdateForm::StartCheck()
{
    // A second call does nothing. Because the form deletes itself after the outcome, each form
    // runs a single check.
    if (m_worker)
        return;
    // The worker is parented to this form and is destroyed with it; its destructor removes any
    // file that is still open.
    m_worker = new TCheckUpdateThread(PageAddress, ProjectDir()->DataDir + TCheckUpdateThread::TempFileName(), this);
    m_worker->SetTimeLimit(TimeLimitMs);
    connect(m_worker, &TCheckUpdateThread::finished, this, &TCheckUpdateForm::CheckFinished);
    m_worker->Execute();
    // exec blocks in a local event loop, and the worker's finished signal is delivered through it.
    if (m_interactive)
        exec();
}

void TCheckUpdateForm::CheckFinished()
{
    // 1-2. The outcome.
    const QString latestVersion = m_worker->LatestVersion;
    const QString latestDate = m_worker->LatestDate;
    const bool differ = update::VersionsDiffer(latestVersion);
    // 3. The moving bar has done its work.
    hide();
    // 4.
    if (OnCompleted)
        OnCompleted(differ);
    // 5-6. The result, or what went wrong.
    if (m_worker->Success) {
        // A quiet check that finds the running version shows nothing.
        if (differ || m_interactive) {
            TCheckUpdateResultForm result(this);
            // The form's opener is copied only when the caller set one; otherwise the result
            // dialog keeps its desktop default.
            if (OpenLink)
                result.OpenLink = OpenLink;
            result.SetLatestDate(latestDate);
            result.SetLatestVersion(latestVersion);
            result.exec();
        }
    } else if (m_interactive) {
        QMessageBox notice(QMessageBox::Warning, QStringLiteral("Notice"), kCheckErrorText, QMessageBox::Ok, this);
        notice.exec();
    }
    // 7. Done: this window goes.
    close();
    emit checkPresented();
    // deleteLater rather than delete, because this runs inside a slot connected to the worker's
    // signal and possibly inside exec.
    deleteLater();
}
