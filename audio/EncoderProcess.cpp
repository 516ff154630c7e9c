// An encoder program (lame, oggenc) fed on its standard input: a RIFF WAVE
// header of unknown length, then the PCM. A writer thread moves the data from
// the ring buffer into the pipe.
#include "audio/BufferedSink.h"
#include "audio/FdHandle.h"
#include "audio/WavHeader.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace audio {

namespace {

constexpr int kRingSeconds = 10;
// How long finish() waits for the program to complete the file.
constexpr auto kFinishTimeout = std::chrono::seconds(30);
constexpr int kPipePollMs = 100;

// The started program; killed and reaped if still running when destroyed.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess()
    {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            waitBlocking();
        }
    }

    // Non-blocking check; true once the program has ended (and is reaped).
    bool poll()
    {
        if (reaped_)
            return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
        } else if (r < 0 && errno == ECHILD) {
            // Reaped by someone else: the exit status is unknown.
            reaped_ = true;
            status_ = -1;
        }
        return reaped_;
    }

    void waitBlocking()
    {
        while (!reaped_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) {
                reaped_ = true;
                status_ = status;
            } else if (r < 0 && errno != EINTR) {
                reaped_ = true;
                status_ = -1;
            }
        }
    }

    void kill() { ::kill(pid_, SIGKILL); }
    bool reaped() const { return reaped_; }
    int status() const { return status_; }

private:
    pid_t pid_;
    bool reaped_ = false;
    int status_ = -1;
};

std::string describeExit(int status)
{
    if (status == -1)
        return "its exit status is unknown";
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char *name = ::strsignal(WTERMSIG(status));
        return std::string("ended by signal ") + std::to_string(WTERMSIG(status)) +
               (name ? std::string(", ") + name : std::string());
    }
    return "status " + std::to_string(status);
}

// A write to a pipe whose reader has gone raises SIGPIPE in the writing
// thread; it is blocked there and the pending signal is taken back.
void blockSigpipeInThisThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void discardPendingSigpipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

// What the program writes to its standard error, kept so that its own words
// about a failure reach the user. Its standard error is an anonymous file,
// not a pipe: the program never waits on it, and when this program ends
// first (a crash) the encoder's last words cannot kill it (SIGPIPE) before it
// has finished its file. Read from where the last read ended; only the tail
// is kept.
class ErrorText {
public:
    explicit ErrorText(FdHandle file) : file_(std::move(file)) {}

    void drain()
    {
        if (!file_.valid())
            return;
        char buffer[4096];
        for (;;) {
            // pread: the file's own offset is the program's writing position.
            const ssize_t n = ::pread(file_.get(), buffer, sizeof buffer, readAt_);
            if (n > 0) {
                readAt_ += n;
                text_.append(buffer, std::size_t(n));
                if (text_.size() > kKeep * 2)
                    text_.erase(0, text_.size() - kKeep);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }

    // The last few lines (progress lines end in CR), or empty.
    std::string lastLines() const
    {
        std::vector<std::string> lines;
        std::string line;
        for (char ch : text_) {
            if (ch == '\n' || ch == '\r') {
                if (!line.empty())
                    lines.push_back(line);
                line.clear();
            } else if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') {
                line += ch;
            }
        }
        if (!line.empty())
            lines.push_back(line);
        std::string out;
        const std::size_t from = lines.size() > kLines ? lines.size() - kLines : 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            out += (out.empty() ? "" : "\n") + lines[i];
        if (out.size() > kKeepShown)
            out = "..." + out.substr(out.size() - kKeepShown);
        return out;
    }

private:
    static constexpr std::size_t kKeep = 8192;
    static constexpr std::size_t kLines = 3;
    static constexpr std::size_t kKeepShown = 400;
    FdHandle file_;
    off_t readAt_ = 0;
    std::string text_;
};

class EncoderProcessOutput final : public SinkOutput {
public:
    EncoderProcessOutput(pid_t pid, FdHandle pipe, FdHandle errors, int rate, int channels)
        : child_(pid), pipe_(std::move(pipe)), errors_(std::move(errors)), rate_(rate),
          channels_(channels)
    {
    }

    bool writeData(const unsigned char *data, std::size_t bytes, std::string *error) override
    {
        if (!headerSent_) {
            headerSent_ = true;
            const auto header = wavHeader(rate_, channels_, kWavUnknownSize, kWavUnknownSize);
            if (!writeToPipe(header.data(), header.size(), error))
                return false;
        }
        return writeToPipe(data, bytes, error);
    }

    bool afterPass(bool, std::string *error) override
    {
        errors_.drain();
        if (child_.poll()) {
            *error = withProgramWords("The encoder program stopped before the end of the "
                                      "recording (" + describeExit(child_.status()) + ").");
            return false;
        }
        return true;
    }

