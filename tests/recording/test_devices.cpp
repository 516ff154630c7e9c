// Recording devices, inputs, the input level and monitoring against the
// private sound server (null sink "vsink" described as "Virtual_Sink", sine
// source "sine_input"), through the main window's own handlers; a device
// plugged in and out while the window runs.
#include "base/AppError.h"
#include "app/Application.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "audio/PcmSink.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>


namespace {

// Names of entries as the device list shows them; the null sink's entry is expected to select its
// monitor as the input.
const QString kSinkDevice = QStringLiteral("Virtual_Sink");
const QString kSinkMonitor = QStringLiteral("Monitor of Virtual_Sink");
const QString kSineDevice = QStringLiteral("Sine source at 440 Hz");
const QString kPluggedDevice = QStringLiteral("Plugged_Sink");
// main checks the first argument for this text and then runs runWithoutServer instead of the
// tests; noServerStillOpensTheWindow starts this same binary with it.
const char kChildArgument[] = "--start-without-server";

// Returns only the command's standard output as UTF-8 text, with a 20 s limit; the exit code is
// not looked at, so a failed call gives whatever it printed, often nothing.
QString pactl(const QStringList &args)
{
    const auto result = testsupport::run(QStringLiteral("pactl"), args, 20000);
    return QString::fromUtf8(result.out);
}

// Volume of a source in percent as the server reports it (first channel).
int sourcePercent(const QString &source)
{
    const QString text = pactl({"get-source-volume", source});
    // The first "N%" in the output is taken, which is the first channel's value; with no match,
    // for example when pactl printed nothing, the result is -1, which no compared level equals.
    const QRegularExpressionMatch m = QRegularExpression(R"((\d+)%)").match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void setSourcePercent(const QString &source, int percent)
{
    // The percent is sent with its sign, e.g. 60 becomes "60%".
    pactl({"set-source-volume", source, QString::number(percent) + "%"});
}

// Texts in list order, disabled entries included, so a device that stays listed after unplugging
// still counts here.
QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

bool itemEnabled(const QComboBox *box, int position)
{
    // Enabled state is read from the standard item model; a combo box with another model, or a
    // position past its end, reads as not enabled.
    const auto *model = qobject_cast<const QStandardItemModel *>(box->model());
    return model && model->item(position) && model->item(position)->isEnabled();
}

// A null sink plugged into the server as a new device ("Plugged_Sink"), and
// unplugged at the latest when the test leaves, also after a failed check.
class PluggedSink {
public:
    bool plug()
    {
        // On success load-module prints the new module's index, which is kept to unload exactly
        // that module later.
        const auto r = testsupport::run(QStringLiteral("pactl"),
                                        {"load-module", "module-null-sink", "sink_name=plugged",
                                         "sink_properties=device.description=" + kPluggedDevice},
                                        20000);
        m_module = QString::fromUtf8(r.out).trimmed();
        // A zero exit code alone is not enough: without a printed index there would be nothing to
        // unload.
        return r.exitCode == 0 && !m_module.isEmpty();
    }
    bool unplug()
    {
        // An empty index means nothing is plugged, so a second unplug returns false instead of
        // calling the server.
        if (m_module.isEmpty())
            return false;
        const auto r = testsupport::run(QStringLiteral("pactl"), {"unload-module", m_module}, 20000);
        // Cleared before the exit code is looked at, so a failed unload is not tried again by the
        // destructor.
        m_module.clear();
        return r.exitCode == 0;
    }
    ~PluggedSink()
    {
        // Only a sink that is still plugged is unloaded, so a check that leaves the test early
        // still removes the device before the next test.
        if (!m_module.isEmpty())
            unplug();
    }

private:
    QString m_module;
};

// The child started by noServerStillOpensTheWindow: start-up against a
// server that is not there. Prints the messages and what it got to.
int runWithoutServer(int argc, char **argv)
{
    // The child builds its own application because main returns here before creating one; the
    // environment set by the parent already points at a server that is not there.
    VoxApplication app(argc, argv);
    look::ApplyProgramLook();
    QTemporaryDir data;
    QStringList messages;
    // The hooks capture locals by reference; they stay valid because the form and the messages
    // live until this function returns.
    messageBoxHooks().showMessage = [&](const QString &text) { messages << text; };
    messageBoxHooks().showError = [&](const QString &text) { messages << "error: " + text; };
    TForm1 form(audio::backend());
    ProjectDir()->SetDataDir(data.path());
    ProjectDir()->SetAudioDir(data.path() + "/audio");
    form.FormCreate();
    form.show();
    const bool exposed = QTest::qWaitForWindowExposed(&form);
    QTextStream out(stdout);
    for (const QString &m : messages)
        out << "message: " << m << '\n';
    // One "key: value" line per fact; the parent test looks for these exact lines.
    out << "window: " << (exposed && form.isVisible() ? "open" : "closed") << '\n';
    out << "channel: " << form.RecordChannel << '\n';
    out << "tray: " << (form.TrayIcon1 ? "yes" : "no") << '\n';
    out << "devices: " << form.ComboBox2->count() << '\n';
    out.flush();
    // Returns 0 even when start-up failed, so the parent learns what happened from the printed
    // lines, not from the exit code.
    return 0;
}

} // namespace

class TestDevices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void startUpListsDevicesAndMonitors();
    void nullSinkDevicePrefersItsMonitor();
    void changingInputRestartsMonitoring();
    void levelAndMuteReachTheServer();
    void monitorRestartsKeepTheLevel();
    void firstStartKeepsTheInputLevel();
    void storedVolumeIsApplied();
    void storedPositionsFallBackToFirst();
    void devicesRoundTripThroughSettings();
    void badSettingEndsTheCreation();
    void noServerStillOpensTheWindow();
    void monitoringWindowLooksFinished();
    void pluggedDeviceJoinsAndStaysListed();

private:
    // A main window through its creation sequence with the given Config.ini
    // lines ("Section/Key" -> value) in a fresh data folder.
    TForm1 &start(const QList<QPair<QString, QString>> &settings = {});
    int positionOf(const QString &device) const;
    QStringList unexpectedMessages() const;

