// The journal a running recording leaves for the next start, and the repairs
// made from it: reading journals (whole, cut off, hostile), the WAV header
// sizes from a file's length, the WAV and WMA repairs on real files, and the
// lock that keeps a running recording's journal from being taken.
#include "audio/AudioFileDecoder.h"
#include "audio/PcmSink.h"
#include "audio/WavHeader.h"
#include "recording/RecordingJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace recording;

namespace {

// Builds a journal text that parses: the magic first line, the keys, and the closing "end" line
// with its line break. The rows each change one part of it to make it fail.
QByteArray goodJournal(const QByteArray &path = "/home/me/Take1.wav", const QByteArray &format = "wav")
{
    return "Tavelock Voxmere recording journal 1\npath=" + path + "\nformat=" + format +
           "\nrate=44100\nchannels=2\nstarted=1700000000000\nend\n";
}

// True only if the whole byte array was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Returns empty bytes when the file cannot be opened, so a missing file matches only an expected
// empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wraps the bytes of audio::wavHeader in a QByteArray; riff and data are the size fields written
// into it, which lets tests fake headers that understate the file.
QByteArray header(int rate, int channels, quint32 riff, quint32 data)
{
    const auto h = audio::wavHeader(rate, channels, riff, data);
    return QByteArray(reinterpret_cast<const char *>(h.data()), int(h.size()));
}

// Reads a little-endian 32-bit field; in a 44-byte header, offset 4 is the RIFF size and offset 40
// is the data size.
quint32 le32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Counting samples: a repair that moves or drops one shows.
QByteArray samples(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // Values wrap once i*7 passes the 16-bit range, which is fine because only the order of
        // the samples matters.
        const qint16 v = qint16(i * 7);
        bytes.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    return bytes;
}

} // namespace

class TestRecordingJournal : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void everyCutOffJournalIsRefused();
    void formatAndParseAgree_data();
    void formatAndParseAgree();
    void wavSizes_data();
    void wavSizes();
    void repairWav_data();
    void repairWav();
    void repairLeavesOtherFilesAlone();
    void runningRecordingIsLeftAlone();
    void badJournalsAreDropped();
    void wmaIsRebuiltFromItsSound();
    void wmaWithoutItsSoundIsKept();
};

void TestRecordingJournal::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    const QByteArray good = goodJournal();
    QTest::newRow("whole") << good << true;
    QTest::newRow("wma with its sound")
        << goodJournal("/o/Take1.wma", "wma").replace("end\n", "pcm=/o/.Take1.wma.pcm\nend\n") << true;
    // Unknown keys are ignored, so a journal from a later version still parses.
    QTest::newRow("key of a later version") << QByteArray(good).replace("end\n", "device=3\nend\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no end") << QByteArray(good).replace("end\n", "") << false;
    // The last line must end in a line break; without one the journal counts as cut off.
    QTest::newRow("end without line break") << good.left(good.size() - 1) << false;
    QTest::newRow("other magic") << QByteArray(good).replace("journal 1", "journal 2") << false;
    QTest::newRow("no path") << QByteArray(good).replace("path=/home/me/Take1.wav\n", "") << false;
    QTest::newRow("empty path") << QByteArray(good).replace("/home/me/Take1.wav", "") << false;
    // Paths must be absolute, name a file and carry the extension of their format; a relative
    // path, a folder, another extension and another format's extension are all refused.
    QTest::newRow("relative path") << goodJournal("Take1.wav") << false;
    QTest::newRow("folder") << goodJournal("/home/me/") << false;
    QTest::newRow("other extension") << goodJournal("/home/me/.bashrc") << false;
    QTest::newRow("extension of another format") << goodJournal("/home/me/Take1.mp3") << false;
    QTest::newRow("unknown format") << goodJournal("/home/me/Take1.flac", "flac") << false;
    QTest::newRow("rate 0") << QByteArray(good).replace("rate=44100", "rate=0") << false;
    // Larger than any 64-bit integer, so it must fail instead of wrapping.
    QTest::newRow("rate huge") << QByteArray(good).replace("rate=44100", "rate=99999999999999999999") << false;
    QTest::newRow("rate not a number") << QByteArray(good).replace("rate=44100", "rate=44k") << false;
    QTest::newRow("channels 0") << QByteArray(good).replace("channels=2", "channels=0") << false;
    QTest::newRow("channels 9") << QByteArray(good).replace("channels=2", "channels=9") << false;
    QTest::newRow("start negative") << QByteArray(good).replace("started=1700000000000", "started=-1") << false;
    QTest::newRow("line without =") << QByteArray(good).replace("rate=44100", "rate") << false;
    // A pcm key belongs only to WMA journals and must name the hidden side file beside the
    // recording.
    QTest::newRow("sound of a WAV") << QByteArray(good).replace("end\n", "pcm=/home/me/.Take1.wav.pcm\nend\n")
                                    << false;
    QTest::newRow("sound not beside the file")
        << goodJournal("/o/Take1.wma", "wma").replace("end\n", "pcm=/home/me/.bashrc\nend\n") << false;
    QTest::newRow("bytes") << QByteArray("\x00\xff\x10\n\n\n", 6) << false;
    // Line breaks must be LF alone; CR LF is refused.
    QTest::newRow("CR LF") << QByteArray(good).replace("\n", "\r\n") << false;
}

