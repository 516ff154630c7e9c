// The player of the main window on the fake audio layer (file streams play
// real files in real time): the ways to start a file, the State column, the
// display mode, the status line and the buttons; playing to the end; pause,
// resume and stop; seeking only when the left button is released; volume
// and mute; files that cannot be played; Record while a file plays; a length
// known only later; a stream freed by a device change; the list's click and
// menu; and the Options entries that show the two hidden bands.
#include <algorithm>
#include "app/Application.h"
#include "app/Unit1.h"
#include "audio/WavHeader.h"
#include "base/AppError.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"
#include "files/Player.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"
#include "support/WindowTestMain.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>
#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 8000;

// Mono 16-bit WAV of a 440 Hz tone.
bool writeToneWav(const QString &path, double seconds)
{
    const int frames = int(std::lround(seconds * kRate));
    std::vector<std::int16_t> pcm(std::size_t(frames), 0);
    for (int i = 0; i < frames; ++i)
        pcm[std::size_t(i)] = std::int16_t(std::lround(9000 * std::sin(2 * M_PI * 440 * i / kRate)));
    return testsupport::writeWav(path, kRate, 1, pcm);
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.cacheKey() == b.cacheKey();
}

// Seconds of the stream's position.
double positionSeconds(audio::AudioBackend &audio, audio::Handle stream)
{
    return audio.bytesToSeconds(stream, audio.position(stream));
}

} // namespace

class TestPlayerWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startPaths_data();
    void startPaths();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void pauseResumeStop();
    void playButtonWhilePlayingStartsAgain();
    void anotherRowWhilePlaying();
    void stopButtonNeedsARow();
    void seekOnlyOnRelease();
    void lengthKnownLater();
    void volumeAndMute();
    void cannotPlay_data();
    void cannotPlay();
    void recordWhilePlayingStopsThePlayer();
    void freedStreamStopsThePlayer();
    void endWithoutSelectedRow();
    void listClickEnablesThePlayerBar();
    void listMenu();
    void optionsShowTheBands();
    void bandsShownAtStart();

private:
    // A row for a file of the output folder, added on top.
    QTreeWidgetItem *addRow(const QString &name, const QString &state = QString());
    void clickRow(QTreeWidgetItem *row);
    QString state(const QString &name) const;
    TForm1 &f() { return *m_form; }
    // A new window through its creation sequence, on the same folders.
    TForm1 &newWindow();

    QTemporaryDir m_files;   // files made once, copied into the output folder
    QScopedPointer<QTemporaryDir> m_data;
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
    QStringList m_messages;
    QStringList m_questions;
};

