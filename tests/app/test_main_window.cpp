// The main window as the user meets it: its bands and commands, closing with
// the close question and the three questions, the band toggles, the mute
// rules and what the level control asks of the audio layer, the recording
// settings and the restore message. Runs offscreen on the fake audio layer.
#include "base/AppError.h"
#include "app/Application.h"
#include "app/Closeaskunit.h"
#include "base/IniFile.h"
#include "base/InstanceChannel.h"
#include "base/ProgramIdentity.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "base/WindowMessages.h"
#include "display/PaintBox.h"
#include "options/OptionValues.h"
#include "audio/PcmSink.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

namespace {

// A main window that notes which command handler ran. Stop and stop-playback
// behave as far as the closing needs: Stop enables Record again, stopping the
// player releases the play button.
class SpyForm : public TForm1 {
public:
    // The backend is held by reference, so it must outlive the form; init creates it first and
    // cleanup destroys the form before it.
    explicit SpyForm(audio::AudioBackend &audio) : TForm1(audio) {}
    // Each overridden handler appends its own name here, so a test can compare which handlers ran,
    // in what order and how often.
    QStringList calls;

    void ToolButton1Click() override { calls << "ToolButton1Click"; }
    void ToolButton2Click() override { calls << "ToolButton2Click"; }
    // Besides noting the call, Stop enables Record again, because these tests read a disabled
    // Record button as a running recording; without it, a close that stopped the recording would
    // still see one running.
    void ToolButton3Click() override
    {
        calls << "ToolButton3Click";
        ToolButton1->setEnabled(true);
    }
    void ToolButton5Click() override { calls << "ToolButton5Click"; }
    void ToolButton7Click() override { calls << "ToolButton7Click"; }
    void ToolButton10Click() override { calls << "ToolButton10Click"; }
    void SpeedButton7Click() override { calls << "SpeedButton7Click"; }
    // Stopping playback releases SpeedButton21, the play button that questionsInOrder presses to
    // stand for a file that is playing.
    void SpeedButton13Click() override
    {
        calls << "SpeedButton13Click";
        SpeedButton21->setChecked(false);
    }
    // Notes the call, then runs the real handler so the window really comes back; the tray test
    // checks its visibility and a second key hook install.
    void ShowWindowClick() override
    {
        calls << "ShowWindowClick";
        TForm1::ShowWindowClick();
    }
    // With exitCloses false the call is only noted, so entriesReachTheSameHandlers can trigger
    // both Exit entries without ending the program under test.
    void Exit1Click() override
    {
        calls << "Exit1Click";
        if (exitCloses)
            TForm1::Exit1Click();
    }
    void Submitquestionbug1Click() override { calls << "Submitquestionbug1Click"; }
    void WebPage1Click() override { calls << "WebPage1Click"; }
    void ProductPage1Click() override { calls << "ProductPage1Click"; }
    void CheckUpdate1Click() override { calls << "CheckUpdate1Click"; }
    void About1Click() override { calls << "About1Click"; }
    void sImage1Click() override { calls << "sImage1Click"; }
    void SpeedButton6Click() override { calls << "SpeedButton6Click"; }
    void SpeedButton22Click() override { calls << "SpeedButton22Click"; }
    // Both hook methods only note the call, so no real key hook is installed; the tests count an
    // install on each show and look for a removal on exit.
    void InstallKeyHook() override { calls << "InstallKeyHook"; }
    void RemoveKeyHook() override { calls << "RemoveKeyHook"; }
    // Both parameters go into the note, so the message test can see that they arrive unchanged,
    // e.g. "HookKeyMessage 3 4".
    void HookKeyMessage(qint64 wParam, qint64 lParam) override
    {
        calls << QStringLiteral("HookKeyMessage %1 %2").arg(wParam).arg(lParam);
    }

    bool exitCloses = true;
};

// How the test answers the close question dialog.
enum class DialogAnswer { None, Cancel, OkTray, OkExit };

// Answers the close question when it appears and notes what it showed.
struct CloseAskDriver {
    // None is used only in rows where the dialog must not show; if it did show, the driver would
    // still pick the second radio button and OK, as only Cancel and OkTray are tested for.
    DialogAnswer answer = DialogAnswer::None;
    // Copied into the dialog's check box just before OK is clicked; true stores NotCloseAsk=1.
    bool dontAskAgain = false;
    // Counts the ticks on which the dialog was found visible; the tests expect 1 per close, which
    // relies on the driver's click closing the dialog before the next tick.
    int shown = 0;
    // Read before the driver clicks anything, so it holds the choice the dialog started from, not
    // the answer given.
    bool trayWasSelected = false;
    QString title;
    QSize size;
    // Polls every 10 ms; this works because close() blocks in the dialog's own modal loop, in
    // which this timer keeps firing.
    QTimer timer;

    CloseAskDriver()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Any other modal widget, or none, leaves the tick without effect.
            auto *ask = qobject_cast<TCloseAskForm *>(QApplication::activeModalWidget());
            if (!ask || !ask->isVisible())
                return;
            ++shown;
            trayWasSelected = ask->sRadioButton1->isChecked();
            title = ask->windowTitle();
            size = ask->size();
            // A screenshot of the dialog is saved only when the screenshot directory environment
            // variable is set.
            const QString dir = qEnvironmentVariable("VOXMERE_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                ask->grab().save(dir + "/close_question.png");
            if (answer == DialogAnswer::Cancel) {
                ask->sButton2->click();
                return;
            }
            (answer == DialogAnswer::OkTray ? ask->sRadioButton1 : ask->sRadioButton2)->click();
            ask->sCheckBox1->setChecked(dontAskAgain);
            ask->sButton1->click();
        });
        timer.start();
    }
};

// One sound card: a microphone at 80 % (the first input, chosen when no
// setting names one) and its output mix at 50 %.
std::vector<testing::FakeDevice> soundCard()
{
    // One device with the default flag set and two inputs; the microphone's 0.8 shows as 80 on the
    // level bar after FormCreate, and the mix's 0.5 lets a test see that it was left alone.
    return {{"Built-in Audio",
             true,
             {{"Microphone", audio::kInputTypeLine, 0.8f}, {"Stereo Mix", audio::kInputTypeWaveMix, 0.5f}}}};
}
// Input indexes into the list above, used with inputLevel(0, index), where 0 is the only device.
constexpr int kMicrophone = 0;
constexpr int kStereoMix = 1;

// A file that cannot be opened reads as an empty string, so a check for "[Audio]" on a settings
// file that was never written simply finds nothing.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Registers the enum with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(DialogAnswer)

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup run around every test function and every data row, so each row gets a fresh
    // window, backend and data folder.
    void init();
    void cleanup();

    void bandsAndControls();
    void commandButtonsAndMenus();
    void displayBandLooksFinished();

    void closeDecisionTable_data();
    void closeDecisionTable();
    void closeQuestionStartsFromTheStoredChoice_data();
    void closeQuestionStartsFromTheStoredChoice();
    void withoutTrayClosingMinimises_data();
    void withoutTrayClosingMinimises();
    void questionsInOrder_data();
    void questionsInOrder();
    void exitRequestedStaysSetAfterCancel();
    void exitEndsProgramFromTheTray();

    void bandToggles();
    void monitoringThatCannotStart_data();
    void monitoringThatCannotStart();
    void entriesReachTheSameHandlers_data();
    void entriesReachTheSameHandlers();
    void trayActivationShowsWindowAndInstallsHooks_data();
    void trayActivationShowsWindowAndInstallsHooks();
    void opensCentredOnTheScreen();
    void wmaAskedOnceTheWindowShows_data();
    void wmaAskedOnceTheWindowShows();

    void muteAndLevel();
    void levelControlOnlySetsTheInputVolume_data();
    void levelControlOnlySetsTheInputVolume();

    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void settingsWithoutVolumeKeepTheLevel();
    void settingsOutOfRangeFallBack();
    void settingsBadValue_data();
    void settingsBadValue();

    void restoreMessageBringsWindowForward_data();
    void restoreMessageBringsWindowForward();
    void otherMessagesAreDropped();
    void commandLineActionsRunTheToolbar_data();
    void commandLineActionsRunTheToolbar();

