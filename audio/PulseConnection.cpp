/*
 * Wraps one libpulse threaded main loop and its context. connect builds both, starts the loop
 * thread and waits under the loop lock until the context is ready. waitUntil and finish block the
 * caller on the loop's condition until a predicate holds, and are woken by context, stream or
 * operation callbacks or by a timer. disconnect tears everything down in reverse order. onState
 * records the context state atomically and calls the lost handler when the context fails or
 * terminates.
 */
#include "audio/PulseConnection.h"

#include "audio/PulseLock.h"

namespace audio {

namespace {

// Fires on every state change of the operation, so the waiter in finish checks it again.
void signalOnOperation(pa_operation *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

// Lives on the waiting thread's stack for one waitUntil call; onDeadline sets passed on the loop
// thread while the waiter sleeps.
struct Deadline {
    pa_threaded_mainloop *mainloop;
    bool passed = false;
};

void onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *deadline = static_cast<Deadline *>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

} // namespace

PulseConnection::~PulseConnection()
{
    disconnect();
}

void PulseConnection::onState(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseConnection *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    self->state_.store(state, std::memory_order_release);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->lostHandler_)
        self->lostHandler_();
    self->signal();
}

bool PulseConnection::connect(const char *applicationName)
{
    // Tearing down first lets connect be called again on the same object.
    disconnect();
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), applicationName);
    if (!context_) {
        disconnect();
        return false;
    }
    pa_context_set_state_callback(context_, onState, this);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        disconnect();
        return false;
    }
    // Set only once the loop thread runs, so disconnect knows whether to stop it.
    running_ = true;

    bool ok = false;
    {
        MainloopLock lock(mainloop_);
        // Without autospawn, a missing server ends in a failed context state, which stops
        // waitUntil early with false.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
            ok = waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
    }
    if (!ok)
        disconnect();
    return ok;
}

bool PulseConnection::ready() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::waitUntil(const std::function<bool()> &done, pa_stream *stream,
                                std::chrono::milliseconds limit)
{
    if (done())
        return true;
    Deadline deadline{mainloop_};
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(limit.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(mainloop_);
    pa_time_event *timer = api->time_new(api, &when, onDeadline, &deadline);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        // A failed context, or a failed stream when one is given, ends the wait at once instead of
        // at the deadline.
        if (deadline.passed || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            break;
        if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            break;
        pa_threaded_mainloop_wait(mainloop_);
    }
    // Freed on every exit, so onDeadline never touches the Deadline after this call returns.
    if (timer)
        api->time_free(timer);
    return result;
}

bool PulseConnection::finish(pa_operation *operation, pa_stream *stream,
                             std::chrono::milliseconds limit)
{
    if (!operation)
        return false;
    OperationRef ref(operation);
    pa_operation_set_state_callback(operation, signalOnOperation, mainloop_);
    const bool done = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
        stream, limit);
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // Only DONE counts as success, so a cancelled operation or one cut short by the server gives
    // false.
    return done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

void PulseConnection::disconnect()
{
    if (context_) {
        {
            MainloopLock lock(running_ ? mainloop_ : nullptr);
            // The callbacks are cleared before disconnecting, so the resulting terminated state
            // does not call onState or the lost handler.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            lostHandler_ = nullptr;
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
    }
    if (mainloop_) {
        if (running_)
            pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
    running_ = false;
    // After teardown the stored state reads terminated, whatever the last callback wrote.
    state_.store(PA_CONTEXT_TERMINATED, std::memory_order_release);
}

} // namespace audio
