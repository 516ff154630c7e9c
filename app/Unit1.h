#pragma once
// The main window: every control of the recorder, its toolbar, menus, tray
// icon and closing behaviour. The handlers live in one source file per
// subsystem (app/, recording/, display/, files/, hotkeys/, schedule/,
// options/, update/, about/).
#include "audio/AudioBackend.h"
#include "base/InstanceChannel.h"
#include "display/AnalyserDisplay.h"
#include "files/FileActions.h"
#include "files/FileListLogic.h"
#include "files/OpenWith.h"
#include "files/Player.h"
#include "recording/AudioChannels.h"
#include "recording/RecordingSession.h"
#include "schedule/ScheduleWatch.h"

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QCloseEvent;
class QEvent;
class QPainter;
class QShowEvent;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSlider;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QWindow;
class TPaintFrame;
class TSpectrum;
class TGeneralOptionForm;
class TScheduleForm;

// A list of pictures reached by position, as the toolbar, the tray and the
// format button use them.
using TImageList = QList<QIcon>;

// What the display shows: the monitored input, a recording, or a playback.
enum class TDisplayMode { Detector, Recording, Playback };

class TForm1 : public QMainWindow {
    Q_OBJECT

    // The subsystems' own state; the window's names below reach into it.
    // Declared first: the names refer to them.
    audio::AudioBackend &m_audio;
    recording::AudioChannels m_channels;
    recording::RecordingSession m_recording;
    display::SpectrumDisplay m_display;
    files::Player m_player;

public:
    // The window works with the given audio layer (the program passes the
    // sound server's; tests pass their own).
    explicit TForm1(audio::AudioBackend &audio, QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence of the window (devices, settings, display,
    // monitoring, tray icon). Ends early, after its message, when the sound
    // devices cannot be opened or monitoring cannot start; a bad setting
    // raises ConvertError.
    void FormCreate();
    // Whether WMA can be encoded, asked off the window thread once the window
    // shows (it loads FFmpeg's codecs); "Cannot find WMA Encode" when not.
    // Only after a creation sequence that got as far as the formats.
    void CheckWmaEncoder();
    // Recordings a crash cut off (journals left in the data directory) are
    // repaired off the window thread and added to the list as "Recovered";
    // the status line says so once (Unit1Recovery.cpp).
    void RecoverRecordings();

    // Why the window cannot hear a second start of the program (empty when it can).
    const QString &ListenError() const { return m_listenError; }

    // A message from a second start of the program or from the key hook.
    void WindowMessageReceived(const WindowMessage &msg);

    // Command handlers are virtual so that tests can see which one a menu,
    // button or tray entry reaches.

    // ---- Window, tray and closing (app/Unit1.cpp) -------------------------
    void FormShow();
    void FormClose(QCloseEvent *event);
    virtual void Exit1Click();
    virtual void ShowWindowClick();
    void O2Click();
    void SpeedButton11Click();
    void SpeedButton1Click();
    void sTitleBar1Items0MouseUp(const QPoint &screenPos);
    void CreateTrayIcon();
    // Sets the client height to the sum of the visible bands.
    void FitHeightToBands();
    // True when closing may hide the window: a tray icon exists and the
    // desktop shows it.
    bool CanHideToTray() const;
    // Replaceable for tests: whether the desktop has a system tray.
    std::function<bool()> SystemTrayAvailable;

    bool ExitRequested = false;

    // ---- Settings (app/Unit1Settings.cpp) -------------------------------
    void LoadSettings();
    void SaveSettings();

    // ---- Devices, inputs and monitoring (recording/Unit1Devices.cpp) -----
    bool OpenAudioDevices();
    void FillInputList();
    bool StartMonitor();
    // Starts the monitoring capture and the display; false after its message.
    bool StartMonitorCapture();
    void FreeChannels();
    bool EnterDetectorMode();
    void ComboBox2Change();
    void ComboBox1Change();
    void TrackBar1Change();
    void SpeedButton19Click();
    static bool MonitorProc(audio::Handle channel, const std::int16_t *samples, std::size_t bytes);
    // Called (queued) after the audio layer saw devices, inputs or levels change.
    void DevicesChanged();
    // Idle monitoring that the sound server or the device took away starts
    // again once they are back; says in the status line while they are not.
    void ResumeMonitor();
    // Library index of the device at a position of ComboBox2; -1 when none.
    int DeviceIndexAt(int position) const;
    TDisplayMode DisplayMode() const;
    void SetDisplayMode(TDisplayMode mode);

    audio::Handle &RecordChannel = m_channels.record;
    audio::Handle &PlayStream = m_channels.play;
    // Position of TrackBar1 kept while the input is muted.
    int TrackBar1Tag = 0;

    // ---- Recording (recording/Unit1Recording.cpp) ------------------------
    virtual void ToolButton1Click();
    virtual void ToolButton2Click();
    virtual void ToolButton3Click();
    bool StartRecording();
    // Ends the capture; the file is completed on a worker and
    // RecordingSaved() shows the outcome.
    void CloseRecordChannel();
    void RecordingSaved(const recording::StopResult &result);
    // A stopped recording's file is still being completed (Record waits).
    bool Saving() const { return m_recording.Finishing(); }
    void Timer1Timer();
    // Time recorded so far, paused time left out (what Label8 shows).
    qint64 RecordedMs() const;
    void M1Click();
    void W1Click(QAction *item);
    void FillFormatLists();
    void ComboBox4Change();
    void ComboBox5Change();
    // The format shown by ComboBox3: 0 MP3, 1 WMA, 2 OGG, 3 WAV.
    int FormatIndex() const { return m_formatIndex; }
    void SetFormatIndex(int index);

    bool &IsRecording = m_recording.IsRecording;
    std::atomic<bool> &IsPaused = m_recording.IsPaused;
    int &FileCounter = m_recording.FileCounter;
    int SampleRate = 44100;
    int ChannelCount = 2;
    // The capture carrying the WMA encoder while a WMA recording runs.
    audio::Handle &WmaEncoder = m_recording.WmaEncoder;
    // File of the running or last recording.
    const QString &RecordingPath() const { return m_recording.Path(); }
    int Timer1Tag = 0;      // blink phase while paused

    // ---- Display (display/Unit1Display.cpp) ------------------------------
    void CreateSpectrum();
    // Switches the display timer on; one that runs keeps its rhythm. While
    // the window cannot be seen it starts once the window shows again.
    void EnablePosTimer();
    void PosTimerTimer();
    // Whether the window can be seen: shown, not minimised, not in the tray
    // and not unmapped. While it cannot, the display timer stops (nothing is
    // drawn, no FFT computed) and the time is not written into the window;
    // when it shows again the display catches up with the ticks it missed.
    bool DisplaySeen() const { return m_displaySeen; }
    void SetDisplaySeen(bool seen);
    void PaintFramePaint(QPainter &painter);
    void TakeStillPicture();
    std::unique_ptr<TSpectrum> &SpectrumView = m_display.View;
    // Shown while a recording is paused; null until the first pause.
    QImage &StillPicture = m_display.StillPicture;

    // ---- Files and playback (files/Unit1Files.cpp) -----------------------
    void ListView1ColumnClick(int column);
    int ListView1Compare(const QTreeWidgetItem *r1, const QTreeWidgetItem *r2) const;
    // Draws a row in red while its State is "Record"; run after every State change.
    void ListView1CustomDrawItem(QTreeWidgetItem *row);
    void SetRowIcon(QTreeWidgetItem *row, const QString &path);
    QString RowPath(const QTreeWidgetItem *row) const;
    void UpdateTotals();
    // The save notice for a finished recording (Stop, when ShowSaveMessage is set).
    void ShowSaveNotice(const QString &path);
    files::FileListSort ListSort;
    // Duration of a recorded file as the list shows it.
    QString MeasureDuration(const QString &path);
    virtual void SpeedButton7Click();   // open the output folder
    // Every control of the player bar enabled exactly while a row is selected.
    void ListView1Click();
    // Starts the selected row's file from the beginning.
    void ListView1DblClick();
    // Space plays, pauses and resumes; the list handles the key as well.
    void ListView1KeyDown(int key);
    virtual void SpeedButton13Click();  // stop playback
    virtual void SpeedButton21Click();  // play or resume
    void SpeedButton12Click();  // pause playback
    void SpeedButton18Click();  // mute playback
    void TrackBar3Change();     // playback volume
    void Timer3Timer();
    // What reaches TrackBar2, before the bar handles it: releasing the left
    // button seeks to where the bar stands.
    void SeekBarWindowProc(QEvent *event);
    // The stop button's steps for the end of the file and for a stream that
    // something else freed: they need no selected row.
    void StopPlayer();
    void SetPlaybackVolumeFromOutput();
    // The playing file's exact length became known.
    void PlayLengthKnown(qint64 seconds);
    // Row actions of the list menu and the player bar.
    virtual void sSpeedButton1Click();  // delete the file
    virtual void Openwith1Click();
    virtual void OpenFolder1Click();
    // The selected row of the list; null when none.
    QTreeWidgetItem *SelectedRow() const;
    // True (after telling the user) when path no longer exists.
    bool RowFileMissing(const QString &path);
    // The selected row's file; empty when no row is selected or (after
    // telling the user) its file is gone.
    QString SelectedExistingPath();
    // How folders are opened and files shown in them (tests replace its ways).
    files::DesktopOpener FileOpener;
    // The portal or the chooser behind "Open With..." (tests replace its ways).
    files::OpenWithChooser OpenWith;
    // Position of TrackBar3 kept while playback is muted.
    int TrackBar3Tag = 0;
    // The hidden bands, shown from the Options menu (section Other of Config.ini).
    void ShowFilesManager1Click();
    void ShowOutputSettings1Click();
    void LoadViewSettings();

    // ---- Hot keys (hotkeys/Unit1HotKeys.cpp) -----------------------------
    virtual void InstallKeyHook();
    virtual void RemoveKeyHook();
    virtual void ToolButton7Click();
    // A key event reported by the keyboard hook (WM_HOOKKEY).
    virtual void HookKeyMessage(qint64 wParam, qint64 lParam);
    // Reads HotKey.ini into the binding tables; the toolbar hints show them.
    void LoadHotKeys();
    // Record (0), Stop (1) or Pause/Resume (2), through the toolbar's handlers.
    void DoHotKeyAction(int index);
    // The hook library: a file name is looked for in the program's folder
    // first, then where the system looks; tests give a full path.
    QString KeyHookLibrary = QStringLiteral("libvexhook.so");
    // Ctrl 1 + Alt 2 + Shift 4 held down on the desktop (tests replace it).
    std::function<int()> ModifierState;

    // ---- Schedule (schedule/Unit1Schedule.cpp) ---------------------------
    virtual void ToolButton10Click();
    void Timer2Timer();
    void EndSchedule();
    // The clock of the schedule (its dialog's proposals and its watch);
    // tests replace it.
    schedule::ScheduleWatch::Clock ScheduleClock;
    // The "Schedule" dialog, kept for the run: it holds the schedule.
    TScheduleForm *ScheduleForm = nullptr;

private:
    schedule::ScheduleWatch m_scheduleWatch{[this] { return ScheduleClock(); }};

public:

    // ---- Options (options/Unit1Options.cpp) ------------------------------
    virtual void ToolButton5Click();
    virtual void SpeedButton6Click();   // choose the output folder
    virtual void SpeedButton22Click();  // MP3 options
    // The "General Option" dialog, kept for the run; creating it loads the
    // option values (may raise ConvertError; the dialog exists then).
    void CreateGeneralOptionForm();
    TGeneralOptionForm *GeneralOptionForm = nullptr;

    // ---- Update check and help links (update/, about/) -------------------
    virtual void CheckUpdate1Click();
    virtual void Submitquestionbug1Click();
    virtual void WebPage1Click();
    virtual void ProductPage1Click();
    virtual void About1Click();
    virtual void sImage1Click();
    // Once the window is on screen: the about box as the start-up splash
    // (when the creation sequence ran to its end), which holds nothing up;
    // after it, the quiet update check when CheckUpdateOnStart is set.
    void StartupSplash();
    // A check that shows a result only when another version is published,
    // and nothing on failure.
    void CheckUpdateQuietly();
    // Opens a web or mail address; says so when nothing could open it.
    void OpenOrSay(const QString &target);

    // ---- Controls -----------------------------------------------------------
    // Bands, top to bottom.
    QWidget *sPanel2 = nullptr;   // menu row and logo
    QMenuBar *MainMenu1 = nullptr;
    QLabel *sImage1 = nullptr;
    QWidget *sPanel4 = nullptr;   // command toolbar
    QWidget *ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QToolButton *ToolButton2 = nullptr;
    QToolButton *ToolButton3 = nullptr;
    QToolButton *ToolButton5 = nullptr;
    QToolButton *ToolButton7 = nullptr;
    QToolButton *ToolButton10 = nullptr;
    QFrame *Panel11 = nullptr;    // schedule indicator
    QLabel *Label19 = nullptr;    // "Now"
    QLabel *Label16 = nullptr;
    QLabel *Label20 = nullptr;    // "Start"
    QLabel *Label17 = nullptr;
    QLabel *Label21 = nullptr;    // "Stop"
    QLabel *Label18 = nullptr;
    QFrame *Panel7 = nullptr;     // black display
    QLabel *Label8 = nullptr;
    QLabel *Label15 = nullptr;
    TPaintFrame *PaintFrame = nullptr;
    QFrame *Panel5 = nullptr;     // recording source and format
    QLabel *Label1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLabel *Label6 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label14 = nullptr;
    QWidget *ValumePanel = nullptr;
    QToolButton *SpeedButton19 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QLabel *Label4 = nullptr;
    QToolButton *ComboBox3 = nullptr;
    QToolButton *SpeedButton22 = nullptr;
    QToolButton *SpeedButton20 = nullptr;
    QFrame *Panel1 = nullptr;     // output folder
    QLabel *Label5 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QToolButton *SpeedButton7 = nullptr;
    QFrame *Panel9 = nullptr;     // output settings (hidden)
    QToolButton *SpeedButton11 = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *Label9 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QLabel *Label10 = nullptr;
    QComboBox *ComboBox5 = nullptr;
    QFrame *Panel6 = nullptr;     // files manager (hidden)
    QToolButton *SpeedButton1 = nullptr;
    QLabel *Label11 = nullptr;
    QFrame *Panel4 = nullptr;     // file list panel
    QTreeWidget *ListView1 = nullptr;
    QFrame *Panel3 = nullptr;     // player bar
    QToolButton *SpeedButton21 = nullptr;
    QToolButton *SpeedButton12 = nullptr;
    QToolButton *SpeedButton13 = nullptr;
    QToolButton *sSpeedButton1 = nullptr;
    QSlider *TrackBar2 = nullptr;
    QToolButton *SpeedButton18 = nullptr;
    QSlider *TrackBar3 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QFrame *Panel8 = nullptr;     // display mode (never shown)
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Image1 = nullptr;

    // Timers.
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    QTimer *PosTimer = nullptr;

    // Main menu.
    QMenu *File1 = nullptr;
    QAction *Recorder1 = nullptr;
    QAction *Pause1 = nullptr;
    QAction *Stop1 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Options1 = nullptr;
    QAction *GeneralOptions1 = nullptr;
    QAction *KeybordOptions1 = nullptr;
    QAction *ShowFilesManager1 = nullptr;
    QAction *ShowOutputSettings1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *Submitquestionbug1 = nullptr;
    QAction *WebPage1 = nullptr;
    QAction *ProductPage1 = nullptr;
    QAction *CheckUpdate1 = nullptr;
    QAction *About1 = nullptr;
    // Title-bar menu: the help entries once more.
    QMenu *TitleMenu = nullptr;
    QAction *SubmitQuestionorBug2 = nullptr;
    QAction *w2 = nullptr;
    QAction *MenuItem1 = nullptr;
    QAction *C2 = nullptr;
    QAction *A4 = nullptr;
    // Tray menu.
    QMenu *PopupMenu1 = nullptr;
    QAction *Record1 = nullptr;
    QAction *Pause2 = nullptr;
    QAction *Stop2 = nullptr;
    QAction *ShowWindow = nullptr;
    QAction *O2 = nullptr;
    QAction *Exit2 = nullptr;
    // Format menu of ComboBox3.
    QMenu *OutputPopupMenu = nullptr;
    QAction *M1 = nullptr;
    QAction *W1 = nullptr;
    QAction *O1 = nullptr;
    QAction *W3 = nullptr;
    // File list menu.
    QMenu *PopupMenu5 = nullptr;
    QAction *OpenFolder2 = nullptr;
    QAction *Openwith2 = nullptr;
    QAction *P1 = nullptr;
    QAction *Delete1 = nullptr;

    QSystemTrayIcon *TrayIcon1 = nullptr;

    // Picture lists.
    TImageList MainBarIcon;      // 0 record, 1 pause, 2 pause lit, 3 stop, 4 options, 5 hot key, 6 schedule
    TImageList TrayIcon;         // 0 recording, 1 stopped, 2 and 3 paused, 4 start
    TImageList TrayPopMenuIcon;  // 0 record, 1 stop, 2 pause, 3 resume, 4 window, 5 folder, 6 exit
    TImageList SoundIcon;        // 0 sound on, 1 muted; 2 and 3 the same for the player bar
    TImageList PlayerBar;        // 0 play, 1 pause, 2 stop, 3 delete
    TImageList OutputImageList1; // 0 MP3, 1 WMA, 2 OGG, 3 WAV (64 x 64)
    TImageList ImageList2;       // 0 collapsed, 1 expanded (10 x 10)

signals:
    // The window closed for good: the program ends.
    void programEnding();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Exposure of the window's native window (mapped, unmapped).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBands();
    void buildMenus();
    void buildTimers();
    void connectHandlers();
    void setBand(QFrame *band, QToolButton *toggle, QLabel *summary, int designHeight);
    // A format chosen from the format menu: its lists with their default
    // selections, and the rate and channels they stand for.
    void chooseFormat(recording::OutputFormat format);
    void showFormatLists(const recording::FormatLists &lists);
    void setRowStates(const QString &state, QTreeWidgetItem *row);
    void replaceFirstState(const QString &from, const QString &to);
    // The recorded time in Label8 and in the recording's row; in the title.
    void showRecordedTime(const QString &elapsed);
    void showRecordingTitle(const QString &elapsed);
    // Timer1 runs while something shows the recorded time or blinks.
    void keepStatusTimer();
    // The window's visibility as its events tell it, re-read.
    void updateDisplaySeen();

    InstanceChannel *m_instanceChannel = nullptr;
    // The loaded hook library; null while not loaded.
    void *m_keyHookModule = nullptr;
    void *openKeyHookLibrary(bool onlyLoaded) const;
    QString m_listenError;
    bool m_centred = false;
    QWidget *m_client = nullptr;
    int m_formatIndex = 0;
    int m_panel5DesignHeight = 0;
    int m_panel9DesignHeight = 0;
    int m_panel6DesignHeight = 0;
    bool m_displaySeen = true;
    // The display timer runs (or is to run once the window shows again).
    bool m_displayTimerWanted = false;
    qint64 m_lastDisplayTickMs = 0;
    QPointer<QWindow> m_watchedWindow;
    bool m_wmaCheckDue = false;
    std::thread m_wmaCheck;
    std::thread m_recovery;
    void showRecovered(const QList<files::RecoveredRow> &rows);
};

extern TForm1 *Form1;

// Band heights as designed.
namespace bands {
constexpr int kClientWidth = 607;
constexpr int kMenuRow = 26;
constexpr int kToolbar = 64;
constexpr int kDisplay = 99;
constexpr int kDevices = 145;
constexpr int kSaveFolder = 29;
constexpr int kOutputSettings = 136;
constexpr int kFilesManager = 304;
constexpr int kCollapsed = 28;
} // namespace bands
