#pragma once
// Drives the real program binary on an X server as a user would, for the
// window benchmarks (window_cpu, window_startup): starts it from an argument
// list in private user folders, waits for its window to be mapped, clicks its
// buttons and maps/unmaps it with xdotool, and reads the CPU time and memory
// of the process and of its child processes from /proc.
//
// Needs DISPLAY (an X server, e.g. Xvfb) and the sound server in PULSE_SERVER;
// bench/window_cpu.sh and bench/window_startup.sh set both up.
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace windowbench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// A temporary folder removed with everything in it when this goes.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = "/tmp/voxmere-bench.XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        if (m_path.empty())
            return;
        // No shell: a plain argument list for rm.
        pid_t pid = -1;
        char *argv[] = {const_cast<char *>("rm"), const_cast<char *>("-rf"), m_path.data(), nullptr};
        if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) == 0)
            waitpid(pid, nullptr, 0);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void makePath(const std::string &path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        partial += part + "/";
        mkdir(partial.c_str(), 0700);
    }
}

// A child process from an argument list (never a shell); stdin/stdout are
// dup'ed from the given descriptors when >= 0, stderr goes to /dev/null
// unless verbose.
inline pid_t spawn(const std::vector<std::string> &args, int stdinFd = -1, int stdoutFd = -1,
                   bool verbose = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!verbose)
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

// Waits for a child; its CPU seconds (user + system) in cpu when given.
inline int waitFor(pid_t pid, double *cpu = nullptr)
{
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (cpu)
        *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return status;
}

// Runs a helper program (xdotool) to its end; true when it exited with 0.
inline bool run(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args);
    if (pid < 0)
        return false;
    const int status = waitFor(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- /proc -------------------------------------------------------------------

// Fields of /proc/<pid>/stat after the name: [0] is field 3 (state).
inline std::vector<std::string> statFields(const std::string &path, std::string *name = nullptr)
{
    const std::string text = readFile(path);
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    if (name)
        *name = text.substr(open + 1, close - open - 1);
    std::vector<std::string> fields;
    std::stringstream rest(text.substr(close + 2));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

inline double ticksToSeconds(const std::string &ticks)
{
    static const double perSecond = double(sysconf(_SC_CLK_TCK));
    return std::atof(ticks.c_str()) / perSecond;
}

// CPU seconds of a process: own (utime + stime) and of its children that
// it has waited for (cutime + cstime).
struct ProcCpu {
    double self = 0;
    double waited = 0;
    bool ok = false;
};

inline ProcCpu procCpu(pid_t pid)
{
    const auto f = statFields("/proc/" + std::to_string(pid) + "/stat");
    if (f.size() < 15)
        return {};
    return {ticksToSeconds(f[11]) + ticksToSeconds(f[12]), ticksToSeconds(f[13]) + ticksToSeconds(f[14]), true};
}

// Live child processes of pid.
inline std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(taskDir.c_str());
    if (!dir)
        return children;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::stringstream list(readFile(taskDir + "/" + entry->d_name + "/children"));
        pid_t child = 0;
        while (list >> child)
            children.push_back(child);
    }
    closedir(dir);
    return children;
}

// CPU seconds a task ran, to the nanosecond (/proc/.../schedstat); -1
// when it is gone.
inline double runSeconds(const std::string &taskDir)
{
    const std::string text = readFile(taskDir + "/schedstat");
    if (text.empty())
        return -1;
    return std::atof(text.c_str()) / 1e9;
}

// CPU seconds of all live threads of a process, to the nanosecond.
inline double liveThreadsCpu(pid_t pid)
{
    double total = 0;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(taskDir.c_str());
    if (!dir)
        return 0;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const double s = runSeconds(taskDir + "/" + entry->d_name);
        if (s > 0)
            total += s;
    }
    closedir(dir);
    return total;
}

// CPU seconds by thread name of a process's live threads (threads of the
// same name added up), to the nanosecond.
inline std::map<std::string, double> threadCpu(pid_t pid)
{
    std::map<std::string, double> result;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(taskDir.c_str());
    if (!dir)
        return result;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string name;
        const auto f = statFields(taskDir + "/" + entry->d_name + "/stat", &name);
        if (f.size() < 13)
            continue;
        // The first thread carries the program's name: call it what it is.
        if (std::atoi(entry->d_name) == pid)
            name = "window (main)";
        const double ran = runSeconds(taskDir + "/" + entry->d_name);
        result[name] += ran > 0 ? ran : ticksToSeconds(f[11]) + ticksToSeconds(f[12]);
    }
    closedir(dir);
    return result;
}

