/*
 * Builds and drives the recorder's main window. The constructor assembles the menus, a column of
 * fixed-width bands, the timers and the signal connections; the program entry then calls
 * FormCreate to open the devices and load the settings. Nearly every handler is wrapped in
 * Guarded, so one handler serves the toolbar, the menus, the tray and messages from a second
 * start, and an AppError ends only that call. The window's height is the sum of its visible bands,
 * recomputed whenever a band folds. Closing runs a sequence in which each step can cancel it or
 * hide to the tray.
 */
#include "app/Unit1.h"

#include "app/Application.h"
#include "app/Closeaskunit.h"
#include "app/GuardedCall.h"
#include "base/ProgramIdentity.h"
#include "base/Projectdir.h"
#include "app/Unit1Look.h"
#include "base/WindowMessages.h"
#include "display/PaintBox.h"
#include "options/OptionValues.h"
#include "schedule/Scheduleunit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

// The program entry points this at the window before FormCreate and sets it back to null once the
// event loop ends.
TForm1 *Form1 = nullptr;

namespace {

// The maker's web domain, as the help entries and the logo name it.
const QString kMakerWebAddress = QUrl(QString::fromLatin1(kHomePageAddress)).host();
// Index into SoundIcon of the picture for the player's mute button when the sound is on.
constexpr int kPlayerSoundOn = files::kPlayerSoundOnImage;

// The three questions FormClose asks before stopping a running schedule, recording or playback;
// Cancel on any of them keeps the window open.
const QString kScheduleQuestion =
    QStringLiteral("Schedule is running.\n\nDo you want to stop it and Exit now?");
const QString kRecordingQuestion =
    QStringLiteral("A file is Recording.\n\nDo you want to stop it and Exit now?");
const QString kPlayingQuestion =
    QStringLiteral("A file is Playing.\n\nDo you want to stop it and Exit now?");

// A label that runs an action when clicked (the logo).
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Both callbacks are optional; an unset one leaves that button's release to the label alone.
    std::function<void()> onClick;
    std::function<void(const QPoint &)> onMenu;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A left release counts as a click only when it ends over the label, so pressing and
        // dragging off cancels it; a right release opens the menu at the pointer's screen
        // position.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        else if (event->button() == Qt::RightButton && onMenu)
            onMenu(event->globalPosition().toPoint());
        // The base handler runs in every case, after the callback.
        QLabel::mouseReleaseEvent(event);
    }
};

// A toolbar button with its caption under a 40 x 40 picture, drawn by hand
// so that a caption as wide as the button is not cut short.
class CommandButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Drawn in three passes: the style's panel with its text and icon removed, the picture
        // centred across the top, and the caption in the space below; a pressed or checked button
        // shifts both by 1 px so it looks pushed in.
        QStylePainter p(this);
        QStyleOptionToolButton panel;
        initStyleOption(&panel);
        panel.text.clear();
        panel.icon = QIcon();
        p.drawComplexControl(QStyle::CC_ToolButton, panel);
        const int shift = isDown() || isChecked() ? 1 : 0;
        // Disabled takes precedence over hover, so a disabled button under the mouse still shows
        // its disabled picture.
        const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : underMouse() ? QIcon::Active : QIcon::Normal;
        const QPixmap picture = icon().pixmap(iconSize(), devicePixelRatio(), mode);
        // The picture is centred horizontally 2 px from the top: a 52 px wide button with a 40 px
        // picture puts it at x = 6, y = 2.
        p.drawPixmap(QRect(QPoint((width() - iconSize().width()) / 2 + shift, 2 + shift), iconSize()), picture);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // The caption box spans the full width from 3 px under the picture to 1 px above the
        // bottom: with a 40 px picture it starts at y = 43 and is height - 44 tall, so a caption
        // as wide as the button is not elided.
        p.drawText(QRect(shift, iconSize().height() + 3 + shift, width(), height() - iconSize().height() - 4),
                   Qt::AlignHCenter | Qt::AlignVCenter, text());
    }
};

// The file list: its click, double click and key reach the window's handlers
// (the key before the list's own handling, the clicks after it).
class FileListView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Each callback is optional and skipped when unset.
    std::function<void()> onClick;
    std::function<void()> onDblClick;
    std::function<void(int)> onKeyDown;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tree handles the release first, so the selection already includes the clicked row
        // when onClick reads it.
        QTreeWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Called after the tree's handling, which may have changed the current item; only a left
        // double click reaches onDblClick.
        QTreeWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDblClick)
            onDblClick();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Sent before the tree moves its selection, so the handler sees the row that was current
        // before the key; it gets the key code only, without modifiers.
        if (onKeyDown)
            onKeyDown(event->key());
        QTreeWidget::keyPressEvent(event);
    }
};

QFrame *makeBand(QWidget *parent, const char *name, int height)
{
    // Every band is the client width, and setFixedSize makes its height also its minimumHeight,
    // which FitHeightToBands and FormCreate read as the band's height.
    auto *band = new QFrame(parent);
    band->setObjectName(QString::fromLatin1(name));
    band->setFixedSize(bands::kClientWidth, height);
    return band;
}

QLabel *makeLabel(QWidget *parent, const QString &text, int x, int y, int w, int h)
{
    auto *label = new QLabel(text, parent);
    // Children inside the bands are placed at absolute pixel positions, not by layouts.
    label->setGeometry(x, y, w, h);
    return label;
}

QToolButton *makeCommandButton(QWidget *parent, const QString &caption, const QIcon &icon, int x)
{
    // No keyboard focus, so pressing a toolbar button does not take focus from the file list or
    // the fields.
    auto *button = new CommandButton(parent);
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(40, 40));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Wide enough for the caption in the style's font.
    const int width = std::max(52, button->fontMetrics().horizontalAdvance(caption) + 8);
    // 60 px high, 2 px below the band's top: the 40 px picture, then the caption beneath it.
    button->setGeometry(x, 2, width, 60);
    return button;
}

QToolButton *makeSmallButton(QWidget *parent, const QIcon &icon, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

QToolButton *makeBandToggle(QWidget *parent, const QString &caption, const QIcon &collapsed)
{
    // A checkable toggle whose checked state is read by setBand as "band expanded"; it starts
    // unchecked and so shows the folded picture.
    auto *toggle = new QToolButton(parent);
    toggle->setText(caption);
    toggle->setIcon(collapsed);
    toggle->setIconSize(QSize(10, 10));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setGeometry(6, 3, 150, 22);
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    return toggle;
}

} // namespace

