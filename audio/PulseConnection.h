#pragma once
// The connection to the sound server: a threaded main loop with its context.
// Every wait here is bounded and gives up as soon as the context (or the
// stream waited on) goes bad, so a server that disappears makes calls fail
// instead of hanging.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

namespace audio {

class PulseConnection {
public:
    static constexpr std::chrono::milliseconds kWaitLimit{5000};

    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Starts the main loop and connects to the default server (never spawns
    // one). false when no server answers within the limit.
    bool connect(const char *applicationName);

    pa_threaded_mainloop *mainloop() const { return mainloop_; }
    pa_context *context() const { return context_; }

    // The rest needs the main loop lock held (MainloopLock).
    bool ready() const;
    // Waits until done() holds; gives up when the context or the given stream
    // goes bad or the limit passes. Returns done().
    bool waitUntil(const std::function<bool()> &done, pa_stream *stream = nullptr,
                   std::chrono::milliseconds limit = kWaitLimit);
    // Waits for the operation to complete and releases it; false when it was
    // null, cancelled or did not finish in time.
    bool finish(pa_operation *operation, pa_stream *stream = nullptr,
                std::chrono::milliseconds limit = kWaitLimit);
    // Wakes the waiters; for libpulse callbacks.
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

private:
    void disconnect();

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    bool running_ = false;
};

} // namespace audio
