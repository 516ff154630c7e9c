// The PulseAudio backend against the private sound server: devices, inputs,
// input levels, capture (frame counts, pause, end by callback, vanished
// device), the spectrum of the sine source, and behaviour without a server.
#include "support/TestSupport.h"
#include "audio/AudioBackend.h"
#include "audio/PulseBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace audio;
using testsupport::run;

namespace {

constexpr int kRate = 44100;
// Generous: how long a change on the server may take to reach the layer.
constexpr int kEventWaitMs = 10000;

QString pactl(const QStringList &args)
{
    const auto r = run("pactl", args, 10000);
    return QString::fromUtf8(r.out).trimmed();
}

// Position of the first device with a name containing the text, -1 if none.
int deviceNamed(AudioBackend &b, const QString &part)
{
    DeviceInfo info;
    for (int i = 0; b.deviceInfo(i, info); ++i)
        if (QString::fromStdString(info.name).contains(part))
            return i;
    return -1;
}

// Inputs of the current device as (flags, name).
std::vector<std::pair<std::int64_t, std::string>> inputs(AudioBackend &b)
{
    std::vector<std::pair<std::int64_t, std::string>> list;
    for (int i = 0;; ++i) {
        const std::int64_t flags = b.inputInfo(i, nullptr);
        if (flags == kNoInput)
            break;
        list.push_back({flags, b.inputName(i)});
    }
    return list;
}

bool useDevice(AudioBackend &b, const QString &namePart)
{
    const int index = deviceNamed(b, namePart);
    return index >= 0 && b.openRecordingDevice(index) && b.selectRecordingDevice(index) &&
           b.switchInputOn(0);
}

// Square wave at +-8000: never zero, so the capture's non-zero frames are
// exactly the played ones (the silence of a late player does not count).
// Leading silence keeps the stream's start-up (where the server may rewind
// the sink) away from the counted sound.
QByteArray squareWave(int frames, int silentFrames)
{
    QByteArray pcm((silentFrames + frames + silentFrames) * 4, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data()) + 2 * silentFrames;
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = ((i / 50) % 2) ? 8000 : -8000;
    return pcm;
}

// Volume of a source in percent as the server reports it (first channel).
int sourcePercent(const QString &source)
{
    const QRegularExpressionMatch m =
        QRegularExpression(R"((\d+)%)").match(pactl({"get-source-volume", source}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every position as "name|enabled".
QStringList listing(AudioBackend &b)
{
    QStringList list;
    DeviceInfo info;
    for (int i = 0; b.deviceInfo(i, info); ++i)
        list << QString::fromStdString(info.name) + (info.enabled ? "|on" : "|off");
    return list;
}

// Unloads a module loaded by the test, also when a check fails.
struct ModuleUnload {
    QString id;
    ~ModuleUnload()
    {
        if (!id.isEmpty())
            pactl({"unload-module", id});
    }
};

// What the change listener found when it last ran: it reads the layer the
// way the window will, so this also shows the copy was current by then.
struct Seen {
    std::mutex mutex;
    int calls = 0;
    int position = -1;   // of the device whose name contains `name`
    bool enabled = false;
    float level = -1;    // of input 0 of the current device

    ChangeListener listener(AudioBackend &b, const QString &name)
    {
        return [this, &b, name] {
            const int at = name.isEmpty() ? -1 : deviceNamed(b, name);
            DeviceInfo info;
            const bool on = at >= 0 && b.deviceInfo(at, info) && info.enabled;
            float now = -1;
            if (b.inputInfo(0, &now) == kNoInput)
                now = -1;
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            position = at;
            enabled = on;
            level = now;
        };
    }
    int callCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // True when the listener's last look found the device at `at`.
    bool sawDevice(int at, bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return position == at && enabled == on;
    }
    float lastLevel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return level;
    }
};

// Takes the listener away before what it refers to goes.
struct ListenerOff {
    AudioBackend &b;
    ~ListenerOff() { b.setChangeListener(nullptr); }
};

// A sound server of the test's own (one null sink), which the test may stop
// or kill without disturbing the shared one; PULSE_SERVER points at it while
// this lives.
class PrivateServer {
public:
    bool start()
    {
        if (!runtime_.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.remove("PULSE_SERVER");
        process_.setProcessEnvironment(env);
        process_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--log-target=stderr", "--log-level=error",
                                      "--load=module-null-sink sink_name=doomed",
                                      "--load=module-native-protocol-unix"});
        if (!process_.waitForStarted())
            return false;
        const QString socket = runtime_.path() + "/pulse/native";
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
            return false;
        qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
        return true;
    }
    ~PrivateServer()
    {
        resume();
        process_.kill();
        process_.waitForFinished();
        usePulseServer(saved_);
    }
    qint64 pid() const { return process_.processId(); }
    void kill()
    {
        process_.kill();
        process_.waitForFinished();
    }
    void resume()
    {
        if (process_.state() == QProcess::Running)
            ::kill(pid_t(process_.processId()), SIGCONT);
    }
    // Back to the shared server (or to `server`).
    static void usePulseServer(const QByteArray &server) { qputenv("PULSE_SERVER", server); }
    QByteArray sharedServer() const { return saved_; }

private:
    QByteArray saved_ = qgetenv("PULSE_SERVER");
    QTemporaryDir runtime_;
    QProcess process_;
};

// Linux process state letter ('T' when stopped), from /proc.
char processState(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
}

// Joins a worker thread when the test leaves, also on a failed check;
// raises its stop flag first when it has one.
struct JoinOnExit {
    std::thread &thread;
    std::atomic<bool> *stop = nullptr;
    ~JoinOnExit()
    {
        if (stop)
            *stop = true;
        if (thread.joinable())
            thread.join();
    }
};

struct Counter {
    std::mutex mutex;
    std::int64_t frames = 0;
    std::int64_t firstSound = -1;
    std::int64_t lastSound = -1;
    std::int64_t soundFrames = 0;
    int calls = 0;
    bool keepGoing = true;

    CaptureCallback callback(int channels)
    {
        return [this, channels](Handle, const std::int16_t *s, std::size_t bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::size_t n = bytes / (2 * channels);
            for (std::size_t f = 0; f < n; ++f) {
                if (s[f * channels] != 0) {
                    if (firstSound < 0)
                        firstSound = frames + std::int64_t(f);
                    lastSound = frames + std::int64_t(f);
                    ++soundFrames;
                }
            }
            frames += std::int64_t(n);
            ++calls;
            return keepGoing;
        };
    }
    int callCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

} // namespace

class TestPulseBackend : public QObject {
    Q_OBJECT
    AudioBackend &b = backend();

private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(b.openOutput());
        QVERIFY(b.openOutput()); // a second open keeps the connection
        QVERIFY(b.openRecordingDevice(-1));
        QCOMPARE(b.currentRecordingDevice(), 0);
    }

    void cleanup()
    {
        if (testsupport::havePulseServer()) {
            pactl({"set-default-source", "sine_input"});
            pactl({"set-source-volume", "sine_input", "100%"});
            pactl({"set-source-volume", "vsink.monitor", "100%"});
        }
    }

    void devicesAndInputsListed()
    {
        VOX_REQUIRE_PULSE();
        DeviceInfo info;
        int count = 0, enabled = 0;
        while (b.deviceInfo(count, info)) {
            QVERIFY(!info.name.empty());
            enabled += info.enabled ? 1 : 0;
            ++count;
        }
        QVERIFY(enabled >= 2);
        QVERIFY(!b.deviceInfo(count, info));
        QVERIFY(!b.deviceInfo(-1, info));

        const int sine = deviceNamed(b, "Sine");
        QVERIFY(sine >= 0);
        QVERIFY(b.openRecordingDevice(sine));
        QCOMPARE(b.currentRecordingDevice(), sine);
        auto list = inputs(b);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(inputType(list[0].first), kInputTypeLine);
        QVERIFY(QString::fromStdString(list[0].second).contains("Sine"));

        const int sink = deviceNamed(b, "Virtual_Sink");
        QVERIFY(sink >= 0);
        QVERIFY(b.openRecordingDevice(sink));
        QVERIFY(b.selectRecordingDevice(sink));
        list = inputs(b);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(inputType(list[0].first), kInputTypeWaveMix);
        QCOMPARE(QString::fromStdString(list[0].second), QString("Monitor of Virtual_Sink"));
        QCOMPARE(b.inputName(1), std::string());
        QVERIFY(!b.switchInputOn(1));
        QVERIFY(b.switchInputOn(0));
        QVERIFY(!b.openRecordingDevice(count));
    }

    void defaultSourceDeviceFirst_data()
    {
        QTest::addColumn<QString>("defaultSource");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("sine") << "sine_input" << "Sine";
        QTest::newRow("monitor") << "vsink.monitor" << "Virtual_Sink";
    }
    void defaultSourceDeviceFirst()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, defaultSource);
        QFETCH(QString, firstName);
        pactl({"set-default-source", defaultSource});
        // A fresh connection lists afresh.
        PulseBackend fresh;
        QVERIFY(fresh.openOutput());
        DeviceInfo info;
        QVERIFY(fresh.deviceInfo(0, info));
        QVERIFY2(QString::fromStdString(info.name).contains(firstName), info.name.c_str());
        QVERIFY(fresh.openRecordingDevice(-1));
        QCOMPARE(fresh.currentRecordingDevice(), 0);
    }

    // The program keeps device positions, so they stay put while connected:
    // a new default source does not reorder, a new device is added at the
    // end, a removed one stays listed as disabled and gets its place back.
    // The layer learns of each change from the server's events, so the
    // checks wait for them to arrive.
    void devicePositionsStayPut()
    {
        VOX_REQUIRE_PULSE();
        pactl({"set-default-source", "sine_input"});
        PulseBackend own;
        QVERIFY(own.openOutput());
        const int sine = deviceNamed(own, "Sine");
        const int sink = deviceNamed(own, "Virtual_Sink");
        QCOMPARE(sine, 0);
        QVERIFY(sink > 0);
        pactl({"set-default-source", "vsink.monitor"});
        // The default device is then found by openRecordingDevice(-1).
        QTRY_VERIFY_WITH_TIMEOUT(own.openRecordingDevice(-1) && own.currentRecordingDevice() == sink,
                                 kEventWaitMs);
        QCOMPARE(deviceNamed(own, "Sine"), sine);
        QCOMPARE(deviceNamed(own, "Virtual_Sink"), sink);

        DeviceInfo info;
        int count = 0;
        while (own.deviceInfo(count, info))
            ++count;
        QString module = pactl({"load-module", "module-null-sink", "sink_name=extra_sink",
                                "sink_properties=device.description=Extra_Sink"});
        QVERIFY(!module.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(deviceNamed(own, "Extra_Sink"), count, kEventWaitMs);
        QVERIFY(own.openRecordingDevice(count));
        QCOMPARE(own.currentRecordingDevice(), count);
        pactl({"unload-module", module});
        QTRY_VERIFY_WITH_TIMEOUT(own.deviceInfo(count, info) && !info.enabled, kEventWaitMs);
        QCOMPARE(QString::fromStdString(info.name), QString("Extra_Sink"));
        QCOMPARE(own.currentRecordingDevice(), -1);
        QVERIFY(!own.openRecordingDevice(count));
        QVERIFY(!own.selectRecordingDevice(count));
        QCOMPARE(own.inputInfo(0, nullptr), kNoInput);
        module = pactl({"load-module", "module-null-sink", "sink_name=extra_sink",
                        "sink_properties=device.description=Extra_Sink"});
        QTRY_VERIFY_WITH_TIMEOUT(own.deviceInfo(count, info) && info.enabled, kEventWaitMs);
        QVERIFY(own.selectRecordingDevice(count)); // opened before, so it can be selected again
        QCOMPARE(inputType(own.inputInfo(0, nullptr)), kInputTypeWaveMix);
        pactl({"unload-module", module});
    }

    // A device plugged in while connected: the listener fires and by then
    // the device is listed at a new position, the others unmoved; unplugged,
    // it stays listed, disabled, at that position; plugged in again it is
    // back there. One plug-in gives one notification or a few.
    void listenerFollowsPlugAndUnplug_data()
    {
        QTest::addColumn<QStringList>("module"); // load-module arguments
        QTest::addColumn<QString>("name");       // part of the device's name
        QTest::addColumn<quint32>("type");       // type of its input
        QTest::newRow("null sink")
            << QStringList{"module-null-sink", "sink_name=plugged",
                           "sink_properties=device.description=Plugged_Sink"}
            << "Plugged_Sink" << kInputTypeWaveMix;
        QTest::newRow("sine source")
            << QStringList{"module-sine-source", "source_name=plugged_sine", "frequency=1000"}
            << "1000 Hz" << kInputTypeLine;
    }
    void listenerFollowsPlugAndUnplug()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QStringList, module);
        QFETCH(QString, name);
        QFETCH(quint32, type);
        PulseBackend own;
        QVERIFY(own.openOutput());
        const QStringList before = listing(own);
        QVERIFY(!before.isEmpty());
        QCOMPARE(deviceNamed(own, name), -1);
        const int added = int(before.size());
        Seen seen;
        own.setChangeListener(seen.listener(own, name));
        ListenerOff off{own};

        ModuleUnload plugged{pactl(QStringList{"load-module"} + module)};
        QVERIFY(!plugged.id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(seen.sawDevice(added, true), kEventWaitMs);
        QStringList now = listing(own);
        QCOMPARE(now.size(), before.size() + 1);
        QCOMPARE(now.mid(0, added), before);
        QVERIFY(own.openRecordingDevice(added));
        QCOMPARE(inputType(own.inputInfo(0, nullptr)), type);
        // Room for stray notifications of the same plug-in to arrive.
        QTest::qWait(1000);
        QVERIFY2(seen.callCount() <= 3, qPrintable(QString::number(seen.callCount())));

        pactl({"unload-module", plugged.id});
        plugged.id.clear();
        QTRY_VERIFY_WITH_TIMEOUT(seen.sawDevice(added, false), kEventWaitMs);
        now = listing(own);
        QCOMPARE(now.size(), before.size() + 1);
        QCOMPARE(now.mid(0, added), before);
        QVERIFY(now.last().endsWith("|off"));
        QCOMPARE(own.currentRecordingDevice(), -1);
        QCOMPARE(own.inputInfo(0, nullptr), kNoInput);

        plugged.id = pactl(QStringList{"load-module"} + module);
        QTRY_VERIFY_WITH_TIMEOUT(seen.sawDevice(added, true), kEventWaitMs);
        QCOMPARE(listing(own).size(), before.size() + 1);
        QVERIFY(own.selectRecordingDevice(added));
        QCOMPARE(inputType(own.inputInfo(0, nullptr)), type);
    }

    // Taking the listener away waits for a call in progress, so that what
    // the listener refers to may go as soon as setChangeListener returns.
    void listenerRemovalWaitsForItsCall()
    {
        VOX_REQUIRE_PULSE();
        PulseBackend own;
        QVERIFY(own.openOutput());
        std::atomic<int> state{0}; // 1: in the listener, 2: it returned
        own.setChangeListener([&] {
            state = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            state = 2;
        });
        ListenerOff off{own};
        ModuleUnload plugged{pactl({"load-module", "module-null-sink", "sink_name=briefly"})};
        QVERIFY(!plugged.id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(state.load() >= 1, kEventWaitMs);
        own.setChangeListener(nullptr);
        QCOMPARE(state.load(), 2);
    }

    // A level changed outside the program reaches the layer through the
    // server's events: the listener fires and inputInfo reports it.
    void listenerFollowsSourceLevel_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("percent");
        QTest::newRow("sine 25%") << "Sine" << "sine_input" << 25;
        QTest::newRow("monitor 60%") << "Virtual_Sink" << "vsink.monitor" << 60;
    }
    void listenerFollowsSourceLevel()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, device);
        QFETCH(QString, source);
        QFETCH(int, percent);
        PulseBackend own;
        QVERIFY(own.openOutput());
        QVERIFY(useDevice(own, device));
        const float expected = percent / 100.0f;
        float before = -1;
        QVERIFY(own.inputInfo(0, &before) != kNoInput);
        QVERIFY(std::abs(before - expected) > 0.05f); // so that the change shows
        Seen seen;
        own.setChangeListener(seen.listener(own, {}));
        ListenerOff off{own};
        pactl({"set-source-volume", source, QString::number(percent) + "%"});
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(seen.lastLevel() - expected) < 0.005f, kEventWaitMs);
        float level = -1;
        QVERIFY(own.inputInfo(0, &level) != kNoInput);
        QVERIFY2(std::abs(level - expected) < 0.005f, qPrintable(QString::number(level)));
    }

    // setInputVolume is read back at once, the server has it shortly after,
    // and no reading in between (nor the server's own confirmation) shows
    // another level.
    void setLevelReadsBackAtOnce_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("source");
        QTest::addColumn<float>("level");
        QTest::newRow("sine 0.3") << "Sine" << "sine_input" << 0.3f;
        QTest::newRow("monitor 0.55") << "Virtual_Sink" << "vsink.monitor" << 0.55f;
    }
    void setLevelReadsBackAtOnce()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, device);
        QFETCH(QString, source);
        QFETCH(float, level);
        QVERIFY(useDevice(b, device));
        // Another level first, known to the layer, so that the change shows.
        pactl({"set-source-volume", source, "90%"});
        float seen = -1;
        QTRY_VERIFY_WITH_TIMEOUT(b.inputInfo(0, &seen) != kNoInput && std::abs(seen - 0.9f) < 0.005f,
                                 kEventWaitMs);

        QVERIFY(b.setInputVolume(0, level));
        float read = -1;
        QVERIFY(b.inputInfo(0, &read) != kNoInput);
        QVERIFY2(std::abs(read - level) < 0.005f, qPrintable(QString::number(read)));

        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::atomic<float> other{-1.0f};
        std::thread reader([&] {
            while (!done) {
                float v = -1;
                if (b.inputInfo(0, &v) == kNoInput || std::abs(v - level) >= 0.005f)
                    other = v;
                ++reads;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        {
            JoinOnExit join{reader, &done};
            QTRY_COMPARE_WITH_TIMEOUT(sourcePercent(source), int(std::lround(level * 100)),
                                      kEventWaitMs);
            QVERIFY(b.openOutput()); // a listing asked for after the server took it
        }
        QVERIFY(reads > 0);
        QVERIFY2(other < 0, qPrintable(QString::number(other.load())));
        QVERIFY(b.inputInfo(0, &read) != kNoInput);
        QVERIFY2(std::abs(read - level) < 0.005f, qPrintable(QString::number(read)));
    }

    void inputVolumeRoundTrip_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<float>("level");
        QTest::newRow("monitor 0.37") << "Virtual_Sink" << 0.37f;
        QTest::newRow("sine 0.37") << "Sine" << 0.37f;
        QTest::newRow("sine 0") << "Sine" << 0.0f;
        QTest::newRow("sine 1") << "Sine" << 1.0f;
    }
    void inputVolumeRoundTrip()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, device);
        QFETCH(float, level);
        QVERIFY(useDevice(b, device));
        float before = -1;
        QVERIFY(b.inputInfo(0, &before) != kNoInput);
        QVERIFY(before >= 0 && before <= 1);
        QVERIFY(b.setInputVolume(0, level));
        float after = -1;
        QVERIFY(b.inputInfo(0, &after) != kNoInput);
        QVERIFY2(std::abs(after - level) < 0.005f, qPrintable(QString::number(after)));
        QVERIFY(!b.setInputVolume(0, 1.5f));
        QVERIFY(!b.setInputVolume(0, -0.1f));
        QVERIFY(!b.setInputVolume(5, 0.5f));
        QVERIFY(b.setInputVolume(0, 1.0f));
    }

    // Exactly one second of sound played into the null sink arrives through
    // its monitor as 44100 frames, none lost or repeated.
    void captureDeliversEveryFrame()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Counter counter;
        const Handle h = b.startCapture(kRate, 2, false, counter.callback(2));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QCOMPARE(b.activity(h), Activity::Playing);
        QTRY_VERIFY(counter.callCount() > 0);
        const auto played = run("pacat", {"--playback", "--device=vsink", "--format=s16le",
                                          "--rate=44100", "--channels=2", "--latency-msec=300"},
                                30000, squareWave(kRate, kRate / 2));
        QCOMPARE(played.exitCode, 0);
        // The monitor trails the sink by a fragment or two.
        QTest::qWait(500);
        QVERIFY(b.free(h));
        QCOMPARE(b.activity(h), Activity::Stopped);
        std::lock_guard<std::mutex> lock(counter.mutex);
        QVERIFY(counter.firstSound >= 0);
        const std::int64_t heard = counter.soundFrames;
        QVERIFY2(std::abs(heard - kRate) <= kRate / 50, qPrintable(QString::number(heard)));
        // Played at once, so it arrives as one stretch (a gap would mean an
        // underrun of the player, which the count above already ignores).
        QVERIFY(counter.lastSound - counter.firstSound + 1 >= heard);
    }

    // While nobody watches, a capture hands its data on in a few large pieces
    // rather than every fragment, losing nothing; watched again, at once.
    void unwatchedCaptureGathersItsData_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("running capture") << false;
        QTest::newRow("capture started unwatched") << true;
    }

    void unwatchedCaptureGathersItsData()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(bool, beforeStart);
        // The null sink's monitor delivers the fragments asked for, as a sound card does.
        QVERIFY(useDevice(b, "Virtual_Sink"));
        struct Watched {
            AudioBackend &layer;
            ~Watched() { layer.setLiveView(true); }
        } restore{b};
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> calls;
        std::int64_t frames = 0;
        auto callback = [&](Handle, const std::int16_t *, std::size_t bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::chrono::steady_clock::now());
            frames += std::int64_t(bytes / 4);
            return true;
        };
        // Wake-ups of the capture within ms: calls more than 10 ms apart.
        auto wakeUpsWithin = [&](int ms) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                calls.clear();
            }
            QTest::qWait(ms);
            std::lock_guard<std::mutex> lock(mutex);
            int wakeUps = 0;
            for (size_t i = 0; i < calls.size(); ++i)
                if (i == 0 || calls[i] - calls[i - 1] > std::chrono::milliseconds(10))
                    ++wakeUps;
            return wakeUps;
        };
        if (beforeStart)
            b.setLiveView(false);
        const Handle h = b.startCapture(kRate, 2, false, callback);
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return frames > 0;
        }(), 10000);
        if (beforeStart) {
            const int early = wakeUpsWithin(2000);
            QVERIFY2(early <= 6, qPrintable(QString("%1 wake-ups in 2 s").arg(early)));
        }

        // From a watched moment (all heard so far) through an unwatched stretch.
        b.setLiveView(true);
        QTest::qWait(300);
        std::chrono::steady_clock::time_point from;
        {
            std::lock_guard<std::mutex> lock(mutex);
            frames = 0;
            from = std::chrono::steady_clock::now();
        }
        b.setLiveView(false);
        QTest::qWait(600);
        const int gathered = wakeUpsWithin(3000);
        QVERIFY2(gathered >= 3 && gathered <= 9, qPrintable(QString("%1 wake-ups in 3 s").arg(gathered)));

        // Watched again: what gathered arrives (the server's gathered fragment
        // within about its length), nothing lost.
        b.setLiveView(true);
        std::int64_t heard = 0, ran = 0;
        const auto caughtUp = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            heard = frames;
            ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from)
                      .count() * kRate / 1000;
            return std::abs(heard - ran) <= kRate / 10;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(caughtUp(), qPrintable(QString("%1 frames heard, %2 ran").arg(heard).arg(ran)),
                                  3000);
        // And fragments as they come: 20 a second, where gathering gives one.
        // A loaded machine runs some together, so only well above gathering.
        const int live = wakeUpsWithin(1000);
        QVERIFY2(live >= 5, qPrintable(QString("%1 wake-ups in 1 s").arg(live)));
        QVERIFY(b.free(h));
    }

    void pausedStartThenPlay_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("stereo") << 2;
        QTest::newRow("mono") << 1;
    }
    void pausedStartThenPlay()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(int, channels);
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Counter counter;
        const Handle h = b.startCapture(kRate, channels, true, counter.callback(channels));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QCOMPARE(b.activity(h), Activity::Paused);
        QTest::qWait(300);
        QCOMPARE(counter.callCount(), 0);
        QVERIFY(b.play(h, false));
        QCOMPARE(b.activity(h), Activity::Playing);
        QTRY_VERIFY(counter.callCount() > 0);
        QVERIFY(b.pause(h));
        QCOMPARE(b.activity(h), Activity::Paused);
        QTest::qWait(100); // a fragment already on its way may still arrive
        const int atPause = counter.callCount();
        QTest::qWait(300);
        QCOMPARE(counter.callCount(), atPause);
        QVERIFY(b.play(h, false));
        QTRY_VERIFY(counter.callCount() > atPause);
        QVERIFY(b.stop(h));
        QCOMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(b.free(h));
        QVERIFY(!b.free(h));
        QVERIFY(!b.play(h, false));
    }

    void callbackFalseEndsCapture()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        Counter counter;
        counter.keepGoing = false;
        const Handle h = b.startCapture(kRate, 2, false, counter.callback(2));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        QTest::qWait(300);
        QCOMPARE(counter.callCount(), 1);
        QVERIFY(b.free(h));
    }

    void captureMayFreeItselfFromItsCallback()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        std::atomic<bool> freed{false};
        AudioBackend *backendPtr = &b;
        const Handle h = b.startCapture(kRate, 2, false,
                                        [&](Handle self, const std::int16_t *, std::size_t) {
                                            if (!freed.exchange(true))
                                                backendPtr->free(self);
                                            return true;
                                        });
        testsupport::FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QTRY_VERIFY(freed.load());
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(!b.free(h));
    }

    void callbackMayReleaseTheLayer()
    {
        VOX_REQUIRE_PULSE();
        PulseBackend own;
        QVERIFY(own.openOutput());
        QVERIFY(own.openRecordingDevice(-1));
        // 1: the callback is releasing, 2: release() has returned there.
        std::atomic<int> released{0};
        const Handle h = own.startCapture(kRate, 2, true,
                                          [&](Handle, const std::int16_t *, std::size_t) {
                                              if (released.exchange(1) == 0) {
                                                  own.release();
                                                  released = 2;
                                              }
                                              return true;
                                          });
        testsupport::FreeOnExit guard{own, h};
        QVERIFY(h != 0);
        QVERIFY(own.play(h, false));
        QTRY_COMPARE(released.load(), 2);
        QTRY_COMPARE(own.activity(h), Activity::Stopped);
        QVERIFY(!own.free(h));
        QVERIFY(own.openOutput());
        QVERIFY(own.openRecordingDevice(-1));
        own.release();
    }

    // The callback runs with no lock of the layer held, so it may ask the
    // layer about its channel (as a recording's callback asks whether its
    // encoder still runs) or about the server.
    void callbackMayCallTheBackend()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Virtual_Sink"));
        std::atomic<int> answered{0};
        std::atomic<bool> consistent{true};
        AudioBackend *layer = &b;
        const Handle h = b.startCapture(kRate, 2, false,
                                        [&](Handle self, const std::int16_t *, std::size_t) {
                                            if (answered < 3) {
                                                float level = -1;
                                                const bool ok =
                                                    layer->activity(self) == Activity::Playing &&
                                                    !layer->encoderActive(self) &&
                                                    layer->inputInfo(0, &level) != kNoInput &&
                                                    level >= 0;
                                                if (!ok)
                                                    consistent = false;
                                                ++answered;
                                            }
                                            return true;
                                        });
        testsupport::FreeOnExit guard{b, h};
        QVERIFY(h != 0);
        QTRY_COMPARE(answered.load(), 3);
        QVERIFY(consistent);
        QVERIFY(b.free(h));
    }

    void sineSpectrumPeaksAt440()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(useDevice(b, "Sine"));
        Counter counter;
        const Handle h = b.startCapture(kRate, 2, false, counter.callback(2));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QTRY_VERIFY([&] {
            std::lock_guard<std::mutex> lock(counter.mutex);
            return counter.frames >= 4096;
        }());
        std::vector<float> m(kFftBins, -1.0f);
        QVERIFY(b.fftData(h, m.data()));
        const int peak = int(std::max_element(m.begin(), m.end()) - m.begin());
        const int expected = int(std::lround(440.0 * kFftSize / kRate)); // 10
        QVERIFY2(std::abs(peak - expected) <= 1, qPrintable(QString::number(peak)));
        QVERIFY2(m[peak] > 0.01f && m[peak] < 0.6f, qPrintable(QString::number(m[peak])));
        std::vector<float> sorted = m;
        std::nth_element(sorted.begin(), sorted.begin() + kFftBins / 2, sorted.end());
        QVERIFY(m[peak] > 20 * sorted[kFftBins / 2]);
        QVERIFY(b.free(h));
        std::fill(m.begin(), m.end(), -1.0f);
        QVERIFY(!b.fftData(h, m.data()));
        QCOMPARE(m[peak], 0.0f);
    }

    void vanishedDeviceStopsCapture()
    {
        VOX_REQUIRE_PULSE();
        const QString module = pactl({"load-module", "module-null-sink", "sink_name=gone_sink",
                                      "sink_properties=device.description=Gone_Sink"});
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(deviceNamed(b, "Gone_Sink") >= 0, kEventWaitMs);
        QVERIFY(useDevice(b, "Gone_Sink"));
        Counter counter;
        const Handle h = b.startCapture(kRate, 2, false, counter.callback(2));
        testsupport::FreeOnExit hGuard{b, h};
        QVERIFY(h != 0);
        QTRY_VERIFY(counter.callCount() > 0);
        const int gone = b.currentRecordingDevice();
        QVERIFY(gone >= 0);
        pactl({"unload-module", module});
        QTRY_COMPARE(b.activity(h), Activity::Stopped);
        QVERIFY(!b.play(h, false));
        QVERIFY(b.free(h));
        // The current device is gone: nothing to capture from.
        QTRY_COMPARE_WITH_TIMEOUT(b.currentRecordingDevice(), -1, kEventWaitMs);
        DeviceInfo info;
        QVERIFY(b.deviceInfo(gone, info));
        QVERIFY(!info.enabled);
        QVERIFY(!b.openRecordingDevice(gone));
        QCOMPARE(b.startCapture(kRate, 2, false, counter.callback(2)), Handle(0));
        QCOMPARE(b.inputInfo(0, nullptr), kNoInput);
        QVERIFY(b.openRecordingDevice(-1));
    }

    void badCaptureArgumentsFail()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(b.openRecordingDevice(-1));
        QVERIFY(b.switchInputOn(0));
        QCOMPARE(b.startCapture(0, 2, false, nullptr), Handle(0));
        QCOMPARE(b.startCapture(kRate, 0, false, nullptr), Handle(0));
        QCOMPARE(b.startCapture(kRate, 99, false, nullptr), Handle(0));
        QCOMPARE(b.activity(0), Activity::Stopped);
        QVERIFY(!b.pause(12345));
    }

    // A backend that finds no server fails every call quickly and cleanly.
    void noServer()
    {
        VOX_REQUIRE_PULSE();
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/native");
        QElapsedTimer clock;
        clock.start();
        {
            PulseBackend lonely;
            QVERIFY(!lonely.openOutput());
            QVERIFY(!lonely.openRecordingDevice(-1));
            QCOMPARE(lonely.currentRecordingDevice(), -1);
            DeviceInfo info;
            QVERIFY(!lonely.deviceInfo(0, info));
            QCOMPARE(lonely.inputInfo(0, nullptr), kNoInput);
            QCOMPARE(lonely.inputName(0), std::string());
            QVERIFY(!lonely.switchInputOn(0));
            QVERIFY(!lonely.setInputVolume(0, 0.5f));
            QCOMPARE(lonely.startCapture(kRate, 2, false, nullptr), Handle(0));
            QVERIFY(lonely.outputVolume() < 0);
            QVERIFY(!lonely.setOutputVolume(0.5f));
            lonely.release();
        }
        qputenv("PULSE_SERVER", saved);
        // Not a speed check: a hang would take the whole wait limit or more.
        QVERIFY(clock.elapsed() < 30000);
    }

    // A server that dies under a running capture and playback: the channels
    // stop, every call returns promptly with a failure, and a new server is
    // found again by openOutput.
    void serverThatGoesAway()
    {
        VOX_REQUIRE_PULSE();
        PrivateServer server;
        QVERIFY(server.start());
        {
            PulseBackend doomed;
            QVERIFY(doomed.openOutput());
            QVERIFY(doomed.openRecordingDevice(-1));
            QVERIFY(doomed.switchInputOn(0));
            Counter counter;
            const Handle h = doomed.startCapture(kRate, 2, false, counter.callback(2));
            testsupport::FreeOnExit hGuard{doomed, h};
            QVERIFY(h != 0);
            QTRY_VERIFY(counter.callCount() > 0);

            server.kill();
            QTRY_COMPARE(doomed.activity(h), Activity::Stopped);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!doomed.play(h, false));
            DeviceInfo info;
            QVERIFY(!doomed.deviceInfo(0, info));
            QCOMPARE(doomed.inputInfo(0, nullptr), kNoInput);
            QVERIFY(!doomed.setInputVolume(0, 0.5f));
            QCOMPARE(doomed.startCapture(kRate, 2, false, nullptr), Handle(0));
            QVERIFY(!doomed.openOutput());
            QVERIFY(doomed.free(h));
            // Not a speed check: a wait that never gives up would hang here.
            QVERIFY(clock.elapsed() < 30000);

            // The test server is still there; the same backend finds it again.
            PrivateServer::usePulseServer(server.sharedServer());
            QVERIFY(doomed.openOutput());
            QVERIFY(doomed.openRecordingDevice(-1));
        }
    }

    // A server that stops answering (SIGSTOP) without going away: the
    // queries answer from the layer's copy and setInputVolume only sends, so
    // every call returns, with what the copy holds. Once the server runs
    // again it takes the new level, and the listing the layer had asked for
    // before (for a change made just before the stop) does not bring the old
    // level back meanwhile.
    void promptWhileServerStopped()
    {
        VOX_REQUIRE_PULSE();
        PrivateServer server;
        QVERIFY(server.start());
        PulseBackend stalled;
        QVERIFY(stalled.openOutput());
        QVERIFY(stalled.openRecordingDevice(-1));
        QVERIFY(stalled.switchInputOn(0));
        const int current = stalled.currentRecordingDevice();
        QVERIFY(current >= 0);
        const QStringList devices = listing(stalled);
        const std::int64_t flags = stalled.inputInfo(0, nullptr);
        QVERIFY(flags != kNoInput);
        const std::string name = stalled.inputName(0);
        const float newLevel = 0.42f;

        struct Answers {
            bool volumeSet = false;
            float level = -1;
            std::int64_t flags = kNoInput;
            std::string name;
            QStringList devices;
            int current = -1;
            bool opened = false, selected = false, switched = false;
        };
        std::promise<Answers> promise;
        std::future<Answers> answers = promise.get_future();
        std::thread worker;
        JoinOnExit join{worker};
        pactl({"set-source-volume", "@DEFAULT_SOURCE@", "77%"});
        ::kill(pid_t(server.pid()), SIGSTOP);
        // Resumed before the worker is joined, also on a failed check.
        struct Resume {
            PrivateServer &server;
            ~Resume() { server.resume(); }
        } resume{server};
        QTRY_COMPARE_WITH_TIMEOUT(processState(server.pid()), 'T', kEventWaitMs);
        // Lets the layer send its listing for the change above, unanswered.
        QTest::qWait(300);
        worker = std::thread([&] {
            Answers a;
            a.volumeSet = stalled.setInputVolume(0, newLevel);
            a.flags = stalled.inputInfo(0, &a.level);
            a.name = stalled.inputName(0);
            a.devices = listing(stalled);
            a.current = stalled.currentRecordingDevice();
            a.opened = stalled.openRecordingDevice(current);
            a.selected = stalled.selectRecordingDevice(current);
            a.switched = stalled.switchInputOn(0);
            promise.set_value(a);
        });
        // Generous: a call waiting for the stopped server fails here instead
        // of hanging the test.
        QVERIFY2(answers.wait_for(std::chrono::seconds(60)) == std::future_status::ready,
                 "a call waited for the stopped server");
        const Answers a = answers.get();
        QCOMPARE(processState(server.pid()), 'T'); // answered while it was stopped
        QVERIFY(a.volumeSet);
        QVERIFY2(std::abs(a.level - newLevel) < 0.005f, qPrintable(QString::number(a.level)));
        QCOMPARE(a.flags, flags);
        QCOMPARE(a.name, name);
        QCOMPARE(a.devices, devices);
        QCOMPARE(a.current, current);
        QVERIFY(a.opened);
        QVERIFY(a.selected);
        QVERIFY(a.switched);

        std::atomic<bool> done{false};
        std::atomic<float> other{-1.0f};
        std::thread reader([&] {
            while (!done) {
                float v = -1;
                if (stalled.inputInfo(0, &v) == kNoInput || std::abs(v - newLevel) >= 0.005f)
                    other = v;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        {
            JoinOnExit joinReader{reader, &done};
            server.resume();
            QTRY_COMPARE_WITH_TIMEOUT(sourcePercent("@DEFAULT_SOURCE@"),
                                      int(std::lround(newLevel * 100)), kEventWaitMs);
            QVERIFY(stalled.openOutput()); // a listing asked for after the server took it
        }
        QVERIFY2(other < 0, qPrintable(QString::number(other.load())));
        float after = -1;
        QVERIFY(stalled.inputInfo(0, &after) != kNoInput);
        QVERIFY2(std::abs(after - newLevel) < 0.005f, qPrintable(QString::number(after)));
    }

    void releaseEndsEverything()
    {
        VOX_REQUIRE_PULSE();
        PulseBackend own;
        QVERIFY(own.openOutput());
        QVERIFY(own.openRecordingDevice(-1));
        Counter counter;
        const Handle h = own.startCapture(kRate, 2, false, counter.callback(2));
        testsupport::FreeOnExit hGuard{own, h};
        QVERIFY(h != 0);
        QTRY_VERIFY(counter.callCount() > 0);
        own.release();
        QCOMPARE(own.activity(h), Activity::Stopped);
        QCOMPARE(own.currentRecordingDevice(), -1);
        QVERIFY(own.openOutput());
        QVERIFY(own.openRecordingDevice(-1));
    }

    void cleanupTestCase() { b.release(); }
};

QTEST_GUILESS_MAIN(TestPulseBackend)
#include "test_pulse_backend.moc"
