// The main window's help entries, its about box and its start-up splash:
// stub openers first on PATH note what they are asked to open; the splash
// over the shown window, a second start during it, and the quiet update
// check after it. Runs offscreen on the fake audio layer.
#include "about/Aboutformunit.h"
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/InstanceChannel.h"
#include "base/ProgramIdentity.h"
#include "base/Projectdir.h"
#include "base/WindowMessages.h"
#include "options/OptionValues.h"
#include "update/Checkupdateformresultunit.h"
#include "update/Checkupdateformunit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/FakeAudioBackend.h"
#include "support/PageServer.h"
#include "support/StubPrograms.h"
#include "support/WindowTestMain.h"

using testsupport::PageServer;
using testsupport::StubPrograms;

namespace {

// Gives the fake audio layer one card with a single line input, so the window's creation finds a
// recording device; noSplashWhenCreationEndedEarly instead turns the fake server off.
std::vector<testing::FakeDevice> soundCard()
{
    return {{"Built-in Audio", true, {{"Microphone", audio::kInputTypeLine, 0.8f}}}};
}

// Notes each modal window the first time it is the active one; closes the
// update check's windows and, when asked, clicks the about box.
struct ModalWatcher {
    // Labels in the order each modal window first became the active one: "splash" or "about" for
    // the about box, "result <version>" for the update result, otherwise the Qt class name.
    QStringList seen;
    // When set, the about box is clicked only once its Alpha reaches 255, so the click lands after
    // the fade-in and not during it.
    bool clickAbout = false;
    // Polls every 10 ms; a modal window runs its own event loop, and this timer keeps firing
    // inside it, which is how the watcher acts while the call that opened the window is still
    // blocking.
    QTimer timer;
    // Held as a QPointer, so a window that has been deleted reads as null and the identity check
    // below never compares against a dangling pointer.
    QPointer<QWidget> last;

    ModalWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // Between windows, or while one is hidden, there is nothing to note or to answer.
            if (!w || !w->isVisible())
                return;
            // The timer sees the same window on many ticks; it is recorded only on the first.
            if (w != last) {
                last = w;
                if (auto *box = qobject_cast<TAboutForm *>(w))
                    seen << (box->Splash() ? "splash" : "about");
                else if (auto *result = qobject_cast<TCheckUpdateResultForm *>(w))
                    seen << "result " + result->LatestVersion();
                else
                    seen << QString::fromLatin1(w->metaObject()->className());
            }
            // Acting runs on every tick, not only the first, because the about box may still be
            // fading in when first seen; the update result is closed with its button and plain
            // message boxes are accepted, so no update check can stall a test.
            if (auto *box = qobject_cast<TAboutForm *>(w); box && clickAbout && box->Alpha() == 255)
                QTest::mouseClick(box->sImage1, Qt::LeftButton);
            else if (auto *result = qobject_cast<TCheckUpdateResultForm *>(w))
                result->sBitBtn1->click();
            else if (auto *notice = qobject_cast<QMessageBox *>(w))
                notice->accept();
        });
        // Starts at construction, so a watcher must exist before the call that opens the modal
        // window.
        timer.start();
    }
};

} // namespace

class TestHelpLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesOpenTheirAddress_data();
    void entriesOpenTheirAddress();
    void nothingToOpenWithSaysSo();
    void aboutEntry();
    void splashOverTheShownWindow();
    void secondStartDuringTheSplashRestoresTheWindow();
    void noSplashWhenCreationEndedEarly();
    void quietCheckAfterTheSplash_data();
    void quietCheckAfterTheSplash();

private:
    // Null when no splash was made or it has already been deleted.
    TAboutForm *splash() const { return m_form->findChild<TAboutForm *>(); }

    // One server for the whole run, started in initTestCase; it serves the version page and counts
    // the requests, so tests compare counts taken before and after.
    PageServer m_server;
    QScopedPointer<QTemporaryDir> m_data;
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
    // Texts that would have gone to message boxes; the hooks set in init collect them here so no
    // test blocks on a dialog.
    QStringList m_messages;
};

void TestHelpLinks::initTestCase()
{
    QVERIFY(m_server.listen());
    // Pointed at the local server before any window is built, so every update check in these tests
    // reaches it.
    qputenv("VOXMERE_TEST_VERSION_PAGE", m_server.url("/page").toUtf8());
}