private:
    // Sets only the options held in memory; the close reads them from there, and nothing is
    // written to the settings file.
    void setOptions(bool notCloseAsk, bool minitoTray);
    // Built from DataDir at each call, so it follows the folder that init points into the
    // temporary directory.
    QString configPath() const { return ProjectDir()->DataDir + "Config.ini"; }

    // A new temporary directory per test; resetting it removes the previous one and every file
    // written there.
    QScopedPointer<QTemporaryDir> m_data;
    // Outlives the window.
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    // Declared after m_audio, so even without cleanup the form would be destroyed first.
    QScopedPointer<SpyForm> m_form;
    // Both information and error texts land here, in the order they were shown.
    QStringList m_messages;
    QStringList m_questions;
    QList<bool> m_answers; // answers to the questions, in order; OK when empty
};

// The message hooks are set before the form is built, so any message it shows goes to the lists
// and no real dialog blocks the test.
void TestMainWindow::init()
{
    m_data.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid());
    m_messages.clear();
    m_questions.clear();
    m_answers.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().askOkCancel = [this](const QString &text) {
        m_questions << text;
        // Answers are taken front first; once the list is empty every further question answers OK,
        // so a row lists answers only up to the one that cancels.
        return m_answers.isEmpty() ? true : m_answers.takeFirst();
    };
    // Resets the global options to their defaults, so NotCloseAsk or MinitoTray set by a previous
    // test cannot change this one's close.
    OptionValues() = TOptionValues();
    m_audio.reset(new testing::FakeAudioBackend(soundCard()));
    m_form.reset(new SpyForm(*m_audio));
    // The data folder is created because the settings file is written into it; the audio folder is
    // left to be created by loading the settings.
    ProjectDir()->SetDataDir(m_data->path() + "/data");
    QDir().mkpath(ProjectDir()->DataDir);
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
}

// The form goes before the backend it refers to; the hooks are reset so no later message writes
// into this test object's lists.
void TestMainWindow::cleanup()
{
    m_form.reset();
    m_audio.reset();
    messageBoxHooks() = MessageBoxHooks();
}

void TestMainWindow::setOptions(bool notCloseAsk, bool minitoTray)
{
    OptionValues().NotCloseAsk = notCloseAsk;
    OptionValues().MinitoTray = minitoTray;
}

// Worked total: the five visible bands are 26 + 64 + 99 + 145 + 29 = 363 pixels, the fixed window
// height checked below.
void TestMainWindow::bandsAndControls()
{
    SpyForm &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    // Fixed size: 607 wide, the five visible bands high, no maximise box.
    QCOMPARE(f.size(), QSize(607, 363));
    // Equal minimum and maximum sizes make the window fixed-size.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.windowTitle(), QString("Tavelock Voxmere"));

    const QList<QPair<QWidget *, int>> visibleBands{
        {f.sPanel2, 26}, {f.sPanel4, 64}, {f.Panel7, 99}, {f.Panel5, 145}, {f.Panel1, 29}};
    // Each band must start where the one above ended and span the full 607 width, so any gap or
    // overlap fails.
    int top = 0;
    for (const auto &[band, height] : visibleBands) {
        QVERIFY2(band->isVisible(), qPrintable(band->objectName()));
        QCOMPARE(band->geometry(), QRect(0, top, 607, height));
        top += height;
    }
    // These bands and SpeedButton20 exist but are hidden at start; isHidden tests the widget's own
    // state, not that of a parent.
    for (QWidget *hidden : {static_cast<QWidget *>(f.Panel9), static_cast<QWidget *>(f.Panel6),
                            static_cast<QWidget *>(f.Panel8), static_cast<QWidget *>(f.Panel11),
                            static_cast<QWidget *>(f.SpeedButton20)})
        QVERIFY(hidden->isHidden());

    // Display band.
    QCOMPARE(f.PaintFrame->geometry(), QRect(304, 8, 289, 81));
    QCOMPARE(f.PaintFrame->parentWidget(), f.Panel7);
    QCOMPARE(f.Label8->text(), QString("00:00:00"));
    QCOMPARE(f.Label8->parentWidget(), f.Panel7);
    QCOMPARE(f.Label15->parentWidget(), f.Panel7);

    // Device band.
    QCOMPARE(f.Label1->text(), QString("Record Device:"));
    QCOMPARE(f.Label6->text(), QString("Input Channel:"));
    QCOMPARE(f.Label14->text(), QString("Record Valume:"));
    QCOMPARE(f.TrackBar1->minimum(), 0);
    QCOMPARE(f.TrackBar1->maximum(), 100);
    QVERIFY(f.SpeedButton19->isCheckable());
    // The output format button opens OutputPopupMenu; the action data hold the format index, 0 for
    // the first entry and 3 for the last, the values FormatIndex and the saved OutputFormat use.
    QCOMPARE(f.ComboBox3->iconSize(), QSize(64, 64));
    QCOMPARE(f.ComboBox3->menu(), f.OutputPopupMenu);
    QStringList formats;
    for (QAction *a : f.OutputPopupMenu->actions())
        formats << a->text();
    QCOMPARE(formats, QStringList({"MP3", "WMA", "OGG", "WAV"}));
    QCOMPARE(f.M1->data().toInt(), 0);
    QCOMPARE(f.W3->data().toInt(), 3);

    // Save folder band.
    QCOMPARE(f.Label5->text(), QString("Save Folder:"));
    // The save folder field is display only; LoadSettings fills its text.
    QVERIFY(f.Edit1->isReadOnly());
    QVERIFY(!f.Edit1->isEnabled());

    // Hidden bands still hold their controls.
    QCOMPARE(f.ListView1->columnCount(), 5);
    QStringList columns;
    for (int i = 0; i < 5; ++i)
        columns << f.ListView1->headerItem()->text(i);
    QCOMPARE(columns, QStringList({"FileName", "Date", "Duration", "Size", "State"}));
    // The hidden bands' lists are already filled: seven entries in ComboBox4 and two in ComboBox5
    // before any format is chosen.
    QCOMPARE(f.ComboBox4->count(), 7);
    QCOMPARE(f.ComboBox5->count(), 2);
    QCOMPARE(f.Label2->text(), QString("Detector"));
    QCOMPARE(f.Label3->text(), QString("Recording"));
    QCOMPARE(f.Label7->text(), QString("Playback"));

    // Timers: intervals as the subsystems use them, none running yet.
    QCOMPARE(f.Timer1->interval(), 500);
    QCOMPARE(f.Timer2->interval(), 500);
    QCOMPARE(f.Timer3->interval(), 1000);
    QCOMPARE(f.PosTimer->interval(), 50);
    for (QTimer *t : {f.Timer1, f.Timer2, f.Timer3, f.PosTimer})
        QVERIFY(!t->isActive());

    // Picture lists as many as their users index.
    QCOMPARE(f.MainBarIcon.size(), 7);
    QCOMPARE(f.TrayIcon.size(), 5);
    QCOMPARE(f.SoundIcon.size(), 4);
    QCOMPARE(f.PlayerBar.size(), 4);
    QCOMPARE(f.OutputImageList1.size(), 4);
    QCOMPARE(f.ImageList2.size(), 2);
    for (const TImageList *list :
         {&f.MainBarIcon, &f.TrayIcon, &f.SoundIcon, &f.PlayerBar, &f.OutputImageList1, &f.ImageList2})
        for (const QIcon &icon : *list)
            QVERIFY(!icon.isNull());
}