void TestPlayerWindow::initTestCase()
{
    QVERIFY(writeToneWav(m_files.filePath("three.wav"), 3.0));
    QVERIFY(writeToneWav(m_files.filePath("ten.wav"), 10.0));
    const auto lame = testsupport::run("lame", {"--quiet", "-b", "32", m_files.filePath("three.wav"),
                                                m_files.filePath("three.mp3")});
    QCOMPARE(lame.exitCode, 0);
    // A WAV file cut inside its header, and bytes that are no audio at all.
    QFile whole(m_files.filePath("three.wav"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile cut(m_files.filePath("cut.wav"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(30));
    QByteArray noise(20000, 0);
    quint32 x = 99;
    for (char &c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 24);
    }
    QFile garbage(m_files.filePath("garbage.mp3"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(noise);
    // Nothing at all; a FIFO (opening it must not wait for a writer); a WAV
    // file whose header is overwritten.
    QFile empty(m_files.filePath("empty.mp3"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QCOMPARE(mkfifo(QFile::encodeName(m_files.filePath("fifo.wav")).constData(), 0600), 0);
    QVERIFY(whole.seek(0));
    QByteArray ff = whole.readAll();
    ff.replace(0, 44, QByteArray(44, char(0xFF)));
    QFile ffFile(m_files.filePath("ff.wav"));
    QVERIFY(ffFile.open(QIODevice::WriteOnly));
    ffFile.write(ff);
}

void TestPlayerWindow::init()
{
    m_messages.clear();
    m_questions.clear();
    messageBoxHooks().showMessage = [this](const QString &text) { m_messages << text; };
    messageBoxHooks().showError = [this](const QString &text) { m_messages << "error: " + text; };
    messageBoxHooks().askOkCancel = [this](const QString &text) {
        m_questions << text;
        return true;
    };
    m_data.reset(new QTemporaryDir);
    m_audio.reset(new testing::FakeAudioBackend(
        {{"Sound Card", true, {{"Line In", audio::kInputTypeLine, 1.0f}}}}));
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    m_form->FormCreate();
    QCOMPARE(m_messages, QStringList());
    for (const char *name : {"three.wav", "ten.wav", "three.mp3", "cut.wav", "garbage.mp3"})
        QVERIFY(QFile::copy(m_files.filePath(name), ProjectDir()->AudioDir + name));
    // As a user sees the list: the band shown and expanded.
    m_form->ShowFilesManager1->trigger();
    m_form->SpeedButton1->click();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
    QVERIFY(m_form->ListView1->isVisible());
}

TForm1 &TestPlayerWindow::newWindow()
{
    m_form.reset();
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    m_form->FormCreate();
    return *m_form;
}

void TestPlayerWindow::cleanup()
{
    m_form.reset();
    m_audio.reset();
    messageBoxHooks() = MessageBoxHooks();
}

QTreeWidgetItem *TestPlayerWindow::addRow(const QString &name, const QString &state)
{
    auto *row = new QTreeWidgetItem(QStringList{name, "2014-6-16 10:00:00", "00:00:03", "0.05 MB", state});
    f().ListView1->insertTopLevelItem(0, row);
    return row;
}

void TestPlayerWindow::clickRow(QTreeWidgetItem *row)
{
    QTest::mouseClick(f().ListView1->viewport(), Qt::LeftButton, {},
                      f().ListView1->visualItemRect(row).center());
    QVERIFY(row->isSelected());
}

QString TestPlayerWindow::state(const QString &name) const
{
    const auto rows = m_form->ListView1->findItems(name, Qt::MatchExactly);
    return rows.isEmpty() ? QStringLiteral("(no row)") : rows.first()->text(files::ColumnState);
}

void TestPlayerWindow::startPaths_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("double click") << "double click";
    QTest::newRow("play button") << "play button";
    QTest::newRow("list menu Play") << "menu";
    QTest::newRow("space") << "space";
}

void TestPlayerWindow::startPaths()
{
    QFETCH(QString, how);
    addRow("ten.wav", "Saved");
    QTreeWidgetItem *row = addRow("three.wav", "Stop");
    clickRow(row);
    QVERIFY(f().RecordChannel != 0);   // monitoring
    const QString statusBefore = f().Label15->text();

    if (how == "double click")
        QTest::mouseDClick(f().ListView1->viewport(), Qt::LeftButton, {},
                           f().ListView1->visualItemRect(row).center());
    else if (how == "play button")
        QTest::mouseClick(f().SpeedButton21, Qt::LeftButton);
    else if (how == "menu")
        f().P1->trigger();
    else
        QTest::keyClick(f().ListView1, Qt::Key_Space);

    QCOMPARE(m_messages, QStringList());
    QVERIFY(f().PlayStream != 0);
    QCOMPARE(m_audio->activity(f().PlayStream), audio::Activity::Playing);
    QCOMPARE(f().RecordChannel, audio::Handle(0));   // monitoring ended
    QCOMPARE(state("three.wav"), files::kStatePlay);
    QCOMPARE(state("ten.wav"), QString());
    QCOMPARE(f().DisplayMode(), TDisplayMode::Playback);
    QCOMPARE(f().Label8->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QVERIFY(statusBefore != "Playing three.wav");
    QCOMPARE(f().Label15->text(), QString("Playing three.wav"));
    QVERIFY(!f().Label15->font().bold());
    QVERIFY(f().SpeedButton21->isChecked());
    QVERIFY(!f().SpeedButton12->isChecked());
    QVERIFY(f().Timer3->isActive());
    QVERIFY(f().PosTimer->isActive());
    QCOMPARE(f().TrackBar2->value(), 0);
    QTRY_COMPARE(f().TrackBar2->maximum(), 3);
    // The time display keeps its text until the first tick.
    QCOMPARE(f().Label8->text(), QString("00:00:00"));
    QTRY_COMPARE_WITH_TIMEOUT(f().Label8->text(), QString("00:00:01"), 3000);
}

void TestPlayerWindow::playsToTheEnd_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("WAV") << "three.wav";
    QTest::newRow("MP3") << "three.mp3";
}

void TestPlayerWindow::playsToTheEnd()
{
    QFETCH(QString, file);
    QTreeWidgetItem *row = addRow(file);
    clickRow(row);
    QStringList shown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (shown.isEmpty() || shown.last() != f().Label8->text())
            shown << f().Label8->text();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    f().ListView1DblClick();
    QVERIFY(f().Timer3->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!f().Timer3->isActive(), 10000);
    // The last tick may have come between two looks of the watch.
    if (shown.last() != f().Label8->text())
        shown << f().Label8->text();
    // Not before the rounded end.
    QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));
    // Once a second the display moves on; a tick the busy machine delays may
    // skip a second, but the display never goes back and shows the end.
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join(' ')));
    QCOMPARE(shown.first(), QString("00:00:00"));
    QCOMPARE(shown.last(), QString("00:00:03"));
    for (const QString &text : shown)
        QVERIFY2(QStringList({"00:00:00", "00:00:01", "00:00:02", "00:00:03"}).contains(text),
                 qPrintable(shown.join(' ')));
    QVERIFY2(std::is_sorted(shown.begin(), shown.end()), qPrintable(shown.join(' ')));
    QCOMPARE(f().TrackBar2->maximum(), 3);
    QCOMPARE(f().TrackBar2->value(), 0);
    QCOMPARE(state(file), files::kStateStop);
    QCOMPARE(f().PlayStream, audio::Handle(0));
    QVERIFY(!f().SpeedButton21->isChecked());
    QVERIFY(!f().SpeedButton12->isChecked());
    QCOMPARE(m_audio->openChannels(), 0);
    // The mode stays; monitoring does not come back.
    QCOMPARE(f().DisplayMode(), TDisplayMode::Playback);
    QCOMPARE(f().RecordChannel, audio::Handle(0));
    QCOMPARE(m_messages, QStringList());
}

void TestPlayerWindow::pauseResumeStop()
{
    QTreeWidgetItem *row = addRow("ten.wav");
    clickRow(row);
    QTest::keyClick(f().ListView1, Qt::Key_Space);
    const audio::Handle stream = f().PlayStream;
    QCOMPARE(state("ten.wav"), files::kStatePlay);
    QTest::qWait(1200);

    // Space pauses.
    QTest::keyClick(f().ListView1, Qt::Key_Space);
    QCOMPARE(m_audio->activity(stream), audio::Activity::Paused);
    QCOMPARE(state("ten.wav"), files::kStatePause);
    QVERIFY(f().SpeedButton12->isChecked());
    QVERIFY(!f().SpeedButton21->isChecked());
    QVERIFY(f().Timer3->isActive());
    const double pausedAt = positionSeconds(*m_audio, stream);
    QTest::qWait(1100);
    QCOMPARE(positionSeconds(*m_audio, stream), pausedAt);

    // Space resumes where it paused.
    QTest::keyClick(f().ListView1, Qt::Key_Space);
    QCOMPARE(m_audio->activity(stream), audio::Activity::Playing);
    QCOMPARE(f().PlayStream, stream);
    QCOMPARE(state("ten.wav"), files::kStatePlay);
    QVERIFY(f().SpeedButton21->isChecked());
    QVERIFY(!f().SpeedButton12->isChecked());

    // The buttons do the same.
    QTest::mouseClick(f().SpeedButton12, Qt::LeftButton);
    QCOMPARE(m_audio->activity(stream), audio::Activity::Paused);
    QCOMPARE(state("ten.wav"), files::kStatePause);
    // Pause again while paused: nothing but the button itself.
    f().SpeedButton12Click();
    QCOMPARE(m_audio->activity(stream), audio::Activity::Paused);
    QCOMPARE(state("ten.wav"), files::kStatePause);
    QTest::mouseClick(f().SpeedButton21, Qt::LeftButton);
    QCOMPARE(m_audio->activity(stream), audio::Activity::Playing);
    QVERIFY(positionSeconds(*m_audio, stream) >= pausedAt);
    QCOMPARE(state("ten.wav"), files::kStatePlay);

    // Stop.
    QTest::mouseClick(f().SpeedButton13, Qt::LeftButton);
    QCOMPARE(f().PlayStream, audio::Handle(0));
    QCOMPARE(m_audio->openChannels(), 0);
    QCOMPARE(state("ten.wav"), files::kStateStop);
    QVERIFY(!f().SpeedButton21->isChecked());
    QVERIFY(!f().SpeedButton12->isChecked());
    QVERIFY(!f().Timer3->isActive());
    QCOMPARE(f().TrackBar2->value(), 0);
    QCOMPARE(f().DisplayMode(), TDisplayMode::Playback);
    QCOMPARE(f().RecordChannel, audio::Handle(0));
    // Space after a stop starts the file anew.
    QTest::keyClick(f().ListView1, Qt::Key_Space);
    QVERIFY(f().PlayStream != 0);
    QCOMPARE(state("ten.wav"), files::kStatePlay);
    QVERIFY(positionSeconds(*m_audio, f().PlayStream) < 0.5);
}

void TestPlayerWindow::playButtonWhilePlayingStartsAgain()
{
    clickRow(addRow("ten.wav"));
    f().SpeedButton21Click();
    const audio::Handle first = f().PlayStream;
    QTRY_VERIFY_WITH_TIMEOUT(positionSeconds(*m_audio, first) >= 1.0, 5000);
    QTest::mouseClick(f().SpeedButton21, Qt::LeftButton);
    QVERIFY(f().PlayStream != first);
    QCOMPARE(m_audio->openChannels(), 1);
    QVERIFY(positionSeconds(*m_audio, f().PlayStream) < 0.5);
    QVERIFY(f().SpeedButton21->isChecked());
    QCOMPARE(state("ten.wav"), files::kStatePlay);
}

void TestPlayerWindow::anotherRowWhilePlaying()
{
    QTreeWidgetItem *ten = addRow("ten.wav");
    QTreeWidgetItem *three = addRow("three.wav");
    clickRow(ten);
    f().ListView1DblClick();
    const audio::Handle first = f().PlayStream;
    QTest::mouseDClick(f().ListView1->viewport(), Qt::LeftButton, {},
                       f().ListView1->visualItemRect(three).center());
    QVERIFY(f().PlayStream != first);
    QCOMPARE(m_audio->openChannels(), 1);
    QCOMPARE(state("ten.wav"), QString());
    QCOMPARE(state("three.wav"), files::kStatePlay);
    QCOMPARE(f().Label15->text(), QString("Playing three.wav"));
}

void TestPlayerWindow::stopButtonNeedsARow()
{
    addRow("three.wav", "Saved");
    QTreeWidgetItem *ten = addRow("ten.wav");
    clickRow(ten);
    f().ListView1DblClick();
    // No row selected: stop does nothing, even while a file plays.
    f().ListView1->clearSelection();
    f().SpeedButton13Click();
    QVERIFY(f().PlayStream != 0);
    QVERIFY(f().Timer3->isActive());
    QCOMPARE(state("ten.wav"), files::kStatePlay);
    // A row selected, nothing playing: the first row with a State becomes "Stop".
    ten->setSelected(true);
    f().SpeedButton13Click();
    QCOMPARE(state("ten.wav"), files::kStateStop);
    // Playing emptied the other rows' States; one saved since, say.
    ten->setText(files::ColumnState, QString());
    f().ListView1->topLevelItem(1)->setText(files::ColumnState, files::kStateSaved);
    f().SpeedButton13Click();
    QCOMPARE(state("ten.wav"), QString());
    QCOMPARE(state("three.wav"), files::kStateStop);
    QCOMPARE(f().PlayStream, audio::Handle(0));
}

void TestPlayerWindow::seekOnlyOnRelease()
{
    clickRow(addRow("ten.wav"));
    f().ListView1DblClick();
    const audio::Handle stream = f().PlayStream;
    QTRY_COMPARE(f().TrackBar2->maximum(), 10);
    QSlider *bar = f().TrackBar2;
    // The keyboard and the program move the bar without seeking.
    bar->setValue(6);
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->value(), 7);
    QCOMPARE(m_audio->calls("seek"), 0);
    // Nor does another button's release.
    QTest::mouseRelease(bar, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(m_audio->calls("seek"), 0);
    QVERIFY(positionSeconds(*m_audio, stream) < 2);
    // Releasing the left button seeks to where the bar stands.
    const int at = bar->value();
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_audio->calls("seek"), 1);
    const double position = positionSeconds(*m_audio, stream);
    QVERIFY2(position >= at && position < at + 0.5, qPrintable(QString::number(position)));
    QCOMPARE(f().PlayStream, stream);
    // The next tick shows the new position.
    QTRY_COMPARE_WITH_TIMEOUT(f().Label8->text(), files::SecondsToClock(at + 1), 3000);
    // The last second of the bar is the end of the file: the player stops.
    bar->setValue(bar->maximum());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(!f().Timer3->isActive(), 3000);
    QCOMPARE(state("ten.wav"), files::kStateStop);
}