// The recording session and the player both work through m_channels, and the recording measures a
// saved file's duration through the same audio backend.
TForm1::TForm1(audio::AudioBackend &audio, QWidget *parent)
    : QMainWindow(parent),
      m_audio(audio),
      m_channels(audio),
      m_recording(m_channels,
                   [&audio](const QString &path) { return files::MeasureDuration(audio, path); }),
      m_display(audio),
      m_player(m_channels)
{
    setWindowTitle(QString::fromLatin1(kProductTitle));
    setObjectName(QStringLiteral("Form1"));
    // Fixed border with system menu and minimise button, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(look::ProgramIcon());

    // The icon lists are loaded before buildMenus and buildBands, which read them with value(), so
    // a missing index gives an empty icon rather than an out-of-range access.
    MainBarIcon = look::MainBarIcons();
    TrayIcon = look::TrayIcons();
    TrayPopMenuIcon = look::TrayMenuIcons();
    SoundIcon = look::SoundIcons();
    OutputImageList1 = look::FormatIcons();
    ImageList2 = look::BandToggleIcons();
    PlayerBar = look::PlayerBarIcons();

    // Held as functions so that the tray check and the clock can be replaced, for example by a
    // test, without a desktop or real time.
    SystemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    ScheduleClock = [] { return QDateTime::currentDateTime(); };

    // The order matters: buildBands places the MainMenu1 made by buildMenus, connectHandlers needs
    // every widget and timer to exist, and FitHeightToBands sums bands that must already be built.
    buildMenus();
    buildBands();
    buildTimers();
    connectHandlers();
    FitHeightToBands();
    // The form reads the time through a lambda that calls ScheduleClock at each use, so a later
    // change to ScheduleClock still reaches it.
    ScheduleForm = new TScheduleForm(this, [this] { return ScheduleClock(); });

    // A saved recording is reported through RecordingSaved; an AppError raised there is shown and
    // ends only that report.
    connect(&m_recording, &recording::RecordingSession::finished, this,
            Guarded<const recording::StopResult &>(
                [this](const recording::StopResult &result) { RecordingSaved(result); }));
    // The recording's device, server or writer failed: it stops as by Stop,
    // and RecordingSaved() tells why.
    connect(&m_recording, &recording::RecordingSession::faulted, this,
            Guarded<const QString &>([this](const QString &) { ToolButton3Click(); }));

    // Messages from a second start of the program arrive here and go through the same dispatcher
    // as the hot keys.
    m_instanceChannel = new InstanceChannel(this);
    connect(m_instanceChannel, &InstanceChannel::messageReceived, this,
            Guarded<const WindowMessage &>(
                [this](const WindowMessage &msg) { WindowMessageReceived(msg); }));
    // A failed listen raises nothing: the text is kept for ListenError, which the program entry
    // shows once the window exists.
    if (!m_instanceChannel->listen(QString::fromLatin1(kProductTitle)))
        m_listenError = m_instanceChannel->errorString();
}

TForm1::~TForm1()
{
    // The WMA check's thread captures this, so it is joined before anything it uses is torn down.
    if (m_wmaCheck.joinable())
        m_wmaCheck.join();
    if (m_recovery.joinable())
        m_recovery.join();
    // No capture, stream or change report outlives the window; a file being
    // completed is waited for. Nor does the key hook.
    TForm1::RemoveKeyHook();
    // An empty listener means no more change reports are delivered to this window.
    m_audio.setChangeListener({});
    m_recording.WaitForFinish();
    FreeChannels();
    DeleteProjectDir();
}

void TForm1::buildMenus()
{
    // Three menus share the same handlers: File in the main menu bar, the tray's PopupMenu1, and
    // TitleMenu on the logo's right click. Their Pause and Stop entries start disabled, like the
    // toolbar's, because nothing is recording yet.
    MainMenu1 = new QMenuBar;
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    Recorder1 = File1->addAction(TrayPopMenuIcon.value(0), QStringLiteral("Record"));
    Pause1 = File1->addAction(TrayPopMenuIcon.value(2), QStringLiteral("Pause"));
    Stop1 = File1->addAction(TrayPopMenuIcon.value(1), QStringLiteral("Stop"));
    File1->addSeparator();
    Exit1 = File1->addAction(TrayPopMenuIcon.value(6), QStringLiteral("Exit"));
    Pause1->setEnabled(false);
    Stop1->setEnabled(false);

    Options1 = MainMenu1->addMenu(QStringLiteral("Options"));
    GeneralOptions1 = Options1->addAction(look::SmallGearIcon(), QStringLiteral("General Options..."));
    Options1->addSeparator();
    KeybordOptions1 = Options1->addAction(QStringLiteral("Keyboard Options..."));
    Options1->addSeparator();
    ShowFilesManager1 = Options1->addAction(QStringLiteral("Show Files Manager"));
    ShowFilesManager1->setCheckable(true);
    ShowOutputSettings1 = Options1->addAction(QStringLiteral("Show Output Settings"));
    ShowOutputSettings1->setCheckable(true);

    Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
    Submitquestionbug1 = Help1->addAction(QStringLiteral("Submit Question or Bug..."));
    Help1->addSeparator();
    WebPage1 = Help1->addAction(kMakerWebAddress);
    ProductPage1 = Help1->addAction(QStringLiteral("Product Page..."));
    Help1->addSeparator();
    CheckUpdate1 = Help1->addAction(QStringLiteral("Check Update..."));
    Help1->addSeparator();
    About1 = Help1->addAction(QStringLiteral("About..."));

    TitleMenu = new QMenu(this);
    SubmitQuestionorBug2 = TitleMenu->addAction(QStringLiteral("Submit Question or Bug..."));
    TitleMenu->addSeparator();
    w2 = TitleMenu->addAction(kMakerWebAddress);
    MenuItem1 = TitleMenu->addAction(QStringLiteral("Product Page"));
    TitleMenu->addSeparator();
    C2 = TitleMenu->addAction(QStringLiteral("Check Update..."));
    TitleMenu->addSeparator();
    A4 = TitleMenu->addAction(QStringLiteral("About..."));

    PopupMenu1 = new QMenu(this);
    Record1 = PopupMenu1->addAction(TrayPopMenuIcon.value(0), QStringLiteral("Record"));
    Pause2 = PopupMenu1->addAction(TrayPopMenuIcon.value(2), QStringLiteral("Pause"));
    Stop2 = PopupMenu1->addAction(TrayPopMenuIcon.value(1), QStringLiteral("Stop"));
    PopupMenu1->addSeparator();
    ShowWindow = PopupMenu1->addAction(TrayPopMenuIcon.value(4), QStringLiteral("Show Window"));
    O2 = PopupMenu1->addAction(TrayPopMenuIcon.value(5), QStringLiteral("Open Folder"));
    PopupMenu1->addSeparator();
    Exit2 = PopupMenu1->addAction(TrayPopMenuIcon.value(6), QStringLiteral("Exit"));
    Pause2->setEnabled(false);
    Stop2->setEnabled(false);

    OutputPopupMenu = new QMenu(this);
    // These four actions are in the same order as the pictures in OutputImageList1.
    M1 = OutputPopupMenu->addAction(OutputImageList1.value(0), QStringLiteral("MP3"));
    W1 = OutputPopupMenu->addAction(OutputImageList1.value(1), QStringLiteral("WMA"));
    O1 = OutputPopupMenu->addAction(OutputImageList1.value(2), QStringLiteral("OGG"));
    W3 = OutputPopupMenu->addAction(OutputImageList1.value(3), QStringLiteral("WAV"));
    const QList<QAction *> formats{M1, W1, O1, W3};
    // Each format action carries its index as data, MP3 0, WMA 1, OGG 2, WAV 3; the same number
    // picks the button's picture in SetFormatIndex.
    for (int i = 0; i < formats.size(); ++i)
        formats[i]->setData(i);

    // The file list's context menu, opened at the right-clicked point by connectHandlers; Play and
    // Delete reach the same handlers as the player bar's buttons.
    PopupMenu5 = new QMenu(this);
    OpenFolder2 = PopupMenu5->addAction(TrayPopMenuIcon.value(5), QStringLiteral("Open Folder"));
    Openwith2 = PopupMenu5->addAction(QStringLiteral("Open With..."));
    P1 = PopupMenu5->addAction(PlayerBar.value(0), QStringLiteral("Play"));
    PopupMenu5->addSeparator();
    Delete1 = PopupMenu5->addAction(PlayerBar.value(3), QStringLiteral("Delete"));
}

