// libvexhook: the desktop-wide keyboard hook of the recorder. A thread with
// two X connections of its own watches every client's key presses and
// releases through the RECORD extension (which takes nothing away from the
// focused program and holds no grab), turns them into virtual-key codes and
// posts them as WM_HOOKKEY to the program's window through its instance
// channel socket. Without an X display or without RECORD, SetHook fails and
// nothing is sent.
#include "base/ProgramIdentity.h"
#include "base/WireMessage.h"
#include "hotkeys/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#define VEXHOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t kHookKeyMessage = 0x0400 + 100;  // WM_HOOKKEY
constexpr unsigned kMod2NumLock = Mod2Mask;

// Xlib ends the process when a connection breaks, unless the process-wide
// I/O error handler returns; ours returns for the hook's own connections
// and hands every other one to the handler that was there before.
std::mutex g_displaysMutex;
std::vector<Display *> g_ourDisplays;
XIOErrorHandler g_previousIOError = nullptr;

int onIOError(Display *d)
{
    {
        std::lock_guard lock(g_displaysMutex);
        if (std::find(g_ourDisplays.begin(), g_ourDisplays.end(), d) != g_ourDisplays.end())
            return 0;
    }
    return g_previousIOError ? g_previousIOError(d) : 0;
}

void installIOErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousIOError = XSetIOErrorHandler(onIOError); });
}

// A connection of the hook. One whose server went away is kept, never
// used again: closing it would write to it.
class HookDisplay {
public:
    explicit HookDisplay(const char *name, std::atomic<bool> &died) : m_died(died)
    {
        m_display = XOpenDisplay(name);
        if (!m_display)
            return;
        std::lock_guard lock(g_displaysMutex);
        g_ourDisplays.push_back(m_display);
    }
    ~HookDisplay()
    {
        if (!m_display || m_died)
            return;
        XCloseDisplay(m_display);
        std::lock_guard lock(g_displaysMutex);
        g_ourDisplays.erase(std::find(g_ourDisplays.begin(), g_ourDisplays.end(), m_display));
    }
    HookDisplay(const HookDisplay &) = delete;
    HookDisplay &operator=(const HookDisplay &) = delete;
    Display *get() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }

private:
    Display *m_display = nullptr;
    std::atomic<bool> &m_died;
};

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

// The keys the program asked for (SetList); others are never sent.
std::array<std::atomic<bool>, 256> g_wanted{};

class Hook {
public:
    ~Hook() { stop(); }

    bool start()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) {
            if (m_watching)
                return true;  // already watching: a repeated SetHook is harmless
            // The watch ended with its X server; start afresh.
            m_thread.join();
        }
        installIOErrorHandler();
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        m_wakeRead.reset(pipeFds[0]);
        m_wakeWrite.reset(pipeFds[1]);
        m_socketPath = wire::socketPath(kProductTitle);
        std::promise<bool> started;
        std::future<bool> result = started.get_future();
        m_thread = std::thread([this, p = std::move(started)]() mutable { run(p); });
        if (!result.get()) {
            m_thread.join();
            m_wakeRead.reset();
            m_wakeWrite.reset();
            return false;
        }
        return true;
    }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        const char wake = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeWrite.fd, &wake, 1);
        m_thread.join();
        m_wakeRead.reset();
        m_wakeWrite.reset();
    }

