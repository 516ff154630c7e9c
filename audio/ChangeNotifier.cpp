/*
 * Runs the listener on a worker thread that the first non-empty listener starts. post() marks a
 * change pending and wakes that thread. setListener() waits until no call is in progress. The
 * destructor sets quitting_ and joins. One mutex guards all state and is released only while the
 * listener runs.
 */
#include "audio/ChangeNotifier.h"

#include <pthread.h>

namespace audio {

ChangeNotifier::~ChangeNotifier()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ChangeNotifier::setListener(ChangeListener listener)
{
    std::unique_lock<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
    if (listener_ && !thread_.joinable())
        thread_ = std::thread([this] { run(); });
    // Skipped on the worker thread itself: there calling_ stays true until this returns, so the
    // wait would never end.
    if (thread_.get_id() != std::this_thread::get_id())
        idle_.wait(lock, [this] { return !calling_; });
}

void ChangeNotifier::post()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!listener_)
            return;
        pending_ = true;
    }
    wake_.notify_one();
}

void ChangeNotifier::run()
{
    pthread_setname_np(pthread_self(), "vox-notify");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quitting_; });
        if (quitting_)
            return;
        // Cleared before the call, so any number of posts during the call set it once more and
        // give exactly one further pass.
        pending_ = false;
        ChangeListener listener = listener_;
        if (!listener)
            continue;
        calling_ = true;
        lock.unlock();
        listener();
        listener = nullptr; // whatever it holds goes before the next wait
        lock.lock();
        calling_ = false;
        idle_.notify_all();
    }
}

} // namespace audio