void TForm1::buildBands()
{
    // The bands are stacked top to bottom in a column with no margins or spacing: menu row,
    // toolbar, display, devices, save folder, output settings, files manager. The last two start
    // hidden and are folded later by FormCreate.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(m_client);
    auto *column = new QVBoxLayout(m_client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QColor line = look::BandLineColor();
    const QString lineCss = line.name();

    // --- Menu row and logo -------------------------------------------------
    auto *menuRow = makeBand(m_client, "sPanel2", bands::kMenuRow);
    sPanel2 = menuRow;
    menuRow->setStyleSheet(QStringLiteral(
        "#sPanel2 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #e9edf2);"
        " border-bottom: 1px solid %1; }"
        "#MainMenu1 { background: transparent; }").arg(lineCss));
    // The menu bar is placed inside the menu row, not set as the window's own menu bar, so it
    // shares the row with the logo on the right.
    MainMenu1->setParent(menuRow);
    MainMenu1->setGeometry(2, 1, 300, 24);
    auto *logo = new ClickableLabel(menuRow);
    sImage1 = logo;
    sImage1->setObjectName(QStringLiteral("sImage1"));
    const QPixmap logoPicture = look::LogoPixmap(18);
    sImage1->setPixmap(logoPicture);
    // The logo's width in device-independent pixels: a 72 px picture at a ratio of 2 is 36 wide,
    // and is placed 10 px from the right edge.
    const int logoWidth = int(logoPicture.width() / logoPicture.devicePixelRatio());
    sImage1->setGeometry(bands::kClientWidth - logoWidth - 10, 4, logoWidth, 18);
    sImage1->setCursor(Qt::PointingHandCursor);
    sImage1->setToolTip(kMakerWebAddress);
    // A left click runs sImage1Click; a right click opens TitleMenu at the pointer.
    logo->onClick = [this] { sImage1Click(); };
    logo->onMenu = [this](const QPoint &at) { sTitleBar1Items0MouseUp(at); };
    column->addWidget(menuRow);

    // --- Command toolbar ----------------------------------------------------
    auto *toolRow = makeBand(m_client, "sPanel4", bands::kToolbar);
    sPanel4 = toolRow;
    toolRow->setStyleSheet(QStringLiteral(
        "#sPanel4 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7f9fb, stop:1 #e3e8ef);"
        " border-bottom: 1px solid %1; }").arg(lineCss));
    ToolBar1 = new QWidget(toolRow);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // Left to right, each button as wide as its caption needs; a divider
    // between the recording commands and the others.
    int nextX = 6;
    // Each button starts at nextX plus its gap, and nextX then moves 4 px past the button's right
    // edge: a 52 px Record at x = 6 ends at 57, so Pause starts at 62.
    const auto command = [&](const char *caption, int picture, int gapBefore) {
        QToolButton *button = makeCommandButton(ToolBar1, QString::fromLatin1(caption),
                                                MainBarIcon.value(picture), nextX + gapBefore);
        nextX = button->geometry().right() + 1 + 4;
        return button;
    };
    ToolButton1 = command("Record", 0, 0);
    ToolButton2 = command("Pause", 1, 0);
    ToolButton3 = command("Stop", 3, 0);
    // The divider goes in the extra 10 px gap before Options, which starts at dividerX + 10.
    const int dividerX = nextX;
    ToolButton5 = command("Options", 4, 10);
    ToolButton7 = command("Hot Key", 5, 0);
    ToolButton10 = command("Schedule", 6, 0);
    // The toolbar is as wide as its buttons plus 2 px; the schedule indicator gets the rest of the
    // band.
    ToolBar1->setGeometry(0, 0, nextX + 2, bands::kToolbar);
    // Shown pressed while a schedule runs.
    ToolButton10->setCheckable(true);
    ToolButton1->setToolTip(QStringLiteral("Recording"));
    ToolButton2->setToolTip(QStringLiteral("Pause"));
    ToolButton3->setToolTip(QStringLiteral("Stop"));
    ToolButton5->setToolTip(QStringLiteral("General Options"));
    ToolButton7->setToolTip(QStringLiteral("Keybord Options"));
    ToolButton2->setEnabled(false);
    ToolButton3->setEnabled(false);
    auto *divider = new QFrame(ToolBar1);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setGeometry(dividerX + 1, 8, 6, 48);

    // The schedule indicator, shown while a schedule runs: the time now and
    // the two moments.
    Panel11 = new QFrame(toolRow);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    // It starts 6 px after the toolbar and stops 4 px short of the band's edge: a 300 px toolbar
    // leaves kClientWidth - 310 px for it.
    Panel11->setGeometry(ToolBar1->width() + 6, 3, bands::kClientWidth - ToolBar1->width() - 10, 58);
    // Each row puts a caption at x = 2 and its value from x = 46 to 2 px short of the panel's
    // right edge; three rows 19 px apart fill 57 of the panel's 58 px.
    const auto row = [this](QLabel *&caption, QLabel *&value, const char *text, int y) {
        caption = makeLabel(Panel11, QString::fromLatin1(text), 2, y, 42, 19);
        value = makeLabel(Panel11, QString(), 46, y, Panel11->width() - 48, 19);
        for (QLabel *label : {caption, value})
            look::SetTextColor(label, QColor(96, 96, 96));
    };
    row(Label19, Label16, "Now", 0);
    row(Label20, Label17, "Start", 19);
    row(Label21, Label18, "Stop", 38);
    // Hidden until a schedule runs; FormClose treats "visible" as "a schedule is running".
    Panel11->hide();
    column->addWidget(toolRow);

    // --- Display -------------------------------------------------------------
    Panel7 = makeBand(m_client, "Panel7", bands::kDisplay);
    Panel7->setStyleSheet(QStringLiteral("#Panel7 { background: black; border-bottom: 1px solid #303030; }"));
    Label8 = makeLabel(Panel7, QStringLiteral("00:00:00"), 8, 6, 290, 62);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setAlignment(Qt::AlignCenter);
    QFont clock(QStringLiteral("DejaVu Sans Mono"));
    clock.setStyleHint(QFont::Monospace);
    clock.setBold(true);
    clock.setPixelSize(48);
    Label8->setFont(clock);
    look::SetTextColor(Label8, look::AccentColor());
    Label15 = makeLabel(Panel7, QString(), 8, 70, 290, 20);
    Label15->setObjectName(QStringLiteral("Label15"));
    Label15->setAlignment(Qt::AlignCenter);
    look::SetTextColor(Label15, QColor(192, 192, 192));
    auto *displayFrame = new QFrame(Panel7);
    displayFrame->setGeometry(303, 7, 291, 83);
    displayFrame->setStyleSheet(QStringLiteral("border: 1px solid #3a3f48;"));
    // Painted by PaintFramePaint, inside a 1 px bordered frame that is one pixel larger on each
    // side.
    PaintFrame = new TPaintFrame(Panel7);
    PaintFrame->setObjectName(QStringLiteral("PaintFrame"));
    PaintFrame->setGeometry(304, 8, 289, 81);
    PaintFrame->OnPaint = [this](QPainter &painter) { PaintFramePaint(painter); };
    column->addWidget(Panel7);

    // --- Recording source and format ---------------------------------------
    Panel5 = makeBand(m_client, "Panel5", bands::kDevices);
    Panel5->setStyleSheet(QStringLiteral("#Panel5 { border-bottom: 1px solid %1; }").arg(lineCss));
    const int labelX = 18, fieldX = 122, fieldW = 262;
    Label1 = makeLabel(Panel5, QStringLiteral("Record Device:"), labelX, 18, 100, 24);
    ComboBox2 = new QComboBox(Panel5);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setGeometry(fieldX, 18, fieldW, 24);
    Label6 = makeLabel(Panel5, QStringLiteral("Input Channel:"), labelX, 58, 100, 24);
    ComboBox1 = new QComboBox(Panel5);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(fieldX, 58, fieldW, 24);
    for (QComboBox *list : {ComboBox2, ComboBox1})
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Label14 = makeLabel(Panel5, QStringLiteral("Record Valume:"), labelX, 98, 100, 24);
    ValumePanel = new QWidget(Panel5);
    ValumePanel->setObjectName(QStringLiteral("ValumePanel"));
    ValumePanel->setGeometry(fieldX, 96, fieldW, 28);
    SpeedButton19 = makeSmallButton(ValumePanel, SoundIcon.value(0), QStringLiteral("Mute"));
    SpeedButton19->setCheckable(true);
    SpeedButton19->setIconSize(QSize(20, 20));
    SpeedButton19->setGeometry(0, 1, 26, 26);
    TrackBar1 = new QSlider(Qt::Horizontal, ValumePanel);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // The volume is 0 to 100, with Page Up and Page Down and the ticks every 10.
    TrackBar1->setRange(0, 100);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    TrackBar1->setGeometry(32, 0, fieldW - 32, 28);

    auto *separator = new QFrame(Panel5);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(404, 14, 4, 116);
    Label4 = makeLabel(Panel5, QStringLiteral("Output Format:"), 420, 12, 170, 20);
    // Despite its name, a tool button that shows the current format's picture and opens
    // OutputPopupMenu on press.
    ComboBox3 = new QToolButton(Panel5);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setIconSize(QSize(64, 64));
    ComboBox3->setPopupMode(QToolButton::InstantPopup);
    ComboBox3->setMenu(OutputPopupMenu);
    ComboBox3->setToolTip(QStringLiteral("Output format"));
    ComboBox3->setGeometry(420, 36, 84, 84);
    SpeedButton22 = new QToolButton(Panel5);
    SpeedButton22->setObjectName(QStringLiteral("SpeedButton22"));
    SpeedButton22->setText(QStringLiteral("MP3\nSettings"));
    SpeedButton22->setIcon(look::SmallGearIcon());
    SpeedButton22->setIconSize(QSize(16, 16));
    SpeedButton22->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SpeedButton22->setToolTip(QStringLiteral("MP3 encoder settings"));
    SpeedButton22->setGeometry(514, 50, 76, 56);
    SpeedButton20 = new QToolButton(Panel5);
    SpeedButton20->setText(QStringLiteral("Device Settings"));
    SpeedButton20->hide();
    // Starts on index 0, the MP3 picture, until the settings choose a format.
    SetFormatIndex(0);
    column->addWidget(Panel5);

    // --- Output folder ---------------------------------------------------------
    Panel1 = makeBand(m_client, "Panel1", bands::kSaveFolder);
    Panel1->setStyleSheet(QStringLiteral(
        "#Panel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e9edf2, stop:1 #dfe4eb); }"));
    Label5 = makeLabel(Panel1, QStringLiteral("Save Folder:"), labelX, 3, 100, 23);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    // Read-only and disabled: the folder changes only through SpeedButton6.
    Edit1->setEnabled(false);
    Edit1->setGeometry(fieldX, 3, 412, 23);
    const QList<QIcon> folders = look::FolderIcons();
    SpeedButton6 = makeSmallButton(Panel1, folders.value(0), QStringLiteral("Change the save folder"));
    SpeedButton6->setGeometry(540, 2, 28, 25);
    SpeedButton7 = makeSmallButton(Panel1, folders.value(1), QStringLiteral("Open the save folder"));
    SpeedButton7->setGeometry(570, 2, 28, 25);
    for (QToolButton *b : {SpeedButton6, SpeedButton7})
        b->setIconSize(QSize(18, 18));
    column->addWidget(Panel1);

    // --- Output settings (kept hidden) ----------------------------------------
    Panel9 = makeBand(m_client, "Panel9", bands::kOutputSettings);
    SpeedButton11 = makeBandToggle(Panel9, QStringLiteral("Output Settings "), ImageList2.value(0));
    Label12 = makeLabel(Panel9, QString(), 170, 3, 420, 22);
    Label12->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makeLabel(Panel9, QStringLiteral("Output Format:"), labelX, 36, 100, 24);
    Label9 = makeLabel(Panel9, QStringLiteral("Sample Rate:"), labelX, 68, 100, 24);
    ComboBox4 = new QComboBox(Panel9);
    ComboBox4->setGeometry(fieldX, 68, fieldW, 24);
    // The item order is rising sample rate, so index 5 is 44.1 kHz and index 6 is 48 kHz.
    ComboBox4->addItems({QStringLiteral("8.0000 kHz - Poor Quality"), QStringLiteral("11.025 kHz - Low Quality"),
                         QStringLiteral("16.000 kHz"), QStringLiteral("22.050 kHz - Medium Quality"),
                         QStringLiteral("32.000 kHz"), QStringLiteral("44.100 kHz - CD Quality (Recommend)"),
                         QStringLiteral("48.000 kHz - DVD Quality")});
    Label10 = makeLabel(Panel9, QStringLiteral("Channel:"), labelX, 100, 100, 24);
    ComboBox5 = new QComboBox(Panel9);
    ComboBox5->setGeometry(fieldX, 100, fieldW, 24);
    ComboBox5->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo (Recommend)")});
    // Hidden at start; the Options menu's check item decides whether it is shown.
    Panel9->hide();
    column->addWidget(Panel9);

    // --- Files manager (kept hidden) -------------------------------------------
    Panel6 = makeBand(m_client, "Panel6", bands::kFilesManager);
    SpeedButton1 = makeBandToggle(Panel6, QStringLiteral("Files Manager   "), ImageList2.value(0));
    Label11 = makeLabel(Panel6, QString(), 170, 3, 420, 22);
    Label11->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel4 = new QFrame(Panel6);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    // Below the band's 28 px title row, where the toggle sits at y = 3 and is 22 px high.
    Panel4->setGeometry(0, 28, bands::kClientWidth, 212);
    auto *list = new FileListView(Panel4);
    ListView1 = list;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(4, 2, bands::kClientWidth - 8, 208);
    ListView1->setColumnCount(5);
    ListView1->setHeaderLabels({QStringLiteral("FileName"), QStringLiteral("Date"), QStringLiteral("Duration"),
                                QStringLiteral("Size"), QStringLiteral("State")});
    ListView1->setRootIsDecorated(false);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setStretchLastSection(true);
    // The four widths cover FileName to Size; the State column stretches over what is left.
    for (const auto &[column, width] : {std::pair{0, 150}, {1, 120}, {2, 80}, {3, 80}})
        ListView1->setColumnWidth(column, width);
    {
        // Black on white, whatever the program's palette.
        QPalette white = ListView1->palette();
        // Base and AlternateBase are both white, so alternating rows (if turned on) would not show
        // stripes.
        white.setColor(QPalette::Base, Qt::white);
        white.setColor(QPalette::AlternateBase, Qt::white);
        white.setColor(QPalette::Text, Qt::black);
        ListView1->setPalette(white);
    }
    // Set after the view's settings; until these assignments the callbacks are empty and clicks
    // are ignored.
    list->onClick = Guarded([this] { ListView1Click(); });
    list->onDblClick = Guarded([this] { ListView1DblClick(); });
    list->onKeyDown = Guarded<int>([this](int key) { ListView1KeyDown(key); });

    // Player bar: play, pause, stop, delete, position, mute, volume.
    Panel3 = new QFrame(Panel6);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(0, 240, bands::kClientWidth, 40);
    // Every player button starts disabled and is 25 px square at y = 7 in the 40 px bar.
    const auto playerButton = [this](const QIcon &icon, const QString &hint, int x) {
        QToolButton *button = makeSmallButton(Panel3, icon, hint);
        button->setIconSize(QSize(18, 18));
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(x, 7, 25, 25);
        button->setEnabled(false);
        return button;
    };
    SpeedButton21 = playerButton(PlayerBar.value(0), QStringLiteral("Play"), 6);
    SpeedButton21->setObjectName(QStringLiteral("SpeedButton21"));
    SpeedButton21->setCheckable(true);
    SpeedButton12 = playerButton(PlayerBar.value(1), QStringLiteral("Pause"), 33);
    SpeedButton12->setObjectName(QStringLiteral("SpeedButton12"));
    SpeedButton12->setCheckable(true);
    SpeedButton13 = playerButton(PlayerBar.value(2), QStringLiteral("Stop"), 60);
    SpeedButton13->setObjectName(QStringLiteral("SpeedButton13"));
    sSpeedButton1 = playerButton(PlayerBar.value(3), QStringLiteral("Delete"), 92);
    sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
    TrackBar2 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar2->setObjectName(QStringLiteral("TrackBar2"));
    // An empty range (0 to 0) until a length is set.
    TrackBar2->setRange(0, 0);
    TrackBar2->setGeometry(124, 8, 269, 24);
    SpeedButton18 = playerButton(SoundIcon.value(kPlayerSoundOn), QStringLiteral("Mute"), 420);
    SpeedButton18->setObjectName(QStringLiteral("SpeedButton18"));
    SpeedButton18->setCheckable(true);
    SpeedButton18->setIconSize(QSize(16, 16));
    SpeedButton18->setGeometry(420, 7, 26, 26);
    TrackBar3 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar3->setObjectName(QStringLiteral("TrackBar3"));
    TrackBar3->setRange(0, 100);
    TrackBar3->setPageStep(10);
    TrackBar3->setGeometry(452, 8, 129, 24);
    StatusBar1 = new QStatusBar(Panel6);
    StatusBar1->setSizeGripEnabled(false);
    // Under the player bar, which ends at y = 280; SpeedButton1Click shows it only while the files
    // manager is expanded.
    StatusBar1->setGeometry(0, 282, bands::kClientWidth, 22);
    Panel6->hide();
    column->addWidget(Panel6);
    // Takes up any height the column has beyond the visible bands.
    column->addStretch(1);

    // --- Display mode (never shown) ---------------------------------------------
    Panel8 = new QFrame(m_client);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setGeometry(0, 0, 120, 60);
    Label2 = makeLabel(Panel8, QStringLiteral("Detector"), 14, 2, 100, 16);
    Label3 = makeLabel(Panel8, QStringLiteral("Recording"), 14, 20, 100, 16);
    Label7 = makeLabel(Panel8, QStringLiteral("Playback"), 14, 38, 100, 16);
    Image1 = makeLabel(Panel8, QStringLiteral("\u25B6"), 2, 2, 10, 16);
    Image1->hide();
    // The three mode captions are green; the arrow Image1 is hidden and stays hidden here.
    for (QLabel *mode : {Label2, Label3, Label7})
        look::SetTextColor(mode, look::GreenColor());
    Panel8->hide();
}

void TForm1::buildTimers()
{
    // All four timers are created stopped, with intervals in milliseconds; other code starts them.
    const auto makeTimer = [this](int interval) {
        auto *timer = new QTimer(this);
        timer->setInterval(interval);
        return timer;
    };
    Timer1 = makeTimer(500);
    Timer2 = makeTimer(500);
    Timer3 = makeTimer(1000);
    PosTimer = makeTimer(50);
}

void TForm1::connectHandlers()
{
    // Record, Pause, Stop: the same handlers from the toolbar, the main menu
    // and the tray menu.
    for (QAction *record : {Recorder1, Record1})
        connect(record, &QAction::triggered, this, Guarded([this] { ToolButton1Click(); }));
    for (QAction *pause : {Pause1, Pause2})
        connect(pause, &QAction::triggered, this, Guarded([this] { ToolButton2Click(); }));
    for (QAction *stop : {Stop1, Stop2})
        connect(stop, &QAction::triggered, this, Guarded([this] { ToolButton3Click(); }));
    connect(ToolButton1, &QToolButton::clicked, this, Guarded([this] { ToolButton1Click(); }));
    connect(ToolButton2, &QToolButton::clicked, this, Guarded([this] { ToolButton2Click(); }));
    connect(ToolButton3, &QToolButton::clicked, this, Guarded([this] { ToolButton3Click(); }));
    connect(ToolButton5, &QToolButton::clicked, this, Guarded([this] { ToolButton5Click(); }));
    connect(ToolButton7, &QToolButton::clicked, this, Guarded([this] { ToolButton7Click(); }));
    connect(ToolButton10, &QToolButton::clicked, this, Guarded([this] { ToolButton10Click(); }));
    connect(GeneralOptions1, &QAction::triggered, this, Guarded([this] { ToolButton5Click(); }));
    connect(KeybordOptions1, &QAction::triggered, this, Guarded([this] { ToolButton7Click(); }));

    for (QAction *exit : {Exit1, Exit2})
        connect(exit, &QAction::triggered, this, Guarded([this] { Exit1Click(); }));
    connect(ShowWindow, &QAction::triggered, this, Guarded([this] { ShowWindowClick(); }));
    connect(O2, &QAction::triggered, this, Guarded([this] { O2Click(); }));

    for (QAction *submit : {Submitquestionbug1, SubmitQuestionorBug2})
        connect(submit, &QAction::triggered, this, Guarded([this] { Submitquestionbug1Click(); }));
    for (QAction *web : {WebPage1, w2})
        connect(web, &QAction::triggered, this, Guarded([this] { WebPage1Click(); }));
    for (QAction *product : {ProductPage1, MenuItem1})
        connect(product, &QAction::triggered, this, Guarded([this] { ProductPage1Click(); }));
    for (QAction *update : {CheckUpdate1, C2})
        connect(update, &QAction::triggered, this, Guarded([this] { CheckUpdate1Click(); }));
    for (QAction *about : {About1, A4})
        connect(about, &QAction::triggered, this, Guarded([this] { About1Click(); }));

    connect(M1, &QAction::triggered, this, Guarded([this] { M1Click(); }));
    // WMA, OGG and WAV share W1Click, which is told which action fired; MP3 has its own handler.
    for (QAction *format : {W1, O1, W3})
        connect(format, &QAction::triggered, this, Guarded([this, format] { W1Click(format); }));

    // activated fires only on a choice by the user, so filling or setting these lists from code
    // does not run the handlers.
    connect(ComboBox2, &QComboBox::activated, this, Guarded([this] { ComboBox2Change(); }));
    connect(ComboBox1, &QComboBox::activated, this, Guarded([this] { ComboBox1Change(); }));
    connect(ComboBox4, &QComboBox::activated, this, Guarded([this] { ComboBox4Change(); }));
    connect(ComboBox5, &QComboBox::activated, this, Guarded([this] { ComboBox5Change(); }));
    // valueChanged also fires for a setValue from code, so loading a saved volume runs
    // TrackBar1Change.
    connect(TrackBar1, &QSlider::valueChanged, this, Guarded([this] { TrackBar1Change(); }));
    connect(SpeedButton19, &QToolButton::clicked, this, Guarded([this] { SpeedButton19Click(); }));

    connect(SpeedButton11, &QToolButton::clicked, this, Guarded([this] { SpeedButton11Click(); }));
    connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this] { SpeedButton1Click(); }));
    connect(SpeedButton6, &QToolButton::clicked, this, Guarded([this] { SpeedButton6Click(); }));
    connect(SpeedButton7, &QToolButton::clicked, this, Guarded([this] { SpeedButton7Click(); }));
    connect(SpeedButton22, &QToolButton::clicked, this, Guarded([this] { SpeedButton22Click(); }));
    connect(SpeedButton21, &QToolButton::clicked, this, Guarded([this] { SpeedButton21Click(); }));
    connect(SpeedButton12, &QToolButton::clicked, this, Guarded([this] { SpeedButton12Click(); }));
    connect(SpeedButton13, &QToolButton::clicked, this, Guarded([this] { SpeedButton13Click(); }));
    connect(sSpeedButton1, &QToolButton::clicked, this, Guarded([this] { sSpeedButton1Click(); }));
    connect(SpeedButton18, &QToolButton::clicked, this, Guarded([this] { SpeedButton18Click(); }));
    // Play and pause: at most one down; either one going down, by a click or
    // from the program, lifts the other.
    connect(SpeedButton21, &QToolButton::toggled, this, [this](bool down) {
        if (down)
            SpeedButton12->setChecked(false);
    });
    connect(SpeedButton12, &QToolButton::toggled, this, [this](bool down) {
        if (down)
            SpeedButton21->setChecked(false);
    });
    connect(TrackBar3, &QSlider::valueChanged, this, Guarded([this] { TrackBar3Change(); }));
    // The seek bar's events go first to eventFilter, which passes them to SeekBarWindowProc.
    TrackBar2->installEventFilter(this);
    connect(&m_player, &files::Player::lengthKnown, this,
            Guarded<qint64>([this](qint64 seconds) { PlayLengthKnown(seconds); }));
    connect(P1, &QAction::triggered, this, Guarded([this] { SpeedButton21Click(); }));
    connect(OpenFolder2, &QAction::triggered, this, Guarded([this] { OpenFolder1Click(); }));
    connect(Openwith2, &QAction::triggered, this, Guarded([this] { Openwith1Click(); }));
    connect(Delete1, &QAction::triggered, this, Guarded([this] { sSpeedButton1Click(); }));
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The request gives a point in the viewport's coordinates, so it is mapped from the
        // viewport, not from the tree.
        PopupMenu5->popup(ListView1->viewport()->mapToGlobal(at));
    });
    connect(ShowFilesManager1, &QAction::triggered, this, Guarded([this] { ShowFilesManager1Click(); }));
    connect(ShowOutputSettings1, &QAction::triggered, this, Guarded([this] { ShowOutputSettings1Click(); }));
    // The header reports the clicked column index to ListView1ColumnClick.
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            Guarded<int>([this](int column) { ListView1ColumnClick(column); }));

    // A timer's tick that raises an AppError shows it once and the timer keeps running.
    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
    connect(Timer2, &QTimer::timeout, this, Guarded([this] { Timer2Timer(); }));
    connect(Timer3, &QTimer::timeout, this, Guarded([this] { Timer3Timer(); }));
    connect(PosTimer, &QTimer::timeout, this, Guarded([this] { PosTimerTimer(); }));
}