// A value in kB from /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when absent.
inline long statusKb(pid_t pid, const char *key)
{
    std::stringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// CPU of a process and of its live children at one moment. Children are
// read from their own /proc entries, so a phase that ends while an encoder
// still runs counts the encoder's CPU too. The figures are the tasks' run
// times to the nanosecond (schedstat); the clock-tick figures of stat, which
// also hold threads that ended, are kept to check that none did.
struct Snapshot {
    Clock::time_point at;
    ProcCpu process;                   // clock ticks
    double liveThreads = 0;            // nanosecond run time of the live threads
    std::map<pid_t, double> children;  // pid -> run time of its threads
    std::map<std::string, double> threads;

    static Snapshot take(pid_t pid)
    {
        Snapshot s;
        s.at = Clock::now();
        s.process = procCpu(pid);
        s.liveThreads = liveThreadsCpu(pid);
        for (pid_t child : childrenOf(pid))
            s.children[child] = liveThreadsCpu(child);
        s.threads = threadCpu(pid);
        return s;
    }
};

// CPU between two snapshots, per minute of wall time.
struct PhaseCpu {
    double wall = 0;
    double own = 0;       // the program's own threads
    double children = 0;  // encoder processes (live ones plus any waited for)
    std::map<std::string, double> threads;
    double perMinute(double seconds) const { return wall > 0 ? seconds * 60.0 / wall : 0.0; }
    double total() const { return perMinute(own + children); }
};

inline PhaseCpu phaseBetween(const Snapshot &a, const Snapshot &b)
{
    PhaseCpu p;
    p.wall = std::chrono::duration<double>(b.at - a.at).count();
    p.own = b.liveThreads - a.liveThreads;
    // A thread that ended within the phase is in the tick figures only.
    const double ticked = b.process.self - a.process.self;
    if (ticked > p.own + 0.03)
        p.own = ticked;
    p.children = b.process.waited - a.process.waited;
    for (const auto &[pid, cpu] : b.children) {
        const auto was = a.children.find(pid);
        p.children += cpu - (was == a.children.end() ? 0.0 : was->second);
    }
    for (const auto &[name, cpu] : b.threads) {
        const auto was = a.threads.find(name);
        p.threads[name] = cpu - (was == a.threads.end() ? 0.0 : was->second);
    }
    return p;
}

inline void printThreads(const PhaseCpu &p)
{
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto &[name, cpu] : p.threads)
        if (cpu > 0)
            sorted.push_back({cpu, name});
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("      threads:");
    for (const auto &[cpu, name] : sorted)
        std::printf("  %s %.3f", name.c_str(), p.perMinute(cpu));
    if (p.children > 0)
        std::printf("  | encoder process %.3f", p.perMinute(p.children));
    std::printf("\n");
}

// ---- X server -------------------------------------------------------------------

class XServer {
public:
    XServer()
    {
        int screenNumber = 0;
        m_conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_conn))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        // Map and unmap of every top-level window reach us.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
    }
    ~XServer()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return m_conn && !xcb_connection_has_error(m_conn) && m_root; }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // _NET_WM_PID of a window; -1 without one.
    long windowPid(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        long pid = -1;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            pid = long(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    std::string title(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256),
            nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                        size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    bool viewable(xcb_window_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr);
        const bool v = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return v;
    }

    // Waits for the first top-level window of pid to be mapped (override-
    // redirect windows such as tool tips left out); 0 on timeout. at gets the
    // moment the map notification arrived.
    xcb_window_t waitForMap(pid_t pid, int timeoutMs, Clock::time_point *at = nullptr)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                const auto now = Clock::now();
                const bool isMap = (event->response_type & 0x7F) == int(XCB_MAP_NOTIFY);
                xcb_window_t window = 0;
                bool overrideRedirect = false;
                if (isMap) {
                    auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    window = map->window;
                    overrideRedirect = map->override_redirect;
                }
                std::free(event);
                if (isMap && !overrideRedirect && windowPid(window) == pid) {
                    if (at)
                        *at = now;
                    return window;
                }
            }
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            poll(&fd, 1, 20);
            if (xcb_connection_has_error(m_conn))
                return 0;
        }
        return 0;
    }

    // Asks the window to close, as a window manager's close button does.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_conn);
    }

    // Drops the queued notifications (before waiting for a new map).
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn))
            std::free(event);
    }

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
};

