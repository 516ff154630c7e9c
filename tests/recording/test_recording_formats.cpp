// Recordings made through the main window in every output format: a 1 kHz
// tone is played into the null sink while the window records its monitor.
// The files must decode, last as long as the time recorded and hold the tone;
// a pause leaves its time out of the file.
#include "RecordingTestKit.h"
#include "support/WindowTestMain.h"

#include "files/FileListLogic.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

using namespace recordingtest;

namespace {
using Settings = QList<QPair<QString, QString>>;

// Constant-bit-rate MP3 settings, shared by the MP3 row and the pause test.
const Settings kMp3Cbr128{{"MP3/Cbr", "1"}, {"MP3/CbrBit", "8"}};
// 64..192 kbit/s, quality position 5 (-V 4).
const Settings kMp3Vbr{{"MP3/Cbr", "0"}, {"MP3/VbrMiniBit", "4"}, {"MP3/VbrMaxiBit", "10"},
                       {"MP3/VbrQuality", "5"}};
} // namespace

// Registers the settings list so it can serve as a column of test data.
Q_DECLARE_METATYPE(Settings)

class TestRecordingFormats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void recordsTheTone_data();
    void recordsTheTone();
    void pauseIsLeftOutOfTheFile_data();
    void pauseIsLeftOutOfTheFile();

private:
    // Holds the tone file for the whole run; it is removed along with the test object.
    QTemporaryDir m_tones;
    QString m_tone;
};

void TestRecordingFormats::initTestCase()
{
    VOX_REQUIRE_PULSE();
    QVERIFY(m_tones.isValid());
    m_tone = m_tones.filePath("tone.raw");
    // Written once here and played by every test, so no test has to write its own.
    QVERIFY(writeToneFile(m_tone, 20));
}

void TestRecordingFormats::cleanup()
{
    // Resets the message box hooks after each row, so a hook set by one row cannot answer boxes in
    // the next.
    messageBoxHooks() = MessageBoxHooks();
}

void TestRecordingFormats::recordsTheTone_data()
{
    // An empty rate or channel entry keeps the window's own choice; fileRate and fileChannels are
    // what the decoded file must report.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("rateEntry");
    QTest::addColumn<QString>("channelEntry");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("fileChannels");

    QTest::newRow("mp3 cbr 128") << 0 << QString() << QString() << kMp3Cbr128 << ".mp3" << 44100 << 2;
    // The chosen rate reaches only the variable-bit-rate command (--resample 48).
    QTest::newRow("mp3 vbr 48 kHz") << 0 << "48.000 kHz - DVD Quality" << QString() << kMp3Vbr << ".mp3"
                                    << 48000 << 2;
    QTest::newRow("ogg") << 2 << QString() << QString() << Settings() << ".ogg" << 44100 << 2;
    // The rate and channel values are the exact texts of the entries the window offers.
    QTest::newRow("wav 8 kHz mono") << 3 << "8.0000 kHz - Poor Quality" << "Mono" << Settings() << ".wav"
                                    << 8000 << 1;
    QTest::newRow("wav 44.1 kHz stereo") << 3 << QString() << QString() << Settings() << ".wav" << 44100
                                         << 2;
    QTest::newRow("wma") << 1 << QString() << QString() << Settings() << ".wma" << 44100 << 2;
}