// Called once by the program entry after construction. A step that returns early, or raises,
// leaves the later steps undone, and the window opens all the same.
void TForm1::FormCreate()
{
    // 1. Caption.
    setWindowTitle(QString::fromLatin1(kProductTitle));
    // 2. The format's rate and channel lists.
    FillFormatLists();
    // 3. Design heights; the two hidden bands start folded, the window keeps
    // fitting its height to the bands.
    m_panel5DesignHeight = Panel5->minimumHeight();
    m_panel9DesignHeight = Panel9->minimumHeight();
    m_panel6DesignHeight = Panel6->minimumHeight();
    Panel9->setFixedHeight(bands::kCollapsed);
    Panel6->setFixedHeight(bands::kCollapsed);
    FitHeightToBands();
    // 4. Devices and inputs; without them the window opens bare.
    if (!OpenAudioDevices())
        return;
    // 5. Recording rate and channels. WMA availability is asked once the
    // window shows (CheckWmaEncoder): the codecs load meanwhile.
    SampleRate = 44100;
    ChannelCount = 2;
    // Set only after the devices open, so CheckWmaEncoder asks nothing when they failed.
    m_wmaCheckDue = true;
    // 6. The spectrum analyser on the display box.
    CreateSpectrum();
    // 7-8. Recording settings (may raise ConvertError, which ends the sequence).
    LoadSettings();
    // 9. Fold the output settings and files manager bands.
    SpeedButton11->setChecked(false);
    // Unchecking the toggle and then running its click handler folds the band and refits the
    // window by the same path a click takes.
    SpeedButton11Click();
    SpeedButton1->setChecked(false);
    SpeedButton1Click();
    // The bands the user chose to see (Options menu).
    LoadViewSettings();
    // 10. Playback volume bar.
    SetPlaybackVolumeFromOutput();
    // 11. Monitoring.
    if (!EnterDetectorMode())
        return;
    // 12. Tray icon.
    CreateTrayIcon();
}