// Checks the toolbar and menus without showing the window; the layout is read straight from the
// widget geometry.
void TestMainWindow::commandButtonsAndMenus()
{
    SpyForm &f = *m_form;
    struct Button {
        QToolButton *button;
        const char *caption;
        const char *hint;
        bool enabled;
    };
    // Only Record, Options, Hot Key and Schedule start enabled; Pause and Stop wait for a
    // recording.
    const Button buttons[] = {
        {f.ToolButton1, "Record", "Recording", true},    {f.ToolButton2, "Pause", "Pause", false},
        {f.ToolButton3, "Stop", "Stop", false},          {f.ToolButton5, "Options", "General Options", true},
        {f.ToolButton7, "Hot Key", "Keybord Options", true}, {f.ToolButton10, "Schedule", "", true},
    };
    int previousRight = -1;
    for (const Button &b : buttons) {
        QCOMPARE(b.button->text(), QString(b.caption));
        QCOMPARE(b.button->toolTip(), QString(b.hint));
        QCOMPARE(b.button->isEnabled(), b.enabled);
        // As wide as the caption needs in the style's font, whole inside the toolbar.
        QCOMPARE(b.button->height(), 60);
        QVERIFY(b.button->width() >= 52);
        // The caption's advance in the button's font plus 4 pixels must fit the button width, so a
        // longer caption needs a wider button.
        QVERIFY2(b.button->fontMetrics().horizontalAdvance(b.button->text()) + 4 <= b.button->width(),
                 b.caption);
        QCOMPARE(b.button->font(), QApplication::font());
        QVERIFY(f.ToolBar1->rect().contains(b.button->geometry()));
        QCOMPARE(b.button->iconSize(), QSize(40, 40));
        QCOMPARE(b.button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // previousRight starts at -1, so the first button may sit at x 0; each later one must
        // start right of the previous right edge.
        QVERIFY(b.button->x() > previousRight); // left to right, no overlap
        previousRight = b.button->geometry().right();
    }
    // The toolbar must end inside its band's width.
    QVERIFY(f.ToolBar1->geometry().right() < f.sPanel4->width());
    // Only the Schedule button shows itself pressed (while a schedule runs).
    for (const Button &b : buttons)
        QCOMPARE(b.button->isCheckable(), b.button == f.ToolButton10);

    // Separators become "-" so a menu's layout compares as one string list.
    const auto texts = [](QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list << (a->isSeparator() ? QString("-") : a->text());
        return list;
    };
    QCOMPARE(texts(f.File1), QStringList({"Record", "Pause", "Stop", "-", "Exit"}));
    QCOMPARE(texts(f.Options1), QStringList({"General Options...", "-", "Keyboard Options...", "-",
                                             "Show Files Manager", "Show Output Settings"}));
    // The maker's web entry names the home page's domain.
    const QString domain = QUrl(QString::fromLatin1(kHomePageAddress)).host();
    QVERIFY(!domain.isEmpty());
    QCOMPARE(texts(f.Help1), QStringList({"Submit Question or Bug...", "-", domain, "Product Page...", "-",
                                          "Check Update...", "-", "About..."}));
    // The title menu repeats the Help menu, except that its product entry reads "Product Page"
    // without the dots.
    QCOMPARE(texts(f.TitleMenu), QStringList({"Submit Question or Bug...", "-", domain, "Product Page",
                                              "-", "Check Update...", "-", "About..."}));
    QCOMPARE(texts(f.PopupMenu1),
             QStringList({"Record", "Pause", "Stop", "-", "Show Window", "Open Folder", "-", "Exit"}));
    // The menu Pause and Stop entries start disabled like their toolbar buttons; Record, Exit,
    // Show Window and O2 are always available at start.
    for (QAction *disabled : {f.Pause1, f.Stop1, f.Pause2, f.Stop2})
        QVERIFY(!disabled->isEnabled());
    for (QAction *enabled : {f.Recorder1, f.Record1, f.Exit1, f.Exit2, f.ShowWindow, f.O2})
        QVERIFY(enabled->isEnabled());
}

// Checks pixels of the rendered window, so a style or palette change that leaves the geometry
// intact still fails here.
void TestMainWindow::displayBandLooksFinished()
{
    SpyForm &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QImage shot = f.grab().toImage();
    // grab() returns device pixels; dividing by the ratio gives back the logical 607 by 363.
    QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(607, 363));
    const qreal dpr = shot.devicePixelRatio();
    // Scales logical coordinates by the device pixel ratio, so the same points are read on a
    // high-density screen.
    const auto pixel = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    // The display band is black around the time and in the spectrum box.
    const int displayTop = f.Panel7->y();
    QCOMPARE(pixel(2, displayTop + 2), QColor(Qt::black));
    QCOMPARE(pixel(450, displayTop + 40), QColor(Qt::black));
    // The other bands are light.
    QVERIFY(pixel(600, f.Panel5->y() + 140).lightness() > 180);
    QVERIFY(pixel(600, f.sPanel4->y() + 30).lightness() > 180);
    // The time is drawn in colour on the black band.
    bool coloured = false;
    // Label8 sits in Panel7, which starts at x 0, so its x is also the window's; the scan stops at
    // the first non-black pixel on the label's middle row.
    for (int x = f.Label8->x(); x < f.Label8->geometry().right() && !coloured; ++x)
        coloured = pixel(x, displayTop + f.Label8->geometry().center().y()) != QColor(Qt::black);
    QVERIFY(coloured);

    const QString dir = qEnvironmentVariable("VOXMERE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(shot.save(dir + "/main_window.png"));
}

// ---- Closing ---------------------------------------------------------------

void TestMainWindow::closeDecisionTable_data()
{
    // Each row gives the stored choice, the dialog answer and whether Exit or the close box was
    // used; the last two columns are the result and the MinitoTray value afterwards.
    QTest::addColumn<bool>("notCloseAsk");
    QTest::addColumn<DialogAnswer>("answer");
    QTest::addColumn<bool>("exitRequested");
    QTest::addColumn<bool>("minitoTray");
    QTest::addColumn<QString>("result");        // "cancelled", "hidden", "exit"
    QTest::addColumn<bool>("minitoTrayAfter");

    using A = DialogAnswer;
    // Cancel keeps the window and the stored MinitoTray; OK stores the radio choice; a requested
    // exit ends the program whatever was chosen, e.g. "ask, OK tray, Exit" stores tray but still
    // exits.
    QTest::newRow("ask, Cancel, close box") << false << A::Cancel << false << true << "cancelled" << true;
    QTest::newRow("ask, Cancel, Exit") << false << A::Cancel << true << false << "cancelled" << false;
    QTest::newRow("ask, OK tray, close box") << false << A::OkTray << false << false << "hidden" << true;
    QTest::newRow("ask, OK exit, close box") << false << A::OkExit << false << true << "exit" << false;
    QTest::newRow("ask, OK tray, Exit") << false << A::OkTray << true << false << "exit" << true;
    QTest::newRow("ask, OK exit, Exit") << false << A::OkExit << true << true << "exit" << false;
    // Without the question, the close box hides to the tray only when MinitoTray is on and exits
    // otherwise.
    QTest::newRow("no ask, tray, close box") << true << A::None << false << true << "hidden" << true;
    QTest::newRow("no ask, no tray, close box") << true << A::None << false << false << "exit" << false;
    QTest::newRow("no ask, tray, Exit") << true << A::None << true << true << "exit" << true;
    QTest::newRow("no ask, no tray, Exit") << true << A::None << true << false << "exit" << false;
}

// The tray is reported as available and the icon created first, so a "hidden" result can be
// checked against a visible tray icon.
void TestMainWindow::closeDecisionTable()
{
    QFETCH(bool, notCloseAsk);
    QFETCH(DialogAnswer, answer);
    QFETCH(bool, exitRequested);
    QFETCH(bool, minitoTray);
    QFETCH(QString, result);
    QFETCH(bool, minitoTrayAfter);

    SpyForm &f = *m_form;
    f.SystemTrayAvailable = [] { return true; };
    f.CreateTrayIcon();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The options are set after showing, as the close reads them only when it happens.
    setOptions(notCloseAsk, minitoTray);
    QSignalSpy ending(&f, &TForm1::programEnding);

    // The driver must exist before the close, since the close blocks in the dialog the driver
    // answers.
    CloseAskDriver driver;
    driver.answer = answer;
    // Exit goes through the menu action, which sets ExitRequested; the close box leaves it false.
    if (exitRequested)
        f.Exit1->trigger();
    else
        f.close();

    QCOMPARE(driver.shown, notCloseAsk ? 0 : 1);
    QCOMPARE(OptionValues().MinitoTray, minitoTrayAfter);
    QCOMPARE(f.ExitRequested, exitRequested);
    // Nothing records, plays or runs a schedule, so no stop question may be asked.
    QVERIFY(m_questions.isEmpty()); // nothing runs, nothing to ask
    const QString ini = readFile(configPath());
    if (result == "cancelled") {
        QVERIFY(f.isVisible());
        QCOMPARE(ending.count(), 0);
        // A cancelled close writes no settings, so the file never gains the [Audio] section.
        QVERIFY(!ini.contains("[Audio]"));
    } else if (result == "hidden") {
        QVERIFY(f.isHidden());
        QVERIFY(!f.isMinimized());
        QVERIFY(f.TrayIcon1->isVisible());
        QCOMPARE(ending.count(), 0);
        QVERIFY(!ini.contains("[Audio]")); // settings are written only on exit
        // Hiding keeps the key hook; only the exit removes it.
        QVERIFY(!f.calls.contains("RemoveKeyHook"));
    } else {
        QVERIFY(f.isHidden());
        QCOMPARE(ending.count(), 1);
        QVERIFY(ini.contains("[Audio]"));
        QVERIFY(f.calls.contains("RemoveKeyHook"));
    }
    // The dialog's OK stores both choices at once, NotCloseAsk first.
    if (answer == DialogAnswer::OkTray || answer == DialogAnswer::OkExit) {
        const int notAsk = ini.indexOf("NotCloseAsk=0");
        const int tray = ini.indexOf(QString("MinitoTray=%1").arg(minitoTrayAfter ? 1 : 0));
        QVERIFY2(notAsk >= 0 && tray > notAsk, qPrintable(ini));
    } else if (answer == DialogAnswer::Cancel) {
        // Cancel stores no choice at all.
        QVERIFY(!ini.contains("MinitoTray"));
    }
}

void TestMainWindow::closeQuestionStartsFromTheStoredChoice_data()
{
    QTest::addColumn<bool>("minitoTray");
    QTest::newRow("tray") << true;
    QTest::newRow("exit") << false;
}

// The dialog's tray button starts checked exactly when MinitoTray is stored as true, whatever
// answer is then given.
void TestMainWindow::closeQuestionStartsFromTheStoredChoice()
{
    QFETCH(bool, minitoTray);
    SpyForm &f = *m_form;
    f.show();
    setOptions(false, minitoTray);
    CloseAskDriver driver;
    driver.answer = DialogAnswer::OkExit;
    driver.dontAskAgain = true;
    f.close();
    QCOMPARE(driver.shown, 1);
    QCOMPARE(driver.trayWasSelected, minitoTray);
    QCOMPARE(driver.title, QString("Close"));
    QCOMPARE(driver.size, QSize(331, 133));
    // "Don't show it again" is kept in memory and in the file.
    QVERIFY(OptionValues().NotCloseAsk);
    IniFile ini(configPath());
    // The empty default makes a missing key fail the comparison instead of reading a default
    // number.
    QCOMPARE(ini.ReadString("Other", "NotCloseAsk", ""), QString("1"));
    QCOMPARE(ini.ReadString("Other", "MinitoTray", ""), QString("0"));
}

void TestMainWindow::withoutTrayClosingMinimises_data()
{
    QTest::addColumn<bool>("iconCreated");
    QTest::newRow("no tray icon (sound failed at start)") << false;
    QTest::newRow("no system tray on the desktop") << true;
}

// MinitoTray is on, but with no system tray, with or without an icon, the close minimises so the
// window stays reachable.
void TestMainWindow::withoutTrayClosingMinimises()
{
    QFETCH(bool, iconCreated);
    SpyForm &f = *m_form;
    f.SystemTrayAvailable = [] { return false; };
    if (iconCreated)
        f.CreateTrayIcon();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    setOptions(true, true);
    QSignalSpy ending(&f, &TForm1::programEnding);
    f.close();
    // Still reachable: minimised, not hidden, and the program goes on.
    QVERIFY(!f.isHidden());
    // Waits, as the minimised state can reach the window asynchronously from the window system.
    QTRY_VERIFY(f.isMinimized());
    QCOMPARE(ending.count(), 0);
    // The restore brings it back.
    f.ShowWindowClick();
    QVERIFY(!f.isMinimized());
    QVERIFY(f.isVisible());
}

void TestMainWindow::questionsInOrder_data()
{
    // The questions come in a fixed order: schedule, recording, playback; asked counts how many
    // are reached before a Cancel.
    QTest::addColumn<bool>("schedule");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<QStringList>("stopped");

    QTest::newRow("nothing runs") << false << false << false << QList<bool>{} << 0 << true << QStringList{};
    QTest::newRow("all three, OK") << true << true << true << QList<bool>{true, true, true} << 3 << true
                                   << QStringList{"ToolButton3Click", "SpeedButton13Click"};
    // Cancel at the schedule question asks nothing more and stops nothing.
    QTest::newRow("schedule Cancel") << true << true << true << QList<bool>{false} << 1 << false << QStringList{};
    QTest::newRow("recording Cancel") << true << true << true << QList<bool>{true, false} << 2 << false
                                      << QStringList{};
    // Each stop happens as its question is answered, so OK to the recording stops it even though
    // Cancel at playback keeps the program running.
    QTest::newRow("playing Cancel: the recording stays stopped")
        << true << true << true << QList<bool>{true, true, false} << 3 << false << QStringList{"ToolButton3Click"};
    QTest::newRow("recording only") << false << true << false << QList<bool>{true} << 1 << true
                                    << QStringList{"ToolButton3Click"};
    QTest::newRow("playing only") << false << false << true << QList<bool>{true} << 1 << true
                                  << QStringList{"SpeedButton13Click"};
}

// Panel11 shown stands for a running schedule, a disabled Record button for a recording and a
// pressed SpeedButton21 for playback; the options skip the close question and exit on close.
void TestMainWindow::questionsInOrder()
{
    QFETCH(bool, schedule);
    QFETCH(bool, recording);
    QFETCH(bool, playing);
    QFETCH(QList<bool>, answers);
    QFETCH(int, asked);
    QFETCH(bool, exits);
    QFETCH(QStringList, stopped);

    SpyForm &f = *m_form;
    f.show();
    setOptions(true, false);
    f.Panel11->setVisible(schedule);
    f.ToolButton1->setEnabled(!recording);
    f.SpeedButton21->setChecked(playing);
    m_answers = answers;
    QSignalSpy ending(&f, &TForm1::programEnding);
    f.close();

    QStringList expected;
    if (schedule)
        expected << "Schedule is running.\n\nDo you want to stop it and Exit now?";
    if (recording)
        expected << "A file is Recording.\n\nDo you want to stop it and Exit now?";
    if (playing)
        expected << "A file is Playing.\n\nDo you want to stop it and Exit now?";
    // The expected questions are cut to the number asked, so a Cancel ends the list.
    QCOMPARE(m_questions, expected.mid(0, asked));
    QStringList stops;
    // Only the two stop handlers are compared; other noted calls, such as the hook install on
    // show, are ignored.
    for (const QString &call : f.calls)
        if (call == "ToolButton3Click" || call == "SpeedButton13Click")
            stops << call;
    QCOMPARE(stops, stopped);
    QCOMPARE(ending.count(), exits ? 1 : 0);
    QCOMPARE(f.isVisible(), !exits);
}

// A cancelled Exit leaves ExitRequested set, so a later close box exits even with MinitoTray on.
void TestMainWindow::exitRequestedStaysSetAfterCancel()
{
    SpyForm &f = *m_form;
    f.SystemTrayAvailable = [] { return true; };
    f.CreateTrayIcon();
    f.show();
    setOptions(true, true);
    f.ToolButton1->setEnabled(false); // a recording runs
    QSignalSpy ending(&f, &TForm1::programEnding);

    // The recording question is cancelled, so Record stays disabled and the next close asks again.
    m_answers = {false};
    f.Exit1->trigger();
    QVERIFY(f.isVisible());
    QVERIFY(f.ExitRequested);
    QCOMPARE(m_questions.size(), 1);

    // The close box now takes the exit way although MinitoTray is on.
    m_answers = {true};
    f.close();
    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(ending.count(), 1);
    // The OK answer to the second question ran Stop.
    QVERIFY(f.calls.contains("ToolButton3Click"));
}

// With MinitoTray on and no question, the close hides the window; the tray menu's Exit then ends
// the program and writes the settings.
void TestMainWindow::exitEndsProgramFromTheTray()
{
    SpyForm &f = *m_form;
    f.SystemTrayAvailable = [] { return true; };
    f.CreateTrayIcon();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    setOptions(true, true);
    f.close();
    QVERIFY(f.isHidden());
    // Exit from the tray menu while hidden ends the program.
    QSignalSpy ending(&f, &TForm1::programEnding);
    f.Exit2->trigger();
    QCOMPARE(ending.count(), 1);
    QVERIFY(readFile(configPath()).contains("[Audio]"));
}

// ---- Bands, entries, tray --------------------------------------------------

void TestMainWindow::monitoringThatCannotStart_data()
{
    QTest::addColumn<bool>("captureRefused");
    QTest::newRow("capture refused") << true;
    QTest::newRow("capture does not run") << false;
}

// FormCreate starts monitoring on the chosen input; each row makes a different step of the next
// start fail, and both must end the same way.
void TestMainWindow::monitoringThatCannotStart()
{
    QFETCH(bool, captureRefused);
    SpyForm &f = *m_form;
    f.FormCreate();
    QVERIFY(f.RecordChannel != 0);
    m_messages.clear();

    // The failure is armed for the next start only, as the second input change below succeeds.
    if (captureRefused)
        m_audio->failNextCapture();
    else
        m_audio->failNextPlay();
    f.ComboBox1Change();
    // One message, the channel handle back to 0, and no channel left open in the fake, so a
    // half-started capture is closed too.
    QCOMPARE(m_messages, QStringList({"Couldn''t start recording"}));
    QCOMPARE(f.RecordChannel, audio::Handle(0));
    QCOMPARE(m_audio->openChannels(), 0); // nothing left running in the background

    // The next input change monitors again.
    m_messages.clear();
    f.ComboBox1Change();
    QVERIFY(m_messages.isEmpty());
    QVERIFY(f.RecordChannel != 0);
}

void TestMainWindow::wmaAskedOnceTheWindowShows_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("creation sequence complete") << true;
    QTest::newRow("no sound server") << false;
}

