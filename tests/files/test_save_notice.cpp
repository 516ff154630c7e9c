// The "Save Completed" notice: its place in the available area and the
// stacking of several, the picture size, closing after six ticks unless the
// mouse is over it, its buttons, and that it never takes the focus.
#include "app/Application.h"
#include "app/Unit1.h"
#include "files/Openfileformunit.h"
#include "support/FakeAudioBackend.h"
#include "support/WindowTestMain.h"

#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Drives the save notice through its public slots and fields without real timers or a desktop
// opener: ticks are called by hand, opening is recorded in lists, and messages are captured
// instead of shown.
class TestSaveNotice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void pictureSize_data();
    void pictureSize();

    void design();
    void twoNoticesStack();
    void closesAfterSixTicks();
    void mouseOverKeepsItOpen();
    void closeButton();
    void buttons_data();
    void buttons();
    void missingFileIsReported_data();
    void missingFileIsReported();
    void neverTakesTheFocus();
    void mainWindowShowsOne();

private:
    // Each notice is made without a parent and with its opener and message hooks replaced, so
    // clicks only append to m_shown, m_opened or m_messages; startProgram always reports failure.
    TOpenFileForm *makeNotice(const QString &path);

    // A new temporary folder per test function, so a file removed by one test is back for the
    // next.
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_file;
    // Guarded pointers: a notice already deleted by its timer or close button turns null here, and
    // cleanup then deletes nothing for it.
    QList<QPointer<TOpenFileForm>> m_notices;
    QList<QUrl> m_shown, m_opened;
    QStringList m_messages;
};

void TestSaveNotice::init()
{
    // The recording must exist when a notice is made and when a button is clicked; only
    // missingFileIsReported removes it.
    m_dir.reset(new QTemporaryDir);
    m_file = m_dir->filePath("Record 1.mp3");
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three bytes are enough for the file to exist and not be empty; QFile closes it at the end of
    // init.
    f.write("ID3");
    m_shown.clear();
    m_opened.clear();
    m_messages.clear();
}

void TestSaveNotice::cleanup()
{
    // Deleting a null pointer is a no-op, so notices that closed themselves are skipped.
    for (const QPointer<TOpenFileForm> &n : m_notices)
        delete n.data();
    m_notices.clear();
    // Resets the global message box hooks so a replacement made by one test does not reach the
    // next.
    messageBoxHooks() = MessageBoxHooks();
}

TOpenFileForm *TestSaveNotice::makeNotice(const QString &path)
{
    auto *notice = new TOpenFileForm(nullptr, path);
    notice->Opener.showItems = [this](const QUrl &url) { m_shown << url; return true; };
    notice->Opener.desktopOpen = [this](const QUrl &url) { m_opened << url; return true; };
    notice->Opener.startProgram = [](const QString &, const QStringList &) { return false; };
    notice->ShowMessage = [this](const QString &text) { m_messages << text; };
    m_notices << notice;
    return notice;
}

void TestSaveNotice::geometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QRect>("expected");
    // Every row uses the notice's fixed 337 by 113 size; the margin to the area's edges is 6, so
    // one slot takes 343 across and 119 up.
    const QSize s(337, 113);
    QTest::newRow("full screen") << QRect(0, 0, 1920, 1080) << 0 << QRect(QPoint(1920 - 337 - 6, 1080 - 113 - 6), s);
    // 1024 - 337 - 6 = 681 and 740 - 113 - 6 = 621: the corner follows the available area, not the
    // screen.
    QTest::newRow("panel at the bottom") << QRect(0, 0, 1024, 740) << 0 << QRect(QPoint(681, 621), s);
    // The area's own origin counts: x = 1980 + 1860 - 343 = 3497 and y = 30 + 1050 - 119 = 961.
    QTest::newRow("panel on the left, second screen")
        << QRect(1980, 30, 1860, 1050) << 0 << QRect(QPoint(1980 + 1860 - 343, 30 + 1050 - 119), s);
    // Slot 1 sits one 119-high step above slot 0: 768 - 238 = 530.
    QTest::newRow("second notice above the first") << QRect(0, 0, 1024, 768) << 1 << QRect(QPoint(681, 768 - 119 - 119), s);
    QTest::newRow("third") << QRect(0, 0, 1024, 768) << 2 << QRect(QPoint(681, 768 - 3 * 119), s);
    // 400 high: three fit ((400 - 6) / 119), the fourth starts at the bottom again.
    QTest::newRow("column full") << QRect(0, 0, 800, 400) << 3 << QRect(QPoint(457, 281), s);
    // Not even one notice fits, and the expected place is that of slot 0: 100 - 119 = -19, running
    // past the top.
    QTest::newRow("area lower than a notice") << QRect(0, 0, 800, 100) << 2 << QRect(QPoint(457, -19), s);
}