void TForm1::CheckWmaEncoder()
{
    // Runs at most once: the flag is cleared before the thread starts, and a thread still joinable
    // also returns early.
    if (!m_wmaCheckDue || m_wmaCheck.joinable())
        return;
    m_wmaCheckDue = false;
    // Off the window thread: the first question loads FFmpeg's codecs. The
    // answer comes back as a message only when there is no WMA encoder.
    m_wmaCheck = std::thread([this] {
        // The box is queued onto this window's thread, not shown from the worker.
        if (!m_audio.canEncodeWma(44100, 2))
            QMetaObject::invokeMethod(
                this, [] { ShowMessage(QStringLiteral("Cannot find WMA Encode")); }, Qt::QueuedConnection);
    });
}

void TForm1::WindowMessageReceived(const WindowMessage &msg)
{
    if (msg.message == WM_RESTOREAPP) {
        // A window hidden in the tray or minimised is restored before it is raised and given
        // focus.
        if (isMinimized() || isHidden())
            showNormal();
        raise();
        activateWindow();
    } else if (msg.message == WM_HOOKKEY) {
        // Hot key messages carry their data in wParam and lParam, passed on unchanged.
        HookKeyMessage(msg.wParam, msg.lParam);
    } else if (msg.message == WM_REMOTERECORD) {
        // As a click: only what the toolbar offers now.
        if (ToolButton1->isEnabled())
            ToolButton1Click();
    } else if (msg.message == WM_REMOTEPAUSE) {
        if (ToolButton2->isEnabled())
            ToolButton2Click();
    } else if (msg.message == WM_REMOTESTOP) {
        if (ToolButton3->isEnabled())
            ToolButton3Click();
    }
    // Any other message is not ours: dropped.
}