// The start does not wait for FFmpeg's codecs: whether WMA can be encoded is
// asked off the window thread once the window shows, once; the message comes
// only when it cannot. A sequence that ended before the formats asks nothing.
void TestMainWindow::wmaAskedOnceTheWindowShows()
{
    QFETCH(bool, server);
    SpyForm &f = *m_form;
    m_audio->setServerAvailable(server);
    f.FormCreate();
    QCOMPARE(m_audio->calls("canEncodeWma"), 0);
    f.show();
    f.CheckWmaEncoder();
    f.CheckWmaEncoder();
    // The expected message depends on the real encoder on this system, so the test asks it
    // directly instead of fixing the answer.
    const bool available = audio::wmaCanEncode(44100, 2); // the system's FFmpeg decides
    const bool complainsWhenShown = server && !available;
    if (server)
        QTRY_COMPARE_WITH_TIMEOUT(m_audio->calls("canEncodeWma"), 1, 10000);
    if (complainsWhenShown)
        QTRY_VERIFY_WITH_TIMEOUT(m_messages.contains("Cannot find WMA Encode"), 10000);
    // A short wait after the checks lets a late second query or message show up before the counts
    // are compared.
    QTest::qWait(200);
    QCOMPARE(m_audio->calls("canEncodeWma"), server ? 1 : 0);
    QCOMPARE(m_messages.count("Cannot find WMA Encode"), complainsWhenShown ? 1 : 0);
}