void TestPlayerWindow::lengthKnownLater()
{
    // A file whose measuring takes long: playing starts at once.
    m_audio->holdLengths(true);
    clickRow(addRow("three.wav"));
    f().ListView1DblClick();
    QVERIFY(f().PlayStream != 0);
    QCOMPARE(state("three.wav"), files::kStatePlay);
    QCOMPARE(f().TrackBar2->maximum(), 0);
    // The time display follows meanwhile; nothing ends early.
    QTRY_COMPARE_WITH_TIMEOUT(f().Label8->text(), QString("00:00:01"), 3000);
    QVERIFY(f().Timer3->isActive());
    QCOMPARE(f().TrackBar2->maximum(), 0);
    // No seek before the length is known.
    QTest::mouseRelease(f().TrackBar2, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_audio->calls("seek"), 0);
    m_audio->holdLengths(false);
    QTRY_COMPARE(f().TrackBar2->maximum(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!f().Timer3->isActive(), 5000);
    QCOMPARE(state("three.wav"), files::kStateStop);
    QCOMPARE(f().Label8->text(), QString("00:00:03"));
}

void TestPlayerWindow::volumeAndMute()
{
    TForm1 &w = f();
    clickRow(addRow("three.wav"));
    QSlider *bar = w.TrackBar3;
    QToolButton *mute = w.SpeedButton18;
    QVERIFY(mute->isEnabled());
    // The bar started at the output volume.
    QCOMPARE(bar->value(), 100);
    QVERIFY(!mute->isChecked());
    QVERIFY(sameIcon(mute->icon(), w.SoundIcon[files::kPlayerSoundOnImage]));

    // Dragged to 0 and never muted by the button: unmuting leaves it at 0.
    bar->setValue(0);
    QVERIFY(mute->isChecked());
    QVERIFY(sameIcon(mute->icon(), w.SoundIcon[files::kPlayerMutedImage]));
    QCOMPARE(m_audio->currentOutputVolume(), 0.0f);
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(!mute->isChecked());
    QVERIFY(sameIcon(mute->icon(), w.SoundIcon[files::kPlayerSoundOnImage]));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(m_audio->currentOutputVolume(), 0.0f);

    // Volume 60, muted, unmuted: 60 again.
    bar->setValue(60);
    QCOMPARE(m_audio->currentOutputVolume(), 0.6f);
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(mute->isChecked());
    QVERIFY(sameIcon(mute->icon(), w.SoundIcon[files::kPlayerMutedImage]));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(w.TrackBar3Tag, 60);
    QCOMPARE(m_audio->currentOutputVolume(), 0.0f);

    // Playing while muted: the mute button stays down and the volume 0.
    w.ListView1DblClick();
    QVERIFY(w.SpeedButton21->isChecked());
    QVERIFY(mute->isChecked());
    QCOMPARE(m_audio->currentOutputVolume(), 0.0f);

    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(!mute->isChecked());
    QCOMPARE(bar->value(), 60);
    QCOMPARE(m_audio->currentOutputVolume(), 0.6f);
    // Play and pause keep their state through the mute button.
    QVERIFY(w.SpeedButton21->isChecked());

    // Moving the bar away from 0 lifts the mute button.
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(mute->isChecked());
    bar->setValue(25);
    QVERIFY(!mute->isChecked());
    QVERIFY(sameIcon(mute->icon(), w.SoundIcon[files::kPlayerSoundOnImage]));
    QCOMPARE(m_audio->currentOutputVolume(), 0.25f);
}

void TestPlayerWindow::cannotPlay_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("refused");
    QTest::newRow("cut off") << "cut.wav" << false;
    QTest::newRow("garbage") << "garbage.mp3" << false;
    QTest::newRow("missing") << "gone.wav" << false;
    QTest::newRow("zero-length") << "empty.mp3" << false;
    QTest::newRow("FIFO") << "fifo.wav" << false;
    QTest::newRow("header bytes 0xff") << "ff.wav" << false;
    QTest::newRow("refused by the sound server") << "three.wav" << true;
}

