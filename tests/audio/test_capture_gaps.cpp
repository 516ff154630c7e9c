// Gaps in a capture are counted, never silent: a consumer that stalls past
// what the capture's queue holds, and libpulse's thread held so long that the
// server drops data; a capture that keeps up loses nothing. On a server of
// the test's own, with a sine source at 384 kHz (at 6 channels the queue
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

constexpr int kRate = 384000; // for the fault rows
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
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("stall");    // "none", "consumer", "libpulse"
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<bool>("queueOnly");   // the exact count of the capture's queue
        QTest::addColumn<double>("minLost");   // seconds
        QTest::addColumn<double>("maxLost");
        // At 384 kHz, 6 channels, the queue's 16 MiB hold 3.6 s: what of a
        // 6 s stall does not fit is lost (more when the queue was not empty
        // as the stall began, less when the busy server falls behind
        // meanwhile; it is too busy there to keep time, so only the queue's
        // own count is compared), never more than the stall.
        QTest::newRow("384 kHz, keeps up") << 384000 << 6 << "none" << 0 << true << 0.0 << 0.0;
        QTest::newRow("384 kHz, consumer stalls 6 s")
            << 384000 << 6 << "consumer" << 6000 << true << 0.25 << 6.0;
        // At 192 kHz stereo the server and the socket keep about 7 s for
        // the stream, then the server drops; the estimate leaves out a second.
        QTest::newRow("192 kHz, keeps up") << 192000 << 2 << "none" << 0 << false << 0.0 << 0.0;
        QTest::newRow("192 kHz, libpulse's thread held 10 s")
            << 192000 << 2 << "libpulse" << 10000 << false << 1.0 << 6.0;
    }

    void lostFramesAreCounted()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, stall);
        QFETCH(int, stallMs);
        QFETCH(bool, queueOnly);
        QFETCH(double, minLost);
        QFETCH(double, maxLost);

        auto connection = std::make_shared<PulseConnection>();
        QVERIFY(connection->connect("capture gaps test"));
        std::atomic<bool> stallNow{false};
        std::atomic<std::int64_t> delivered{0};
        auto capture = CaptureChannel::start(
            connection, 1, "fast_sine", rate, channels, false,
            [&](Handle, const std::int16_t *, std::size_t bytes) {
                if (stallNow.exchange(false))
                    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                delivered += std::int64_t(bytes / std::size_t(channels * 2));
                return true;
            });
        QVERIFY(capture);
        capture->publish();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.load() > rate, 5000);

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
        const std::int64_t queueLost = capture->queueLostFrames();
        capture->shutdown();

        QCOMPARE(health.fault, CaptureFault::None);
        QCOMPARE(health.rate, rate);
        QVERIFY(health.lostFrames >= queueLost);
        const double lost = double(queueOnly ? queueLost : health.lostFrames) / rate;
        qInfo("%s: %.3f s lost (%.3f s by the queue), %.1f s delivered", qPrintable(stall), lost,
              double(queueLost) / rate, double(delivered.load()) / rate);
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