void TestSaveNotice::geometry()
{
    QFETCH(QRect, available);
    QFETCH(int, slot);
    QFETCH(QRect, expected);
    QCOMPARE(files::NoticeGeometry(available, QSize(337, 113), slot), expected);
}

void TestSaveNotice::pictureSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    // The longer side is scaled to 96 with the ratio kept: 640 by 480 becomes 96 by 72.
    QTest::newRow("wide") << QSize(640, 480) << QSize(96, 72);
    QTest::newRow("high") << QSize(480, 640) << QSize(72, 96);
    // A square picture is expected at 72 by 72, not 96.
    QTest::newRow("square") << QSize(10, 10) << QSize(72, 72);
    // A zero side gives an invalid QSize, meaning no picture is shown.
    QTest::newRow("empty") << QSize(0, 10) << QSize();
}

void TestSaveNotice::pictureSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    QCOMPARE(files::NoticePictureSize(picture), shown);
}

void TestSaveNotice::design()
{
    TOpenFileForm *notice = makeNotice(m_file);
    QCOMPARE(notice->size(), QSize(337, 113));
    QCOMPARE(notice->windowTitle(), QString("Save Completed"));
    QCOMPARE(notice->sLabel2->text(), QString("Save Completed"));
    QCOMPARE(notice->sLabel1->text(), QString("Record 1.mp3"));
    // The label shows only the file name, while the tooltip holds the full path.
    QCOMPARE(notice->Image2->toolTip(), m_file);
    QVERIFY(!notice->Image2->pixmap().isNull());
    QCOMPARE(notice->sButton1->text(), QString("Open File"));
    QCOMPARE(notice->sButton2->text(), QString("Open Folder"));
    const Qt::WindowFlags flags = notice->windowFlags();
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    // One-second ticks, and the timer stays stopped until the notice is shown.
    QCOMPARE(notice->CloseTimer1->interval(), 1000);
    QVERIFY(!notice->CloseTimer1->isActive());
}

void TestSaveNotice::twoNoticesStack()
{
    const QRect area(0, 0, 1280, 800);
    TOpenFileForm *first = makeNotice(m_file);
    TOpenFileForm *second = makeNotice(m_file);
    first->PlaceIn(area);
    second->PlaceIn(area);
    QCOMPARE(first->geometry(), files::NoticeGeometry(area, QSize(337, 113), 0));
    QCOMPARE(second->geometry(), files::NoticeGeometry(area, QSize(337, 113), 1));
    QVERIFY(!first->geometry().intersects(second->geometry()));
    // The first one's place is free again once it closed.
    delete first;
    // With the first notice deleted, slot 0 is free again, so the third takes it instead of slot
    // 2.
    TOpenFileForm *third = makeNotice(m_file);
    third->PlaceIn(area);
    QCOMPARE(third->geometry(), files::NoticeGeometry(area, QSize(337, 113), 0));
}

void TestSaveNotice::closesAfterSixTicks()
{
    QPointer<TOpenFileForm> notice = makeNotice(m_file);
    notice->show();
    QVERIFY(notice->CloseTimer1->isActive());
    for (int tick = 1; tick <= 5; ++tick) {
        // Ticks are called directly instead of waiting a second each.
        notice->CloseTimer1Timer();
        QVERIFY2(notice->isVisible(), qPrintable(QString::number(tick)));
    }
    notice->CloseTimer1Timer();
    // After the sixth tick the notice is either hidden or already deleted.
    QVERIFY(!notice || !notice->isVisible());
    // Closed notices go away.
    QTRY_VERIFY(!notice);
}