void TForm1::FitHeightToBands()
{
    // Sums minimumHeight over the bands that are not hidden; setBand's setFixedHeight changes that
    // value, so a folded band adds only kCollapsed. isHidden is used, not isVisible, so the sum is
    // right before the window is first shown.
    int height = 0;
    for (QWidget *band : {sPanel2, sPanel4, static_cast<QWidget *>(Panel7), static_cast<QWidget *>(Panel5),
                          static_cast<QWidget *>(Panel1), static_cast<QWidget *>(Panel9),
                          static_cast<QWidget *>(Panel6)}) {
        if (!band->isHidden())
            height += band->minimumHeight();
    }
    // Both the client area and the window are fixed to that size, so the user cannot resize the
    // window.
    m_client->setFixedSize(bands::kClientWidth, height);
    setFixedSize(bands::kClientWidth, height);
}

void TForm1::setBand(QFrame *band, QToolButton *toggle, QLabel *summary, int designHeight)
{
    // The toggle's checked state decides everything: the picture (1 expanded, 0 folded), the
    // band's height, and whether the summary label is shown, which it is only while folded.
    const bool expanded = toggle->isChecked();
    toggle->setIcon(ImageList2.value(expanded ? 1 : 0));
    band->setFixedHeight(expanded ? designHeight : bands::kCollapsed);
    summary->setVisible(!expanded);
}

