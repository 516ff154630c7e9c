#pragma once
// RAII helpers around libpulse objects: the threaded main loop's lock and
// operation references. Only the audio layer includes this header.
#include <pulse/pulseaudio.h>

namespace audio {

// Holds the lock of a threaded main loop for the lifetime of the guard.
// Never held while our own code (a capture callback, a sink) runs.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop *mainloop) : mainloop_(mainloop)
    {
        if (mainloop_)
            pa_threaded_mainloop_lock(mainloop_);
    }
    ~MainloopLock()
    {
        if (mainloop_)
            pa_threaded_mainloop_unlock(mainloop_);
    }
    MainloopLock(const MainloopLock &) = delete;
    MainloopLock &operator=(const MainloopLock &) = delete;

private:
    pa_threaded_mainloop *mainloop_;
};

// Owns one reference to a pa_operation.
class OperationRef {
public:
    explicit OperationRef(pa_operation *op = nullptr) : op_(op) {}
    ~OperationRef() { reset(); }
    OperationRef(const OperationRef &) = delete;
    OperationRef &operator=(const OperationRef &) = delete;
    void reset(pa_operation *op = nullptr)
    {
        if (op_)
            pa_operation_unref(op_);
        op_ = op;
    }
    pa_operation *get() const { return op_; }
    explicit operator bool() const { return op_ != nullptr; }

private:
    pa_operation *op_;
};

} // namespace audio
