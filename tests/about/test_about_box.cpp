// The about box: its fades tick by tick, clicks in about and splash mode,
// the splash's time on the timers' own clock, its picture and version.
#include "about/AboutFade.h"
#include "about/Aboutformunit.h"
#include "base/ProgramIdentity.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace about;

namespace {

// Runs the box's timers by hand: each step fires the first running timer and
// adds its interval to the clock. Returns the alphas set, one per step.
struct TimerDriver {
    explicit TimerDriver(TAboutForm &b) : box(b) {}
    TAboutForm &box;
    int clockMs = 0;
    QList<int> alphas;
    QStringList fired;

    // Each step fires only the first active timer in the order start, hold, end. When two timers
    // run at once only the start timer advances, so tests of that case call the slots by hand.
    // Returns false when no timer is active, which ends runOut.
    bool step()
    {
        const std::pair<QTimer *, const char *> timers[] = {
            {box.TimerStart, "start"}, {box.TimerHold, "hold"}, {box.TimerEnd, "end"}};
        for (const auto &[timer, name] : timers) {
            if (!timer->isActive())
                continue;
            // The clock advances by the fired timer's interval, not by real time: 50 ms for each
            // fade tick and 100 ms for each hold tick.
            clockMs += timer->interval();
            fired << QString::fromLatin1(name);
            // The slot is called directly. No event loop runs, so the QTimers never fire by
            // themselves; isActive only shows which timers the slots have started or stopped.
            if (timer == box.TimerStart)
                box.TimerStartTimer();
            else if (timer == box.TimerHold)
                box.TimerHoldTimer();
            else
                box.TimerEndTimer();
            alphas << box.Alpha();
            return true;
        }
        return false;
    }
    void runOut(int maxSteps = 1000)
    {
        // maxSteps limits a box that never stops its timers; a full splash takes 28 steps.
        while (maxSteps-- > 0 && step()) {
        }
    }
};

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void fadeSteps_data();
    void fadeSteps();
    void holdEndsOnTheTwentiethTick();
    void layout();
    void startsInvisible_data();
    void startsInvisible();
    void splashRunsByItself();
    void aboutStaysUntilClicked();
    void clicks_data();
    void clicks();
    void clickDuringFadeInStartsFadeOut();
    void secondClickDuringFadeOutChangesNothing();
    void keysDoNotClose();
    void realTimersCloseTheSplash();
    void centredOnItsOwner();
};

void TestAboutBox::fadeSteps_data()
{
    QTest::addColumn<bool>("fadeIn");
    QTest::addColumn<QList<int>>("alphas");
    // Fading in adds 64 per tick and caps at 255 (64, 128, 192, 256 becomes 255). Fading out
    // subtracts 64 from 255 and floors at 0.
    QTest::newRow("in") << true << QList<int>{64, 128, 192, 255};
    QTest::newRow("out") << false << QList<int>{191, 127, 63, 0};
}

void TestAboutBox::fadeSteps()
{
    QFETCH(bool, fadeIn);
    QFETCH(QList<int>, alphas);
    int level = fadeIn ? 0 : 255;
    QList<int> seen;
    for (int i = 0; i < 10; ++i) {
        const FadeTick tick = fadeIn ? FadeInTick(level) : FadeOutTick(level);
        level = tick.level;
        seen << tick.alpha;
        // done must turn true on the tick that gives the last expected alpha, not earlier or
        // later.
        QCOMPARE(tick.done, seen.size() == alphas.size());
        if (tick.done)
            break;
    }
    QCOMPARE(seen, alphas);
}

void TestAboutBox::holdEndsOnTheTwentiethTick()
{
    int count = 0;
    // Calls 1 to kHoldTicks - 1 must return false and the next one true. The count of 20
    // afterwards pins that to the twentieth call.
    for (int tick = 1; tick < kHoldTicks; ++tick)
        QVERIFY2(!HoldTick(count), qPrintable(QString::number(tick)));
    QVERIFY(HoldTick(count));
    QCOMPARE(count, 20);
}

void TestAboutBox::layout()
{
    TAboutForm box(nullptr, false);
    QCOMPARE(box.size(), QSize(400, 280));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    const QPixmap picture = box.sImage1->pixmap();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(400, 280));
    QCOMPARE(box.sImage1->geometry(), QRect(0, 0, 400, 280));
    QCOMPARE(box.sLabel1->text(), QString::fromLatin1(kProductVersion));
    QCOMPARE(box.sLabel1->font().pixelSize(), 13);
    QVERIFY(box.sLabel1->alignment() & Qt::AlignHCenter);
    // At the picture's top right.
    QVERIFY(box.sLabel1->geometry().left() >= 200);
    QVERIFY(box.sLabel1->geometry().top() < 40);
    QCOMPARE(box.TimerStart->interval(), 50);
    QCOMPARE(box.TimerHold->interval(), 100);
    QCOMPARE(box.TimerEnd->interval(), 50);
}

