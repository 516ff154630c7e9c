// The update check against a web server of the test's own on 127.0.0.1: the
// download with its limits, the temporary file, and what the user is shown
// in the interactive and the quiet check.
#include "base/ProgramIdentity.h"
#include "base/Projectdir.h"
#include "update/Checkupdateformresultunit.h"
#include "update/Checkupdateformunit.h"
#include "update/Checkupdatethreadunit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/PageServer.h"

using testsupport::PageServer;
using testsupport::productPage;

namespace {

// The date every newer-version route carries; the download and interactive rows expect it back
// unchanged after trimming.
const QByteArray kNewDate = "July-1-2015";
// Time limit given to checks whose page never arrives, so each failing row ends within a test;
// limits() checks that the finished signal comes no sooner than this.
constexpr int kShortLimitMs = 700;

// What a modal window showed while the test waited.
struct SeenWindow {
    // Set by tick(): the three known window types get a fixed word, and any other modal window is
    // noted by its class name.
    QString kind;     // "progress", "result", "notice", or a class name
    QString title;
    QStringList texts;
};

// Watches for modal windows and closes each once it has noted what it shows.
// Its ticks also tell that the event loop ran while the check ran.
struct ModalWatcher {
    // Kept in the order the windows were first seen, so kinds() can be compared to an expected
    // sequence.
    QList<SeenWindow> seen;
    // Counts every timeout, even with no modal window up, so a count that rises during a blocking
    // StartCheck shows the event loop kept running.
    int ticks = 0;
    // When set, the progress window is closed as soon as it is seen, to test that the outcome
    // still arrives without it.
    bool closeProgress = false;
    QTimer timer;
    // The progress window last seen; a QPointer becomes null if that window is deleted, so a later
    // window at the same address still counts as new.
    QPointer<QWidget> last;
    // Called with the result window before it is closed; unset, it is skipped.
    std::function<void(TCheckUpdateResultForm *)> onResult;

    // The timer is a member, so it stops when the watcher goes out of scope at the end of a test.
    ModalWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }

    // Checks run from the most specific type down; each branch returns so one tick handles at most
    // one window.
    void tick()
    {
        ++ticks;
        // A window that exists but is not yet shown is left for a later tick, so texts are read
        // only once they are set.
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto *progress = qobject_cast<TCheckUpdateForm *>(w)) {
            // The progress window stays up across many ticks, so it is recorded only on the first
            // tick it appears; its texts are the bar's minimum and maximum.
            if (w != last)
                seen << SeenWindow{"progress", progress->windowTitle(),
                                   {QString::number(progress->sProgressBar1->minimum()),
                                    QString::number(progress->sProgressBar1->maximum())}};
            last = w;
            // Closing the window returns control to the caller of StartCheck while the check goes
            // on.
            if (closeProgress)
                progress->close();
            return;
        }
        if (auto *result = qobject_cast<TCheckUpdateResultForm *>(w)) {
            // The label order matches interactive_data's shown lists: the label, version and date
            // of the running build, then the label, version and date of the page, then the message
            // and the link text.
            seen << SeenWindow{"result", result->windowTitle(),
                               {result->sLabelFX1->text(), result->sLabelFX3->text(), result->sLabelFX5->text(),
                                result->sLabelFX2->text(), result->sLabelFX4->text(), result->sLabelFX6->text(),
                                result->sLabel2->text(), result->sWebLabel1->text()}};
            if (onResult)
                onResult(result);
            // Clicking sBitBtn1 closes the result window so the blocking check can return; since
            // it closes at once, it is recorded only once.
            result->sBitBtn1->click();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            // The icon and buttons are kept as numbers so a row can compare them with
            // QMessageBox::Warning and QMessageBox::Ok.
            seen << SeenWindow{"notice", box->windowTitle(),
                               {box->text(), QString::number(int(box->icon())),
                                QString::number(box->standardButtons())}};
            box->accept();
            return;
        }
        // Any other modal window is still noted and closed so it cannot block the test.
        seen << SeenWindow{QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), {}};
        w->close();
    }

    QStringList kinds() const
    {
        QStringList k;
        for (const SeenWindow &s : seen)
            k << s.kind;
        return k;
    }
};

} // namespace

