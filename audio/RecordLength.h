#pragma once
// How long a recording is and which of its frames reach the file.
//
// A recording's time runs from its start (Record), stands still while it is
// paused and stops at its end (Stop). Its file holds exactly that much time:
// a source that delivers ahead of real time (a generator rendering seconds at
// once) has its early frames held back and its surplus cut at the end; a
// source that delivers late has its missing frames waited for, bounded, at
// the end. Plain arithmetic, so that it can be tested without a clock.
#include <chrono>
#include <cstdint>

namespace audio {

using RecordClock = std::chrono::steady_clock;

class RecordTimeline {
public:
    // Later calls of begin() or end(), and pauses after the end, change
    // nothing. It begins paused when paused, or paused before it began.
    void begin(RecordClock::time_point now, bool paused = false);
    void pause(RecordClock::time_point now);
    void resume(RecordClock::time_point now);
    void end(RecordClock::time_point now);

    bool begun() const { return begun_; }
    bool ended() const { return ended_; }
    bool paused() const { return paused_; }

    // Time recorded by `now`: pauses left out, nothing after the end.
    RecordClock::duration recordedAt(RecordClock::time_point now) const;

private:
    RecordClock::time_point start_{};   // begin, moved on by every pause
    RecordClock::time_point stopped_{}; // when the clock last stood still
    bool begun_ = false;
    bool paused_ = false;
    bool ended_ = false;
};

// Whole frames in a time at a rate, rounded to the nearest frame.
std::int64_t framesIn(RecordClock::duration time, int rate);

// Frames the writer may have written by now: those whose time has come, but
// never fewer than leaves at most holdLimit frames waiting (a source whose
// clock runs fast must not fill the queue).
std::int64_t framesDue(std::int64_t framesOfTimeSoFar, std::int64_t framesTaken,
                       std::int64_t holdLimit);

// Frames of one delivery that the file may still take once the end is known:
// the rest lies past the end.
std::int64_t framesToTake(std::int64_t offered, std::int64_t framesTaken, std::int64_t target);

// How long Stop waits for frames still to come: the source's latency (how
// late its frames may arrive) and a second more, then it gives up.
RecordClock::duration tailWaitLimit(RecordClock::duration sourceLatency);

} // namespace audio
