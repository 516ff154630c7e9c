#pragma once
// A main window recording through its own Record, Pause and Stop handlers,
// on the fake audio layer (a sound card whose output mix carries a 1 kHz
// tone) or on the private sound server (the null sink's monitor as input,
// a tone played into the null sink). Shared by the recording tests.
#include "app/Application.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "options/OptionValues.h"
#include "support/FakeAudioBackend.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtMath>
#include <cmath>
#include <memory>

namespace recordingtest {

constexpr int kToneHz = 1000;
constexpr int kToneRate = 44100;
const QString kSinkDevice = QStringLiteral("Virtual_Sink");
const QString kSinkMonitor = QStringLiteral("Monitor of Virtual_Sink");

// Raw 16-bit stereo PCM of a tone at half of full scale.
inline bool writeToneFile(const QString &path, double seconds, int hz = kToneHz)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int frames = int(seconds * kToneRate);
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16(std::lround(16384 * std::sin(2 * M_PI * hz * i / kToneRate)));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return file.write(pcm) == pcm.size();
}

// Plays a raw tone file into the null sink with a short latency, so that its
// monitor carries the tone at once. Stopped when it goes out of scope.
class TonePlayer {
public:
    bool start(const QString &rawPath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!testsupport::pulseRuntimeDir().isEmpty())
            env.insert("XDG_RUNTIME_DIR", testsupport::pulseRuntimeDir());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("pacat"),
                        {"--playback", "--raw", "--latency-msec=20", "--device=vsink",
                         "--format=s16le", "--rate=44100", "--channels=2", rawPath});
        if (!m_process.waitForStarted(10000))
            return false;
        // An idle null sink has rendered up to two seconds ahead; its monitor
        // carries the tone in time only once that backlog has played out.
        int waited = 0;
        for (; waited < 100 && sinkLatencyUs() > 50000; ++waited)
            QTest::qWait(100);
        QTest::qWait(200);
        return m_process.state() == QProcess::Running && sinkLatencyUs() <= 50000;
    }

    // Latency of the null sink as the server reports it; -1 when unknown.
    static qint64 sinkLatencyUs()
    {
        const auto r = testsupport::run(QStringLiteral("pactl"), {"list", "sinks"}, 20000);
        bool inSink = false;
        for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
            const QString t = line.trimmed();
            if (t.startsWith("Name: "))
                inSink = t == QLatin1String("Name: vsink");
            else if (inSink && t.startsWith("Latency: "))
                return t.section(' ', 1, 1).toLongLong();
        }
        return -1;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ~TonePlayer() { stop(); }

private:
    QProcess m_process;
};

inline void pactl(const QStringList &args)
{
    testsupport::run(QStringLiteral("pactl"), args, 20000);
}

// Sample rate and channel count of a file's first audio stream.
inline QPair<int, int> streamFormat(const QString &path)
{
    const auto r = testsupport::run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "stream=sample_rate,channels", "-of",
                                                "default=nw=1:nk=1", path});
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    if (r.exitCode != 0 || lines.size() < 2)
        return {-1, -1};
    return {lines[0].trimmed().toInt(), lines[1].trimmed().toInt()};
}

// The fake audio layer's one sound card: its output mix carries the tone at
// half of full scale, like the one played into the null sink on the server.
const QString kFakeCard = QStringLiteral("Fake Sound Card");
const QString kFakeMix = QStringLiteral("Stereo Mix");
inline std::vector<testing::FakeDevice> fakeSoundCard()
{
    return {{kFakeCard.toStdString(),
             true,
             {{kFakeMix.toStdString(), audio::kInputTypeWaveMix, 1.0f, double(kToneHz), -6.0}}}};
}

// Where a recording window gets its audio.
enum class Layer {
    Fake,        // testing::FakeAudioBackend with fakeSoundCard()
    SoundServer, // the private PulseAudio server, recording the null sink's monitor
};

// Longest wait for a stopped recording's file: the encoder program gets 30 s
// to complete it.
constexpr int kSaveTimeoutMs = 60000;

// A main window in fresh data and output folders, through its creation
// sequence. Message boxes are noted; the question is answered with answerOk.
class RecordingWindow {
public:
    QTemporaryDir data;
    // Outlives the window (declared before it); null on the sound server.
    std::unique_ptr<testing::FakeAudioBackend> fake;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QStringList questions;
    bool answerOk = true;
    TonePlayer tone;