// Each test points the program's data folder at a fresh temporary folder and runs checks against
// m_server's routes.
class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void limits();
    void fileOfAnEarlierCheckIsReplaced();
    void unwritableDataFolderFails();
    void abandonedCheckLeavesNoFile();
    void twoChecksAtOnceKeepTheirPages();

    void interactive_data();
    void interactive();
    void interactiveFailureSaysSo_data();
    void interactiveFailureSaysSo();
    void closingTheProgressWindowStillShowsTheOutcome();
    void quiet_data();
    void quiet();
    void resultWindow_data();
    void resultWindow();
    void pageTextIsNeverMarkup();

private:
    // The check's temporary file; because init() gives DataDir a new empty folder, every test
    // starts without it.
    QString tempFile() const { return ProjectDir()->DataDir + "versiontmp.txt"; }
    bool tempFileLeft() const { return QFile::exists(tempFile()); }

    // Listens for the whole run; initTestCase sets the shared routes once, and single tests add
    // their own.
    PageServer m_server;
    // Replaced in each init(); the reset deletes the previous test's folder.
    QScopedPointer<QTemporaryDir> m_data;
};

void TestUpdateCheck::initTestCase()
{
    // url() is meaningful only once the server listens, so this must pass before any route is
    // used.
    QVERIFY(m_server.listen());
    // Every route is built from the same five fields: status, body, redirect target, a flag and a
    // size.
    const auto page = [](const QByteArray &body) { return PageServer::Route{200, body, {}, false, 0}; };
    const auto redirect = [](const QByteArray &to) { return PageServer::Route{302, {}, to, false, 0}; };
    m_server.setRoute("/v102", page(productPage("1.0.2", kNewDate)));
    m_server.setRoute("/running", page(productPage(kProductVersion, kReleaseDate)));
    // Spaces and tabs around both values; the "blanks trimmed" row expects them stripped.
    m_server.setRoute("/blanks", page(productPage(" \t1.0.2  ", "  " + kNewDate + "\t")));
    // A page with neither marker, so both values stay empty.
    m_server.setRoute("/plain", page("<html><body>Tavelock Voxmere</body></html>\r\n"));
    // Only the version is present: the "no date" row expects failure while LatestVersion still
    // holds 1.0.2.
    m_server.setRoute("/noDate", page("<div class=\"product-version\">V1.0.2</div>\r\n"));
    // A blank version trims to empty and the check fails, yet the date is still returned.
    m_server.setRoute("/emptyVersion", page(productPage("  ", kNewDate)));
    // The date div starts in the first column; the date marker begins with a space, so the date is
    // not found.
    m_server.setRoute("/dateFirstColumn",
                      page("<div class=\"product-version\">V1.0.2</div>\n<div class=\"product-release\">May</div>\n"));
    // An error page that looks like the product page is still an error.
    m_server.setRoute("/missing", PageServer::Route{404, productPage("1.0.2", kNewDate), {}, false, 0});
    // A redirect to /v102 that the check is expected to follow.
    m_server.setRoute("/moved", redirect("/v102"));
    // Redirects to itself, so following it never ends in a page; the row expects failure.
    m_server.setRoute("/loop", redirect("/loop"));
    // The flag set to true gives the route that never answers, which the "never answers" rows rely
    // on.
    m_server.setRoute("/silent", PageServer::Route{200, {}, {}, true, 0});
    // With the size at 20 MB the check must fail; limits() checks the transfer stopped short of
    // it.
    m_server.setRoute("/huge", PageServer::Route{200, productPage("1.0.2", kNewDate), {}, false, 20 * 1024 * 1024});
    // Sized exactly kMaxPageBytes, which the "up to the limit" row expects to succeed: the limit
    // is inclusive.
    m_server.setRoute("/exactLimit",
                      PageServer::Route{200, productPage("1.0.2", kNewDate), {}, false, update::kMaxPageBytes});
}

// Runs before every test, so no folder or delay leaks from one test to the next.
void TestUpdateCheck::init()
{
    m_data.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid());
    ProjectDir()->SetDataDir(m_data->path());
    // The interactive tests raise the delay to 150 ms; the reset keeps the other tests fast.
    m_server.setDelay(0);
}