void TestRecordingJournal::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // Every valid row comes from goodJournal, so each carries the same rate, channels and start.
    const std::optional<JournalEntry> entry = ParseJournal(text);
    QCOMPARE(entry.has_value(), valid);
    if (valid) {
        QCOMPARE(entry->sampleRate, 44100);
        QCOMPARE(entry->channels, 2);
        QCOMPARE(entry->startedMs, Q_INT64_C(1700000000000));
    }
}

void TestRecordingJournal::everyCutOffJournalIsRefused()
{
    // A journal cut off anywhere (a crash while it was written) is never taken.
    const QByteArray whole = FormatJournal({QStringLiteral("/o/Take 1.wma"), FormatWma, 48000, 1, 5,
                                            QStringLiteral("/o/.Take 1.wma.pcm")});
    // The whole journal must parse, so each refusal below comes from the cut alone. JournalEntry
    // fields go in this order: path, format, rate, channels, start, side file.
    QVERIFY(ParseJournal(whole));
    // Every prefix from empty to one byte short, including the one that stops just before the
    // final line break.
    for (int length = 0; length < whole.size(); ++length)
        QVERIFY2(!ParseJournal(whole.left(length)), qPrintable(QString::number(length)));
}

void TestRecordingJournal::formatAndParseAgree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::newRow("plain") << "/home/me/Documents/Audio1.mp3" << int(FormatMp3);
    QTest::newRow("blanks and percent") << "/home/me/My 100% Takes/Audio 2.ogg" << int(FormatOgg);
    // A line break and an equals sign in the path must survive the round trip, so FormatJournal
    // cannot write the path raw.
    QTest::newRow("line break and equals") << "/tmp/a\nb=c/Audio3.wav" << int(FormatWav);
    QTest::newRow("non-Latin") << QStringLiteral("/home/me/Запись/Ä 4.wma") << int(FormatWma);
}

void TestRecordingJournal::formatAndParseAgree()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    JournalEntry entry{path, OutputFormat(format), 22050, 1, 1234567, QString()};
    // The WMA side path comes from audio::wmaPcmSidePath, so it passes the beside-the-file check.
    if (format == FormatWma)
        entry.pcmPath = QFile::decodeName(audio::wmaPcmSidePath(QFile::encodeName(path).toStdString()).c_str());
    const std::optional<JournalEntry> back = ParseJournal(FormatJournal(entry));
    QVERIFY(back);
    QCOMPARE(back->path, entry.path);
    QCOMPARE(int(back->format), format);
    QCOMPARE(back->sampleRate, 22050);
    QCOMPARE(back->channels, 1);
    QCOMPARE(back->startedMs, 1234567);
    QCOMPARE(back->pcmPath, entry.pcmPath);
}

