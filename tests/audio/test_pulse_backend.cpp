// The PulseAudio backend against the private sound server: devices, inputs,
// input levels, capture (frame counts, pause, end by callback, vanished
// device), the spectrum of the sine source, and behaviour without a server.
#include "support/TestSupport.h"
#include "audio/AudioBackend.h"
#include "audio/PulseBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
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
        if (testsupport::havePulseServer())
            pactl({"set-default-source", "sine_input"});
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
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("PULSE_SERVER");
        server.setProcessEnvironment(env);
        server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1",
                                    "--log-target=stderr", "--log-level=error",
                                    "--load=module-null-sink sink_name=doomed",
                                    "--load=module-native-protocol-unix"});
        QVERIFY(server.waitForStarted());
        const QByteArray socket = "unix:" + runtime.path().toUtf8() + "/pulse/native";
        QTRY_VERIFY(QFile::exists(runtime.path() + "/pulse/native"));
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", socket);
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
            server.waitForFinished();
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
            qputenv("PULSE_SERVER", saved);
            QVERIFY(doomed.openOutput());
            QVERIFY(doomed.openRecordingDevice(-1));
        }
        qputenv("PULSE_SERVER", saved);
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
