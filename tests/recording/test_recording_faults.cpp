// A recording that cannot go on stops by itself, at once, on the fake audio
// layer: its device unplugged, the server gone, its encoder program ended
// (with the program's own words in the message). The file keeps what came
// before, the row says "Failed", the user is told once. Sound lost in gaps
// is reported at Stop.
#include "RecordingTestKit.h"
#include "support/WindowTestMain.h"

#include "audio/AudioBackend.h"
#include "files/FileListLogic.h"
#include "recording/StopResult.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace recordingtest;

namespace {

const QString kStoppedTitle = QStringLiteral("Tavelock Voxmere - Stop");

} // namespace

class TestRecordingFaults : public QObject {
    Q_OBJECT
private slots:
    void faultStopsTheRecording_data();
    void faultStopsTheRecording();
    void encoderExitStopsTheRecording();
    void lostSoundIsReportedAtStop_data();
    void lostSoundIsReportedAtStop();
    void lostSoundText_data();
    void lostSoundText();
};

void TestRecordingFaults::faultStopsTheRecording_data()
{
    QTest::addColumn<QString>("fault");
    // Format numbers pair with extensions as the rows show: 0 MP3, 1 WMA, 2 OGG, 3 WAV.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("reason");
    // Each reason ends at "00:00:0" because the fault comes about two seconds in, so the last
    // digit of the time is left open.
    const QString gone = "The recording device went away at 00:00:0";
    const QString lost = "The connection to the sound server was lost at 00:00:0";
    QTest::newRow("device unplugged, WAV") << "unplug" << 3 << ".wav" << gone;
    QTest::newRow("device unplugged, MP3") << "unplug" << 0 << ".mp3" << gone;
    QTest::newRow("server lost, WAV") << "server" << 3 << ".wav" << lost;
    QTest::newRow("server lost, WMA") << "server" << 1 << ".wma" << lost;
    // The capture ending on its own channel must be told with the same reason as a lost server.
    QTest::newRow("capture ended as by the server, OGG") << "capture" << 2 << ".ogg" << lost;
}

void TestRecordingFaults::faultStopsTheRecording()
{
    QFETCH(QString, fault);
    QFETCH(int, format);
    QFETCH(QString, extension);
    QFETCH(QString, reason);
    // MP3 settings are given for every row; only the MP3 row reads them.
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "128"}});
    TForm1 &f = *w.form;
    w.chooseFormat(format);
    f.ToolButton1Click();
    // On failure the messages shown so far explain why the recording did not start.
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    // Two seconds of sound before the fault, which the kept file must then hold.
    QTest::qWait(2000);

    // Measures how long the window takes to notice the fault; it is only logged, and the limit is
    // the one-second wait below.
    QElapsedTimer noticed;
    noticed.start();
    // unplugDevice and endCaptureAsServerGone report whether the fake found the device or channel;
    // loseServer gives no result to check.
    if (fault == "unplug")
        QVERIFY(w.fake->unplugDevice(0));
    else if (fault == "server")
        w.fake->loseServer();
    else
        QVERIFY(w.fake->endCaptureAsServerGone(f.RecordChannel));
    // Stopped within a second, without anyone pressing Stop: clock, title
    // and controls too.
    QTRY_VERIFY_WITH_TIMEOUT(!f.IsRecording, 1000);
    qInfo("noticed after %lld ms", qint64(noticed.elapsed()));
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.windowTitle(), kStoppedTitle);
    QVERIFY(!f.ToolButton3->isEnabled());
    // The partial file is written out before the message and the row are checked.
    QVERIFY(w.waitSaved());

    const QString name = "Audio1" + extension;
    // Exactly one message: the user is told once even though the stop came from a fault and not
    // from Stop.
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].startsWith("The recording " + name + " could not be saved completely."),
             qPrintable(w.messages[0]));
    QVERIFY2(w.messages[0].contains(reason), qPrintable(w.messages[0]));
    QVERIFY2(w.messages[0].contains("kept in the file"), qPrintable(w.messages[0]));
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Failed"));
    // The state column's tooltip begins with the reason alone, while the message wraps it in a
    // longer text.
    QVERIFY2(w.row(0)->toolTip(files::ColumnState).startsWith(reason),
             qPrintable(w.row(0)->toolTip(files::ColumnState)));
    QVERIFY2(f.Label15->text().startsWith(name + " could not be saved. " + reason),
             qPrintable(f.Label15->text()));
    // The file holds the two seconds before the fault.
    const double seconds = testsupport::decodedDurationSeconds(w.audioDir() + name);
    // About two seconds were recorded before the fault; the range from 1.5 to 3.2 s leaves room
    // for the start and for up to a second before the stop.
    QVERIFY2(seconds > 1.5 && seconds < 3.2, qPrintable(QString::number(seconds)));
    // The record button is usable again, so a new take can start.
    QVERIFY(f.ToolButton1->isEnabled());
}