// Sending the DeferredDelete events destroys the check windows that removed themselves with
// deleteLater before the next test starts.
void TestUpdateCheck::cleanup()
{
    // No window of a check outlives its test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each row names a route, whether the check succeeds, and the version and date it reports.
void TestUpdateCheck::download_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    const QString running = QString::fromLatin1(kProductVersion);
    const QString newDate = QString::fromLatin1(kNewDate);
    QTest::newRow("newer") << QByteArray("/v102") << true << "1.0.2" << newDate;
    QTest::newRow("running version") << QByteArray("/running") << true << running << QString(kReleaseDate);
    QTest::newRow("blanks trimmed") << QByteArray("/blanks") << true << "1.0.2" << newDate;
    QTest::newRow("redirect followed") << QByteArray("/moved") << true << "1.0.2" << newDate;
    QTest::newRow("up to the limit") << QByteArray("/exactLimit") << true << "1.0.2" << newDate;
    QTest::newRow("no markers") << QByteArray("/plain") << false << "" << "";
    // Failure does not clear a value already found: the version remains.
    QTest::newRow("no date") << QByteArray("/noDate") << false << "1.0.2" << "";
    QTest::newRow("empty version") << QByteArray("/emptyVersion") << false << "" << newDate;
    QTest::newRow("date in the first column") << QByteArray("/dateFirstColumn") << false << "1.0.2" << "";
    // The 404 body carries both markers, yet both values stay empty, so a page with an error
    // status is never parsed.
    QTest::newRow("not found") << QByteArray("/missing") << false << "" << "";
    QTest::newRow("redirect loop") << QByteArray("/loop") << false << "" << "";
    QTest::newRow("20 MB") << QByteArray("/huge") << false << "" << "";
    QTest::newRow("never answers") << QByteArray("/silent") << false << "" << "";
}

// One check per row, from start to its single finished signal.
void TestUpdateCheck::download()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, success);
    QFETCH(QString, version);
    QFETCH(QString, date);

    TCheckUpdateThread worker(m_server.url(path), tempFile());
    worker.SetTimeLimit(kShortLimitMs);
    QSignalSpy finished(&worker, &TCheckUpdateThread::finished);
    // Execute returns at once, so the file check and the zero count below run while the download
    // is still pending.
    worker.Execute();
    // Started, not done: the outcome always comes from the event loop.
    QCOMPARE(finished.count(), 0);
    // The temporary file is created when the check starts, before any page data arrives.
    QVERIFY(tempFileLeft());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(worker.Success, success);
    QCOMPARE(worker.LatestVersion, version);
    QCOMPARE(worker.LatestDate, date);
    // Removed on success and on failure alike.
    QVERIFY(!tempFileLeft());
    // After another 50 ms there is still one finished signal, so no second one follows late.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// First the built-in limits, then how each one ends a check.
void TestUpdateCheck::limits()
{
    // The defaults the program runs with.
    QCOMPARE(TCheckUpdateThread::kTimeLimitMs, 15000);
    // 1024 * 1024 = 1,048,576 bytes, the size /exactLimit is given.
    QCOMPARE(update::kMaxPageBytes, qint64(1024 * 1024));

    // A page that never comes: the limit ends the check, and the window's
    // loop ran all the while.
    {
        TCheckUpdateThread worker(m_server.url("/silent"), tempFile());
        worker.SetTimeLimit(kShortLimitMs);
        QSignalSpy finished(&worker, &TCheckUpdateThread::finished);
        // ticks only advance while the event loop runs; at 10 ms per tick over at least 700 ms,
        // five or more ticks show the wait did not block.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();
        worker.Execute();
        // Halfway through the limit, about 350 ms, the check must still be running.
        QTest::qWait(kShortLimitMs / 2);
        QCOMPARE(finished.count(), 0);
        QVERIFY(tempFileLeft());
        QVERIFY(finished.wait(10000));
        QVERIFY(clock.elapsed() >= kShortLimitMs);
        QVERIFY(!worker.Success);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(!tempFileLeft());
    }
    // A page larger than the limit: the download stops at the limit instead
    // of taking all 20 MB.
    {
        // Measured as a difference, because the download test's 20 MB row has already drawn from
        // /huge.
        const qint64 before = m_server.hugeBytesSent();
        TCheckUpdateThread worker(m_server.url("/huge"), tempFile());
        QSignalSpy finished(&worker, &TCheckUpdateThread::finished);
        worker.Execute();
        QVERIFY(finished.wait(10000));
        QVERIFY(!worker.Success);
        // The extra 200 ms lets bytes still in flight be counted before the total is read.
        QTest::qWait(200);
        const qint64 sent = m_server.hugeBytesSent() - before;
        QVERIFY2(sent < 20 * 1024 * 1024, qPrintable(QString::number(sent)));
        QVERIFY(!tempFileLeft());
    }
}