    bool closeOutput(bool failedBefore, std::string *error) override
    {
        if (!failedBefore && !headerSent_) {
            // Nothing was recorded: the program still gets a valid, empty input.
            headerSent_ = true;
            const auto header = wavHeader(rate_, channels_, kWavUnknownSize, kWavUnknownSize);
            std::string ignored;
            writeToPipe(header.data(), header.size(), &ignored);
        }
        pipe_.reset(); // end of input: the program completes the file
        while (!child_.poll()) {
            errors_.drain();
            if (std::chrono::steady_clock::now() - finishStart() > kFinishTimeout) {
                child_.kill();
                child_.waitBlocking();
                *error = "The encoder program did not finish the file within " +
                         std::to_string(kFinishTimeout.count()) + " seconds and was stopped.";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        errors_.drain();
        if (failedBefore)
            return false;
        const int status = child_.status();
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            *error = withProgramWords("The encoder program stopped unexpectedly (" +
                                      describeExit(status) + ").");
            return false;
        }
        return true;
    }

private:
    // The message, with what the program itself said under it.
    std::string withProgramWords(std::string message)
    {
        errors_.drain();
        const std::string said = errors_.lastLines();
        if (!said.empty())
            message += "\nThe encoder program said: " + said;
        return message;
    }

    bool writeToPipe(const unsigned char *data, std::size_t bytes, std::string *error)
    {
        if (!sigpipeBlocked_) {
            blockSigpipeInThisThread(); // runs on the writer thread
            sigpipeBlocked_ = true;
        }
        while (bytes > 0) {
            const ssize_t n = ::write(pipe_.get(), data, bytes);
            if (n >= 0) {
                data += n;
                bytes -= std::size_t(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // The program is busy; wait, but not past finish()'s limit.
                if (finishing() &&
                    std::chrono::steady_clock::now() - finishStart() > kFinishTimeout) {
                    *error = "The encoder program stopped taking data.";
                    return false;
                }
                errors_.drain(); // its words so far
                pollfd p{pipe_.get(), POLLOUT, 0};
                ::poll(&p, 1, kPipePollMs);
                continue;
            }
            const int err = errno;
            if (err == EPIPE) {
                discardPendingSigpipe();
                // The reader is gone, so the program is ending: give it a moment
                // to say how.
                for (int i = 0; i < 50 && !child_.poll(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                *error = withProgramWords(
                    child_.reaped()
                        ? "The encoder program stopped before the end of the recording (" +
                              describeExit(child_.status()) + ")."
                        : std::string("The encoder program stopped taking data."));
            } else {
                *error = std::string("Couldn't pass the recording to the encoder program: ") +
                         std::strerror(err) + ".";
            }
            return false;
        }
        return true;
    }

    ChildProcess child_;
    FdHandle pipe_;
    ErrorText errors_;            // writer thread only
    const int rate_;
    const int channels_;
    bool headerSent_ = false;     // writer thread only
    bool sigpipeBlocked_ = false; // writer thread only
};

// posix_spawn attributes and file actions, released in every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

std::unique_ptr<PcmSink> startEncoderProcess(const std::string &program,
                                             const std::vector<std::string> &arguments,
                                             int rate, int channels, std::string *error,
                                             EncoderStartCode *code, int outputFd)
{
    auto fail = [&](EncoderStartCode why, const std::string &text) -> std::unique_ptr<PcmSink> {
        if (error)
            *error = text;
        if (code)
            *code = why;
        return nullptr;
    };
    if (program.empty())
        return fail(EncoderStartCode::ProgramMissing, "No encoder program was given.");
    if (rate <= 0 || channels < 1 || channels > 8)
        return fail(EncoderStartCode::CodecUnavailable,
                    "This sample rate or channel count cannot be encoded.");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(EncoderStartCode::ProgramFailed,
                    std::string("Couldn't start the encoder program: ") + std::strerror(errno) +
                        ".");
    FdHandle readEnd(fds[0]);
    FdHandle writeEnd(fds[1]);
    // The program's standard error comes back to us (its reason for failing).
    FdHandle errorsRead(::memfd_create("encoder-errors", MFD_CLOEXEC));
    if (!errorsRead.valid())
        return fail(EncoderStartCode::ProgramFailed,
                    std::string("Couldn't start the encoder program: ") + std::strerror(errno) +
                        ".");
    FdHandle errorsWrite(::fcntl(errorsRead.get(), F_DUPFD_CLOEXEC, 0));

    SpawnSetup setup;
    // The program starts with default signal handling and nothing blocked,
    // whatever this process has set up for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // A group of its own: Ctrl+C or a hang-up meant for the program does not
    // reach the encoder, which finishes its file when its input closes, also
    // when the program is killed.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_adddup2(&setup.actions, readEnd.get(), STDIN_FILENO);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, errorsWrite.get(), STDERR_FILENO);
    // Nothing else of ours reaches the program, whatever was opened without
    // close-on-exec elsewhere (another encoder's pipe would never end).
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // A bare name is looked up on PATH, like execvp.
    const bool searchPath = program.find('/') == std::string::npos;
    const int rc = searchPath
                       ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr,
                                        argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr,
                                       argv.data(), environ);
    if (rc != 0) {
        // Not there, or nothing that may be run (a folder, no execute bit).
        if (rc == ENOENT || rc == ENOTDIR || rc == EACCES)
            return fail(EncoderStartCode::ProgramMissing,
                        "The encoder program " + program + " was not found or cannot be run: " +
                            std::strerror(rc) + ".");
        return fail(EncoderStartCode::ProgramFailed, "Couldn't start the encoder program " +
                                                         program + ": " + std::strerror(rc) + ".");
    }
    readEnd.reset(); // only the program reads
    errorsWrite.reset();
    // Non-blocking, so that the writer never waits without a limit.
    ::fcntl(writeEnd.get(), F_SETFL, ::fcntl(writeEnd.get(), F_GETFL) | O_NONBLOCK);
    if (code)
        *code = EncoderStartCode::Started;
    return std::make_unique<BufferedSink>(
        std::make_unique<EncoderProcessOutput>(pid, std::move(writeEnd), std::move(errorsRead),
                                               rate, channels),
        rate, channels, std::size_t(rate) * channels * 2 * kRingSeconds);
}

} // namespace audio