    // A fresh data folder is made in init for each test; within one test it is kept, so a second
    // start reads the Config.ini left by the first.
    QScopedPointer<QTemporaryDir> m_data;
    QScopedPointer<TForm1> m_form;
    QStringList m_messages;
};

void TestDevices::init()
{
    VOX_REQUIRE_PULSE();
    m_messages.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
    // Every question is answered with OK.
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };
    m_data.reset(new QTemporaryDir);
    // Both sources are set back to 100% so each test starts from known levels;
    // levelAndMuteReachTheServer relies on the monitor still reading 100.
    setSourcePercent("sine_input", 100);
    setSourcePercent("vsink.monitor", 100);
}

void TestDevices::cleanup()
{
    // The window goes before the hooks are reset, so anything it shows while closing still lands
    // in m_messages.
    m_form.reset();
    messageBoxHooks() = MessageBoxHooks();
}

void TestDevices::cleanupTestCase()
{
    // The server's levels as the other tests expect them.
    if (testsupport::havePulseServer()) {
        setSourcePercent("sine_input", 100);
        setSourcePercent("vsink.monitor", 100);
    }
}

TForm1 &TestDevices::start(const QList<QPair<QString, QString>> &settings)
{
    // The window is built first and the folders are set afterwards; only FormCreate reads
    // Config.ini from DataDir, so the settings must be written before that call.
    m_form.reset(new TForm1(audio::backend()));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    IniFile ini(ProjectDir()->DataDir + "Config.ini");
    // "Audio/Volume" becomes section "Audio" and key "Volume"; section(1) keeps everything after
    // the first slash.
    for (const auto &[where, value] : settings)
        ini.WriteString(where.section('/', 0, 0), where.section('/', 1), value);
    // m_form already owns the window here, so when FormCreate throws, badSettingEndsTheCreation
    // can still inspect the half-created window.
    m_form->FormCreate();
    return *m_form;
}

int TestDevices::positionOf(const QString &device) const
{
    return m_form->ComboBox2->findText(device);
}

QStringList TestDevices::unexpectedMessages() const
{
    QStringList rest = m_messages;
    // Depends on the system's FFmpeg, not on the devices.
    if (!audio::wmaCanEncode(44100, 2))
        rest.removeAll("Cannot find WMA Encode");
    return rest;
}

