#pragma once
// Runs the program's change listener on a thread of its own, so that the
// code that notices a change (on libpulse's thread, with its lock held) never
// runs the program's code or waits for it. Changes reported while the
// listener runs give one more call, not one each.
#include "audio/AudioBackend.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace audio {

class ChangeNotifier {
public:
    ChangeNotifier() = default;
    ~ChangeNotifier(); // waits for a running call: not from inside the listener
    ChangeNotifier(const ChangeNotifier &) = delete;
    ChangeNotifier &operator=(const ChangeNotifier &) = delete;

    // Replaces the listener. Unless called from inside the listener, the
    // previous one has returned and is not called again once this returns.
    void setListener(ChangeListener listener);
    // Never waits for the listener; safe on any thread, with any lock held.
    void post();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    ChangeListener listener_;
    bool pending_ = false;
    bool calling_ = false;
    bool quitting_ = false;
    std::thread thread_;   // started with the first listener
};

} // namespace audio
