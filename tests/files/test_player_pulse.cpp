// The player of the main window against the private sound server: a WAV and
// an MP3 file play to their end and the player stops by itself; the volume
// bar and the mute button set the playing stream's volume as the server
// shows it (pactl list sink-inputs).
#include "app/Application.h"
#include "app/Unit1.h"
#include "audio/WavHeader.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"
#include "files/Player.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>
#include <vector>

namespace {

// Writes a stereo 16-bit WAV at 44100 Hz holding a 523 Hz sine at amplitude 9000, the same sample
// on both channels. For example, 3.0 seconds gives 132300 frames and 264600 samples.
bool writeToneWav(const QString &path, double seconds)
{
    constexpr int rate = 44100;
    const int frames = int(std::lround(seconds * rate));
    // The samples are interleaved, two per frame: the left at index 2i and the right at 2i+1.
    std::vector<std::int16_t> pcm(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        pcm[std::size_t(i) * 2] = pcm[std::size_t(i) * 2 + 1] =
            std::int16_t(std::lround(9000 * std::sin(2 * M_PI * 523 * i / rate)));
    return testsupport::writeWav(path, rate, 2, pcm);
}

// The volumes in percent of the server's playback streams, in its own words
// ("Volume: front-left: 39322 /  60% / ..."), one list per stream.
QList<QList<int>> sinkInputVolumes()
{
    // If pactl prints nothing, the result is an empty list. The tests read an empty list as "no
    // stream plays".
    const auto r = testsupport::run("pactl", {"list", "sink-inputs"}, 20000);
    QList<QList<int>> streams;
    // It is static, so it is compiled once. Each "N%" on a line captures N.
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
        const QString t = line.trimmed();
        // Only lines that begin with "Volume:" after trimming are counted, so "Base Volume:" lines
        // are skipped. Each stream adds exactly one list.
        if (!t.startsWith(QLatin1String("Volume:")))
            continue;
        QList<int> levels;
        // Each channel's percent is added in the server's order, so a stereo stream at 60% gives
        // {60, 60}.
        for (auto it = percent.globalMatch(t); it.hasNext();)
            levels << it.next().captured(1).toInt();
        streams << levels;
    }
    return streams;
}

} // namespace

// Runs against the real audio backend, so every test needs a running sound server. init checks for
// one before building the window.
class TestPlayerPulse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void volumeAndMuteOnTheServer();

private:
    void startPlaying(const QString &file);

    // Made once in initTestCase and copied into each test's fresh audio folder. m_data is replaced
    // in every init.
    QTemporaryDir m_files;
    QScopedPointer<QTemporaryDir> m_data;
    QScopedPointer<TForm1> m_form;
    QStringList m_messages;
};

void TestPlayerPulse::initTestCase()
{
    QVERIFY(writeToneWav(m_files.filePath("three.wav"), 3.0));
    // The MP3 is encoded from the 3-second WAV, so both data rows of playsToTheEnd expect the same
    // length of 3.
    QCOMPARE(testsupport::run("lame", {"--quiet", "-b", "128", m_files.filePath("three.wav"),
                                       m_files.filePath("three.mp3")})
                 .exitCode,
             0);
    // Twenty seconds outlasts every wait in volumeAndMuteOnTheServer, so the stream does not end
    // by itself during that test.
    QVERIFY(writeToneWav(m_files.filePath("twenty.wav"), 20.0));
}

void TestPlayerPulse::init()
{
    VOX_REQUIRE_PULSE();
    m_messages.clear();
    // The hooks collect message texts instead of showing dialogs. Errors are prefixed, so a
    // comparison with an empty list catches both kinds.
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
    m_data.reset(new QTemporaryDir);
    m_form.reset(new TForm1(audio::backend()));
    // The data and audio folders are set before FormCreate, and files are copied into AudioDir
    // only after it.
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    m_form->FormCreate();
    QCOMPARE(m_messages, QStringList());
    for (const char *name : {"three.wav", "three.mp3", "twenty.wav"})
        QVERIFY(QFile::copy(m_files.filePath(name), ProjectDir()->AudioDir + name));
}