void TestHelpLinks::init()
{
    m_data.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid());
    ProjectDir()->SetDataDir(m_data->path() + "/data");
    QDir().mkpath(ProjectDir()->DataDir);
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    // Options start from defaults in each test, so CheckUpdateOnStart stays off unless a test sets
    // it.
    OptionValues() = TOptionValues();
    m_messages.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << text; };
    m_audio.reset(new testing::FakeAudioBackend(soundCard()));
    // The window is given the backend by reference, which is why cleanup destroys the window
    // before the backend.
    m_form.reset(new TForm1(*m_audio));
}

void TestHelpLinks::cleanup()
{
    m_form.reset();
    m_audio.reset();
    // Restores the default hooks so no lambda capturing this test object stays installed after it.
    messageBoxHooks() = MessageBoxHooks();
}

void TestHelpLinks::entriesOpenTheirAddress_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address");
    const QString home = QString::fromLatin1(kHomePageAddress);
    const QString product = QString::fromLatin1(kProductPageAddress);
    const QString mail = QStringLiteral("mailto:%1?subject=Tavelock%20Voxmere").arg(kSupportMailAddress);
    QTest::newRow("Help, web site") << "WebPage1" << home;
    // Each title-menu entry and the logo must open the same address as its Help-menu twin.
    QTest::newRow("title menu, web site") << "w2" << home;
    QTest::newRow("logo") << "logo" << home;
    QTest::newRow("Help, Product Page...") << "ProductPage1" << product;
    QTest::newRow("title menu, Product Page") << "MenuItem1" << product;
    QTest::newRow("Help, Submit Question or Bug...") << "Submitquestionbug1" << mail;
    QTest::newRow("title menu, Submit Question or Bug...") << "SubmitQuestionorBug2" << mail;
}

void TestHelpLinks::entriesOpenTheirAddress()
{
    QFETCH(QString, entry);
    QFETCH(QString, address);
    StubPrograms stubs;
    // Only xdg-open is stubbed; the comparison below then shows it was started exactly once, with
    // the address as its only argument.
    stubs.add("xdg-open");
    TForm1 &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Maps row names to actions, so the data table can stay plain strings.
    const QHash<QString, QAction *> actions{{"WebPage1", f.WebPage1},
                                            {"w2", f.w2},
                                            {"ProductPage1", f.ProductPage1},
                                            {"MenuItem1", f.MenuItem1},
                                            {"Submitquestionbug1", f.Submitquestionbug1},
                                            {"SubmitQuestionorBug2", f.SubmitQuestionorBug2}};
    if (entry == "logo")
        QTest::mouseClick(f.sImage1, Qt::LeftButton, {}, QPoint(5, 5));
    else
        actions.value(entry)->trigger();
    // Polled because the stub is a separate process whose record appears some time after the
    // trigger returns.
    QTRY_COMPARE(stubs.arguments("xdg-open"), QStringList{address});
    QVERIFY(m_messages.isEmpty());
}

void TestHelpLinks::nothingToOpenWithSaysSo()
{
    // No stub is added and the window is not shown; the failed open must come back as one message
    // naming the address.
    StubPrograms nothing;
    m_form->ProductPage1->trigger();
    QCOMPARE(m_messages, QStringList{"Cannot open " + QString::fromLatin1(kProductPageAddress)});
}

void TestHelpLinks::aboutEntry()
{
    TForm1 &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Created before the trigger, because the trigger blocks until the box has gone.
    ModalWatcher watcher;
    watcher.clickAbout = true;
    f.About1->trigger(); // returns when the box has faded out after the click
    QCOMPARE(watcher.seen, QStringList{"about"});
    // The closed box no longer remains a child of the window, so the second entry must make a new
    // one.
    QCOMPARE(f.findChildren<TAboutForm *>().size(), 0);
    f.A4->trigger();
    QCOMPARE(watcher.seen, QStringList({"about", "about"}));
}