// Without a sound server FormCreate shows one message and stops after folding the hidden bands to
// 28 each; they add nothing to the 363 height while hidden.
void TestMainWindow::bandToggles()
{
    SpyForm &f = *m_form;
    m_audio->setServerAvailable(false);
    f.FormCreate(); // no sound server: ends after folding the bands
    QCOMPARE(m_messages, QStringList({"Cannot start default recording device!"}));
    QCOMPARE(f.Panel9->height(), 28);
    QCOMPARE(f.Panel6->height(), 28);
    QCOMPARE(f.height(), 363); // hidden bands take no room

    // Make the bands visible to see them fold and unfold.
    f.Panel9->show();
    f.Panel6->show();
    // Shown, the two folded bands give 363 + 28 + 28 = 419.
    f.FitHeightToBands();
    QCOMPARE(f.height(), 363 + 28 + 28);

    // Unfolding Panel9 makes it 136 high, hides its folded caption and switches the button to the
    // second picture; the window grows to 527.
    f.SpeedButton11->click();
    QVERIFY(f.SpeedButton11->isChecked());
    QCOMPARE(f.Panel9->height(), 136);
    QVERIFY(f.Label12->isHidden());
    QCOMPARE(f.SpeedButton11->icon().cacheKey(), f.ImageList2[1].cacheKey());
    QCOMPARE(f.height(), 363 + 136 + 28);

    // Unfolding Panel6 makes it 304 high and shows the status bar; the window grows to 363 + 136 +
    // 304 = 803.
    f.SpeedButton1->click();
    QCOMPARE(f.Panel6->height(), 304);
    QVERIFY(f.Label11->isHidden());
    QVERIFY(!f.StatusBar1->isHidden());
    QCOMPARE(f.height(), 363 + 136 + 304);

    f.SpeedButton11->click();
    QVERIFY(!f.SpeedButton11->isChecked());
    QCOMPARE(f.Panel9->height(), 28);
    QVERIFY(!f.Label12->isHidden());
    QCOMPARE(f.SpeedButton11->icon().cacheKey(), f.ImageList2[0].cacheKey());
    QCOMPARE(f.height(), 363 + 28 + 304);

    // Folding hides the status bar again; the width stays 607 throughout.
    f.SpeedButton1->click();
    QCOMPARE(f.Panel6->height(), 28);
    QVERIFY(f.StatusBar1->isHidden());
    QVERIFY(!f.Label11->isHidden());
    QCOMPARE(f.height(), 363 + 28 + 28);
    QCOMPARE(f.width(), 607);
}