// ---- The program ---------------------------------------------------------------

// Settings of a first start in private folders: MP3 at 44.1 kHz stereo,
// CBR 128 kbit/s (or WAV 44.1 kHz stereo), recordings into audioDir, no save
// notice, no close question.
inline std::string configIni(bool wav, const std::string &audioDir)
{
    std::string ini;
    ini += "[Audio]\n";
    ini += wav ? "OutputFormat=3\nSampleRate=5\nChannels=1\n" : "OutputFormat=0\nSampleRate=1\nChannels=0\n";
    ini += "[Other]\nAudioDir=" + audioDir + "/\nOutputName=Bench\nShowSaveMessage=0\nNotCloseAsk=1\nMinitoTray=0\n";
    ini += "[MP3]\nCbr=1\nCbrBit=8\n";
    return ini;
}

// Private home, data, config and runtime folders for the program (and for
// anything else started from here). The sound server stays PULSE_SERVER.
class PrivateFolders {
public:
    PrivateFolders()
    {
        home = m_dir.path() + "/home";
        data = home + "/.local/share/Tavelock/Voxmere";
        audio = m_dir.path() + "/audio";
        runtime = m_dir.path() + "/runtime";
        makePath(data);
        makePath(audio);
        makePath(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    std::string home, data, audio, runtime;
    std::string file(const std::string &name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

// Where the toolbar buttons are, in window coordinates (menu row 26 px,
// buttons 52 x 60 at x = 6 + 56 n, 2 px down in the toolbar).
constexpr int kRecordX = 6 + 26, kStopX = 6 + 2 * 56 + 26, kToolbarButtonY = 26 + 2 + 30;

class Program {
public:
    Program(XServer &x, const std::string &binary, bool verbose) : m_x(x), m_binary(binary), m_verbose(verbose) {}
    ~Program() { kill(); }

    // Starts it; true once its window is mapped (startMs: spawn to map).
    bool start(double *startMs = nullptr)
    {
        m_x.drain();
        const auto spawned = Clock::now();
        pid = spawn({m_binary}, -1, -1, m_verbose);
        if (pid < 0)
            return false;
        Clock::time_point mapped;
        window = m_x.waitForMap(pid, 20000, &mapped);
        if (!window)
            return false;
        if (startMs)
            *startMs = std::chrono::duration<double, std::milli>(mapped - spawned).count();
        return true;
    }

    // Closes it through its window (settings written, recordings completed);
    // killed when it does not end within the time.
    void close(int timeoutMs = 15000)
    {
        if (pid <= 0)
            return;
        m_x.askToClose(window);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            sleepMs(20);
        }
        kill();
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    bool click(int x, int y)
    {
        const std::string win = std::to_string(window);
        const bool ok = run({"xdotool", "mousemove", "--window", win, std::to_string(x), std::to_string(y),
                             "click", "1"});
        // The pointer leaves the window, as a user's hand does.
        run({"xdotool", "mousemove", "1270", "1010"});
        return ok;
    }
    bool unmap() { return run({"xdotool", "windowunmap", "--sync", std::to_string(window)}); }
    bool map() { return run({"xdotool", "windowmap", "--sync", std::to_string(window)}); }
    std::string title() { return m_x.title(window); }

    // Waits until the title satisfies pred.
    template <typename Pred>
    bool waitForTitle(Pred pred, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (pred(title()))
                return true;
            sleepMs(20);
        }
        return false;
    }

    // Record: true once the title shows the running time.
    // Record stays disabled until the last recording is completed (its
    // length measured), so a click that comes too early is repeated.
    bool record()
    {
        const auto running = [](const std::string &t) { return t.size() == 8 && t[2] == ':' && t[5] == ':'; };
        for (int attempt = 0; attempt < 10; ++attempt) {
            click(kRecordX, kToolbarButtonY);
            if (waitForTitle(running, 1000))
                return true;
        }
        return false;
    }

    // Stop: true once the title reads Stop and no encoder process is left.
    bool stop()
    {
        click(kStopX, kToolbarButtonY);
        if (!waitForTitle([](const std::string &t) { return t.find("Stop") != std::string::npos; }, 5000))
            return false;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!childrenOf(pid).empty() && Clock::now() < deadline)
            sleepMs(20);
        return childrenOf(pid).empty();
    }

    pid_t pid = -1;
    xcb_window_t window = 0;

private:
    XServer &m_x;
    std::string m_binary;
    bool m_verbose;
};

} // namespace windowbench