void TestDevices::startUpListsDevicesAndMonitors()
{
    TForm1 &f = start();
    QCOMPARE(unexpectedMessages(), QStringList());
    QVERIFY2(positionOf(kSinkDevice) >= 0, qPrintable(f.ComboBox2->currentText()));
    QVERIFY(positionOf(kSineDevice) >= 0);
    // Each entry keeps the library's index of its device.
    for (int i = 0; i < f.ComboBox2->count(); ++i) {
        audio::DeviceInfo info;
        // DeviceIndexAt maps a list position to the library's device index; comparing the reported
        // name with the entry text checks that mapping for every row.
        const int index = f.DeviceIndexAt(i);
        QVERIFY(audio::backend().deviceInfo(index, info));
        QCOMPARE(QString::fromStdString(info.name), f.ComboBox2->itemText(i));
    }

    // Monitoring runs on the selected input and says so.
    QVERIFY(f.RecordChannel != 0);
    QCOMPARE(audio::backend().activity(f.RecordChannel), audio::Activity::Playing);
    QVERIFY(f.PosTimer->isActive());
    QVERIFY(!f.ComboBox1->currentText().isEmpty());
    QCOMPARE(f.Label15->text(), "Detecting sound from " + f.ComboBox1->currentText());
    QCOMPARE(f.DisplayMode(), TDisplayMode::Detector);
    QCOMPARE(f.Label8->text(), QString("00:00:00"));
    QCOMPARE(f.Label8->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    // The bands are folded and the tray icon exists.
    QCOMPARE(f.Panel9->height(), 28);
    QCOMPARE(f.Panel6->height(), 28);
    QVERIFY(f.TrayIcon1);
    QCOMPARE(f.TrayIcon1->icon().cacheKey(), f.TrayIcon[4].cacheKey());
    QCOMPARE(f.Edit1->text(), ProjectDir()->AudioDir);
}

void TestDevices::nullSinkDevicePrefersItsMonitor()
{
    TForm1 &f = start();
    const int sink = positionOf(kSinkDevice);
    QVERIFY(sink >= 0);
    const audio::Handle before = f.RecordChannel;
    f.ComboBox2->setCurrentIndex(sink);
    f.ComboBox2Change();
    QCOMPARE(f.ComboBox1->currentText(), kSinkMonitor);
    // The flags of the selected input carry its type; a null sink's monitor must come out as the
    // wave-mix type.
    const std::int64_t flags = audio::backend().inputInfo(f.ComboBox1->currentIndex(), nullptr);
    QCOMPARE(audio::inputType(flags), audio::kInputTypeWaveMix);
    // Monitoring restarted on the monitor.
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.RecordChannel != before);
    QCOMPARE(audio::backend().activity(f.RecordChannel), audio::Activity::Playing);
    QCOMPARE(f.Label15->text(), "Detecting sound from " + kSinkMonitor);
}

void TestDevices::changingInputRestartsMonitoring()
{
    TForm1 &f = start();
    f.ComboBox2->setCurrentIndex(positionOf(kSineDevice));
    f.ComboBox2Change();
    QVERIFY(f.ComboBox1->count() >= 1);
    const audio::Handle before = f.RecordChannel;
    QVERIFY(before != 0);
    // Choosing the last input and calling the handler directly restarts monitoring even when the
    // device has only one input.
    f.ComboBox1->setCurrentIndex(f.ComboBox1->count() - 1);
    f.ComboBox1Change();
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.RecordChannel != before);
    // The old capture is gone, the new one runs.
    QCOMPARE(audio::backend().activity(before), audio::Activity::Stopped);
    QCOMPARE(audio::backend().activity(f.RecordChannel), audio::Activity::Playing);
    QCOMPARE(f.Label15->text(), "Detecting sound from " + f.ComboBox1->currentText());
}

void TestDevices::levelAndMuteReachTheServer()
{
    TForm1 &f = start();
    f.ComboBox2->setCurrentIndex(positionOf(kSineDevice));
    f.ComboBox2Change();
    // The slider change reaches the server asynchronously, so the level is polled with QTRY until
    // it matches.
    f.TrackBar1->setValue(60);
    QTRY_COMPARE(sourcePercent("sine_input"), 60);
    f.SpeedButton19->click();
    QVERIFY(f.SpeedButton19->isChecked());
    QTRY_COMPARE(sourcePercent("sine_input"), 0);
    f.SpeedButton19->click();
    QVERIFY(!f.SpeedButton19->isChecked());
    QTRY_COMPARE(sourcePercent("sine_input"), 60);
    // Moving the slider to zero must also switch the mute button on, not only set the level.
    f.TrackBar1->setValue(0);
    QVERIFY(f.SpeedButton19->isChecked());
    QTRY_COMPARE(sourcePercent("sine_input"), 0);
    // The other device's input keeps its own level.
    QCOMPARE(sourcePercent("vsink.monitor"), 100);
}