void TestPlayerWindow::cannotPlay()
{
    QFETCH(QString, file);
    QFETCH(bool, refused);
    addRow("ten.wav", "Saved");
    QTreeWidgetItem *row = addRow(file);
    clickRow(row);
    const QString status = f().Label15->text();
    const QString time = f().Label8->text();
    if (refused)
        m_audio->failNextPlay();
    f().ListView1DblClick();
    QCOMPARE(m_messages, QStringList{"Can't play the file."});
    QCOMPARE(state(file), QString());
    QCOMPARE(state("ten.wav"), QString("Saved"));
    QCOMPARE(f().DisplayMode(), TDisplayMode::Detector);
    QCOMPARE(f().Label15->text(), status);
    QCOMPARE(f().Label8->text(), time);
    QVERIFY(!f().SpeedButton21->isChecked());
    QVERIFY(!f().Timer3->isActive());
    QCOMPARE(f().TrackBar2->maximum(), 0);
    // Monitoring has ended; nothing plays.
    QCOMPARE(f().RecordChannel, audio::Handle(0));
    QVERIFY(f().PlayStream == 0 || m_audio->activity(f().PlayStream) == audio::Activity::Stopped);
}

void TestPlayerWindow::recordWhilePlayingStopsThePlayer()
{
    f().W3->trigger();   // WAV
    clickRow(addRow("ten.wav"));
    f().ListView1DblClick();
    QVERIFY(f().SpeedButton21->isChecked());
    QTest::qWait(300);
    f().ToolButton1Click();
    QCOMPARE(m_questions,
             QStringList{"A file is Playing. \n\nDo you want to stop it and Recording now?"});
    QVERIFY(f().IsRecording);
    QCOMPARE(f().PlayStream, audio::Handle(0));
    QVERIFY(!f().SpeedButton21->isChecked());
    QVERIFY(!f().Timer3->isActive());
    QCOMPARE(f().TrackBar2->value(), 0);
    QCOMPARE(state("ten.wav"), QString());
    QCOMPARE(f().ListView1->topLevelItem(0)->text(files::ColumnState), files::kStateRecord);
    QTest::qWait(300);
    f().ToolButton3Click();
    QTRY_VERIFY_WITH_TIMEOUT(!f().Saving(), 10000);
    QCOMPARE(f().ListView1->topLevelItem(0)->text(files::ColumnState), files::kStateSaved);
    QCOMPARE(m_messages, QStringList());
}

