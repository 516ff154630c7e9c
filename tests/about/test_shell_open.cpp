// Opening addresses and files: the order of the openers, programs started
// from argument lists (stub programs first on PATH note what they get), and
// the mail to support.
#include "about/ShellOpen.h"
#include "base/ProgramIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/StubPrograms.h"

using namespace about;

// Registered so a QList<OpenAttempt> can be a test data column.
Q_DECLARE_METATYPE(about::OpenAttempt)

using testsupport::StubPrograms;

namespace {

// The desktop step always fails here, so open falls through to its program steps; startProgram is
// left as ShellOpener builds it, which these tests see starting the stubs found on PATH.
ShellOpener withoutDesktop()
{
    ShellOpener opener;
    opener.desktopOpen = [](const QUrl &) { return false; };
    return opener;
}

} // namespace

class TestShellOpen : public QObject {
    Q_OBJECT
private slots:
    void openerChain_data();
    void openerChain();
    void targetUrl_data();
    void targetUrl();
    void fallbackOrder_data();
    void fallbackOrder();
    void xdgOpenGetsTheTargetAsOneArgument_data();
    void xdgOpenGetsTheTargetAsOneArgument();
    void browserWhenXdgOpenIsMissing();
    void nothingToOpenWith();
    void defaultOpenerReachesXdgOpen();
    void mailToSupport();
};

void TestShellOpen::openerChain_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<OpenAttempt>>("chain");
    // Every plain target gives the same two attempts, xdg-open then x-www-browser, each with the
    // target as its single argument.
    const auto both = [](const QString &t) {
        return QList<OpenAttempt>{{"xdg-open", {t}}, {"x-www-browser", {t}}};
    };
    QTest::newRow("web") << "https://tavelock.example/" << both("https://tavelock.example/");
    QTest::newRow("file with blanks") << "/home/me/My Takes/Audio1.mp3" << both("/home/me/My Takes/Audio1.mp3");
    // Characters a shell would interpret stay untouched inside that single argument, since
    // programs get an argument list and no command line.
    QTest::newRow("shell characters stay text") << "/tmp/a;rm -rf ~ $(x)`y`.mp3"
                                                << both("/tmp/a;rm -rf ~ $(x)`y`.mp3");
    // A target starting with "-" would be read as an option by the opener, so it yields no
    // attempts at all, and neither does an empty one.
    QTest::newRow("would be an option") << "--help" << QList<OpenAttempt>{};
    QTest::newRow("empty") << "" << QList<OpenAttempt>{};
}

void TestShellOpen::openerChain()
{
    QFETCH(QString, target);
    QFETCH(QList<OpenAttempt>, chain);
    QCOMPARE(OpenerChain(target), chain);
}

void TestShellOpen::targetUrl_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("url");
    QTest::newRow("web") << "https://tavelock.example/voxmere/" << "https://tavelock.example/voxmere/";
    QTest::newRow("mail") << "mailto:a@b.example?subject=A%20B" << "mailto:a@b.example?subject=A%20B";
    // Targets with a scheme pass unchanged; a plain path becomes a file URL, with the blank
    // encoded as %20.
    QTest::newRow("file") << "/tmp/My Takes/Audio1.mp3" << "file:///tmp/My%20Takes/Audio1.mp3";
}

void TestShellOpen::targetUrl()
{
    QFETCH(QString, target);
    QFETCH(QString, url);
    QCOMPARE(TargetUrl(target).toString(QUrl::FullyEncoded), url);
}

void TestShellOpen::fallbackOrder_data()
{
    // working names the steps that succeed; tried is the order in which steps are called, which
    // stops at the first success.
    QTest::addColumn<QStringList>("working");
    QTest::addColumn<QStringList>("tried");
    QTest::addColumn<bool>("opened");
    QTest::newRow("desktop") << QStringList{"desktop", "xdg-open", "x-www-browser"} << QStringList{"desktop"}
                             << true;
    QTest::newRow("xdg-open") << QStringList{"xdg-open", "x-www-browser"} << QStringList{"desktop", "xdg-open"}
                              << true;
    QTest::newRow("browser") << QStringList{"x-www-browser"}
                             << QStringList{"desktop", "xdg-open", "x-www-browser"} << true;
    QTest::newRow("none") << QStringList{} << QStringList{"desktop", "xdg-open", "x-www-browser"} << false;
}