// Each row pairs an entry, named as the form's member, with the handler it must reach; toolbar
// buttons, both menus and the tray menu share handlers.
void TestMainWindow::entriesReachTheSameHandlers_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("handler");
    const QList<QPair<const char *, const char *>> rows{
        {"ToolButton1", "ToolButton1Click"},   {"Recorder1", "ToolButton1Click"},
        {"Record1", "ToolButton1Click"},       {"ToolButton2", "ToolButton2Click"},
        {"Pause1", "ToolButton2Click"},        {"Pause2", "ToolButton2Click"},
        {"ToolButton3", "ToolButton3Click"},   {"Stop1", "ToolButton3Click"},
        {"Stop2", "ToolButton3Click"},         {"ToolButton5", "ToolButton5Click"},
        {"GeneralOptions1", "ToolButton5Click"}, {"ToolButton7", "ToolButton7Click"},
        {"KeybordOptions1", "ToolButton7Click"}, {"ToolButton10", "ToolButton10Click"},
        {"Exit1", "Exit1Click"},               {"Exit2", "Exit1Click"},
        {"ShowWindow", "ShowWindowClick"},     {"O2", "SpeedButton7Click"},
        {"SpeedButton7", "SpeedButton7Click"}, {"SpeedButton6", "SpeedButton6Click"},
        {"SpeedButton22", "SpeedButton22Click"}, {"Submitquestionbug1", "Submitquestionbug1Click"},
        {"SubmitQuestionorBug2", "Submitquestionbug1Click"}, {"WebPage1", "WebPage1Click"},
        {"w2", "WebPage1Click"},               {"ProductPage1", "ProductPage1Click"},
        {"MenuItem1", "ProductPage1Click"},    {"CheckUpdate1", "CheckUpdate1Click"},
        {"C2", "CheckUpdate1Click"},           {"About1", "About1Click"},
        {"A4", "About1Click"},
    };
    for (const auto &[entry, handler] : rows)
        QTest::newRow(entry) << QString(entry) << QString(handler);
}

// exitCloses is off so Exit rows only note the call; calls are cleared after show so the key hook
// install is not compared.
void TestMainWindow::entriesReachTheSameHandlers()
{
    QFETCH(QString, entry);
    QFETCH(QString, handler);
    SpyForm &f = *m_form;
    f.exitCloses = false;
    f.show();
    const QHash<QString, QAction *> actions{
        {"Recorder1", f.Recorder1}, {"Record1", f.Record1}, {"Pause1", f.Pause1}, {"Pause2", f.Pause2},
        {"Stop1", f.Stop1}, {"Stop2", f.Stop2}, {"GeneralOptions1", f.GeneralOptions1},
        {"KeybordOptions1", f.KeybordOptions1}, {"Exit1", f.Exit1}, {"Exit2", f.Exit2},
        {"ShowWindow", f.ShowWindow}, {"O2", f.O2}, {"Submitquestionbug1", f.Submitquestionbug1},
        {"SubmitQuestionorBug2", f.SubmitQuestionorBug2}, {"WebPage1", f.WebPage1}, {"w2", f.w2},
        {"ProductPage1", f.ProductPage1}, {"MenuItem1", f.MenuItem1}, {"CheckUpdate1", f.CheckUpdate1},
        {"C2", f.C2}, {"About1", f.About1}, {"A4", f.A4}};
    const QHash<QString, QToolButton *> buttons{
        {"ToolButton1", f.ToolButton1}, {"ToolButton2", f.ToolButton2}, {"ToolButton3", f.ToolButton3},
        {"ToolButton5", f.ToolButton5}, {"ToolButton7", f.ToolButton7}, {"ToolButton10", f.ToolButton10},
        {"SpeedButton7", f.SpeedButton7}, {"SpeedButton6", f.SpeedButton6}, {"SpeedButton22", f.SpeedButton22}};
    f.calls.clear();
    // Menu entries are triggered; names not found among them must be buttons, which get a real
    // mouse click so their signal wiring is tested too.
    if (QAction *action = actions.value(entry)) {
        action->setEnabled(true); // Pause and Stop are offered while recording
        action->trigger();
    } else {
        QToolButton *button = buttons.value(entry);
        QVERIFY(button);
        button->setEnabled(true);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Exactly one handler, run once.
    QCOMPARE(f.calls, QStringList{handler});
}

// A double click or a single activation shows the window; a middle click or the menu request does
// not.
void TestMainWindow::trayActivationShowsWindowAndInstallsHooks_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("shows");
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
    // Many Linux trays send only this one.
    QTest::newRow("single activation") << QSystemTrayIcon::Trigger << true;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
    QTest::newRow("menu") << QSystemTrayIcon::Context << false;
}

// The tray icon uses TrayIcon[4], the tray menu PopupMenu1 and the fixed tooltip; showing installs
// the key hook once.
void TestMainWindow::trayActivationShowsWindowAndInstallsHooks()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, shows);
    SpyForm &f = *m_form;
    f.SystemTrayAvailable = [] { return true; };
    f.CreateTrayIcon();
    QCOMPARE(f.TrayIcon1->toolTip(), QString("Click here to show\nMain window"));
    QCOMPARE(f.TrayIcon1->contextMenu(), f.PopupMenu1);
    QCOMPARE(f.TrayIcon1->icon().cacheKey(), f.TrayIcon[4].cacheKey());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.calls.count("InstallKeyHook"), 1);

    setOptions(true, true);
    f.close();
    QVERIFY(f.isHidden());
    QVERIFY(f.TrayIcon1->isVisible());

    // The activation signal is emitted directly, so no real tray is needed; a showing activation
    // runs ShowWindowClick, which installs the hook a second time.
    emit f.TrayIcon1->activated(reason);
    QCOMPARE(f.isVisible(), shows);
    QCOMPARE(f.calls.contains("ShowWindowClick"), shows);
    QCOMPARE(f.calls.count("InstallKeyHook"), shows ? 2 : 1);
}