// The encoder program ends during the recording: the session's watch stops
// the recording within a second, and what the program said reaches the message.
void TestRecordingFaults::encoderExitStopsTheRecording()
{
    // A real encoder run: the script below cuts its input short and then fails, so lame must be on
    // the PATH.
    RecordingWindow w({{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}});
    TForm1 &f = *w.form;
    w.chooseFormat(0);
    // The real encoder's full path goes into the script, so the script hands the cut stream on
    // instead of calling itself by name.
    const QString realLame = QStandardPaths::findExecutable("lame");
    QVERIFY(!realLame.isEmpty());
    // Written into the data folder under the encoder's name.
    QFile script(ProjectDir()->DataDir + "lame");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // About a second of sound, then a complaint and a failure.
    script.write(("#!/bin/sh\nhead -c 180000 | \"" + realLame +
                  "\" --quiet \"$@\"\necho 'lame: write error: No space left on device' >&2\n"
                  "exit 5\n").toUtf8());
    script.close();
    // Owner execute permission lets the script run as a program; without it the start would fail
    // instead of the recording.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    // A longer wait than for the device faults: the stop follows the script reading its bytes and
    // the encoder ending.
    QTRY_VERIFY_WITH_TIMEOUT(!f.IsRecording, 6000);
    QVERIFY(w.waitSaved());
    QCOMPARE(w.messages.size(), 1);
    const QString &m = w.messages[0];
    QVERIFY2(m.startsWith("The recording Audio1.mp3 could not be saved completely."), qPrintable(m));
    // An ended encoder is reported as the file not being written, quoting its exit status and what
    // it wrote to stderr.
    QVERIFY2(m.contains("because its file could not be written"), qPrintable(m));
    QVERIFY2(m.contains("exit status 5"), qPrintable(m));
    QVERIFY2(m.contains("The encoder program said: lame: write error: No space left on device"),
             qPrintable(m));
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Failed"));
    const double seconds = testsupport::decodedDurationSeconds(w.audioDir() + "Audio1.mp3");
    // Only the bytes the script passed through reach the file, which is about a second of sound.
    QVERIFY2(seconds > 0.7 && seconds < 1.5, qPrintable(QString::number(seconds)));
}

void TestRecordingFaults::lostSoundIsReportedAtStop_data()
{
    // lostFrames are frames the fake drops from the channel; at 44100 frames per second 110250
    // frames are 2.5 s, and 100 frames are about 0.002 s, shown as less than 0.1 s.
    QTest::addColumn<int>("lostFrames");
    QTest::addColumn<QString>("told");   // the message; empty: none
    QTest::newRow("nothing lost") << 0 << QString();
    QTest::newRow("2.5 s lost")
        << 110250
        << "Audio1.wav is saved.\n\n2.5 seconds of sound are missing from the recording: the "
           "computer was too busy to take them in time.";
    QTest::newRow("a few frames lost")
        << 100
        << "Audio1.wav is saved.\n\nLess than 0.1 seconds of sound are missing from the "
           "recording: the computer was too busy to take them in time.";
}

void TestRecordingFaults::lostSoundIsReportedAtStop()
{
    QFETCH(int, lostFrames);
    QFETCH(QString, told);
    RecordingWindow w;
    TForm1 &f = *w.form;
    // Format 3 is WAV, so the file is Audio1.wav.
    w.chooseFormat(3);
    f.ToolButton1Click();
    QVERIFY(f.IsRecording);
    // The loss falls in the middle of the recording, with sound before and after it.
    QTest::qWait(700);
    if (lostFrames > 0)
        QVERIFY(w.fake->loseFrames(f.RecordChannel, lostFrames));
    QTest::qWait(700);
    // Lost sound alone does not stop the recording.
    QVERIFY(f.IsRecording);
    // The loss is told only here, at the end; the row still says Saved because nothing stopped the
    // recording.
    QVERIFY(w.stopAndWaitSaved());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    if (told.isEmpty()) {
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join(" | ")));
        // With nothing lost the label is the plain saved text, with no sentence after it.
        QCOMPARE(f.Label15->text(), QString("Audio1.wav is saved"));
        QVERIFY(w.row(0)->toolTip(files::ColumnState).isEmpty());
    } else {
        // Exactly this one message, in full; the label and the tooltip carry the same news in
        // shorter form.
        QCOMPARE(w.messages, QStringList{told});
        QVERIFY2(f.Label15->text().startsWith("Audio1.wav is saved. "), qPrintable(f.Label15->text()));
        QVERIFY(f.Label15->text().contains("of sound are missing"));
        QVERIFY(w.row(0)->toolTip(files::ColumnState).contains("of sound are missing"));
    }
}

void TestRecordingFaults::lostSoundText_data()
{
    // Zero or negative seconds give empty text; other amounts are rounded to one decimal (19.64
    // gives 19.6), and anything under 0.1 is shown as less than 0.1.
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("start");
    QTest::newRow("none") << 0.0 << QString();
    QTest::newRow("negative") << -1.0 << QString();
    QTest::newRow("tiny") << 0.0001 << "Less than 0.1 seconds";
    QTest::newRow("rounded") << 19.64 << "19.6 seconds";
}

void TestRecordingFaults::lostSoundText()
{
    QFETCH(double, seconds);
    QFETCH(QString, start);
    // Called directly, with no window.
    const QString text = recording::LostSoundText(seconds);
    if (start.isEmpty())
        QVERIFY(text.isEmpty());
    else
        QVERIFY2(text.startsWith(start + " of sound are missing"), qPrintable(text));
}

VOX_WINDOW_TEST_MAIN(TestRecordingFaults)
#include "test_recording_faults.moc"
