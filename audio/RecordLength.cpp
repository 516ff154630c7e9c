/*
 * Measures how long a recording has run, leaving out paused stretches, and turns such times into
 * frame counts. Each resume moves start_ forward by the paused span, so the recorded time is
 * always the end point minus start_. stopped_ holds the moment the current pause or the end began.
 */
#include "audio/RecordLength.h"

#include <algorithm>
#include <cmath>

namespace audio {

void RecordTimeline::begin(RecordClock::time_point now, bool paused)
{
    if (begun_)
        return;
    begun_ = true;
    start_ = stopped_ = now;
    // A pause requested before begin is kept, so the timeline starts paused.
    paused_ = paused_ || paused;
}

void RecordTimeline::pause(RecordClock::time_point now)
{
    if (!begun_) {
        paused_ = true; // begins paused
        return;
    }
    if (paused_ || ended_)
        return;
    paused_ = true;
    stopped_ = now;
}

void RecordTimeline::resume(RecordClock::time_point now)
{
    if (!begun_) {
        paused_ = false;
        return;
    }
    if (!paused_ || ended_)
        return;
    // Example: begin at 0 s, pause at 10 s, resume at 15 s gives start_ 5 s, so at 20 s the
    // recorded time is 15 s.
    start_ += now - stopped_;
    paused_ = false;
}

void RecordTimeline::end(RecordClock::time_point now)
{
    if (!begun_ || ended_)
        return;
    if (!paused_)
        stopped_ = now;
    ended_ = true;
}

RecordClock::duration RecordTimeline::recordedAt(RecordClock::time_point now) const
{
    if (!begun_)
        return RecordClock::duration::zero();
    // While paused or ended, the result stays frozen at stopped_.
    const RecordClock::time_point until = (paused_ || ended_) ? stopped_ : now;
    return std::max(RecordClock::duration::zero(), until - start_);
}

std::int64_t framesIn(RecordClock::duration time, int rate)
{
    if (time <= RecordClock::duration::zero() || rate <= 0)
        return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
    // Whole seconds apart, so that hours of nanoseconds times the rate stay exact.
    const std::int64_t seconds = ns / 1000000000;
    const std::int64_t rest = ns % 1000000000;
    // Example: 1.5 s at 48000 Hz gives 48000 plus 24000, that is 72000 frames.
    return seconds * rate + std::llround(double(rest) * rate / 1e9);
}

std::int64_t framesDue(std::int64_t framesOfTimeSoFar, std::int64_t framesTaken,
                       std::int64_t holdLimit)
{
    // The due count is the time-based count, but never less than the frames already taken minus
    // holdLimit; a negative limit counts as 0.
    return std::max(framesOfTimeSoFar, framesTaken - std::max<std::int64_t>(0, holdLimit));
}

std::int64_t framesToTake(std::int64_t offered, std::int64_t framesTaken, std::int64_t target)
{
    // Example: target 1000, taken 900 and offered 256 give 100; a target already passed gives 0.
    return std::clamp<std::int64_t>(target - framesTaken, 0, std::max<std::int64_t>(0, offered));
}

RecordClock::duration tailWaitLimit(RecordClock::duration sourceLatency)
{
    // A negative latency counts as zero before the one second is added.
    return std::max(RecordClock::duration::zero(), sourceLatency) + std::chrono::seconds(1);
}

} // namespace audio