// The first show centres the window on its screen; later shows keep the position the user gave it.
void TestMainWindow::opensCentredOnTheScreen()
{
    SpyForm &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect screen = f.screen()->availableGeometry();
    QVERIFY2(screen.width() > f.width() && screen.height() > f.height(), "screen too small to tell");
    // Within a title bar's height of the middle (the frame is the window
    // manager's).
    const QPoint off = f.frameGeometry().center() - screen.center();
    // Allows 40 pixels either way, since the frame added by the window manager moves the frame's
    // centre.
    QVERIFY2(qAbs(off.x()) <= 40 && qAbs(off.y()) <= 40,
             qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
    // Brought back from the tray, it stays where the user left it.
    f.move(screen.topLeft() + QPoint(10, 10));
    const QPoint moved = f.pos();
    f.hide();
    f.show();
    // After moving, hiding and showing again, the window is not re-centred.
    QCOMPARE(f.pos(), moved);
}

// ---- Level and mute ----------------------------------------------------------

void TestMainWindow::muteAndLevel()
{
    SpyForm &f = *m_form;
    const qint64 soundOn = f.SoundIcon[0].cacheKey(), muted = f.SoundIcon[1].cacheKey();
    f.show();
    f.TrackBar1->setValue(60);
    QVERIFY(!f.SpeedButton19->isChecked());

    // Mute at 60, unmute restores 60.
    QTest::mouseClick(f.SpeedButton19, Qt::LeftButton);
    QVERIFY(f.SpeedButton19->isChecked());
    QCOMPARE(f.TrackBar1->value(), 0);
    QCOMPARE(f.TrackBar1Tag, 60);
    QCOMPARE(f.SpeedButton19->icon().cacheKey(), muted);
    QTest::mouseClick(f.SpeedButton19, Qt::LeftButton);
    QVERIFY(!f.SpeedButton19->isChecked());
    QCOMPARE(f.TrackBar1->value(), 60);
    QCOMPARE(f.SpeedButton19->icon().cacheKey(), soundOn);

    // Moving the bar to 0 presses mute; moving away releases it.
    f.TrackBar1->setValue(0);
    QVERIFY(f.SpeedButton19->isChecked());
    QCOMPARE(f.SpeedButton19->icon().cacheKey(), muted);
    f.TrackBar1->setValue(25);
    QVERIFY(!f.SpeedButton19->isChecked());
    QCOMPARE(f.SpeedButton19->icon().cacheKey(), soundOn);

    // Muted, then the bar moved by the user: the mute is released and the
    // next mute keeps the new level.
    QTest::mouseClick(f.SpeedButton19, Qt::LeftButton);
    QCOMPARE(f.TrackBar1->value(), 0);
    f.TrackBar1->setValue(40);
    QVERIFY(!f.SpeedButton19->isChecked());
    QTest::mouseClick(f.SpeedButton19, Qt::LeftButton);
    QCOMPARE(f.TrackBar1Tag, 40);
    QTest::mouseClick(f.SpeedButton19, Qt::LeftButton);
    QCOMPARE(f.TrackBar1->value(), 40);
}

// Worked row "unmute": before, 70 and then mute leave the bar at 0; the watched mute click
// restores 70, so the microphone reads 0.70 and shows as 70.
void TestMainWindow::levelControlOnlySetsTheInputVolume_data()
{
    // Steps: a number moves the level bar there, "mute" clicks the mute
    // button. Only the second list is watched.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("level");   // of the chosen input afterwards, in percent
    QTest::addColumn<bool>("muted");
    QTest::newRow("bar moved in steps") << QStringList{} << QStringList{"60", "61", "25"} << 25 << false;
    QTest::newRow("bar moved to 0") << QStringList{} << QStringList{"0"} << 0 << true;
    QTest::newRow("mute") << QStringList{"70"} << QStringList{"mute"} << 0 << true;
    QTest::newRow("unmute") << QStringList{"70", "mute"} << QStringList{"mute"} << 70 << false;
    QTest::newRow("bar moved while muted") << QStringList{"70", "mute"} << QStringList{"40"} << 40 << false;
}

// The level bar and the mute button set the chosen input's level and ask
// nothing else of the audio layer: no capture restarts, no device reads.
void TestMainWindow::levelControlOnlySetsTheInputVolume()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(int, level);
    QFETCH(bool, muted);
    SpyForm &f = *m_form;
    f.FormCreate();
    QCOMPARE(m_messages.filter("Cannot start"), QStringList());
    QCOMPARE(f.ComboBox1->currentText(), QString("Microphone"));
    QCOMPARE(f.TrackBar1->value(), 80);
    // click() and setValue run the handlers at once, so only the calls made by these steps are
    // counted.
    const auto run = [&f](const QStringList &list) {
        // Each step runs its handlers at once; no event is processed in
        // between, so no timer adds calls of its own.
        for (const QString &step : list) {
            if (step == "mute")
                f.SpeedButton19->click();
            else
                f.TrackBar1->setValue(step.toInt());
        }
    };
    run(before);
    // Calls made by FormCreate and the before steps are dropped, so only the watched steps count.
    m_audio->resetCalls();
    run(steps);

    QStringList called;
    // Only method names are kept, so the list must hold setInputVolume and nothing else, however
    // often it was called.
    for (const auto &[method, count] : m_audio->callCounts())
        called << QString::fromStdString(method);
    QCOMPARE(called, QStringList{"setInputVolume"});
    // Rounding the level times 100 absorbs float error, e.g. 0.25 stored as a float.
    QCOMPARE(qRound(m_audio->inputLevel(0, kMicrophone) * 100), level);
    // The stereo mix input stays at its 0.5, so only the chosen input was changed.
    QCOMPARE(m_audio->inputLevel(0, kStereoMix), 0.5f);
    QCOMPARE(f.TrackBar1->value(), level);
    QCOMPARE(f.SpeedButton19->isChecked(), muted);
}

// ---- Settings ------------------------------------------------------------------

void TestMainWindow::settingsRoundTrip_data()
{
    // Format indexes are MP3 0, WMA 1, OGG 2, WAV 3; the rate and channel indexes mean different
    // values per format, e.g. rate index 0 is 44.1 kHz for WMA but 8 kHz for WAV, channel index 0
    // stereo for MP3 but mono for WAV.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("expectedRate");
    QTest::addColumn<int>("expectedChannels");
    QTest::newRow("MP3 48 kHz") << 0 << 2 << 0 << 75 << 48000 << 2;
    QTest::newRow("WMA 44.1 kHz") << 1 << 0 << 0 << 0 << 44100 << 2;
    QTest::newRow("OGG") << 2 << 0 << 0 << 100 << 44100 << 2;
    QTest::newRow("WAV 11 kHz mono") << 3 << 1 << 0 << 33 << 11025 << 1;
    QTest::newRow("WAV 8 kHz stereo") << 3 << 0 << 1 << 5 << 8000 << 2;
}