void TForm1::SpeedButton11Click()
{
    // A saved design height of 0, when FormCreate has not run, falls back to the band's constant
    // height.
    setBand(Panel9, SpeedButton11, Label12, m_panel9DesignHeight ? m_panel9DesignHeight : bands::kOutputSettings);
    FitHeightToBands();
}

void TForm1::SpeedButton1Click()
{
    setBand(Panel6, SpeedButton1, Label11, m_panel6DesignHeight ? m_panel6DesignHeight : bands::kFilesManager);
    // The status bar is shown only while the files manager is expanded.
    StatusBar1->setVisible(SpeedButton1->isChecked());
    FitHeightToBands();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // In front of the bar's own handling, which follows.
    if (watched == TrackBar2)
        Guarded([this, event] { SeekBarWindowProc(event); })();
    if (watched == m_watchedWindow && event->type() == QEvent::Expose) {
        // Seen after the window has handled it; the check reads its new state.
        const bool handled = QMainWindow::eventFilter(watched, event);
        // Queued, so updateDisplaySeen runs after the expose has been handled and reads the
        // window's new state.
        QMetaObject::invokeMethod(this, &TForm1::updateDisplaySeen, Qt::QueuedConnection);
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent *event)
{
    // The first showing opens in the middle of the screen.
    if (!m_centred && !event->spontaneous()) {
        m_centred = true;
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QMainWindow::showEvent(event);
    // Restoring from the taskbar is not a new showing.
    if (!event->spontaneous())
        FormShow();
    // Shown counts as seen until its native window says otherwise (unmapped).
    updateDisplaySeen();
    // A minimised window counts as not seen.
    SetDisplaySeen(!isMinimized());
}

void TForm1::FormShow()
{
    // Runs on each showing the program asks for: the key hook is installed again, the file list
    // gets a click on its Date column, and the display is repainted.
    InstallKeyHook();
    ListView1ColumnClick(1);
    PaintFrame->update();
}

void TForm1::ShowWindowClick()
{
    // show() first, so a window hidden in the tray becomes visible; a minimised one is then
    // restored.
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm1::O2Click()
{
    // The tray's Open Folder does the same as the save folder's open button.
    SpeedButton7Click();
}

void TForm1::Exit1Click()
{
    // ExitRequested makes FormClose skip hiding to the tray; the close question and the questions
    // about running work still apply.
    ExitRequested = true;
    close();
}

void TForm1::sTitleBar1Items0MouseUp(const QPoint &screenPos)
{
    TitleMenu->popup(screenPos);
}

void TForm1::CreateTrayIcon()
{
    // The icon is created once, on the first call; later calls only reset its picture, tip and
    // menu and show it.
    if (!TrayIcon1) {
        TrayIcon1 = new QSystemTrayIcon(this);
        connect(TrayIcon1, &QSystemTrayIcon::activated, this,
                Guarded<QSystemTrayIcon::ActivationReason>([this](QSystemTrayIcon::ActivationReason reason) {
                    // Many trays send a single activation only.
                    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                        ShowWindowClick();
                }));
    }
    TrayIcon1->setIcon(TrayIcon.value(4));
    TrayIcon1->setToolTip(QStringLiteral("Click here to show\nMain window"));
    TrayIcon1->setContextMenu(PopupMenu1);
    TrayIcon1->show();
}

bool TForm1::CanHideToTray() const
{
    // True only when the tray icon exists, the check is set, and the system reports a tray.
    return TrayIcon1 && SystemTrayAvailable && SystemTrayAvailable();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose(event);
}

void TForm1::FormClose(QCloseEvent *event)
{
    // Every step may cancel; the close goes through only at the end.
    event->ignore();
    const TOptionValues &options = OptionValues();

    // 1. The close question.
    if (!options.NotCloseAsk) {
        // A Cancel or the close button on the question keeps the window open with nothing changed.
        TCloseAskForm ask(this);
        if (ask.exec() != QDialog::Accepted)
            return;
    }

    // 2. Hide to the tray; everything keeps running. Without a tray the
    // window could not be brought back, so it is minimised instead.
    if (!ExitRequested && options.MinitoTray) {
        if (CanHideToTray()) {
            // The icon is shown again in case it was hidden.
            hide();
            TrayIcon1->show();
        } else {
            showMinimized();
        }
        return;
    }

    // 3-5. What runs is stopped only with the user's consent.
    if (!Panel11->isHidden() && !AskOkCancel(kScheduleQuestion))
        return;
    if (!ToolButton1->isEnabled()) {
        if (!AskOkCancel(kRecordingQuestion))
            return;
        // The recording is stopped before the program ends, as if Stop were pressed.
        ToolButton3Click();
    }
    if (SpeedButton21->isChecked()) {
        if (!AskOkCancel(kPlayingQuestion))
            return;
        SpeedButton13Click();
    }

    // 6. The program ends.
    RemoveKeyHook();
    try {
        SaveSettings();
    } catch (...) {
        VoxApplication::ShowException(std::current_exception());
    }
    event->accept();
    if (TrayIcon1)
        TrayIcon1->hide();
    // Connected with a queued connection to the application's quit, so the loop ends after this
    // handler returns.
    emit programEnding();
}

void TForm1::SetFormatIndex(int index)
{
    // The index is clamped to the four formats: 7 becomes 3 (WAV) and -1 becomes 0 (MP3).
    m_formatIndex = qBound(0, index, 3);
    ComboBox3->setIcon(OutputImageList1.value(m_formatIndex));
}