private:
    static void ioErrorExit(Display *, void *self) { static_cast<Hook *>(self)->m_displayDied = true; }

    void run(std::promise<bool> &started)
    {
        m_displayDied = false;
        HookDisplay control(nullptr, m_displayDied);
        int major = 0, minor = 0, opcode = 0, firstEvent = 0, firstError = 0;
        // Asked first, so that a server without it is not reported on stderr.
        if (!control || !XQueryExtension(control.get(), "RECORD", &opcode, &firstEvent, &firstError)
            || !XRecordQueryVersion(control.get(), &major, &minor)) {
            started.set_value(false);
            return;
        }
        HookDisplay data(DisplayString(control.get()), m_displayDied);
        if (!data) {
            started.set_value(false);
            return;
        }
        // A server that goes away ends the watch, not the program.
        XSetIOErrorExitHandler(control.get(), ioErrorExit, this);
        XSetIOErrorExitHandler(data.get(), ioErrorExit, this);
        fillKeyTables(control.get());

        XRecordRange *range = XRecordAllocRange();
        if (!range) {
            started.set_value(false);
            return;
        }
        range->device_events.first = KeyPress;
        range->device_events.last = KeyRelease;
        XRecordClientSpec clients = XRecordAllClients;
        const XRecordContext context = XRecordCreateContext(control.get(), 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control.get(), False);
        if (!context || !XRecordEnableContextAsync(data.get(), context, &Hook::intercept,
                                                   reinterpret_cast<XPointer>(this))) {
            if (context)
                XRecordFreeContext(control.get(), context);
            started.set_value(false);
            return;
        }
        XFlush(data.get());
        m_watching = true;
        started.set_value(true);

        pollfd fds[2] = {{ConnectionNumber(data.get()), POLLIN, 0}, {m_wakeRead.fd, POLLIN, 0}};
        while (!m_displayDied) {
            XRecordProcessReplies(data.get());
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                break;
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                m_displayDied = true;
                break;
            }
        }
        m_watching = false;
        if (m_displayDied)
            return;
        XRecordDisableContext(control.get(), context);
        XRecordFreeContext(control.get(), context);
        XSync(control.get(), False);
    }

    void fillKeyTables(Display *d)
    {
        for (int code = 0; code < 256; ++code) {
            const KeySym plain = XkbKeycodeToKeysym(d, KeyCode(code), 0, 0);
            const KeySym shifted = XkbKeycodeToKeysym(d, KeyCode(code), 0, 1);
            m_plainVk[code] = static_cast<unsigned char>(vk::fromKeysym(std::uint32_t(plain)));
            // With Num Lock on, the keypad gives its digits.
            m_numLockVk[code] = IsKeypadKey(plain) && IsKeypadKey(shifted)
                                    ? static_cast<unsigned char>(vk::fromKeysym(std::uint32_t(shifted)))
                                    : m_plainVk[code];
        }
    }

    static void intercept(XPointer closure, XRecordInterceptData *record)
    {
        auto *self = reinterpret_cast<Hook *>(closure);
        if (record->category == XRecordFromServer && record->data_len * 4 >= sizeof(xEvent)) {
            const auto *event = reinterpret_cast<const xEvent *>(record->data);
            const int type = event->u.u.type & 0x7F;
            const unsigned keycode = event->u.u.detail;
            const unsigned state = event->u.keyButtonPointer.state;
            if (type == KeyPress || type == KeyRelease)
                self->report(keycode, state, type == KeyRelease);
        }
        XRecordFreeData(record);
    }

    void report(unsigned keycode, unsigned state, bool release)
    {
        const int code = (state & kMod2NumLock) ? m_numLockVk[keycode & 0xFF] : m_plainVk[keycode & 0xFF];
        if (!code || !g_wanted[code].load(std::memory_order_relaxed))
            return;
        // Keystroke flags: repeat count 1, the scan code, and for a release
        // the previous-state and transition bits.
        std::int64_t flags = 1 | (std::int64_t((keycode - 8) & 0xFF) << 16);
        if (release)
            flags |= (std::int64_t(1) << 30) | (std::int64_t(1) << 31);
        post(code, flags);
    }

    // Never waits: when the window's socket is missing or busy the event is dropped.
    void post(int code, std::int64_t flags)
    {
        const auto bytes = wire::encodeWindowMessage(kHookKeyMessage, code, flags);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_socketPath.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
        Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.fd < 0)
            return;
        if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return;
        [[maybe_unused]] ssize_t n = ::send(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    std::mutex m_mutex;
    std::thread m_thread;
    Fd m_wakeRead;
    Fd m_wakeWrite;
    std::string m_socketPath;
    std::atomic<bool> m_displayDied{false};
    std::atomic<bool> m_watching{false};
    unsigned char m_plainVk[256] = {};
    unsigned char m_numLockVk[256] = {};
};

Hook &hook()
{
    static Hook instance;
    return instance;
}

} // namespace

// Starts watching the desktop's keys; 1 when watching, 0 without an X
// display or its RECORD extension. Calling it again while watching does
// nothing.
VEXHOOK_EXPORT int SetHook()
{
    return hook().start() ? 1 : 0;
}

// The bindings: codes[i] with masks[i] for i < count; keys of deleted
// bindings (mask -1) are left out. Only these keys are reported.
VEXHOOK_EXPORT void SetList(const unsigned char *codes, const signed char *masks, int count)
{
    std::array<bool, 256> wanted{};
    for (int i = 0; codes && masks && i < count; ++i) {
        if (masks[i] >= 0)
            wanted[codes[i]] = true;
    }
    for (int code = 0; code < 256; ++code)
        g_wanted[code].store(wanted[code], std::memory_order_relaxed);
}

// Stops watching; nothing is reported after it returns.
VEXHOOK_EXPORT void RemoveHook()
{
    hook().stop();
}

// The library may be unloaded while watching: the thread ends first.
__attribute__((destructor)) static void vexhookUnload()
{
    hook().stop();
}