void TestUpdateCheck::fileOfAnEarlierCheckIsReplaced()
{
    {
        // A leftover file from an earlier run holds a different version; the check must replace it
        // and report 1.0.2, not 9.9.9.
        QFile stale(tempFile());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(productPage("9.9.9", "stale"));
    }
    TCheckUpdateThread worker(m_server.url("/v102"), tempFile());
    QSignalSpy finished(&worker, &TCheckUpdateThread::finished);
    worker.Execute();
    QVERIFY(finished.wait(10000));
    QVERIFY(worker.Success);
    QCOMPARE(worker.LatestVersion, QStringLiteral("1.0.2"));
    QVERIFY(!tempFileLeft());
}

void TestUpdateCheck::unwritableDataFolderFails()
{
    m_server.setRoute("/unwritable", PageServer::Route{200, productPage("1.0.2", kNewDate), {}, false, 0});
    // This subfolder does not exist, so the temporary file cannot be created.
    ProjectDir()->SetDataDir(m_data->path() + "/not-there");
    TCheckUpdateThread worker(m_server.url("/unwritable"), tempFile());
    QSignalSpy finished(&worker, &TCheckUpdateThread::finished);
    worker.Execute();
    // Even this early failure arrives through the event loop and never inside Execute.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    QVERIFY(!worker.Success);
    // Without a file to keep the page in, the page is not even asked for.
    QCOMPARE(m_server.requests("/unwritable"), 0);
}

// The worker is destroyed while /silent is still pending; its destruction must remove the
// temporary file.
void TestUpdateCheck::abandonedCheckLeavesNoFile()
{
    {
        TCheckUpdateThread worker(m_server.url("/silent"), tempFile());
        worker.Execute();
        QTest::qWait(50);
        QVERIFY(tempFileLeft());
    }
    QVERIFY(!tempFileLeft());
}

// Both workers share one temporary path; each must still report the version from its own page,
// whichever finishes first.
void TestUpdateCheck::twoChecksAtOnceKeepTheirPages()
{
    TCheckUpdateThread first(m_server.url("/running"), tempFile());
    TCheckUpdateThread second(m_server.url("/v102"), tempFile());
    QSignalSpy firstDone(&first, &TCheckUpdateThread::finished);
    QSignalSpy secondDone(&second, &TCheckUpdateThread::finished);
    first.Execute();
    second.Execute();
    QTRY_VERIFY_WITH_TIMEOUT(firstDone.count() == 1 && secondDone.count() == 1, 10000);
    QCOMPARE(first.LatestVersion, QString::fromLatin1(kProductVersion));
    QCOMPARE(second.LatestVersion, QStringLiteral("1.0.2"));
    QVERIFY(!tempFileLeft());
}

// The shown lists follow ModalWatcher's order for result windows; differ is the value OnCompleted
// is expected to receive.
void TestUpdateCheck::interactive_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("differ");
    const QString running = QString::fromLatin1(kProductVersion);
    const QString date = QString::fromLatin1(kReleaseDate);
    QTest::newRow("newer") << QByteArray("/v102")
                           << QStringList{"Current Version:", running, date, "Lastest Version:", "1.0.2",
                                          QString::fromLatin1(kNewDate),
                                          "A new version is available.\nPlease go to the following link and "
                                          "download the latest version!",
                                          "View the New Version"}
                           << true;
    QTest::newRow("same") << QByteArray("/running")
                          << QStringList{"Current Version:", running, date, "Lastest Version:", running, date,
                                         "You are running the latest version.", "View Version History"}
                          << false;
}