void TestRecordingJournal::wavSizes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("dataOffset");
    QTest::addColumn<qint64>("dataBytes");

    // Header of a 44100 Hz stereo file whose size fields say there is no data; WavSizesForLength
    // works from the file length, not from these fields.
    const QByteArray stereo = header(44100, 2, 36, 0);
    QTest::newRow("header only") << stereo << qint64(44) << true << qint64(44) << qint64(0);
    QTest::newRow("whole frames") << stereo << qint64(44 + 4000) << true << qint64(44) << qint64(4000);
    // Stereo frames are 4 bytes, so 4003 data bytes keep 4000 and drop the 3 bytes of a cut-off
    // frame.
    QTest::newRow("cut-off frame") << stereo << qint64(44 + 4003) << true << qint64(44) << qint64(4000);
    // A file shorter than its header still gives the header's layout, with no data.
    QTest::newRow("file shorter than its header") << stereo << qint64(20) << true << qint64(44) << qint64(0);
    // Mono frames are 2 bytes, so 801 bytes keep 800.
    QTest::newRow("unknown sizes") << header(8000, 1, 0xFFFFFFFF, 0xFFFFFFFF) << qint64(44 + 801) << true
                                   << qint64(44) << qint64(800);
    // 6 GiB is more than the 32-bit size fields can hold, so the data is capped at
    // kWavMaxDataBytes rounded down to whole 4-byte frames.
    QTest::newRow("past 4 GB") << stereo << qint64(6) * 1024 * 1024 * 1024 << true << qint64(44)
                               << qint64(audio::kWavMaxDataBytes - audio::kWavMaxDataBytes % 4);
    // Another writer's file: a LIST chunk before the samples.
    QByteArray list = header(44100, 2, 0, 0);
    // A 12-byte LIST chunk inserted before the data chunk moves the data from offset 44 to 56.
    list.insert(36, QByteArray("LIST\x04\x00\x00\x00INFO", 12));
    QTest::newRow("chunk before data") << list << qint64(56 + 400) << true << qint64(56) << qint64(400);
    QTest::newRow("not RIFF") << QByteArray(44, 'x') << qint64(1000) << false << qint64(0) << qint64(0);
    QByteArray notPcm = stereo;
    // Byte 20 holds the format code of the fmt chunk.
    notPcm[20] = 3; // float
    QTest::newRow("not PCM") << notPcm << qint64(1000) << false << qint64(0) << qint64(0);
    QTest::newRow("no data chunk") << stereo.left(36) << qint64(1000) << false << qint64(0) << qint64(0);
    QByteArray huge = stereo;
    // Bytes 16 to 19 give the length of the fmt chunk; 0x7FFFFFFF points far past the bytes given.
    huge[16] = char(0xFF); huge[17] = char(0xFF); huge[18] = char(0xFF); huge[19] = char(0x7F);
    QTest::newRow("fmt chunk runs past the head") << huge << qint64(1000) << false << qint64(0) << qint64(0);
    QTest::newRow("short") << QByteArray("RIFF") << qint64(4) << false << qint64(0) << qint64(0);
}

void TestRecordingJournal::wavSizes()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, fileSize);
    QFETCH(bool, valid);
    const std::optional<WavSizes> sizes = WavSizesForLength(head, fileSize);
    QCOMPARE(sizes.has_value(), valid);
    if (!valid)
        return;
    QFETCH(qint64, dataOffset);
    QFETCH(qint64, dataBytes);
    QCOMPARE(sizes->dataOffset, dataOffset);
    QCOMPARE(qint64(sizes->dataBytes), dataBytes);
    // The RIFF size counts everything after its first 8 bytes: 4000 data bytes at offset 44 give
    // 44 - 8 + 4000 = 4036.
    QCOMPARE(qint64(sizes->riffBytes), dataOffset - 8 + dataBytes);
}

void TestRecordingJournal::repairWav_data()
{
    QTest::addColumn<QByteArray>("stated");  // the header on disk
    QTest::addColumn<int>("sampleCount");    // 16-bit samples after it
    QTest::addColumn<int>("extraBytes");     // a cut-off frame
    QTest::addColumn<int>("keptSamples");

    QTest::newRow("header says nothing") << header(44100, 2, 36, 0) << 44100 << 0 << 44100;
    // This header states one second of stereo (88200 bytes) while the file holds two seconds
    // (176400 bytes); the repair sets it to the real length.
    QTest::newRow("header a second behind") << header(44100, 2, 36 + 88200, 88200) << 88200 * 2 << 0 << 88200 * 2;
    QTest::newRow("cut-off frame") << header(44100, 2, 36, 0) << 4000 << 3 << 4000;
    // One odd byte after 801 mono samples is a cut-off frame and is dropped.
    QTest::newRow("mono, odd byte") << header(8000, 1, 36, 0) << 801 << 1 << 801;
    QTest::newRow("no samples") << header(8000, 1, 36, 0) << 0 << 1 << 0;
}

