// Damaged and crafted media through the file decoder (playback and duration
// measuring both open files this way): files cut off, bit-flipped, with
// absurd header fields, empty, things that are not files, and a playlist
// that names a web address. Built at test time from a few real files made
// with ffmpeg, lame and oggenc; the sanitizer build runs the same rows.
#include "audio/AudioFileDecoder.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void putLe32(QByteArray &b, int at, quint32 v)
{
    if (at + 4 > b.size())
        return;
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

void putLe16(QByteArray &b, int at, quint16 v)
{
    if (at + 2 > b.size())
        return;
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

struct Outcome {
    bool opened = false;
    std::int64_t total = -1;
    std::int64_t read = 0;
};

// Everything a player and the file list do with a file: open, measure,
// read through, seek back and read again.
Outcome decode(const QString &path)
{
    Outcome o;
    auto d = audio::AudioFileDecoder::open(QFile::encodeName(path).toStdString());
    if (!d)
        return o;
    o.opened = true;
    o.total = d->totalFrames();
    std::vector<std::int16_t> buffer(4096 * 2);
    // Bounded: no test file holds more than a few seconds.
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t n = d->read(buffer.data(), 4096);
        if (n <= 0)
            break;
        o.read += n;
    }
    if (o.total > 0) {
        d->seekFrame(o.total / 2);
        d->read(buffer.data(), 4096);
        d->seekFrame(0);
        d->read(buffer.data(), 4096);
    }
    return o;
}

// Runs decode on a thread of its own; nullopt when it does not return in time.
std::optional<Outcome> decodeWithin(const QString &path, int seconds)
{
    auto done = std::make_shared<std::promise<Outcome>>();
    auto result = done->get_future();
    std::thread([path, done] { done->set_value(decode(path)); }).detach();
    QElapsedTimer t;
    t.start();
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (t.elapsed() > seconds * 1000)
            return std::nullopt;
    }
    return result.get();
}

} // namespace

class TestHostileMedia : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void craftedFiles_data();
    void craftedFiles();
    void notFiles_data();
    void notFiles();
    void playlistNamingTheWeb();

private:
    QTemporaryDir m_dir;
    QMap<QString, QByteArray> m_bases; // extension -> a real file
};

void TestHostileMedia::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString wav = m_dir.filePath("base.wav");
    const QString wavMono = m_dir.filePath("base-mono.wav");
    auto r = testsupport::run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", wav});
    QCOMPARE(r.exitCode, 0);
    r = testsupport::run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=1000:duration=1:sample_rate=22050", wavMono});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(testsupport::run("lame", {"--quiet", "-V", "4", wav, m_dir.filePath("base.mp3")}).exitCode, 0);
    QCOMPARE(testsupport::run("oggenc", {"-Q", "-o", m_dir.filePath("base.ogg"), wav}).exitCode, 0);
    QCOMPARE(testsupport::run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "128k",
                                         m_dir.filePath("base.wma")}).exitCode, 0);
    for (const QString &ext : {"wav", "mp3", "ogg", "wma"}) {
        m_bases.insert(ext, readAll(m_dir.filePath("base." + ext)));
        QVERIFY(m_bases[ext].size() > 1000);
        // The originals decode.
        const Outcome whole = decode(m_dir.filePath("base." + ext));
        QVERIFY2(whole.opened && whole.total > 80000 && whole.read == whole.total, qPrintable(ext));
    }
    m_bases.insert("mono.wav", readAll(wavMono));
}

