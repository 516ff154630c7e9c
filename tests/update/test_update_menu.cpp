// "Check Update..." from the main window's menus against a web server of the
// test's own: the moving bar, the result window and its link, the notice on
// failure. Runs offscreen on the fake audio layer.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/ProgramIdentity.h"
#include "base/Projectdir.h"
#include "update/Checkupdateformresultunit.h"
#include "update/Checkupdateformunit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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

// Notes the modal windows of a check; clicks the result's link when asked,
// then closes it.
struct CheckWatcher {
    // One entry per modal window: "progress", the result window's message, or a notice as "title:
    // text".
    QStringList seen;
    bool clickLink = false;
    QTimer timer;
    QPointer<QWidget> last;

    CheckWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // Comparing with last skips a window already handled, because the progress window
            // stays up across many ticks.
            if (!w || !w->isVisible() || w == last)
                return;
            last = w;
            if (qobject_cast<TCheckUpdateForm *>(w)) {
                seen << "progress";
            } else if (auto *result = qobject_cast<TCheckUpdateResultForm *>(w)) {
                seen << result->sLabel2->text();
                if (clickLink)
                    QTest::mouseClick(result->sWebLabel1, Qt::LeftButton);
                result->sBitBtn1->click();
            } else if (auto *notice = qobject_cast<QMessageBox *>(w)) {
                seen << notice->windowTitle() + ": " + notice->text();
                notice->accept();
            }
        });
        timer.start();
    }
};

} // namespace

class TestUpdateMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void entries_data();
    void entries();
    void linkOpensTheProductPage();

private:
    PageServer m_server;
    QScopedPointer<QTemporaryDir> m_data;
    // TForm1 is built from a reference to m_audio, so cleanup() destroys the form first.
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
};

// The environment variable points the program's check at this server before any form exists;
// test_version_page shows loopback http addresses are the ones accepted.
void TestUpdateMenu::initTestCase()
{
    QVERIFY(m_server.listen());
    // Slow enough for the moving bar to be seen.
    m_server.setDelay(150);
    qputenv("VOXMERE_TEST_VERSION_PAGE", m_server.url("/page").toUtf8());
}

void TestUpdateMenu::init()
{
    m_data.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid());
    ProjectDir()->SetDataDir(m_data->path() + "/data");
    // The data folder must exist; test_update_check shows that a missing data folder makes the
    // check fail before any request.
    QDir().mkpath(ProjectDir()->DataDir);
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    m_audio.reset(new testing::FakeAudioBackend);
    m_form.reset(new TForm1(*m_audio));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
}

void TestUpdateMenu::cleanup()
{
    m_form.reset();
    m_audio.reset();
}

// A 404 row still serves a newer version, so the notice can only come from the status.
void TestUpdateMenu::entries_data()
{
    QTest::addColumn<bool>("titleMenu");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("shown");
    const QString newer = QStringLiteral(
        "A new version is available.\nPlease go to the following link and download the latest version!");
    QTest::newRow("Help, newer") << false << 200 << QByteArray("1.0.2") << newer;
    QTest::newRow("title menu, newer") << true << 200 << QByteArray("1.0.2") << newer;
    QTest::newRow("Help, same") << false << 200 << QByteArray(kProductVersion)
                                << "You are running the latest version.";
    QTest::newRow("Help, not found") << false << 404 << QByteArray("1.0.2")
                                     << "Notice: Check error, Please check your network connection.";
}

void TestUpdateMenu::entries()
{
    QFETCH(bool, titleMenu);
    QFETCH(int, status);
    QFETCH(QByteArray, version);
    QFETCH(QString, shown);
    m_server.setRoute("/page", PageServer::Route{status, testsupport::productPage(version, "July-1-2015"), {}, false, 0});
    CheckWatcher watcher;
    (titleMenu ? m_form->C2 : m_form->CheckUpdate1)->trigger();
    QCOMPARE(watcher.seen, QStringList({"progress", shown}));
    // The check window removes itself after one check, and QTRY lets its deferred deletion run.
    QTRY_VERIFY(m_form->findChildren<TCheckUpdateForm *>().isEmpty());
    QVERIFY(!QFile::exists(ProjectDir()->DataDir + "versiontmp.txt"));
}

void TestUpdateMenu::linkOpensTheProductPage()
{
    StubPrograms stubs;
    // The form's link is expected to start xdg-open; StubPrograms records the arguments it
    // receives.
    stubs.add("xdg-open");
    m_server.setRoute("/page", PageServer::Route{200, testsupport::productPage("1.0.2", "July-1-2015"), {}, false, 0});
    CheckWatcher watcher;
    watcher.clickLink = true;
    m_form->CheckUpdate1->trigger();
    QCOMPARE(watcher.seen.size(), 2);
    // QTRY because the program may start after the click has returned.
    QTRY_COMPARE(stubs.arguments("xdg-open"), QStringList{QString::fromLatin1(kProductPageAddress)});
}

VOX_WINDOW_TEST_MAIN(TestUpdateMenu)

#include "test_update_menu.moc"
