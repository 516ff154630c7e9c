// A recording cut off by kill -9: the real program records in a child
// process and is killed after about five seconds; the window started again
// repairs the file, lists it as "Recovered" and removes the journal. The file
// decodes to within a second of the time recorded. One row per format.
#include "app/Application.h"
#include "app/Unit1.h"
#include "audio/AudioBackend.h"
#include "audio/AudioFileDecoder.h"
#include "audio/PcmSink.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

namespace {

// Path of the built program, taken from VOXMERE_BUILD_DIR. If the variable is unset this yields
// "/tavelock-voxmere", and the existence check at the start of the test then fails with that path.
QString programPath()
{
    return qEnvironmentVariable("VOXMERE_BUILD_DIR") + QStringLiteral("/tavelock-voxmere");
}

// Lists the journal files in the data folder; QDir::Hidden also includes names that begin with a
// dot. A journal appearing signals that the recording began, and its absence signals that recovery
// finished.
QStringList journals(const QString &dataDir)
{
    return QDir(dataDir).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestCrashRecovery : public QObject {
    Q_OBJECT

private slots:
    void killedRecordingIsRecovered_data();
    void killedRecordingIsRecovered();
};

// Each row pairs the OutputFormat number written to Config.ini with the extension the recorded
// file gets.
void TestCrashRecovery::killedRecordingIsRecovered_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("MP3") << 0 << "mp3";
    QTest::newRow("WMA") << 1 << "wma";
    QTest::newRow("OGG") << 2 << "ogg";
    QTest::newRow("WAV") << 3 << "wav";
}

void TestCrashRecovery::killedRecordingIsRecovered()
{
    VOX_REQUIRE_PULSE();
    QFETCH(int, format);
    QFETCH(QString, extension);
    QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
    // Rows whose format needs an external encoder are skipped rather than failed when that encoder
    // is not on PATH.
    if (format == 2 && QStandardPaths::findExecutable(QStringLiteral("oggenc")).isEmpty())
        QSKIP("oggenc is not installed");
    if (format == 0 && QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
        QSKIP("lame is not installed");

    // The program's data folder (as it chooses it) and an output folder of this row.
    const QString dataDir = ChooseDataDir(programPath());
    QVERIFY(QDir().mkpath(dataDir));
    QTemporaryDir audioDir;
    QVERIFY(audioDir.isValid());
    {
        QFile ini(dataDir + QStringLiteral("/Config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The settings are written before the child starts, so the child reads them. They send
        // output to the temporary folder with the prefix Take, and turn off the save notice, the
        // close question and minimising to the tray, so nothing waits for a user.
        ini.write(QStringLiteral("[Audio]\nOutputFormat=%1\n[Other]\nAudioDir=%2/\nOutputName=Take\n"
                                 "ShowSaveMessage=0\nNotCloseAsk=1\nMinitoTray=0\n[MP3]\nCbr=1\nCbrBit=8\n")
                      .arg(format)
                      .arg(audioDir.path())
                      .toUtf8());
    }

    // 1. The program records and is killed.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child open its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(programPath(), {QStringLiteral("--record")});
    QVERIFY(program.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms until a journal appears, 30 s pass or the child exits. The check after the
    // loop reports whichever of these happened.
    while (journals(dataDir).isEmpty() && clock.elapsed() < 30000 && program.state() == QProcess::Running)
        QThread::msleep(5);
    QVERIFY2(!journals(dataDir).isEmpty(), "the recording did not start");
    // Timing starts only once the journal exists, so the child's start-up is not counted in the
    // length the decoded file is compared with.
    QElapsedTimer recorded;
    recorded.start();
    QThread::msleep(5000);
    program.kill(); // SIGKILL
    // Measured right after the kill, so the 5000 ms sleep plus the kill gives about 5.0 s.
    const double recordedSeconds = double(recorded.elapsed()) / 1000.0;
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    // Exactly one journal must outlive the kill, which shows the child had no chance to clean up.
    QCOMPARE(journals(dataDir).size(), 1);
    // The first recording with the prefix Take is numbered 1, for example Take1.ogg.
    const QString path = audioDir.path() + QStringLiteral("/Take1.") + extension;
    QVERIFY(QFile::exists(path));

    // 2. The program starts again.
    ProjectDir()->SetDataDir(dataDir);
    ProjectDir()->SetAudioDir(audioDir.path());
    {
        TForm1 form(audio::backend());
        form.FormCreate();
        // Recovery is started explicitly after FormCreate. The list may fill later, hence the QTRY
        // wait of up to 30 s for the single row.
        form.RecoverRecordings();
        QTRY_COMPARE_WITH_TIMEOUT(form.ListView1->topLevelItemCount(), 1, 30000);
        QTreeWidgetItem *row = form.ListView1->topLevelItem(0);
        QCOMPARE(row->text(files::ColumnState), files::kStateRecovered);
        QCOMPARE(row->text(files::ColumnFileName), QStringLiteral("Take1.") + extension);
        QVERIFY2(form.Label15->text().contains(QStringLiteral("recovered")),
                 qPrintable(form.Label15->text()));
        // Either 4 or 5 s is accepted for the roughly 5 s recording, whose last moments the kill
        // may leave unwritten.
        QVERIFY2(row->text(files::ColumnDuration) == QStringLiteral("00:00:05") ||
                     row->text(files::ColumnDuration) == QStringLiteral("00:00:04"),
                 qPrintable(row->text(files::ColumnDuration)));
    }
    // After the form is destroyed, no journal may remain, the file at audio::wmaPcmSidePath for
    // the recording must be gone, and the output folder must hold only the recording.
    QVERIFY(journals(dataDir).isEmpty());
    QVERIFY(!QFile::exists(QFile::decodeName(audio::wmaPcmSidePath(QFile::encodeName(path).toStdString()).c_str())));
    QCOMPARE(QDir(audioDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // 3. The file decodes to its end, all but the last moments of the recording.
    std::unique_ptr<audio::AudioFileDecoder> decoder = audio::AudioFileDecoder::open(QFile::encodeName(path).toStdString());
    QVERIFY(decoder);
    // The buffer holds 4096 frames of interleaved 16-bit samples for every channel. read returns a
    // frame count, and 0 or less ends the loop.
    std::vector<std::int16_t> buffer(4096 * std::size_t(decoder->channels()));
    std::int64_t frames = 0;
    for (std::int64_t n; (n = decoder->read(buffer.data(), 4096)) > 0;)
        frames += n;
    // Frames divided by the rate give seconds; for example, 220500 frames at 44100 Hz is 5.0 s.
    const double keptSeconds = double(frames) / decoder->rate();
    qInfo("%s: %.2f s kept of %.2f s recorded", qPrintable(extension), keptSeconds, recordedSeconds);
    // Passes when the decoded length is within 1 s of the measured time, in either direction.
    QVERIFY2(std::abs(keptSeconds - recordedSeconds) <= 1.0,
             qPrintable(QStringLiteral("kept %1 s of %2 s").arg(keptSeconds).arg(recordedSeconds)));
}

VOX_WINDOW_TEST_MAIN(TestCrashRecovery)
#include "test_crash_recovery.moc"