void TestRecordingJournal::repairWav()
{
    QFETCH(QByteArray, stated);
    QFETCH(int, sampleCount);
    QFETCH(int, extraBytes);
    QFETCH(int, keptSamples);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Take1.wav"));
    const QByteArray body = samples(sampleCount);
    QVERIFY(writeFile(path, stated + body + QByteArray(extraBytes, 'z')));
    // A distinct mode, so the test can see that the repair keeps the file's permissions.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    QString error;
    QVERIFY2(RepairWavFile(path, &error), qPrintable(error));
    const QByteArray repaired = readFile(path);
    // Only the header and whole samples remain; the extra bytes are gone.
    QCOMPARE(repaired.size(), 44 + keptSamples * 2);
    QCOMPARE(le32(repaired, 4), quint32(36 + keptSamples * 2));
    QCOMPARE(le32(repaired, 40), quint32(keptSamples * 2));
    QCOMPARE(repaired.mid(44), body.left(keptSamples * 2));
    // Bytes 8 to 39, from WAVE through the data tag, must match the original header.
    QCOMPARE(repaired.mid(8, 32), stated.mid(8, 32)); // format untouched
    struct stat st{};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
    // Nothing of the repair is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Take1.wav")});

    // A second repair finds nothing to do and leaves the file as it is.
    const ino_t inode = st.st_ino;
    QVERIFY(RepairWavFile(path, &error));
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The same inode shows the file was left in place and not replaced.
    QCOMPARE(st.st_ino, inode);
}

void TestRecordingJournal::repairLeavesOtherFilesAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Take1.wav"));
    const QByteArray notWav = "#!/bin/sh\necho this is not a recording\n";
    QVERIFY(writeFile(path, notWav));
    QString error;
    // The file is not a WAV: the repair fails with a message and leaves the bytes as they were.
    QVERIFY(!RepairWavFile(path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path), notWav);
    // A missing file fails as well.
    QVERIFY(!RepairWavFile(dir.filePath(QStringLiteral("missing.wav")), &error));
}

void TestRecordingJournal::runningRecordingIsLeftAlone()
{
    QTemporaryDir data, out;
    const QString path = out.filePath(QStringLiteral("Take1.wav"));
    QVERIFY(writeFile(path, header(8000, 1, 36, 0) + samples(8000)));
    const JournalEntry entry{path, FormatWav, 8000, 1, 42, QString()};
    // The journal is written into the data folder at once, with the text FormatJournal gives for
    // the entry.
    std::unique_ptr<RecordingJournal> journal = RecordingJournal::Create(data.path(), entry);
    QVERIFY(journal);
    QVERIFY(QFile::exists(journal->Path()));
    QCOMPARE(readFile(journal->Path()), FormatJournal(entry));

    // Still held by its recording: another start takes nothing.
    QVERIFY(RecoverRecordings(data.path()).isEmpty());
    QVERIFY(QFile::exists(journal->Path()));
    // The header's data size is still 0: the file was not repaired while its journal was held.
    QCOMPARE(le32(readFile(path), 40), 0u);

    // The recording's process ends without a clean finish.
    const QString journalPath = journal->Path();
    // Destroying the object without Remove leaves the journal file behind but no longer held, as
    // after a crash.
    journal.reset();
    const QList<RecoveredFile> found = RecoverRecordings(data.path());
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.front().repaired, qPrintable(found.front().error));
    QCOMPARE(found.front().entry.path, path);
    QCOMPARE(found.front().entry.startedMs, 42);
    // 8000 mono 16-bit samples make 16000 data bytes.
    QCOMPARE(le32(readFile(path), 40), 16000u);
    // A repaired file's journal is deleted, so a later start finds nothing.
    QVERIFY(!QFile::exists(journalPath));
    QVERIFY(RecoverRecordings(data.path()).isEmpty());

    // A clean finish leaves nothing.
    journal = RecordingJournal::Create(data.path(), entry);
    QVERIFY(journal);
    // Remove deletes the journal file; after reset, nothing at all remains in the data folder.
    journal->Remove();
    QVERIFY(!QFile::exists(journal->Path()));
    journal.reset();
    QVERIFY(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestRecordingJournal::badJournalsAreDropped()
{
    QTemporaryDir data, out;
    const QString victim = out.filePath(QStringLiteral("keep.txt"));
    QVERIFY(writeFile(victim, "precious"));
    // a is garbage, b is cut off at 40 bytes, c names a file that does not exist, d is 200 KiB
    // with no structure, e is a temporary journal, f is a folder with a journal name, and g is a
    // link to a file outside.
    QVERIFY(writeFile(data.filePath(QStringLiteral("a.journal")), "garbage\n\x00\xff"));
    QVERIFY(writeFile(data.filePath(QStringLiteral("b.journal")), goodJournal().left(40)));
    QVERIFY(writeFile(data.filePath(QStringLiteral("c.journal")),
                      goodJournal(QFile::encodeName(out.filePath(QStringLiteral("gone.wav"))))));
    QVERIFY(writeFile(data.filePath(QStringLiteral("d.journal")), QByteArray(200 * 1024, 'x')));
    QVERIFY(writeFile(data.filePath(QStringLiteral("e.journal.tmp")), goodJournal().left(10)));
    QVERIFY(QDir(data.path()).mkdir(QStringLiteral("f.journal")));
    QVERIFY(QFile::link(victim, data.filePath(QStringLiteral("g.journal"))));
    QVERIFY(writeFile(data.filePath(QStringLiteral("Config.ini")), "[Audio]\n"));

    // Recovery returns nothing, because none of these leads to a file it repairs.
    QVERIFY(RecoverRecordings(data.path()).isEmpty());
    // The broken journals are gone; nothing else is touched.
    QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{QStringLiteral("Config.ini"), QStringLiteral("f.journal"), QStringLiteral("g.journal")}));
    // The link's target is neither deleted nor changed.
    QCOMPARE(readFile(victim), QByteArray("precious"));
}