void TestHelpLinks::splashOverTheShownWindow()
{
    TForm1 &f = *m_form;
    // FormCreate has to run before StartupSplash; noSplashWhenCreationEndedEarly shows a failed
    // creation leaves no splash.
    f.FormCreate();
    f.show();
    f.StartupSplash();
    // Back at once: nothing waits for the splash.
    TAboutForm *box = splash();
    QVERIFY(box);
    QVERIFY(box->Splash());
    QVERIFY(box->isVisible());
    // Application-modal, yet StartupSplash has already returned, so the box is shown without a
    // blocking exec.
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QVERIFY(f.isVisible());
    QVERIFY(f.PosTimer->isActive());
    QPointer<TAboutForm> alive(box);
    QSignalSpy closed(box, &QDialog::finished);

    // Clicks do nothing; the window's own timers keep running under it.
    QTest::qWait(300);
    QTest::mouseClick(box->sImage1, Qt::LeftButton);
    QVERIFY(!box->TimerEnd->isActive());
    // Up to 10 s for the splash to finish by itself.
    QVERIFY(closed.wait(10000));
    // finished comes before the box is gone, so the pointer is polled until it turns null.
    QTRY_VERIFY(alive.isNull());
    QVERIFY(f.isVisible());
    QCOMPARE(m_server.requests("/page"), 0); // CheckUpdateOnStart is off
}

void TestHelpLinks::secondStartDuringTheSplashRestoresTheWindow()
{
    TForm1 &f = *m_form;
    // The posted restore below can only arrive if the window's channel is listening.
    QVERIFY(f.ListenError().isEmpty());
    f.FormCreate();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.StartupSplash();
    QPointer<TAboutForm> box(splash());
    QVERIFY(box);
    f.showMinimized();
    QTRY_VERIFY(f.isMinimized());
    // Plays a second start: the same restore message the command line sends for a bare start or
    // --show.
    QVERIFY(InstanceChannel::postMessage("Tavelock Voxmere", {WM_RESTOREAPP, 0, 0}));
    QTRY_VERIFY(f.isVisible() && !f.isMinimized());
    QVERIFY(box); // still fading, as it would without the second start
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 10000);
}

void TestHelpLinks::noSplashWhenCreationEndedEarly()
{
    // With no sound server, FormCreate reports the failed device and StartupSplash then shows
    // nothing.
    m_audio->setServerAvailable(false);
    TForm1 &f = *m_form;
    f.FormCreate();
    QCOMPARE(m_messages, QStringList({"Cannot start default recording device!"}));
    f.show();
    f.StartupSplash();
    QVERIFY(!splash());
}

void TestHelpLinks::quietCheckAfterTheSplash_data()
{
    QTest::addColumn<bool>("checkOnStart");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("seen");
    // Only a different version on the page brings up the result form; the same version, a 404 or
    // the option off leave just the splash.
    QTest::newRow("another version") << true << QByteArray("1.0.2") << 200
                                     << QStringList{"splash", "result 1.0.2"};
    QTest::newRow("same version") << true << QByteArray(kProductVersion) << 200 << QStringList{"splash"};
    QTest::newRow("check fails") << true << QByteArray("1.0.2") << 404 << QStringList{"splash"};
    QTest::newRow("option off") << false << QByteArray("1.0.2") << 200 << QStringList{"splash"};
}

void TestHelpLinks::quietCheckAfterTheSplash()
{
    QFETCH(bool, checkOnStart);
    QFETCH(QByteArray, version);
    QFETCH(int, status);
    QFETCH(QStringList, seen);
    // The route gives the row's status and a page carrying the row's version; before is taken
    // because the server's count runs across all tests.
    m_server.setRoute("/page", PageServer::Route{status, testsupport::productPage(version, "July-1-2015"), {}, false, 0});
    const int before = m_server.requests("/page");
    OptionValues().CheckUpdateOnStart = checkOnStart;
    TForm1 &f = *m_form;
    f.FormCreate();
    f.show();
    ModalWatcher watcher;
    f.StartupSplash();
    QPointer<TAboutForm> box(splash());
    QVERIFY(box);
    // The check must wait for the splash to end, so no request may reach the server while it
    // shows.
    QTest::qWait(200);
    QCOMPARE(m_server.requests("/page"), before); // not while the splash shows
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 10000);
    if (checkOnStart) {
        QTRY_COMPARE(m_server.requests("/page"), before + 1);
        // The watcher closes any result form, so the check form disappearing means the check has
        // run to its end.
        QTRY_VERIFY(f.findChildren<TCheckUpdateForm *>().isEmpty()); // the check has ended
    } else {
        QTest::qWait(200);
        QCOMPARE(m_server.requests("/page"), before);
    }
    QCOMPARE(watcher.seen, seen);
    QVERIFY(m_messages.isEmpty());
    // The version file must not remain in the data dir, whichever way the check ended.
    QVERIFY(!QFile::exists(ProjectDir()->DataDir + "versiontmp.txt"));
}

VOX_WINDOW_TEST_MAIN(TestHelpLinks)

#include "test_help_links.moc"