// The format is set before FillFormatLists, so the rate and channel lists hold that format's
// choices before their indexes are chosen.
void TestMainWindow::settingsRoundTrip()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, volume);
    QFETCH(int, expectedRate);
    QFETCH(int, expectedChannels);

    SpyForm &f = *m_form;
    f.SetFormatIndex(format);
    f.FillFormatLists();
    f.ComboBox4->setCurrentIndex(rate);
    f.ComboBox5->setCurrentIndex(channels);
    f.TrackBar1->setValue(volume);
    f.SaveSettings();

    const QString ini = readFile(configPath());
    // The keys must come in this exact order at the top of the file; the device and input are -1,
    // as FormCreate has not run here, so none is chosen.
    const QString expectedText = QString("[Audio]\nRecordDevice=-1\nInputChannel=-1\nVolume=%1\nOutputFormat=%2\n"
                                         "SampleRate=%3\nChannels=%4\n")
                                     .arg(volume)
                                     .arg(format)
                                     .arg(rate)
                                     .arg(channels);
    QVERIFY2(ini.startsWith(expectedText), qPrintable(ini));
    QVERIFY(ini.contains("[Other]\nAudioDir=" + ProjectDir()->AudioDir));

    // A fresh window reads it back.
    const QString dataDir = ProjectDir()->DataDir, audioDir = ProjectDir()->AudioDir;
    // A fresh window, with the folders set again as init does after building a form.
    m_form.reset(new SpyForm(*m_audio));
    ProjectDir()->SetDataDir(dataDir);
    ProjectDir()->SetAudioDir(audioDir);
    // The audio folder is removed so the check below shows that loading creates it.
    QDir(audioDir).removeRecursively(); // loading creates it again
    SpyForm &g = *m_form;
    g.LoadSettings();
    QCOMPARE(g.FormatIndex(), format);
    QCOMPARE(g.ComboBox4->currentIndex(), rate);
    QCOMPARE(g.ComboBox5->currentIndex(), channels);
    QCOMPARE(g.TrackBar1->value(), volume);
    // A stored volume of 0 loads as muted.
    QCOMPARE(g.SpeedButton19->isChecked(), volume == 0);
    QCOMPARE(g.SampleRate, expectedRate);
    QCOMPARE(g.ChannelCount, expectedChannels);
    // SpeedButton22 shows only for MP3, and the format button takes that format's picture.
    QCOMPARE(g.SpeedButton22->isHidden(), format != 0);
    QCOMPARE(g.ComboBox3->icon().cacheKey(), g.OutputImageList1[format].cacheKey());
    QCOMPARE(g.Edit1->text(), audioDir);
    QVERIFY(QFileInfo(audioDir).isDir());
}

// A file without a Volume key, or no file at all, leaves the level bar as it was; the format then
// falls back to index 0 at 32 kHz.
void TestMainWindow::settingsWithoutVolumeKeepTheLevel()
{
    SpyForm &f = *m_form;
    f.TrackBar1->setValue(37);
    IniFile ini(configPath());
    ini.WriteInteger("Audio", "OutputFormat", 3);
    f.LoadSettings();
    QCOMPARE(f.TrackBar1->value(), 37);
    QVERIFY(!f.SpeedButton19->isChecked());
    // No file at all: the same, and the format falls back to MP3 at 32 kHz.
    QFile::remove(configPath());
    f.LoadSettings();
    QCOMPARE(f.TrackBar1->value(), 37);
    QCOMPARE(f.FormatIndex(), 0);
    QCOMPARE(f.ComboBox4->currentText(), QString("32.000 kHz"));
    QCOMPARE(f.SampleRate, 32000);
}

// Out-of-range indexes fall back to 0, while a volume above range is clamped to 100, the bar's
// maximum.
void TestMainWindow::settingsOutOfRangeFallBack()
{
    SpyForm &f = *m_form;
    IniFile ini(configPath());
    ini.WriteInteger("Audio", "OutputFormat", 7);
    ini.WriteInteger("Audio", "SampleRate", 9);
    ini.WriteInteger("Audio", "Channels", -3);
    ini.WriteInteger("Audio", "Volume", 250);
    f.LoadSettings();
    QCOMPARE(f.FormatIndex(), 0);
    QCOMPARE(f.ComboBox4->currentIndex(), 0);
    QCOMPARE(f.ComboBox5->currentIndex(), 0);
    QCOMPARE(f.TrackBar1->value(), 100);
}

void TestMainWindow::settingsBadValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("RecordDevice") << "RecordDevice";
    QTest::newRow("Volume") << "Volume";
    QTest::newRow("Channels") << "Channels";
}

// A non-numeric value for these keys raises ConvertError out of LoadSettings; QFAIL is reached
// only if nothing is thrown.
void TestMainWindow::settingsBadValue()
{
    QFETCH(QString, key);
    SpyForm &f = *m_form;
    IniFile ini(configPath());
    ini.WriteString("Audio", key, "abc");
    try {
        f.LoadSettings();
        QFAIL("no error raised");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QString("'abc' is not a valid integer value"));
    }
}

// ---- Messages from outside -------------------------------------------------------

void TestMainWindow::restoreMessageBringsWindowForward_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised") << true;
    QTest::newRow("hidden in the tray") << false;
}

// The restore message goes through the instance channel named after the program and must bring the
// window back whether it was minimised or hidden.
void TestMainWindow::restoreMessageBringsWindowForward()
{
    QFETCH(bool, minimised);
    SpyForm &f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    if (minimised) {
        f.showMinimized();
        QTRY_VERIFY(f.isMinimized());
    } else {
        f.hide();
    }
    QVERIFY(InstanceChannel::postMessage("Tavelock Voxmere", {WM_RESTOREAPP, 0, 0}));
    // Waits, as the message arrives through the local socket and the event loop.
    QTRY_VERIFY(f.isVisible() && !f.isMinimized());
}

// An unknown message is dropped and a hook key message is passed on with its two values; neither
// may restore the window.
void TestMainWindow::otherMessagesAreDropped()
{
    SpyForm &f = *m_form;
    f.show();
    f.showMinimized();
    QTRY_VERIFY(f.isMinimized());
    QVERIFY(InstanceChannel::postMessage("Tavelock Voxmere", {WM_USER + 7, 1, 2}));
    QVERIFY(InstanceChannel::postMessage("Tavelock Voxmere", {WM_HOOKKEY, 3, 4}));
    QTRY_VERIFY(f.calls.contains("HookKeyMessage 3 4"));
    QVERIFY(f.isMinimized());
    // The hook key message is handled exactly once.
    QCOMPARE(f.calls.filter("HookKeyMessage").size(), 1);
}

void TestMainWindow::commandLineActionsRunTheToolbar_data()
{
    // The commands act only when the matching button is enabled, e.g. Record while a recording
    // runs does nothing.
    QTest::addColumn<quint32>("message");
    QTest::addColumn<bool>("recording"); // Record disabled, Pause and Stop enabled
    QTest::addColumn<QString>("expected");
    QTest::newRow("record while stopped") << WM_REMOTERECORD << false << "ToolButton1Click";
    QTest::newRow("record while recording") << WM_REMOTERECORD << true << "";
    QTest::newRow("pause while recording") << WM_REMOTEPAUSE << true << "ToolButton2Click";
    QTest::newRow("pause while stopped") << WM_REMOTEPAUSE << false << "";
    QTest::newRow("stop while recording") << WM_REMOTESTOP << true << "ToolButton3Click";
    QTest::newRow("stop while stopped") << WM_REMOTESTOP << false << "";
}

void TestMainWindow::commandLineActionsRunTheToolbar()
{
    QFETCH(quint32, message);
    QFETCH(bool, recording);
    QFETCH(QString, expected);
    // The recording state is set through the toolbar buttons' enabled state alone.
    SpyForm &f = *m_form;
    f.ToolButton1->setEnabled(!recording);
    f.ToolButton2->setEnabled(recording);
    f.ToolButton3->setEnabled(recording);
    f.showMinimized();
    QTRY_VERIFY(f.isMinimized());
    // The action, then a restore on the same connection: once the window is
    // back, the action has been handled.
    QLocalSocket peer;
    peer.connectToServer(InstanceChannel::socketPath("Tavelock Voxmere"));
    QVERIFY(peer.waitForConnected(2000));
    peer.write(EncodeWindowMessage({message, 0, 0}) + EncodeWindowMessage({WM_RESTOREAPP, 0, 0}));
    QVERIFY(peer.waitForBytesWritten(2000));
    QTRY_VERIFY(!f.isMinimized());
    // Filtering on "ToolButton" also shows that no other toolbar handler ran.
    QCOMPARE(f.calls.filter("ToolButton"), expected.isEmpty() ? QStringList() : QStringList{expected});
}

VOX_WINDOW_TEST_MAIN(TestMainWindow)

#include "test_main_window.moc"
