// CPU cost of an MP3 recording: the program (window offscreen, spectrum
// display off, Record for N seconds, Stop) next to the plain pipeline
// "parecord | lame" with the same settings (44100 Hz stereo, lame
// --alt-preset cbr 128), both recording the null sink's monitor while a tone
// plays into the sink. Prints CPU seconds per minute of recording for each
// (own process plus its finished child processes) and their ratio.
//
// Usage: record_cpu [seconds, default 15]. Needs a sound server with the
// null sink "vsink" (the private server of scripts/test.sh: PULSE_SERVER).
// Runs in private user folders.
#include "bench/PrivateUserFolders.h"

#include "app/Application.h"
#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "options/OptionValues.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtMath>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <map>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Passed to posix_spawnp, so each child process gets this process's environment, including PATH
// and PULSE_SERVER.
extern char **environ;

namespace {

// Entry looked up in the form's recording-device list; kSinkMonitorSource below is the source name
// given to parecord.
const char kSinkDevice[] = "Virtual_Sink";
const char kSinkMonitorSource[] = "vsink.monitor";

// Whole seconds plus microseconds as one figure, e.g. {2, 500000} gives 2.5.
double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU of this process and of its child processes that have been waited for.
struct Cpu {
    double self = 0;
    double children = 0;
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so a child's CPU
    // appears in a sample only after waitpid has collected it.
    static Cpu now()
    {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        return {seconds(self.ru_utime) + seconds(self.ru_stime),
                seconds(children.ru_utime) + seconds(children.ru_stime)};
    }
};

// CPU seconds of each live thread of this process, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    double seconds = 0;
};
// Read from /proc/self/task/<tid>/stat; utime and stime there are in clock ticks, which the
// division by sysconf(_SC_CLK_TCK) turns into seconds.
std::map<int, ThreadCpu> threadCpu()
{
    std::map<int, ThreadCpu> result;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return result;
    while (dirent *entry = readdir(dir)) {
        // "." and ".." give 0 from atoi and are skipped.
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or ')', so the last ')' marks its end.
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Fields after the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // At least 13 entries, so that index 12 exists.
        if (fields.size() < 13)
            continue;
        result[tid] = {text.mid(open + 1, close - open - 1).toStdString(),
                       (fields[11].toDouble() + fields[12].toDouble()) / ticks};
    }
    closedir(dir);
    return result;
}

// A thread missing from `before` counts from zero; threads that ended before `after` was taken are
// not listed. Example: 0.5 s used over 15 s of wall time prints 2.000.
void reportThreads(const std::map<int, ThreadCpu> &before, const std::map<int, ThreadCpu> &after,
                   double wallSeconds)
{
    std::printf("  per thread (CPU s per minute, live threads before Stop):\n");
    for (const auto &[tid, now] : after) {
        const auto was = before.find(tid);
        const double used = now.seconds - (was == before.end() ? 0.0 : was->second.seconds);
        if (used > 0)
            std::printf("    %-16s %6d %7.3f\n", now.name.c_str(), tid, used * 60.0 / wallSeconds);
    }
}

// A nested event loop, so the form's timers and queued work keep running while the bench waits.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A child process from an argument list (no shell), with optional standard
// input and output descriptors; -1 when it cannot start.
pid_t spawn(const std::vector<std::string> &args, int stdinFd = -1, int stdoutFd = -1,
            bool quiet = true)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Retries while waitpid is interrupted by a signal; returns the raw wait status.
int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One second of 1 kHz stereo s16 at 44100 Hz (44100 frames of 4 bytes, 176400 bytes) is built once
// and written secondsLong times; 1000 whole cycles per second make each repeat join without a
// jump.
bool writeTone(const QString &path, int secondsLong)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int rate = 44100;
    QByteArray pcm(rate * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < rate; ++i) {
        const qint16 v = qint16(std::lround(12000 * std::sin(2 * M_PI * 1000 * i / rate)));
        out[2 * i] = out[2 * i + 1] = v;
    }
    for (int s = 0; s < secondsLong; ++s)
        if (file.write(pcm) != pcm.size())
            return false;
    return true;
}