void TestPlayerWindow::freedStreamStopsThePlayer()
{
    clickRow(addRow("ten.wav"));
    f().ListView1DblClick();
    QVERIFY(f().PlayStream != 0);
    // Another input: monitoring restarts and the stream goes.
    f().ComboBox1Change();
    QCOMPARE(f().PlayStream, audio::Handle(0));
    QVERIFY(f().RecordChannel != 0);
    QTRY_VERIFY_WITH_TIMEOUT(!f().Timer3->isActive(), 3000);
    QCOMPARE(state("ten.wav"), files::kStateStop);
    QVERIFY(!f().SpeedButton21->isChecked());
    QCOMPARE(f().TrackBar2->value(), 0);
    QVERIFY(f().RecordChannel != 0);
    QCOMPARE(m_messages, QStringList());
}

void TestPlayerWindow::endWithoutSelectedRow()
{
    clickRow(addRow("three.wav"));
    f().ListView1DblClick();
    f().ListView1->clearSelection();
    QTRY_VERIFY_WITH_TIMEOUT(!f().Timer3->isActive(), 8000);
    QCOMPARE(state("three.wav"), files::kStateStop);
    QVERIFY(!f().SpeedButton21->isChecked());
    QCOMPARE(f().PlayStream, audio::Handle(0));
}