void TestDevices::monitorRestartsKeepTheLevel()
{
    TForm1 &f = start();
    f.ComboBox2->setCurrentIndex(positionOf(kSineDevice));
    f.ComboBox2Change();
    for (int level : {57, 33, 99, 1}) {
        f.TrackBar1->setValue(level);
        // Each level goes through three monitor restarts without any change of input; e.g. 57 must
        // stay 57 on the slider each time and still read 57% on the server afterwards.
        for (int restart = 0; restart < 3; ++restart) {
            f.ComboBox1Change();
            QCOMPARE(f.TrackBar1->value(), level);
        }
        QCOMPARE(sourcePercent("sine_input"), level);
    }
}

void TestDevices::firstStartKeepsTheInputLevel()
{
    // The source is set to 45% before a start without Config.ini, so the window must take over the
    // server's level rather than impose its own.
    setSourcePercent("sine_input", 45);
    TForm1 &f = start(); // no Config.ini at all
    QCOMPARE(f.ComboBox2->currentText(), kSineDevice); // the default source comes first
    QCOMPARE(f.TrackBar1->value(), 45);
    QVERIFY(!f.SpeedButton19->isChecked());
    QCOMPARE(sourcePercent("sine_input"), 45);
}

void TestDevices::storedVolumeIsApplied()
{
    setSourcePercent("sine_input", 45);
    // A stored volume wins over the server's 45%: the slider shows 20 and the server follows.
    TForm1 &f = start({{"Audio/Volume", "20"}});
    QCOMPARE(f.TrackBar1->value(), 20);
    QTRY_COMPARE(sourcePercent("sine_input"), 20);

    m_form.reset();
    // The same data folder is reused and the volume key is overwritten with 0, which must start
    // the window muted.
    TForm1 &g = start({{"Audio/Volume", "0"}});
    QCOMPARE(g.TrackBar1->value(), 0);
    QVERIFY(g.SpeedButton19->isChecked());
    QTRY_COMPARE(sourcePercent("sine_input"), 0);
}

void TestDevices::storedPositionsFallBackToFirst()
{
    // Both stored positions lie past the ends of their lists, so the window must fall back to the
    // first entries and still monitor and create the tray icon.
    TForm1 &f = start({{"Audio/RecordDevice", "42"}, {"Audio/InputChannel", "17"}});
    QCOMPARE(unexpectedMessages(), QStringList());
    QCOMPARE(f.ComboBox2->currentIndex(), 0);
    QCOMPARE(f.ComboBox1->currentIndex(), 0);
    QVERIFY(f.RecordChannel != 0);
    QVERIFY(f.TrayIcon1);
}

void TestDevices::devicesRoundTripThroughSettings()
{
    TForm1 &f = start();
    const int sink = positionOf(kSinkDevice);
    f.ComboBox2->setCurrentIndex(sink);
    f.ComboBox2Change();
    f.TrackBar1->setValue(70);
    // Settings go to Config.ini in this test's data folder, which the next start reads again.
    f.SaveSettings();

    m_form.reset();
    TForm1 &g = start();
    QCOMPARE(g.ComboBox2->currentIndex(), sink);
    QCOMPARE(g.ComboBox1->currentText(), kSinkMonitor);
    QCOMPARE(g.TrackBar1->value(), 70);
    QCOMPARE(g.Label15->text(), "Detecting sound from " + kSinkMonitor);
    QTRY_COMPARE(sourcePercent("vsink.monitor"), 70);
}

void TestDevices::badSettingEndsTheCreation()
{
    try {
        // A non-numeric value for an integer setting makes FormCreate throw ConvertError, checked
        // here by its exact message.
        start({{"Audio/InputChannel", "abc"}});
        QFAIL("no error raised");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QString("'abc' is not a valid integer value"));
    }
    // The steps before the settings ran, the ones after did not.
    TForm1 &f = *m_form;
    // The device list was filled before the settings were read, with at least the sink and the
    // sine source; the tray icon, created later, is missing.
    QVERIFY(f.ComboBox2->count() >= 2);
    QVERIFY(!f.TrayIcon1);
    QCOMPARE(f.Panel9->height(), 28);
    // The window still works: the devices can be changed.
    f.ComboBox2->setCurrentIndex(positionOf(kSinkDevice));
    f.ComboBox2Change();
    QVERIFY(f.RecordChannel != 0);
    QCOMPARE(f.ComboBox1->currentText(), kSinkMonitor);
}