void TestHostileMedia::craftedFiles_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused"); // must not open at all

    QTest::newRow("zero-length") << "mp3" << QByteArray() << true;
    for (auto it = m_bases.cbegin(); it != m_bases.cend(); ++it) {
        const QString ext = it.key().endsWith("wav") ? "wav" : it.key();
        const QByteArray base = it.value();
        const QByteArray tag = it.key().toLatin1();
        // Cut off.
        for (int cut : {1, 4, 11, 12, 36, 44, 100, 417, 512, 4096, int(base.size() / 2), int(base.size() - 1)}) {
            if (cut < base.size())
                QTest::addRow("%s cut at %d", tag.constData(), cut) << ext << base.left(cut) << (cut < 12);
        }
        // Bit flips, from 1 to 64 bytes, anywhere or within the first 512 bytes.
        std::mt19937 random(0x5eed + quint32(base.size()));
        for (int i = 0; i < 40; ++i) {
            QByteArray flipped = base;
            const int flips = 1 + int(random() % 64);
            const int span = i % 2 ? int(flipped.size()) : qMin(512, int(flipped.size()));
            for (int k = 0; k < flips; ++k)
                flipped[int(random() % quint32(span))] ^= char(1u << (random() % 8));
            QTest::addRow("%s flipped %d (%d bytes)", tag.constData(), i, flips) << ext << flipped << false;
        }
        // Headers overwritten.
        for (int n : {16, 64, 256}) {
            for (char fill : {char(0xFF), char(0x00)}) {
                QByteArray b = base;
                b.replace(0, n, QByteArray(n, fill));
                QTest::addRow("%s first %d bytes 0x%02x", tag.constData(), n, quint8(fill))
                    << ext << b << false;
            }
        }
        // Random bytes after a valid start, and the file doubled.
        QTest::addRow("%s tail of noise", tag.constData())
            << ext << (base.left(base.size() / 3) + QByteArray(base.size(), char(0xA5))) << false;
        QTest::addRow("%s twice", tag.constData()) << ext << (base + base) << false;
    }
    // Absurd header fields of a RIFF WAVE file.
    const QByteArray wav = m_bases["wav"];
    const struct {
        const char *name;
        int at;
        int bytes;
        quint32 value;
    } fields[] = {
        {"riff size max", 4, 4, 0xFFFFFFFF}, {"fmt size huge", 16, 4, 0xFFFFFFF0},
        {"fmt size 0", 16, 4, 0},            {"format tag 0", 20, 2, 0},
        {"format tag extensible", 20, 2, 0xFFFE}, {"channels 0", 22, 2, 0},
        {"channels 65535", 22, 2, 0xFFFF},  {"channels 64", 22, 2, 64},
        {"rate 0", 24, 4, 0},               {"rate 4e9", 24, 4, 0xFFFFFFFF},
        {"rate 1", 24, 4, 1},               {"byte rate 0", 28, 4, 0},
        {"block align 0", 32, 2, 0},        {"block align 65535", 32, 2, 0xFFFF},
        {"bits 0", 34, 2, 0},               {"bits 65535", 34, 2, 0xFFFF},
        {"bits 7", 34, 2, 7},               {"data size max", 40, 4, 0xFFFFFFFF},
        {"data size 0", 40, 4, 0},          {"data id changed", 36, 4, 0x41414141},
    };
    for (const auto &f : fields) {
        QByteArray b = wav;
        if (f.bytes == 4)
            putLe32(b, f.at, f.value);
        else
            putLe16(b, f.at, quint16(f.value));
        QTest::addRow("wav %s", f.name) << "wav" << b << false;
    }
    // An ID3v2 tag that claims to be 256 MB, in front of the MP3.
    QTest::newRow("mp3 huge id3 tag")
        << "mp3" << (QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + m_bases["mp3"]) << false;
    QTest::newRow("mp3 id3 tag only")
        << "mp3" << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, 0) << true;
    // An ASF header object that claims to be huge; an Ogg page with 255 segments.
    QByteArray asf = m_bases["wma"];
    putLe32(asf, 16, 0xFFFFFFF0);
    putLe32(asf, 20, 0x7FFFFFFF);
    QTest::newRow("wma huge header object") << "wma" << asf << false;
    QByteArray ogg = m_bases["ogg"];
    if (ogg.size() > 27)
        ogg[26] = char(0xFF);
    QTest::newRow("ogg 255 segments") << "ogg" << ogg << false;
}

void TestHostileMedia::craftedFiles()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    const QString path = m_dir.filePath("crafted." + ext);
    QVERIFY(writeAll(path, bytes));
    const std::optional<Outcome> o = decodeWithin(path, 60);
    QVERIFY2(o.has_value(), "the decoder did not return within a minute");
    if (refused)
        QVERIFY(!o->opened);
    if (o->opened && o->total >= 0) {
        // What is read is about what was measured (a damaged MP3 can decode
        // a block longer when read than when counted); nothing claims hours.
        QVERIFY2(o->read <= o->total + o->total / 50 + 4608,
                 qPrintable(QString("%1 read, %2 measured").arg(o->read).arg(o->total)));
        QVERIFY(o->total < 3600LL * 768000);
    }
}

void TestHostileMedia::notFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("/dev/zero") << "zero";
    QTest::newRow("symlink to /dev/urandom") << "urandom";
    QTest::newRow("missing") << "missing";
}

void TestHostileMedia::notFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("x.mp3");
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("x.mp3"));
    else if (kind == "zero")
        path = "/dev/zero";
    else if (kind == "urandom")
        QVERIFY(QFile::link("/dev/urandom", path));
    const std::optional<Outcome> o = decodeWithin(path, 10);
    if (!o)
        qFatal("opening %s does not return", qPrintable(kind)); // a thread hangs: end here
    QVERIFY(!o->opened);
}

void TestHostileMedia::playlistNamingTheWeb()
{
    // A playlist under an audio file's name points at a real MP3 on a web
    // server: nothing is fetched, the file does not play.
    testsupport::PageServer server;
    QVERIFY(server.listen());
    testsupport::PageServer::Route route;
    route.body = m_bases["mp3"];
    server.setRoute("/x.mp3", route);
    // A playlist under its usual name (the only one FFmpeg takes it by) and
    // a concatenation list under an audio file's name.
    for (const auto &[name, playlist] :
         {std::pair{QString("list.m3u8"), QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:2,\n" + server.url("/x.mp3").toUtf8() +
                     "\n#EXT-X-ENDLIST\n")},
          std::pair{QString("list.mp3"),
                    QByteArray("ffconcat version 1.0\nfile '" + server.url("/x.mp3").toUtf8() + "'\n")}}) {
        const QString path = m_dir.filePath(name);
        QVERIFY(writeAll(path, playlist));
        const std::optional<Outcome> o = decodeWithin(path, 30);
        QVERIFY(o.has_value());
        QVERIFY(!o->opened);
        QCOMPARE(server.requests("/x.mp3"), 0);
    }
}

QTEST_GUILESS_MAIN(TestHostileMedia)
#include "test_hostile_media.moc"