void TestAboutBox::startsInvisible_data()
{
    QTest::addColumn<bool>("splash");
    QTest::newRow("about") << false;
    QTest::newRow("splash") << true;
}

void TestAboutBox::startsInvisible()
{
    QFETCH(bool, splash);
    TAboutForm box(nullptr, splash);
    QCOMPARE(box.Splash(), splash);
    QCOMPARE(box.Alpha(), 0);
    QCOMPARE(box.windowOpacity(), 0.0);
    for (QTimer *t : {box.TimerStart, box.TimerHold, box.TimerEnd})
        QVERIFY(!t->isActive());
    box.show();
    // Only show starts the fade-in; constructing the box starts no timer.
    QVERIFY(box.TimerStart->isActive());
    QVERIFY(!box.TimerHold->isActive());
    QVERIFY(!box.TimerEnd->isActive());
}

void TestAboutBox::splashRunsByItself()
{
    TAboutForm box(nullptr, true);
    QSignalSpy closed(&box, &QDialog::finished);
    box.show();
    TimerDriver drive(box);
    drive.runOut();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!box.isVisible());
    // Fade-in, 20 ticks of hold, fade-out: 2.4 s on the timers' clock.
    QStringList expected;
    expected << QStringList(4, "start") << QStringList(20, "hold") << QStringList(4, "end");
    QCOMPARE(drive.fired, expected);
    // 4 × 50 + 20 × 100 + 4 × 50 = 2400 ms, the 2.4 s above.
    QCOMPARE(drive.clockMs, 4 * 50 + 20 * 100 + 4 * 50);
    QList<int> alphas{64, 128, 192, 255};
    alphas << QList<int>(20, 255) << QList<int>{191, 127, 63, 0};
    QCOMPARE(drive.alphas, alphas);
    // windowOpacity is a double, so it is scaled to 0 to 255 and rounded before comparing.
    QCOMPARE(qRound(box.windowOpacity() * 255), 0);
}

void TestAboutBox::aboutStaysUntilClicked()
{
    TAboutForm box(nullptr, false);
    QSignalSpy closed(&box, &QDialog::finished);
    box.show();
    TimerDriver drive(box);
    drive.runOut();
    // In about mode the fade-in is followed by no hold, so runOut stops at full alpha with the box
    // still open.
    QCOMPARE(drive.alphas, (QList<int>{64, 128, 192, 255}));
    QCOMPARE(qRound(box.windowOpacity() * 255), 255);
    QCOMPARE(closed.count(), 0);
    QVERIFY(box.isVisible());

    box.sImage1MouseDown(Qt::LeftButton);
    drive.alphas.clear();
    drive.runOut();
    QCOMPARE(drive.alphas, (QList<int>{191, 127, 63, 0}));
    QCOMPARE(closed.count(), 1);
    // The clock was not reset after the fade-in, so it holds 4 fade-in and 4 fade-out ticks: 8 ×
    // 50 = 400 ms.
    QCOMPARE(drive.clockMs, 8 * 50);
}

void TestAboutBox::clicks_data()
{
    QTest::addColumn<bool>("splash");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("fadesOut");
    // Only a left click in about mode starts the fade-out; the splash ignores every button.
    QTest::newRow("about, left") << false << Qt::LeftButton << true;
    QTest::newRow("about, right") << false << Qt::RightButton << false;
    QTest::newRow("about, middle") << false << Qt::MiddleButton << false;
    QTest::newRow("splash, left") << true << Qt::LeftButton << false;
    QTest::newRow("splash, right") << true << Qt::RightButton << false;
}

void TestAboutBox::clicks()
{
    QFETCH(bool, splash);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, fadesOut);
    TAboutForm box(nullptr, splash);
    box.show();
    // The window must be exposed before QTest's mouse events can reach the picture.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    TimerDriver drive(box);
    // Four steps reach alpha 255; in splash mode they also start the hold.
    for (int i = 0; i < 4; ++i)
        QVERIFY(drive.step()); // opaque now
    QVERIFY(!box.TimerEnd->isActive());
    // A real press on the picture.
    QTest::mousePress(box.sImage1, button, {}, QPoint(200, 140));
    QTest::mouseRelease(box.sImage1, button, {}, QPoint(200, 140));
    QCOMPARE(box.TimerEnd->isActive(), fadesOut);
    if (splash)
        QVERIFY(box.TimerHold->isActive()); // the splash goes on as before
}

