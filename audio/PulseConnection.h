#pragma once
// The connection to the sound server: a threaded main loop with its context.
// Every wait here is bounded and gives up as soon as the context (or the
// stream waited on) goes bad, so a server that disappears makes calls fail
// instead of hanging.
#include <pulse/pulseaudio.h>

#include <atomic>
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

    // Whether the context is connected, without taking the main loop lock:
    // kept by the context's state callback, so it may lag by one dispatch.
    bool alive() const { return state_.load(std::memory_order_acquire) == PA_CONTEXT_READY; }

    // The rest needs the main loop lock held (MainloopLock).
    bool ready() const;
    // Called on the main loop thread (lock held) when the context fails or
    // ends; empty: none.
    void setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }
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
    static void onState(pa_context *context, void *userdata);
    void disconnect();

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    bool running_ = false;
    std::atomic<pa_context_state_t> state_{PA_CONTEXT_UNCONNECTED};
    std::function<void()> lostHandler_; // under the main loop lock
};

} // namespace audio