void TestPlayerWindow::listClickEnablesThePlayerBar()
{
    const QList<QWidget *> bar = f().Panel3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(bar.size(), 7);
    for (QToolButton *button : {f().SpeedButton21, f().SpeedButton12, f().SpeedButton13, f().sSpeedButton1,
                                f().SpeedButton18})
        QVERIFY(!button->isEnabled());
    QTreeWidgetItem *row = addRow("three.wav");
    clickRow(row);
    for (QWidget *control : bar)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    // A click that leaves no row selected.
    f().ListView1->clearSelection();
    QTest::mouseClick(f().ListView1->viewport(), Qt::LeftButton, {},
                      QPoint(10, f().ListView1->viewport()->height() - 5));
    QVERIFY(f().ListView1->selectedItems().isEmpty());
    for (QWidget *control : bar)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // Without a row, play does nothing.
    f().SpeedButton21Click();
    QCOMPARE(f().PlayStream, audio::Handle(0));
    QVERIFY(f().RecordChannel != 0);
}

void TestPlayerWindow::listMenu()
{
    QStringList texts;
    for (QAction *a : f().PopupMenu5->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(texts, QStringList({"Open Folder", "Open With...", "Play", "-", "Delete"}));
    QCOMPARE(f().ListView1->contextMenuPolicy(), Qt::CustomContextMenu);
    // Column widths; the State column takes the rest.
    for (const auto &[column, width] : {std::pair{0, 150}, {1, 120}, {2, 80}, {3, 80}})
        QCOMPARE(f().ListView1->columnWidth(column), width);
    QVERIFY(f().ListView1->header()->stretchLastSection());
    QCOMPARE(f().ListView1->palette().color(QPalette::Base), QColor(Qt::white));
}

void TestPlayerWindow::optionsShowTheBands()
{
    // A window as it starts: both bands hidden.
    IniFile(ConfigIniPath()).WriteString("Other", "ShowFilesManager", "0");
    TForm1 &w = newWindow();
    QVERIFY(w.Panel6->isHidden());
    QVERIFY(w.Panel9->isHidden());
    QVERIFY(!w.ShowFilesManager1->isChecked());
    QVERIFY(!w.ShowOutputSettings1->isChecked());
    const int base = w.height();
    const IniFile ini(ConfigIniPath());

    w.ShowFilesManager1->trigger();
    QVERIFY(!w.Panel6->isHidden());
    QCOMPARE(w.height(), base + bands::kCollapsed);
    QCOMPARE(ini.ReadString("Other", "ShowFilesManager", "?"), QString("1"));
    w.SpeedButton1->click();
    QCOMPARE(w.height(), base + bands::kFilesManager);
    QVERIFY(!w.StatusBar1->isHidden());

    w.ShowOutputSettings1->trigger();
    QVERIFY(!w.Panel9->isHidden());
    QCOMPARE(w.height(), base + bands::kFilesManager + bands::kCollapsed);
    QCOMPARE(ini.ReadString("Other", "ShowOutputSettings", "?"), QString("1"));
    w.SpeedButton11->click();
    QCOMPARE(w.height(), base + bands::kFilesManager + bands::kOutputSettings);

    w.ShowFilesManager1->trigger();
    QVERIFY(w.Panel6->isHidden());
    QCOMPARE(w.height(), base + bands::kOutputSettings);
    QCOMPARE(ini.ReadString("Other", "ShowFilesManager", "?"), QString("0"));
    w.ShowOutputSettings1->trigger();
    QCOMPARE(w.height(), base);
    QCOMPARE(ini.ReadString("Other", "ShowOutputSettings", "?"), QString("0"));
}

void TestPlayerWindow::bandsShownAtStart()
{
    IniFile(ConfigIniPath()).WriteString("Other", "ShowOutputSettings", "0");
    TForm1 &w = newWindow();
    QVERIFY(!w.Panel6->isHidden());
    QVERIFY(w.Panel9->isHidden());
    QVERIFY(w.ShowFilesManager1->isChecked());
    QVERIFY(!w.ShowOutputSettings1->isChecked());
    // Folded, as the band toggles start.
    QCOMPARE(w.Panel6->height(), bands::kCollapsed);
    QVERIFY(!w.SpeedButton1->isChecked());

    // A value that is no number is reported as any setting is.
    IniFile(ConfigIniPath()).WriteString("Other", "ShowOutputSettings", "yes");
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
    QVERIFY_THROWS_EXCEPTION(ConvertError, m_form->FormCreate());
}

VOX_WINDOW_TEST_MAIN(TestPlayerWindow)
#include "test_player_window.moc"