void TestDevices::noServerStillOpensTheWindow()
{
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A server address that does not exist and an empty runtime folder keep the child from finding
    // any server; the offscreen platform lets it open a window without a display.
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {kChildArgument});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Exactly one message line is expected, the one about the default recording device.
    QCOMPARE(lines.filter("message: "), QStringList{"message: Cannot start default recording device!"});
    QVERIFY2(lines.contains("window: open"), qPrintable(out));
    QVERIFY(lines.contains("channel: 0"));
    QVERIFY(lines.contains("tray: no"));
    QVERIFY(lines.contains("devices: 0"));
}

void TestDevices::monitoringWindowLooksFinished()
{
    TForm1 &f = start();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QImage shot = f.grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // Divided by the device pixel ratio, the size is compared in device-independent pixels.
    QCOMPARE(shot.size() / dpr, QSize(607, 363));
    // The status line is drawn in silver on the black display band.
    const QRect status = f.Label15->geometry().translated(f.Panel7->pos());
    int silver = 0;
    for (int y = status.top(); y <= status.bottom(); ++y)
        for (int x = status.left(); x <= status.right(); ++x)
            if (QColor(shot.pixel(int(x * dpr), int(y * dpr))).lightness() > 100)
                ++silver;
    QVERIFY(silver > 50);
    // The device lists show their entries.
    QVERIFY(!f.ComboBox2->currentText().isEmpty());
    QVERIFY(!f.ComboBox1->currentText().isEmpty());

    // The screenshot is saved only when this environment variable names a folder.
    const QString dir = qEnvironmentVariable("VOXMERE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(shot.save(dir + "/main_window_monitoring.png"));
}

// A device plugged in while the window runs joins the list at its end; once
// unplugged it stays listed at its place, disabled. No restart needed, and
// the devices listed before keep their places and the current choice.
void TestDevices::pluggedDeviceJoinsAndStaysListed()
{
    TForm1 &f = start();
    const QStringList before = items(f.ComboBox2);
    QVERIFY(!before.contains(kPluggedDevice));
    const int current = f.ComboBox2->currentIndex();
    const audio::Handle monitor = f.RecordChannel;
    QVERIFY(monitor != 0);

    PluggedSink sink;
    QVERIFY(sink.plug());
    // The server's news of the new device arrives asynchronously; the list may take up to 10 s to
    // gain the entry at its end.
    QTRY_COMPARE_WITH_TIMEOUT(items(f.ComboBox2), before + QStringList{kPluggedDevice}, 10000);
    // The new entry sits right after the old ones, e.g. at position 5 when 5 devices were listed
    // before.
    const int position = int(before.size());
    QVERIFY(itemEnabled(f.ComboBox2, position));
    audio::DeviceInfo info;
    QVERIFY(audio::backend().deviceInfo(f.DeviceIndexAt(position), info));
    QCOMPARE(QString::fromStdString(info.name), kPluggedDevice);
    QCOMPARE(f.ComboBox2->currentIndex(), current);
    QCOMPARE(f.RecordChannel, monitor);

    QVERIFY(sink.unplug());
    // After unplugging, the entry stays in place but turns disabled; the list texts must be
    // unchanged.
    QTRY_VERIFY_WITH_TIMEOUT(!itemEnabled(f.ComboBox2, position), 10000);
    QCOMPARE(items(f.ComboBox2), before + QStringList{kPluggedDevice});
    for (int i = 0; i < position; ++i)
        QVERIFY2(itemEnabled(f.ComboBox2, i), qPrintable(f.ComboBox2->itemText(i)));
    QCOMPARE(f.ComboBox2->currentIndex(), current);
    QCOMPARE(f.RecordChannel, monitor);
    QCOMPARE(audio::backend().activity(f.RecordChannel), audio::Activity::Playing);
    QCOMPARE(unexpectedMessages(), QStringList());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0)
        return runWithoutServer(1, argv);
    // Created before the application and alive until main returns, so it covers the application
    // and every test.
    testsupport::PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    look::ApplyProgramLook();
    TestDevices test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_devices.moc"
