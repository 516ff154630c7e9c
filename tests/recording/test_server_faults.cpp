// The sound server killed, or the recorded source unloaded, in the middle of
// a recording through the main window, on a server of the test's own: the
// recording stops at once, the file keeps what came before and decodes, the
// row says "Failed" with the reason, the user is told once; when the server
// (or the source) is back, monitoring runs again within 5 s, by itself, and
// the next recording works.
#include "RecordingTestKit.h"
#include "support/OwnPulseServer.h"
#include "support/WindowTestMain.h"

#include "audio/AudioBackend.h"
#include "files/FileListLogic.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace recordingtest;

namespace {

const QString kSineModule = QStringLiteral("module-sine-source source_name=fault_sine frequency=440");

// Monitoring runs: a capture in the slot that has sound in it.
bool monitoring(TForm1 &f, audio::AudioBackend &audio)
{
    if (f.RecordChannel == 0 || audio.activity(f.RecordChannel) != audio::Activity::Playing)
        return false;
    float bins[audio::kFftBins];
    if (!audio.fftData(f.RecordChannel, bins))
        return false;
    return *std::max_element(bins, bins + audio::kFftBins) > 0.05f;
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VOX_REQUIRE_PULSE();
        QVERIFY(m_server.start({kSineModule}));
    }

    void faultDuringRecording_data()
    {
        QTest::addColumn<bool>("killServer");  // or unload the source
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("server killed, WAV") << true << 3 << ".wav";
        QTest::newRow("server killed, MP3") << true << 0 << ".mp3";
        QTest::newRow("source unloaded, WAV") << false << 3 << ".wav";
        QTest::newRow("source unloaded, WMA") << false << 1 << ".wma";
    }

    void faultDuringRecording()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(bool, killServer);
        QFETCH(int, format);
        QFETCH(QString, extension);
        RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "128"}}, Layer::SoundServer);
        TForm1 &f = *w.form;
        audio::AudioBackend &audio = w.audio();
        const int sine = f.ComboBox2->findText("Sine", Qt::MatchContains);
        QVERIFY(sine >= 0);
        f.ComboBox2->setCurrentIndex(sine);
        f.ComboBox2Change();
        QTRY_VERIFY_WITH_TIMEOUT(monitoring(f, audio), 5000);
        w.chooseFormat(format);
        w.messages.clear();

        f.ToolButton1Click();
        QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
        QTest::qWait(3000);
        QElapsedTimer since;
        since.start();
        if (killServer) {
            m_server.kill();
        } else {
            const int module = testsupport::OwnPulseServer::moduleIndex("fault_sine");
            QVERIFY(module >= 0);
            QCOMPARE(testsupport::run("pactl", {"unload-module", QString::number(module)}).exitCode, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.IsRecording, 1500);
        qInfo("stopped %lld ms after the fault", qint64(since.elapsed()));
        QCOMPARE(f.windowTitle(), QString("Tavelock Voxmere - Stop"));
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(w.waitSaved());

        const QString name = "Audio1" + extension;
        const QString reason = killServer ? "The connection to the sound server was lost at 00:00:0"
                                          : "The recording device went away at 00:00:0";
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages[0].startsWith("The recording " + name + " could not be saved completely."),
                 qPrintable(w.messages[0]));
        QVERIFY2(w.messages[0].contains(reason), qPrintable(w.messages[0]));
        QCOMPARE(w.rowText(0, files::ColumnState), QString("Failed"));
        QVERIFY(w.row(0)->toolTip(files::ColumnState).startsWith(reason));
        const double seconds = testsupport::decodedDurationSeconds(w.audioDir() + name);
        qInfo("%s keeps %.2f s of 3 s", qPrintable(name), seconds);
        QVERIFY2(seconds > 2.0 && seconds < 4.0, qPrintable(QString::number(seconds)));

        // Back: monitoring resumes by itself within 5 s.
        if (killServer)
            QVERIFY(m_server.startAgain());
        else
            QCOMPARE(testsupport::run("pactl", {"load-module", "module-sine-source",
                                                "source_name=fault_sine", "frequency=440"}).exitCode, 0);
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitoring(f, audio), 5000);
        qInfo("monitoring back %lld ms after the return", qint64(back.elapsed()));
        QCOMPARE(w.messages.size(), 1); // still only the one message

        // And the next recording works.
        f.ToolButton1Click();
        QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
        QTest::qWait(1000);
        QVERIFY(w.stopAndWaitSaved());
        QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
        QCOMPARE(w.messages.size(), 1);
    }

    // Nothing records: the monitoring the server or the source took away
    // comes back by itself when they return, without a message.
    void idleMonitoringComesBack_data()
    {
        QTest::addColumn<bool>("killServer");
        QTest::newRow("server killed") << true;
        QTest::newRow("source unloaded") << false;
    }

    void idleMonitoringComesBack()
    {
        VOX_REQUIRE_PULSE();
        QFETCH(bool, killServer);
        RecordingWindow w({}, Layer::SoundServer);
        TForm1 &f = *w.form;
        audio::AudioBackend &audio = w.audio();
        const int sine = f.ComboBox2->findText("Sine", Qt::MatchContains);
        QVERIFY(sine >= 0);
        f.ComboBox2->setCurrentIndex(sine);
        f.ComboBox2Change();
        QTRY_VERIFY_WITH_TIMEOUT(monitoring(f, audio), 5000);
        w.messages.clear();
        if (killServer) {
            m_server.kill();
        } else {
            const int module = testsupport::OwnPulseServer::moduleIndex("fault_sine");
            QVERIFY(module >= 0);
            QCOMPARE(testsupport::run("pactl", {"unload-module", QString::number(module)}).exitCode, 0);
        }
        // The frozen capture goes and the status line says what is missing.
        QTRY_VERIFY_WITH_TIMEOUT(f.RecordChannel == 0, 3000);
        QVERIFY2(f.Label15->text().contains("waiting for it to return"), qPrintable(f.Label15->text()));
        QTest::qWait(1500);
        if (killServer)
            QVERIFY(m_server.startAgain());
        else
            QCOMPARE(testsupport::run("pactl", {"load-module", "module-sine-source",
                                                "source_name=fault_sine", "frequency=440"}).exitCode, 0);
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitoring(f, audio), 5000);
        qInfo("monitoring back %lld ms after the return", qint64(back.elapsed()));
        QVERIFY2(f.Label15->text().startsWith("Detecting sound from"), qPrintable(f.Label15->text()));
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join(" | ")));
    }

private:
    testsupport::OwnPulseServer m_server;
};

VOX_WINDOW_TEST_MAIN(TestServerFaults)
#include "test_server_faults.moc"