void TestRecordingJournal::wmaIsRebuiltFromItsSound()
{
    QTemporaryDir data, out;
    const QString path = out.filePath(QStringLiteral("Take1.wma"));
    const QString pcm = QFile::decodeName(audio::wmaPcmSidePath(QFile::encodeName(path).toStdString()).c_str());
    QCOMPARE(pcm, out.filePath(QStringLiteral(".Take1.wma.pcm")));
    // What a killed recording leaves: the start of an ASF file and 3 s of sound.
    QVERIFY(writeFile(path, QByteArray("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8) + QByteArray(5000, '\0')));
    QByteArray sound;
    for (int i = 0; i < 44100 * 3; ++i) {
        // Three seconds of a 440 Hz sine at amplitude 8000, written to both channels of each
        // frame.
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        for (int c = 0; c < 2; ++c)
            sound.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    // The one extra byte is less than a 4-byte stereo frame, and the rebuild must cope with it.
    QVERIFY(writeFile(pcm, sound + "z")); // and a cut-off frame
    // Start time 7; the journal names the side file that holds the sound for the rebuild.
    std::unique_ptr<RecordingJournal> journal =
        RecordingJournal::Create(data.path(), {path, FormatWma, 44100, 2, 7, pcm});
    QVERIFY(journal);
    journal.reset();

    const QList<RecoveredFile> found = RecoverRecordings(data.path());
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.front().repaired, qPrintable(found.front().error));
    // The side file is removed after the rebuild.
    QVERIFY(!QFile::exists(pcm));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Take1.wma")});
    std::unique_ptr<audio::AudioFileDecoder> decoder = audio::AudioFileDecoder::open(QFile::encodeName(path).toStdString());
    QVERIFY(decoder);
    QCOMPARE(decoder->rate(), 44100);
    QCOMPARE(decoder->channels(), 2);
    std::vector<std::int16_t> buffer(4096 * 2);
    std::int64_t frames = 0;
    // Counts every decoded frame, 4096 at a time, until read returns 0 or less.
    for (std::int64_t n; (n = decoder->read(buffer.data(), 4096)) > 0;)
        frames += n;
    // 132300 frames at 44100 Hz make 3 s, which must be met within 0.1 s.
    QVERIFY2(std::abs(double(frames) / 44100 - 3.0) < 0.1, qPrintable(QString::number(frames)));
    // The journal is gone, so a second start finds nothing.
    QVERIFY(RecoverRecordings(data.path()).isEmpty());
}

void TestRecordingJournal::wmaWithoutItsSoundIsKept()
{
    QTemporaryDir data, out;
    const QString path = out.filePath(QStringLiteral("Take1.wma"));
    const QByteArray partial("\x30\x26\xb2\x75 part of a file", 20);
    QVERIFY(writeFile(path, partial));
    // Names a side file that was never written.
    std::unique_ptr<RecordingJournal> journal = RecordingJournal::Create(
        data.path(), {path, FormatWma, 44100, 2, 7, out.filePath(QStringLiteral(".Take1.wma.pcm"))});
    QVERIFY(journal);
    journal.reset();
    const QList<RecoveredFile> found = RecoverRecordings(data.path());
    QCOMPARE(found.size(), 1);
    // The file is reported but not repaired, with a reason given.
    QVERIFY(!found.front().repaired);
    QVERIFY(!found.front().error.isEmpty());
    // Without its side file, the partial WMA is kept byte for byte.
    QCOMPARE(readFile(path), partial);
    // The journal is deleted even though the repair failed, so a later start does not try again.
    QVERIFY(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordingJournal)
#include "test_recording_journal.moc"