void TestShellOpen::fallbackOrder()
{
    QFETCH(QStringList, working);
    QFETCH(QStringList, tried);
    QFETCH(bool, opened);
    const QString target = QStringLiteral("https://tavelock.example/");
    QStringList seen;
    ShellOpener opener;
    opener.desktopOpen = [&](const QUrl &url) {
        seen << "desktop";
        // A step counts as working only if it also got the right target, so a wrong address shows
        // as a failure rather than passing unnoticed.
        return url == QUrl(target) && working.contains("desktop");
    };
    opener.startProgram = [&](const QString &program, const QStringList &args) {
        seen << program;
        return args == QStringList{target} && working.contains(program);
    };
    QCOMPARE(opener.open(target), opened);
    QCOMPARE(seen, tried);
}

void TestShellOpen::xdgOpenGetsTheTargetAsOneArgument_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("web") << QString::fromLatin1(kProductPageAddress);
    QTest::newRow("file with blanks and quotes") << "/tmp/My \"Takes\"/it's $HOME;`id`.mp3";
}

void TestShellOpen::xdgOpenGetsTheTargetAsOneArgument()
{
    QFETCH(QString, target);
    StubPrograms stubs;
    stubs.add("xdg-open");
    stubs.add("x-www-browser");
    QVERIFY(withoutDesktop().open(target));
    QTRY_COMPARE(stubs.arguments("xdg-open"), QStringList{target});
    // Gives a wrongly started browser time to record its call; it must stay empty once xdg-open
    // succeeded.
    QTest::qWait(100);
    QVERIFY(stubs.arguments("x-www-browser").isEmpty());
}

void TestShellOpen::browserWhenXdgOpenIsMissing()
{
    StubPrograms stubs;
    stubs.add("x-www-browser");
    const QString target = QString::fromLatin1(kHomePageAddress);
    // With xdg-open missing from PATH, its start fails and the browser gets the same single
    // argument.
    QVERIFY(withoutDesktop().open(target));
    QTRY_COMPARE(stubs.arguments("x-www-browser"), QStringList{target});
}

void TestShellOpen::nothingToOpenWith()
{
    StubPrograms stubs;
    QVERIFY(!withoutDesktop().open(QString::fromLatin1(kHomePageAddress)));
    // Nothing to run and an empty target both make open report false.
    QVERIFY(!withoutDesktop().open(QString()));
}

void TestShellOpen::defaultOpenerReachesXdgOpen()
{
    // The program's own opener, end to end: whichever way it goes, the
    // address reaches xdg-open once and nothing else is started.
    StubPrograms stubs;
    stubs.add("xdg-open");
    stubs.add("x-www-browser");
    const QString target = QString::fromLatin1(kProductPageAddress);
    QVERIFY(ShellOpen(target));
    QTRY_COMPARE(stubs.arguments("xdg-open"), QStringList{target});
    QTest::qWait(100);
    // Compared again after the wait, so a second start of xdg-open, or one of the browser, would
    // be caught.
    QCOMPARE(stubs.arguments("xdg-open"), QStringList{target});
    QVERIFY(stubs.arguments("x-www-browser").isEmpty());
}

void TestShellOpen::mailToSupport()
{
    const QUrl mail = MailToSupportUrl();
    QCOMPARE(mail.toString(QUrl::FullyEncoded),
             QStringLiteral("mailto:%1?subject=Tavelock%20Voxmere").arg(QString::fromLatin1(kSupportMailAddress)));
    // The literal comparison runs only when the configured address is that one.
    if (QByteArray(kSupportMailAddress) == "support@tavelock.example")
        QCOMPARE(mail.toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:support@tavelock.example?subject=Tavelock%20Voxmere"));
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), QString::fromLatin1(kSupportMailAddress));
    // Decoded, the subject is plain text with a blank.
    QCOMPARE(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Tavelock Voxmere"));
}

QTEST_MAIN(TestShellOpen)

#include "test_shell_open.moc"