void TestAboutBox::clickDuringFadeInStartsFadeOut()
{
    TAboutForm box(nullptr, false);
    QSignalSpy closed(&box, &QDialog::finished);
    box.show();
    box.TimerStartTimer(); // 64
    box.TimerStartTimer(); // 128
    box.sImage1MouseDown(Qt::LeftButton);
    QVERIFY(box.TimerStart->isActive());
    // Both timers are now active, and TimerDriver would step only the start timer, so the ticks
    // below are called by hand in turn.
    QVERIFY(box.TimerEnd->isActive());
    // Both set the alpha in turn; the fade-out closes the box on its 4th tick.
    QList<int> alphas;
    box.TimerEndTimer();
    alphas << box.Alpha();
    box.TimerStartTimer();
    alphas << box.Alpha();
    box.TimerEndTimer();
    alphas << box.Alpha();
    box.TimerStartTimer();
    alphas << box.Alpha();
    QVERIFY(!box.TimerStart->isActive());
    box.TimerEndTimer();
    alphas << box.Alpha();
    QCOMPARE(closed.count(), 0);
    box.TimerEndTimer();
    alphas << box.Alpha();
    // The fade-out counts down from 255 (191, 127, 63, 0), not from the 128 reached so far, while
    // the fade-in goes on from 128 (192, 255) and then stops itself. The box closes on the
    // fade-out's fourth tick.
    QCOMPARE(alphas, (QList<int>{191, 192, 127, 255, 63, 0}));
    QCOMPARE(closed.count(), 1);
}

void TestAboutBox::secondClickDuringFadeOutChangesNothing()
{
    TAboutForm box(nullptr, false);
    QSignalSpy closed(&box, &QDialog::finished);
    box.show();
    for (int i = 0; i < 4; ++i)
        box.TimerStartTimer();
    box.sImage1MouseDown(Qt::LeftButton);
    box.TimerEndTimer();
    QCOMPARE(box.Alpha(), 191);
    // A restarted timer would show its full 50 ms interval again, more than the time left now.
    const int remaining = box.TimerEnd->remainingTime();
    box.sImage1MouseDown(Qt::LeftButton);
    QVERIFY(box.TimerEnd->isActive());
    // The running timer was not started over.
    QVERIFY(box.TimerEnd->remainingTime() <= remaining);
    box.TimerEndTimer();
    QCOMPARE(box.Alpha(), 127);
    box.TimerEndTimer();
    box.TimerEndTimer();
    // Three ticks after 191 give 127, 63 and 0, so the second click did not reset the fade level
    // either.
    QCOMPARE(box.Alpha(), 0);
    QCOMPARE(closed.count(), 1);
}

void TestAboutBox::keysDoNotClose()
{
    TAboutForm box(nullptr, false);
    QSignalSpy closed(&box, &QDialog::finished);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Escape and Return are the keys QDialog normally uses to reject or accept; the box ignores
    // both.
    QTest::keyClick(&box, Qt::Key_Escape);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(closed.count(), 0);
    QVERIFY(box.isVisible());
}

void TestAboutBox::realTimersCloseTheSplash()
{
    // The box lives on the heap with WA_DeleteOnClose so that closing deletes it, and the QPointer
    // turns null once it is deleted.
    QPointer<TAboutForm> box = new TAboutForm(nullptr, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy closed(box.data(), &QDialog::finished);
    box->show();
    // The click is ignored in splash mode. The real timers take about 2.4 s; the 15 s wait leaves
    // room for slow machines.
    QTest::mouseClick(box->sImage1, Qt::LeftButton);
    QVERIFY(closed.wait(15000));
    // Deletion on close goes through deleteLater, so it happens only once the event loop runs;
    // QTRY_VERIFY keeps processing events until then.
    QTRY_VERIFY(box.isNull());
}

void TestAboutBox::centredOnItsOwner()
{
    QWidget owner;
    owner.setGeometry(100, 120, 600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TAboutForm box(&owner, false);
    box.show();
    // The centres are compared in frame geometry so the owner's window frame is taken into
    // account.
    QCOMPARE(box.frameGeometry().center(), owner.frameGeometry().center());
}

// QTEST_MAIN creates a QApplication, which the widgets need, and runs every private slot as a
// test.
QTEST_MAIN(TestAboutBox)

#include "test_about_box.moc"