// The second constructor argument is true in the interactive tests and false in the quiet ones.
void TestUpdateCheck::interactive()
{
    QFETCH(QByteArray, path);
    // Slow enough for the moving bar to be seen.
    m_server.setDelay(150);
    QFETCH(QStringList, shown);
    QFETCH(bool, differ);

    // The parent of the check window; it lives on the stack, so the window cannot outlast the
    // test.
    QWidget owner;
    ModalWatcher watcher;
    auto *check = new TCheckUpdateForm(&owner, true);
    // Becomes null when the window deletes itself after its one check.
    QPointer<TCheckUpdateForm> alive(check);
    check->PageAddress = m_server.url(path);
    QList<bool> completed;
    // Collects every call, so the comparison below also proves it was called exactly once.
    check->OnCompleted = [&](bool d) { completed << d; };
    QSignalSpy presented(check, &TCheckUpdateForm::checkPresented);

    check->StartCheck(); // returns once the outcome has been shown and closed
    QCOMPARE(presented.count(), 1);
    QCOMPARE(completed, QList<bool>{differ});
    QCOMPARE(watcher.kinds(), QStringList({"progress", "result"}));
    QCOMPARE(watcher.seen[0].title, QStringLiteral("Checking for New Updates"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    QCOMPARE(watcher.seen[0].texts, QStringList({"0", "0"})); // a moving bar, no percentage
    QCOMPARE(watcher.seen[1].title, QStringLiteral("Check for Update"));
    QCOMPARE(watcher.seen[1].texts, shown);
    QVERIFY(!tempFileLeft());
    // QTRY_VERIFY keeps running the event loop, letting the deferred deletion happen.
    QTRY_VERIFY(alive.isNull()); // made for one check
}

// Every route here fails in a different way, and each must end in the same notice.
void TestUpdateCheck::interactiveFailureSaysSo_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("no markers") << QByteArray("/plain");
    QTest::newRow("not found") << QByteArray("/missing");
    QTest::newRow("redirect loop") << QByteArray("/loop");
    QTest::newRow("20 MB") << QByteArray("/huge");
    QTest::newRow("never answers") << QByteArray("/silent");
}

// The watcher's ticks show the window's loop ran during the blocking StartCheck.
void TestUpdateCheck::interactiveFailureSaysSo()
{
    QFETCH(QByteArray, path);
    // Slow enough for the moving bar to be seen.
    m_server.setDelay(150);
    QWidget owner;
    ModalWatcher watcher;
    auto *check = new TCheckUpdateForm(&owner, true);
    check->PageAddress = m_server.url(path);
    check->TimeLimitMs = kShortLimitMs;
    QList<bool> completed;
    check->OnCompleted = [&](bool d) { completed << d; };
    const int ticksBefore = watcher.ticks;
    check->StartCheck();
    // OnCompleted still runs on failure, with true.
    QCOMPARE(completed, QList<bool>{true}); // an empty version is not the running one
    QCOMPARE(watcher.kinds(), QStringList({"progress", "notice"}));
    // The notice texts are its message, its icon and its buttons, stored as numbers.
    QCOMPARE(watcher.seen[1].title, QStringLiteral("Notice"));
    QCOMPARE(watcher.seen[1].texts,
             QStringList({"Check error, Please check your network connection.",
                          QString::number(int(QMessageBox::Warning)), QString::number(int(QMessageBox::Ok))}));
    QVERIFY(watcher.ticks > ticksBefore);
    QVERIFY(!tempFileLeft());
}

// closeProgress makes StartCheck return early; the check itself runs on until its time limit and
// still shows the notice.
void TestUpdateCheck::closingTheProgressWindowStillShowsTheOutcome()
{
    // Answers nothing, so only the time limit ends the check.
    m_server.setRoute("/slow", PageServer::Route{200, {}, {}, true, 0});
    QWidget owner;
    ModalWatcher watcher;
    watcher.closeProgress = true;
    auto *check = new TCheckUpdateForm(&owner, true);
    check->PageAddress = m_server.url("/slow");
    check->TimeLimitMs = kShortLimitMs;
    QSignalSpy presented(check, &TCheckUpdateForm::checkPresented);
    QElapsedTimer clock;
    clock.start();
    check->StartCheck();
    // The wait ended with the window, before the check did.
    QVERIFY(clock.elapsed() < kShortLimitMs);
    // Nothing has been presented yet when StartCheck returns; the outcome arrives later through
    // the event loop.
    QCOMPARE(presented.count(), 0);
    QVERIFY(presented.wait(10000));
    QCOMPARE(watcher.kinds(), QStringList({"progress", "notice"}));
    QVERIFY(!tempFileLeft());
}

// Only a newer version shows a window; the same version and every failure show nothing.
void TestUpdateCheck::quiet_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("newer: shown") << QByteArray("/v102") << QStringList{"result"};
    QTest::newRow("same: nothing") << QByteArray("/running") << QStringList{};
    QTest::newRow("no markers: nothing") << QByteArray("/plain") << QStringList{};
    QTest::newRow("not found: nothing") << QByteArray("/missing") << QStringList{};
    QTest::newRow("never answers: nothing") << QByteArray("/silent") << QStringList{};
}