    explicit RecordingWindow(const QList<QPair<QString, QString>> &settings = {},
                             Layer layer = Layer::Fake)
    {
        messageBoxHooks().showMessage = [this](const QString &text) { messages << text; };
        messageBoxHooks().showError = [this](const QString &text) { messages << "error: " + text; };
        messageBoxHooks().askOkCancel = [this](const QString &text) {
            questions << text;
            return answerOk;
        };
        if (layer == Layer::Fake) {
            fake = std::make_unique<testing::FakeAudioBackend>(fakeSoundCard());
        } else {
            pactl({"set-source-volume", "vsink.monitor", "100%"});
            pactl({"set-source-mute", "vsink.monitor", "0"});
        }
        form.reset(new TForm1(audio()));
        ProjectDir()->SetDataDir(data.path());
        ProjectDir()->SetAudioDir(data.path() + "/audio");
        OptionValues().OutputName = QStringLiteral("Audio");
        OptionValues().ShowSaveMessage = false;
        IniFile ini(ProjectDir()->DataDir + "Config.ini");
        for (const auto &[where, value] : settings)
            ini.WriteString(where.section('/', 0, 0), where.section('/', 1), value);
        form->FormCreate();
        const int sink = layer == Layer::SoundServer ? form->ComboBox2->findText(kSinkDevice) : -1;
        if (sink >= 0) {
            form->ComboBox2->setCurrentIndex(sink);
            form->ComboBox2Change();
        }
        // Messages of the start-up are not the recording's.
        messages.clear();
    }

    ~RecordingWindow()
    {
        form.reset();
        tone.stop();
        messageBoxHooks() = MessageBoxHooks();
    }

    // The audio layer the window works with.
    audio::AudioBackend &audio() const
    {
        if (fake)
            return *fake;
        return audio::backend();
    }

    // Sound server only: plays the tone into the null sink until the window
    // goes; the monitor then delivers audio at once and steadily.
    bool playTone(double seconds = 20)
    {
        const QString raw = data.filePath("tone.raw");
        return writeToneFile(raw, seconds) && tone.start(raw);
    }

    // The window records the input that carries the tone.
    bool onToneInput() const
    {
        return form->ComboBox1->currentText() == (fake ? kFakeMix : kSinkMonitor);
    }

    QString audioDir() const { return ProjectDir()->AudioDir; }

    // Waits until a stopped recording's file is complete and the window has
    // shown what became of it (row, status line, messages). True at once
    // when no file is being completed.
    [[nodiscard]] bool waitSaved(int timeoutMs = kSaveTimeoutMs) const
    {
        return QTest::qWaitFor([this] { return !form->Saving(); }, timeoutMs);
    }

    // Stop, then the wait above.
    [[nodiscard]] bool stopAndWaitSaved(int timeoutMs = kSaveTimeoutMs)
    {
        form->ToolButton3Click();
        return waitSaved(timeoutMs);
    }

    // A short recording through Record and Stop, its file complete.
    [[nodiscard]] bool record(int ms)
    {
        form->ToolButton1Click();
        QTest::qWait(ms);
        return stopAndWaitSaved();
    }

    // Chooses a format from the format menu, then a rate and a channel entry
    // by their text (empty: keep the default selection), as the user does.
    void chooseFormat(int format, const QString &rateEntry = {}, const QString &channelEntry = {})
    {
        TForm1 &f = *form;
        const QList<QAction *> items{f.M1, f.W1, f.O1, f.W3};
        items[format]->trigger();
        if (!rateEntry.isEmpty()) {
            f.ComboBox4->setCurrentIndex(f.ComboBox4->findText(rateEntry));
            f.ComboBox4Change();
        }
        if (!channelEntry.isEmpty()) {
            f.ComboBox5->setCurrentIndex(f.ComboBox5->findText(channelEntry));
            f.ComboBox5Change();
        }
    }

    QTreeWidgetItem *row(int position) const { return form->ListView1->topLevelItem(position); }
    QString rowText(int position, int column) const
    {
        const QTreeWidgetItem *r = row(position);
        return r ? r->text(column) : QString();
    }
};

} // namespace recordingtest