void TestSaveNotice::mouseOverKeepsItOpen()
{
    QPointer<TOpenFileForm> notice = makeNotice(m_file);
    notice->show();
    notice->CloseTimer1Timer();
    notice->CloseTimer1Timer();
    // Local, window and global positions of the enter event.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(notice, &enter);
    // While the mouse is over the notice the timer is stopped.
    QVERIFY(!notice->CloseTimer1->isActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(notice, &leave);
    QVERIFY(notice->CloseTimer1->isActive());
    // The count starts again: five more ticks keep it, the sixth closes it.
    for (int tick = 1; tick <= 5; ++tick)
        notice->CloseTimer1Timer();
    QVERIFY(notice && notice->isVisible());
    notice->CloseTimer1Timer();
    QTRY_VERIFY(!notice);
}

void TestSaveNotice::closeButton()
{
    QPointer<TOpenFileForm> notice = makeNotice(m_file);
    notice->show();
    notice->sSpeedButton2->click();
    QTRY_VERIFY(!notice);
}

void TestSaveNotice::buttons_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("Open File") << false;
    QTest::newRow("Open Folder") << true;
}

void TestSaveNotice::buttons()
{
    QFETCH(bool, folder);
    TOpenFileForm *notice = makeNotice(m_file);
    notice->show();
    (folder ? notice->sButton2 : notice->sButton1)->click();
    if (folder) {
        QCOMPARE(m_shown, QList<QUrl>{QUrl::fromLocalFile(m_file)});
        QVERIFY(m_opened.isEmpty());
    } else {
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_file)});
        QVERIFY(m_shown.isEmpty());
    }
    // The notice stays.
    QVERIFY(notice->isVisible());
    QVERIFY(m_messages.isEmpty());
}

void TestSaveNotice::missingFileIsReported_data()
{
    // Same two rows as buttons.
    buttons_data();
}

void TestSaveNotice::missingFileIsReported()
{
    QFETCH(bool, folder);
    TOpenFileForm *notice = makeNotice(m_file);
    notice->show();
    // Removed after the notice was made, so only the click meets the missing file.
    QVERIFY(QFile::remove(m_file));
    (folder ? notice->sButton2 : notice->sButton1)->click();
    // Exactly one message, naming the file, and no opener is called.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains("Record 1.mp3"));
    QVERIFY(m_shown.isEmpty() && m_opened.isEmpty());
    QVERIFY(notice->isVisible());
}

void TestSaveNotice::neverTakesTheFocus()
{
    // The offscreen platform activates every window it shows.
    if (QGuiApplication::platformName() == "offscreen")
        QSKIP("needs a window system (run under Xvfb)");
    // A second window whose line edit holds the focus before the notice appears.
    QWidget typing;
    auto *edit = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&typing));
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    TOpenFileForm *notice = makeNotice(m_file);
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    // Gives the window system time to move the activation if the notice were to take it.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), &typing);
    QCOMPARE(QApplication::focusWidget(), edit);
    // Keys still reach the edit.
    QTest::keyClicks(edit, "abc");
    QCOMPARE(edit->text(), QString("abc"));
}

void TestSaveNotice::mainWindowShowsOne()
{
    testing::FakeAudioBackend audio;
    TForm1 form(audio);
    form.ShowSaveNotice(m_file);
    // The notice made by the main window is its child, so findChildren finds it.
    const QList<TOpenFileForm *> notices = form.findChildren<TOpenFileForm *>();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0]->FilePath, m_file);
    QVERIFY(notices[0]->isVisible());
    // Deleting a child also removes it from the form's children.
    delete notices[0];
}

VOX_WINDOW_TEST_MAIN(TestSaveNotice)
#include "test_save_notice.moc"
