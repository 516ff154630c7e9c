// Gaps in a capture are counted, never silent: a consumer that stalls past
// what the capture's queue holds, and libpulse's thread held so long that the
// server drops data; a capture that keeps up loses nothing. On a server of
// the test's own, with a sine source at 384 kHz (6 channels: the queue then
// holds 3.6 s, so a stall of a few seconds overflows it).
#include "support/OwnPulseServer.h"
#include "support/TestSupport.h"
#include "audio/CaptureChannel.h"
#include "audio/PulseConnection.h"
#include "audio/PulseLock.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace audio;

namespace {

constexpr int kRate = 384000;
constexpr int kChannels = 6;

} // namespace

class TestCaptureGaps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(m_server.start({"module-sine-source source_name=fast_sine rate=384000 frequency=440"}));
    }

    void lostFramesAreCounted_data()
    {
        QTest::addColumn<QString>("stall");   // "none", "consumer", "libpulse"
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<double>("minLost");  // seconds
        QTest::addColumn<double>("maxLost");
        QTest::newRow("keeps up") << "none" << 0 << 0.0 << 0.0;
        // The queue holds 16 MiB (3.6 s here): the rest of a 6 s stall is lost.
        QTest::newRow("consumer stalls 6 s") << "consumer" << 6000 << 1.5 << 3.0;
        // The server keeps about 4 MB (0.9 s) for the stream, then drops;
        // the estimate leaves out a second (a source's blocks, a busy server).
        QTest::newRow("libpulse's thread held 4 s") << "libpulse" << 4000 << 1.2 << 4.0;
    }

    void lostFramesAreCounted()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(QString, stall);
        QFETCH(int, stallMs);
        QFETCH(double, minLost);
        QFETCH(double, maxLost);

        auto connection = std::make_shared<PulseConnection>();
        QVERIFY(connection->connect("capture gaps test"));
        std::atomic<bool> stallNow{false};
        std::atomic<std::int64_t> delivered{0};
        auto capture = CaptureChannel::start(
            connection, 1, "fast_sine", kRate, kChannels, false,
            [&](Handle, const std::int16_t *, std::size_t bytes) {
                if (stallNow.exchange(false))
                    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                delivered += std::int64_t(bytes / (kChannels * 2));
                return true;
            });
        QVERIFY(capture);
        capture->publish();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.load() > kRate, 5000);

        if (stall == "consumer") {
            stallNow = true;
        } else if (stall == "libpulse") {
            MainloopLock hold(connection->mainloop());
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        }
        // Long enough for the capture to catch up and for the server's pace
        // to be judged over whole windows afterwards.
        QTest::qWait(stallMs + 8000);
        const CaptureHealth health = capture->health();
        capture->shutdown();

        QCOMPARE(health.fault, CaptureFault::None);
        QCOMPARE(health.rate, kRate);
        const double lost = double(health.lostFrames) / kRate;
        qInfo("%s: %.3f s lost, %.1f s delivered", qPrintable(stall), lost,
              double(delivered.load()) / kRate);
        QVERIFY2(lost >= minLost && lost <= maxLost, qPrintable(QString::number(lost)));
    }

    // A source removed under a running capture ends it as gone, not as a
    // lost server; the server's death ends it as a lost server.
    void faultSaysWhy_data()
    {
        QTest::addColumn<bool>("killServer");
        QTest::newRow("source unloaded") << false;
        QTest::newRow("server killed") << true;
    }

    void faultSaysWhy()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(bool, killServer);
        auto connection = std::make_shared<PulseConnection>();
        QVERIFY(connection->connect("capture gaps test"));
        auto capture = CaptureChannel::start(connection, 1, "fast_sine", kRate, kChannels, false,
                                             [](Handle, const std::int16_t *, std::size_t) { return true; });
        QVERIFY(capture);
        capture->publish();
        QCOMPARE(capture->health().fault, CaptureFault::None);
        if (killServer) {
            m_server.kill();
        } else {
            const int module = testsupport::OwnPulseServer::moduleIndex("fast_sine");
            QVERIFY(module >= 0);
            QCOMPARE(testsupport::run("pactl", {"unload-module", QString::number(module)}).exitCode, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(capture->health().fault,
                                  killServer ? CaptureFault::ServerLost : CaptureFault::DeviceGone,
                                  3000);
        QCOMPARE(capture->activity(), Activity::Stopped);
        capture->shutdown();
        // The next row finds its source again.
        if (killServer) {
            QVERIFY(m_server.startAgain());
        } else {
            QCOMPARE(testsupport::run("pactl", {"load-module", "module-sine-source",
                                                "source_name=fast_sine", "rate=384000"}).exitCode,
                     0);
        }
    }

private:
    testsupport::OwnPulseServer m_server;
};

QTEST_GUILESS_MAIN(TestCaptureGaps)
#include "test_capture_gaps.moc"