// A quiet check never shows a progress window or a notice.
void TestUpdateCheck::quiet()
{
    QFETCH(QByteArray, path);
    QFETCH(QStringList, kinds);
    QWidget owner;
    ModalWatcher watcher;
    auto *check = new TCheckUpdateForm(&owner, false);
    check->PageAddress = m_server.url(path);
    check->TimeLimitMs = kShortLimitMs;
    int completed = 0;
    check->OnCompleted = [&](bool) { ++completed; };
    QSignalSpy presented(check, &TCheckUpdateForm::checkPresented);
    check->StartCheck(); // returns at once
    QCOMPARE(presented.count(), 0);
    // The check window itself stays hidden while the quiet check runs.
    QVERIFY(!check->isVisible());
    QVERIFY(presented.wait(10000));
    // OnCompleted runs once whatever the outcome, including failures that show nothing.
    QCOMPARE(completed, 1);
    QCOMPARE(watcher.kinds(), kinds);
    QVERIFY(!tempFileLeft());
}

// "other spelling" adds ".0" to the running version; because versions are compared as text, it
// still counts as new.
void TestUpdateCheck::resultWindow_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("link");
    const QString newer = QStringLiteral(
        "A new version is available.\nPlease go to the following link and download the latest version!");
    QTest::newRow("same") << QString::fromLatin1(kProductVersion) << "You are running the latest version."
                          << "View Version History";
    QTest::newRow("older") << "1.0.0" << newer << "View the New Version";
    QTest::newRow("other spelling") << QString::fromLatin1(kProductVersion) + ".0" << newer << "View the New Version";
}

// The window is first checked as built, before any setter, and then after them.
void TestUpdateCheck::resultWindow()
{
    QFETCH(QString, version);
    QFETCH(QString, message);
    QFETCH(QString, link);
    TCheckUpdateResultForm result(nullptr);
    QCOMPARE(result.sLabelFX3->text(), QString::fromLatin1(kProductVersion));
    QCOMPARE(result.sLabelFX5->text(), QString::fromLatin1(kReleaseDate));
    // Before SetLatestVersion, FX4 holds its label text; SetLatestVersion replaces it with the
    // version.
    QCOMPARE(result.sLabelFX4->text(), QStringLiteral("Lastest Version"));
    QCOMPARE(result.sWebLabel1->text(), QStringLiteral("View Version History"));
    QVERIFY(result.sLabelFX1->alignment() & Qt::AlignRight);
    QVERIFY(result.sLabelFX2->alignment() & Qt::AlignRight);
    result.SetLatestDate("Somewhen");
    result.SetLatestVersion(version);
    QCOMPARE(result.sLabelFX4->text(), version);
    QCOMPARE(result.sLabelFX6->text(), QStringLiteral("Somewhen"));
    QCOMPARE(result.sLabelFX5->text(), QString::fromLatin1(kReleaseDate)); // the running date stays
    QCOMPARE(result.sLabel2->text(), message);
    QCOMPARE(result.sWebLabel1->text(), link);

    // The link opens the product page with a left click only.
    QStringList opened;
    // Replacing OpenLink records the address instead of opening it, so no browser starts.
    result.OpenLink = [&](const QString &address) {
        opened << address;
        return true;
    };
    result.show();
    QVERIFY(QTest::qWaitForWindowExposed(&result));
    // A right click must not open the link.
    QTest::mouseClick(result.sWebLabel1, Qt::RightButton);
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(result.sWebLabel1, Qt::LeftButton);
    QCOMPARE(opened, QStringList{QString::fromLatin1(kProductPageAddress)});
    QSignalSpy done(&result, &QDialog::finished);
    // The button ends the dialog through finished exactly once and hides it.
    result.sBitBtn1->click();
    QCOMPARE(done.count(), 1);
    QVERIFY(!result.isVisible());
}

// Text from the page is never read as markup, and size is kept in check.
void TestUpdateCheck::pageTextIsNeverMarkup()
{
    TCheckUpdateResultForm result(nullptr);
    result.SetLatestVersion("<b>2.0</b><img src=\"x\">");
    // Plain text format shows the tags literally, as the startsWith check confirms.
    QCOMPARE(result.sLabelFX4->textFormat(), Qt::PlainText);
    QCOMPARE(result.sLabelFX6->textFormat(), Qt::PlainText);
    QVERIFY(result.sLabelFX4->text().startsWith("<b>2.0"));
    // A very long text is cut for the label and keeps the window's size.
    const QSize size = result.size();
    // 500,000 characters, far beyond what the label may show.
    result.SetLatestDate(QString(500000, u'9'));
    QVERIFY(result.sLabelFX6->text().size() <= 40);
    // Only the label is shortened; the stored date keeps all 500,000 characters.
    QCOMPARE(result.LatestDate().size(), 500000);
    QCOMPARE(result.size(), size);
}

// Needs a QApplication, because the tests create widgets.
QTEST_MAIN(TestUpdateCheck)

#include "test_update_check.moc"
