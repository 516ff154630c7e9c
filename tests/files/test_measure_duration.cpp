// Duration column of finished recordings: real files measured through the
// audio layer, rounded half to even, and files that cannot be opened.
#include "files/FileListLogic.h"

#include "audio/AudioBackend.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace {

// 16-bit PCM RIFF WAVE of a 440 Hz tone with an exact number of frames.
QByteArray toneWave(int rate, int channels, qint64 frames)
{
    // Two bytes per sample for each channel; Uninitialized is enough because every sample is
    // written below. With zero frames the data part is empty.
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        // Amplitude 8000 of the 16-bit range. The same sample goes to every channel, stored
        // little-endian whatever the host's byte order.
        const auto value = qToLittleEndian(qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * double(i) / rate))));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = value;
    }
    QByteArray header;
    // Helpers that append little-endian 32- and 16-bit fields to the 44-byte header.
    const auto u32 = [&header](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&header](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 2); };
    header.append("RIFF");
    // RIFF size counts what follows this field: "WAVE", the 24-byte fmt chunk and the 8-byte data
    // chunk header, 36 bytes, plus the samples.
    u32(quint32(36 + pcm.size()));
    header.append("WAVEfmt ");
    // fmt chunk of 16 bytes, format 1 (PCM).
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    // Byte rate and block align: at 44100 Hz stereo, 44100 * 2 * 2 = 176400 bytes per second and 4
    // bytes per frame.
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    header.append("data");
    u32(quint32(pcm.size()));
    return header + pcm;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate so that a file left over with the same name is replaced whole; the write must
    // report every byte written.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestMeasureDuration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wavFiles_data();
    void wavFiles();
    void encodedFiles_data();
    void encodedFiles();
    void filesThatCannotBeOpened_data();
    void filesThatCannotBeOpened();

private:
    QTemporaryDir m_dir;
};

void TestMeasureDuration::initTestCase()
{
    VOX_REQUIRE_PULSE();
    QVERIFY(m_dir.isValid());
    // Output is opened once for the whole case and released in cleanupTestCase.
    QVERIFY(audio::backend().openOutput());
    // A plain WAV file must open, or "00:00:00" for unreadable files would
    // prove nothing.
    const QString probe = m_dir.path() + "/probe.wav";
    // 8000 frames at 8000 Hz mono: one second.
    writeFile(probe, toneWave(8000, 1, 8000));
    const audio::Handle h = audio::backend().openFileStream(probe.toStdString());
    QVERIFY2(h != 0, "the audio layer does not open a plain WAV file");
    // The probe's stream is freed so it does not stay open during the tests.
    QVERIFY(audio::backend().free(h));
}

void TestMeasureDuration::cleanupTestCase()
{
    audio::backend().release();
}

void TestMeasureDuration::wavFiles_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<QString>("duration");
    // Frames over rate give the length: 20000 / 8000 = 2.5 s goes down to even 2, 28000 / 8000 =
    // 3.5 s goes up to 4, 114660 / 44100 = 2.6 s gives 3, and 3665 s is 1 h 1 min 5 s. Zero frames
    // leaves a header with an empty data chunk.
    QTest::newRow("2.5 s to even 2") << 8000 << 1 << qint64(20000) << "00:00:02";
    QTest::newRow("3.5 s to even 4") << 8000 << 1 << qint64(28000) << "00:00:04";
    QTest::newRow("2.6 s stereo 44.1k") << 44100 << 2 << qint64(114660) << "00:00:03";
    QTest::newRow("1:01:05 at 8 kHz mono") << 8000 << 1 << qint64(3665) * 8000 << "01:01:05";
    QTest::newRow("empty data") << 8000 << 1 << qint64(0) << "00:00:00";
}

void TestMeasureDuration::wavFiles()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(qint64, frames);
    QFETCH(QString, duration);
    // The data tag goes into the name, so each row writes its own file, with blanks in the path.
    const QString path = m_dir.path() + QStringLiteral("/Audio %1.wav").arg(QTest::currentDataTag());
    writeFile(path, toneWave(rate, channels, frames));
    QCOMPARE(files::MeasureDuration(audio::backend(), path), duration);
    QFile::remove(path);
}

void TestMeasureDuration::encodedFiles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // "OUT" stands for the output path
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("duration");
    // With "-" each encoder reads the WAV from standard input; 7.2 s rounds to 7.
    QTest::newRow("mp3 of 7.2 s") << "lame" << QStringList{"--alt-preset", "cbr", "128", "-", "OUT"} << ".mp3"
                                  << "00:00:07";
    QTest::newRow("ogg of 7.2 s") << "oggenc" << QStringList{"-Q", "-o", "OUT", "-"} << ".ogg" << "00:00:07";
}

void TestMeasureDuration::encodedFiles()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, extension);
    QFETCH(QString, duration);
    const QString path = m_dir.path() + "/Audio1" + extension;
    // The anchored pattern replaces only an argument that is exactly "OUT".
    arguments.replaceInStrings(QRegularExpression("^OUT$"), path);
    // 44100 * 72 / 10 = 317520 stereo frames, 7.2 s of tone.
    const auto result = testsupport::run(program, arguments, 60000, toneWave(44100, 2, 44100 * 72 / 10));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(files::MeasureDuration(audio::backend(), path), duration);
}

void TestMeasureDuration::filesThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::newRow("missing") << "missing.mp3" << QByteArray();
    QTest::newRow("empty") << "empty.mp3" << QByteArray("");
    QTest::newRow("text") << "notes.wav" << QByteArray("not audio at all\n");
    // Only the first 20 bytes: the RIFF header and the start of the fmt chunk, with no samples.
    QTest::newRow("cut header") << "cut.wav" << toneWave(8000, 1, 100).left(20);
}

void TestMeasureDuration::filesThatCannotBeOpened()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.path() + "/" + name;
    // A null array writes nothing, so the file is missing; QByteArray("") is empty but not null,
    // so it writes a zero-byte file.
    if (!content.isNull())
        writeFile(path, content);
    QCOMPARE(files::MeasureDuration(audio::backend(), path), QString("00:00:00"));
}

QTEST_GUILESS_MAIN(TestMeasureDuration)
#include "test_measure_duration.moc"