// CPU deltas scaled to one minute of wall time: own 1.2 s and children 3.0 s over 15 s give 4.2 x
// 4 = 16.8 s per minute.
void report(const char *what, const Cpu &before, const Cpu &after, double wallSeconds)
{
    const double self = after.self - before.self;
    const double children = after.children - before.children;
    const double perMinute = 60.0 / wallSeconds;
    std::printf("  %-34s %7.3f s CPU per minute (own %.3f, encoder/children %.3f)\n", what,
                (self + children) * perMinute, self * perMinute, children * perMinute);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a platform set, the window is drawn offscreen, so no display is needed; a value
    // given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int recordSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    PrivateUserFolders folders;
    VoxApplication app(argc, argv);
    messageBoxHooks().showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    messageBoxHooks().showError = messageBoxHooks().showMessage;
    // Any OK/Cancel question is answered OK, so no dialog stops the run.
    messageBoxHooks().askOkCancel = [](const QString &) { return true; };

    if (QStandardPaths::findExecutable("lame").isEmpty() || QStandardPaths::findExecutable("parecord").isEmpty()) {
        std::fprintf(stderr, "needs lame and parecord on PATH\n");
        return 1;
    }

    QTemporaryDir data;
    const QString tone = data.filePath("tone.raw");
    // Long enough for the 3 s warm-up, both recordings of recordSeconds each and the saving in
    // between, with time to spare.
    if (!writeTone(tone, 2 * recordSeconds + 30)) {
        std::fprintf(stderr, "cannot write the tone file\n");
        return 1;
    }

    auto form = std::make_unique<TForm1>(audio::backend());
    ProjectDir()->SetDataDir(data.path());
    ProjectDir()->SetAudioDir(data.path() + "/audio");
    OptionValues().OutputName = QStringLiteral("Bench");
    {
        IniFile ini(ProjectDir()->DataDir + "Config.ini");
        ini.WriteString("MP3", "Cbr", "1");
        ini.WriteString("MP3", "CbrBit", "8"); // 128 kbit/s
    }
    form->FormCreate();
    // findText gives -1 when no entry has this text.
    const int sink = form->ComboBox2->findText(QString::fromLatin1(kSinkDevice));
    if (sink < 0) {
        std::fprintf(stderr, "no \"%s\" recording device: run against the test sound server\n", kSinkDevice);
        return 1;
    }
    form->ComboBox2->setCurrentIndex(sink);
    // Called directly so the form acts on the new choice as it would on a user's.
    form->ComboBox2Change();
    form->M1->trigger();

    // The tone keeps the null sink busy, so its monitor delivers steadily.
    const pid_t player = spawn({"pacat", "--playback", "--raw", "--latency-msec=20", "--device=vsink",
                                "--format=s16le", "--rate=44100", "--channels=2",
                                QFile::encodeName(tone).toStdString()});
    if (player < 0) {
        std::fprintf(stderr, "cannot start pacat\n");
        return 1;
    }
    // Three seconds of events so the tone is flowing through the sink before any timing starts.
    runEvents(3000);

    std::printf("MP3 recording, 44100 Hz stereo, CBR 128 kbit/s, %d s each:\n", recordSeconds);

    // The program: Record, N seconds of events, Stop, and events until the
    // file is complete (lame has ended and been waited for).
    const Cpu programBefore = Cpu::now();
    const auto threadsBefore = threadCpu();
    auto start = std::chrono::steady_clock::now();
    form->ToolButton1Click();
    form->PosTimer->stop(); // spectrum display off
    // On failure pacat is stopped and collected before the return, so it does not outlive the
    // bench.
    if (!form->IsRecording) {
        std::fprintf(stderr, "the recording did not start\n");
        kill(player, SIGTERM);
        waitFor(player);
        return 1;
    }
    runEvents(recordSeconds * 1000);
    // Threads are sampled before Stop, while the recording's threads are still alive; threadWall
    // covers only that span, without the saving.
    const auto threadsAfter = threadCpu();
    const double threadWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    form->ToolButton3Click();
    // Saving until the file is complete, so the encoder child has been waited for and its CPU is
    // in programAfter.children.
    while (form->Saving())
        runEvents(10);
    const double programWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Cpu programAfter = Cpu::now();
    const QString programFile = form->RecordingPath();

    // parecord | lame, connected by a pipe set up here.
    const QString pipelineFile = data.filePath("pipeline.mp3");
    int fds[2];
    // Close-on-exec keeps each child from inheriting the pipe end it does not use; lame holding a
    // copy of the write end would never see end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return 1;
    }
    const Cpu pipelineBefore = Cpu::now();
    start = std::chrono::steady_clock::now();
    const pid_t recorder =
        spawn({"parecord", "--raw", std::string("--device=") + kSinkMonitorSource, "--format=s16le",
               "--rate=44100", "--channels=2", "--latency-msec=25"},
              -1, fds[1]);
    const pid_t encoder =
        spawn({"lame", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
               "--alt-preset", "cbr", "128", "-", QFile::encodeName(pipelineFile).toStdString()},
              fds[0], -1);
    // The parent's copies must go too, or lame would wait for end of file forever after parecord
    // ends.
    close(fds[0]);
    close(fds[1]);
    if (recorder < 0 || encoder < 0) {
        std::fprintf(stderr, "cannot start parecord or lame\n");
        return 1;
    }
    runEvents(recordSeconds * 1000);
    // SIGINT makes parecord end and close its end of the pipe; lame then reads end of file,
    // finishes the MP3 and exits.
    kill(recorder, SIGINT);
    waitFor(recorder);
    waitFor(encoder);
    const double pipelineWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Cpu pipelineAfter = Cpu::now();

    // pacat is collected only after both CPU samples, so its CPU counts in neither figure.
    kill(player, SIGTERM);
    waitFor(player);

    report("program (window, spectrum off)", programBefore, programAfter, programWall);
    reportThreads(threadsBefore, threadsAfter, threadWall);
    report("parecord | lame", pipelineBefore, pipelineAfter, pipelineWall);
    // CPU seconds per wall second for each run; e.g. 0.30 for the program and 0.25 for the
    // pipeline print a ratio of 1.20.
    const double program = (programAfter.self - programBefore.self + programAfter.children -
                            programBefore.children) / programWall;
    const double pipeline = (pipelineAfter.self - pipelineBefore.self + pipelineAfter.children -
                             pipelineBefore.children) / pipelineWall;
    // A pipeline figure of zero prints 0.00 instead of dividing by zero.
    std::printf("  ratio program / pipeline: %.2f\n", pipeline > 0 ? program / pipeline : 0.0);
    std::printf("  files: %s (%lld bytes), %s (%lld bytes)\n", qPrintable(QFileInfo(programFile).fileName()),
                QFileInfo(programFile).size(), qPrintable(QFileInfo(pipelineFile).fileName()),
                QFileInfo(pipelineFile).size());
    // The form is destroyed while the application object still exists.
    form.reset();
    return 0;
}