void TestPlayerPulse::cleanup()
{
    // The window is destroyed before the backend is released. The hooks are reset last, so no
    // later test writes into this object's list.
    m_form.reset();
    audio::backend().release();
    messageBoxHooks() = MessageBoxHooks();
}

void TestPlayerPulse::startPlaying(const QString &file)
{
    TForm1 &f = *m_form;
    // Only the name column is filled. startPlaying then expects the State column to read
    // kStatePlay.
    auto *row = new QTreeWidgetItem(QStringList{file, "", "", "", ""});
    f.ListView1->insertTopLevelItem(0, row);
    f.ListView1->setCurrentItem(row);
    // The click comes first, then the double click that starts playback.
    f.ListView1Click();
    f.ListView1DblClick();
    QCOMPARE(m_messages, QStringList());
    QVERIFY(f.PlayStream != 0);
    QCOMPARE(row->text(files::ColumnState), files::kStatePlay);
}

void TestPlayerPulse::playsToTheEnd_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("WAV") << "three.wav";
    QTest::newRow("MP3") << "three.mp3";
}

void TestPlayerPulse::playsToTheEnd()
{
    QFETCH(QString, file);
    TForm1 &f = *m_form;
    startPlaying(file);
    QCOMPARE(audio::backend().activity(f.PlayStream), audio::Activity::Playing);
    // This is a retry because the bar's maximum may be set only once the length of the file is
    // known.
    QTRY_COMPARE(f.TrackBar2->maximum(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(f.Label8->text(), QString("00:00:02"), 5000);
    // The timer stopping marks the player's own stop at the end. At that point the clock has moved
    // from 00:00:02 to the end, 00:00:03.
    QTRY_VERIFY_WITH_TIMEOUT(!f.Timer3->isActive(), 5000);
    QCOMPARE(f.Label8->text(), QString("00:00:03"));
    QCOMPARE(f.ListView1->topLevelItem(0)->text(files::ColumnState), files::kStateStop);
    QCOMPARE(f.PlayStream, audio::Handle(0));
    QVERIFY(!f.SpeedButton21->isChecked());
    // Once the player has stopped by itself, the server lists no playback stream.
    QCOMPARE(sinkInputVolumes().size(), 0);
}

void TestPlayerPulse::volumeAndMuteOnTheServer()
{
    TForm1 &f = *m_form;
    // The bar is set before playing, so the new stream starts at 100%.
    f.TrackBar3->setValue(100);
    startPlaying("twenty.wav");
    QTRY_COMPARE(sinkInputVolumes(), QList<QList<int>>({{100, 100}}));
    f.TrackBar3->setValue(60);
    QTRY_COMPARE(sinkInputVolumes(), QList<QList<int>>({{60, 60}}));
    f.SpeedButton18->click();
    QVERIFY(f.SpeedButton18->isChecked());
    // Mute sends 0% to the server. Unmuting restores the bar to 60 and the server to 60%.
    QTRY_COMPARE(sinkInputVolumes(), QList<QList<int>>({{0, 0}}));
    f.SpeedButton18->click();
    QCOMPARE(f.TrackBar3->value(), 60);
    QTRY_COMPARE(sinkInputVolumes(), QList<QList<int>>({{60, 60}}));
    // A file started now plays at the bar's volume.
    f.ListView1DblClick();
    QTRY_COMPARE(sinkInputVolumes(), QList<QList<int>>({{60, 60}}));
    // Stopping removes the stream from the server.
    f.SpeedButton13Click();
    QTRY_COMPARE(sinkInputVolumes().size(), 0);
    f.TrackBar3->setValue(100);
}

VOX_WINDOW_TEST_MAIN(TestPlayerPulse)
#include "test_player_pulse.moc"