void TestRecordingFormats::recordsTheTone()
{
    VOX_REQUIRE_PULSE();
    QFETCH(int, format);
    QFETCH(QString, rateEntry);
    QFETCH(QString, channelEntry);
    QFETCH(Settings, settings);
    QFETCH(QString, extension);
    QFETCH(int, fileRate);
    QFETCH(int, fileChannels);

    // The SoundServer layer captures for real from the monitor of the sink the tone plays into,
    // unlike the fake layer.
    RecordingWindow w(settings, Layer::SoundServer);
    TForm1 &f = *w.form;
    // Selects the input that carries the tone; the test fails if it cannot be chosen.
    QVERIFY(w.onToneInput());
    w.chooseFormat(format, rateEntry, channelEntry);

    TonePlayer tone;
    QVERIFY(tone.start(m_tone));
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QTest::qWait(2000);
    // Read before stopping, so this is the time the window counted as recorded, which the file
    // must match within 0.3 s.
    const double recorded = f.RecordedMs() / 1000.0;
    QVERIFY(w.stopAndWaitSaved());
    // Stopped only after the save, so the tone covers the recording up to its last sample.
    tone.stop();

    QCOMPARE(w.messages, QStringList());
    const QString path = w.audioDir() + "Audio1" + extension;
    QCOMPARE(f.RecordingPath(), path);
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));

    QCOMPARE(streamFormat(path), qMakePair(fileRate, fileChannels));
    const double seconds = testsupport::decodedDurationSeconds(path);
    QVERIFY2(std::abs(seconds - recorded) <= 0.3,
             qPrintable(QString("file %1 s, recorded %2 s").arg(seconds).arg(recorded)));
    const QVector<qint16> samples = testsupport::decodeMono(path, fileRate);
    QVERIFY(!samples.isEmpty());
    // The upper bound of the search stays below half the sample rate: 8000 Hz gives min(5000,
    // 3900) = 3900 Hz, and 44100 Hz gives 5000 Hz.
    const double hz = testsupport::dominantFrequency(samples, fileRate, 50, std::min(5000, fileRate / 2 - 100));
    QVERIFY2(std::abs(hz - kToneHz) <= 5, qPrintable(QString::number(hz)));
    // The tone is 0.35 RMS; the whole file carries it, not silence.
    QVERIFY2(testsupport::rmsLevel(samples) > 0.2, qPrintable(QString::number(testsupport::rmsLevel(samples))));
    // The list shows the measured duration of the file.
    QCOMPARE(w.rowText(0, files::ColumnDuration), f.MeasureDuration(path));
}

void TestRecordingFormats::pauseIsLeftOutOfTheFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    // The two rows reach the pause through different paths, as their names say.
    QTest::newRow("mp3 (encoder program)") << 0 << ".mp3";
    QTest::newRow("wma (recording callback)") << 1 << ".wma";
}

void TestRecordingFormats::pauseIsLeftOutOfTheFile()
{
    VOX_REQUIRE_PULSE();
    QFETCH(int, format);
    QFETCH(QString, extension);

    RecordingWindow w(kMp3Cbr128, Layer::SoundServer);
    TForm1 &f = *w.form;
    QVERIFY(w.onToneInput());
    w.chooseFormat(format);

    TonePlayer tone;
    QVERIFY(tone.start(m_tone));
    f.ToolButton1Click();
    QVERIFY2(f.IsRecording, qPrintable(w.messages.join(" | ")));
    QElapsedTimer wall;
    wall.start();
    // 1.5 s recorded, 1 s paused, then 1.5 s recorded: about 3 s in the file and 4 s on the wall
    // clock.
    QTest::qWait(1500);
    f.ToolButton2Click();
    QVERIFY(f.IsPaused);
    // Taken right after pausing, so the check below compares the counter across the whole paused
    // second.
    const qint64 atPause = f.RecordedMs();
    QTest::qWait(1000);
    // Paused time is not recorded time.
    QCOMPARE(f.RecordedMs(), atPause);
    f.ToolButton2Click();
    QVERIFY(!f.IsPaused);
    QTest::qWait(1500);
    const double recorded = f.RecordedMs() / 1000.0;
    const double wallSeconds = wall.elapsed() / 1000.0;
    QVERIFY(w.stopAndWaitSaved());
    tone.stop();

    QCOMPARE(w.messages, QStringList());
    QCOMPARE(w.rowText(0, files::ColumnState), QString("Saved"));
    const QString path = w.audioDir() + "Audio1" + extension;
    const double seconds = testsupport::decodedDurationSeconds(path);
    const QString detail = QString("file %1 s, recorded %2 s, wall clock %3 s").arg(seconds).arg(recorded).arg(wallSeconds);
    QVERIFY2(std::abs(seconds - recorded) <= 0.3, qPrintable(detail));
    // The wall clock minus the one paused second must also give the file length, which shows the
    // pause is missing from the file and not just from the counter.
    QVERIFY2(std::abs(seconds - (wallSeconds - 1.0)) <= 0.3, qPrintable(detail));
    // Decoded at 44100 Hz, the default rate both rows use.
    const QVector<qint16> samples = testsupport::decodeMono(path, 44100);
    QVERIFY(std::abs(testsupport::dominantFrequency(samples, 44100) - kToneHz) <= 5);
}

VOX_WINDOW_TEST_MAIN(TestRecordingFormats)
#include "test_recording_formats.moc"
