/*
 * Simulates a sound server for tests: a table of devices and inputs, capture channels that
 * synthesize a sine tone, and file streams that decode a file at real-time pace. Each channel runs
 * a thread that waits until its Pace says the next fragment is due, then delivers it with the
 * channel lock released; a seek bumps a run counter so that a delivery from an older run is
 * dropped. Impl keeps separately locked areas for server state, the handle map and call counts,
 * plus a Notifier that calls the change listener on its own thread. Methods the program calls
 * count themselves by name, and the failNext* flags are one-shot.
 */
#include "FakeAudioBackend.h"

#include "audio/AudioFileDecoder.h"
#include "audio/CaptureSinkSlot.h"
#include "audio/FftMagnitudes.h"
#include "audio/PcmSink.h"
#include "audio/RecordLength.h"
#include "audio/SampleHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace testing {

using audio::Activity;
using audio::EncoderResult;
using audio::EncoderStart;
using audio::EncoderStartCode;
using audio::Handle;

namespace {

using Clock = std::chrono::steady_clock;
// Fragment length as a chrono duration, so Pace can scale it by a fragment count and a speed.
constexpr auto kFragment = std::chrono::milliseconds(FakeAudioBackend::kFragmentMs);

// First frame of fragment n: whole frames, and no rounding error adds up.
std::int64_t fragmentStart(std::int64_t n, int rate)
{
    // The product is truncated only once, at the end. If kFragmentMs were 30 at 22050 Hz, fragment
    // 1 would start at frame 661 and fragment 2 at 1323, giving sizes of 661 and 662 that never
    // drift from the clock.
    return n * rate * FakeAudioBackend::kFragmentMs / 1000;
}

std::int64_t maxFragmentFrames(int rate)
{
    // Two floors of n·x and (n+1)·x differ by floor(x) or floor(x)+1, so this bounds every
    // fragment's size and sizes the reusable buffers.
    return fragmentStart(1, rate) + 1;
}

// Running time that stands still while halted: fragment n of a run is due
// n fragments of running time after the run began.
class Pace {
public:
    // A repeated run() is ignored, so an earlier halt time is never counted twice.
    void run(Clock::time_point now)
    {
        if (running_)
            return;
        // On resume, the epoch moves later by the time spent halted, so due times shift past the
        // pause. On the very first run, the epoch is set back by `ahead_`, so a positive ahead
        // makes early fragments due at once.
        epoch_ = started_ ? epoch_ + (now - haltedAt_) : now - ahead_;
        started_ = running_ = true;
    }
    void halt(Clock::time_point now)
    {
        if (!running_)
            return;
        // Only the halt instant is kept; run() turns it into an epoch shift.
        haltedAt_ = now;
        running_ = false;
    }
    // A new run (after a seek) begins now, or when running resumes.
    void restart(Clock::time_point now)
    {
        // Setting haltedAt_ too means that, when halted, the next run() shifts the epoch by the
        // time since this restart, so the new run effectively begins at the resume.
        epoch_ = haltedAt_ = now;
        started_ = true;
    }
    Clock::time_point due(std::int64_t fragment) const
    {
        // Example: with speed 2, fragment 4 is due two fragment lengths after the epoch.
        return epoch_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::milli>(kFragment * fragment) / speed_);
    }
    // Running time passes this many times faster than the clock.
    void setSpeed(double speed) { speed_ = speed > 0 ? speed : 1.0; }
    // The first run starts this far ahead of the clock (negative: behind).
    void setAhead(Clock::duration ahead) { ahead_ = ahead; }

private:
    double speed_ = 1.0;
    // Read only by the first run(); later runs and restarts ignore it.
    Clock::duration ahead_{};
    Clock::time_point epoch_{};
    Clock::time_point haltedAt_{};
    // started_ distinguishes the first run (epoch from now minus ahead) from a resume (epoch
    // shifted by the halt).
    bool started_ = false;
    bool running_ = false;
};

// A capture or a file stream: a thread that produces one fragment whenever
// one is due while playing, with no lock held while it does.
class Channel {
public:
    Channel(int rate, int channels) : rate_(rate), channels_(channels), history_(channels) {}
    virtual ~Channel()
    {
        // The overriding destructors must call shutdown first: by the time this base destructor
        // runs, the thread could otherwise be calling into an already destroyed deliver().
        stopThread();
        if (thread_.joinable())
            thread_.detach(); // only left joinable when destroyed on its own thread
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Samples are 16-bit, so one frame is two bytes per channel; for example, stereo gives 4
    // bytes.
    std::int64_t frameBytes() const { return std::int64_t(channels_) * 2; }

    // Speed and ahead are set under the lock before the thread exists, so its first due() uses
    // them. An initial Playing starts the clock now, even though nothing is delivered until
    // publish(). Fragments that fall due before then come out back to back afterwards.
    void startThread(Activity initial, double speed = 1.0, Clock::duration ahead = {})
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            pace_.setSpeed(speed);
            pace_.setAhead(ahead);
            state_ = initial;
            if (initial == Activity::Playing)
                pace_.run(Clock::now());
        }
        // The lambda captures `this`, so the thread must be stopped before the object goes away.
        // shutdown() and the destructor ensure this.
        thread_ = std::thread([this] { run(); });
    }

    // Lets the thread start delivering (the handle is known by now).
    void publish()
    {
        std::lock_guard<std::mutex> lock(m_);
        // Until this is set, run() waits even while playing. This keeps the callback from seeing a
        // handle the backend has not yet stored.
        published_ = true;
        cv_.notify_all();
    }

    virtual bool play(bool restart) = 0;

    bool pause()
    {
        std::lock_guard<std::mutex> lock(m_);
        // Only Playing can pause; pausing a stopped or failed channel reports false and changes
        // nothing.
        if (failed_ || state_ != Activity::Playing)
            return false;
        state_ = Activity::Paused;
        pace_.halt(Clock::now());
        return true;
    }

    virtual bool stop()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (failed_)
            return false;
        // Halting the pace freezes the fragment schedule. A later resume continues from the same
        // fragment index, since next_ is untouched.
        state_ = Activity::Stopped;
        pace_.halt(Clock::now());
        return true;
    }

    Activity activity() const
    {
        std::lock_guard<std::mutex> lock(m_);
        // fail() also sets state_ to Stopped, and resumeLocked refuses while failed, so a failed
        // channel never reads as playing.
        return failed_ ? Activity::Stopped : state_;
    }

    // As if the server went away: no more data, play() fails.
    void fail()
    {
        std::lock_guard<std::mutex> lock(m_);
        failed_ = true;
        state_ = Activity::Stopped;
        pace_.halt(Clock::now());
        // Wakes run() so it goes back to waiting on the failed_ condition rather than sleeping
        // until an old due time.
        cv_.notify_all();
    }

    bool failed() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return failed_;
    }

    void recentMono(float *out) const { history_.copyMono(out); }

    // True only inside deliver(), that is, inside a callback. The join and free paths use it to
    // avoid joining a thread from itself.
    bool onOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }

    // Ends the thread (joined unless called from it) and whatever the channel holds.
    virtual void shutdown() { stopThread(); }

protected:
    // Produces fragment `index` of run `run`; false ends the channel (Stopped).
    virtual bool deliver(std::int64_t index, std::uint64_t run) = 0;

    // Resumes playing; the caller holds m_.
    bool resumeLocked()
    {
        if (failed_)
            return false;
        state_ = Activity::Playing;
        // Restarts the schedule where it was halted; pace_.run ignores the call if already
        // running.
        pace_.run(Clock::now());
        cv_.notify_all();
        return true;
    }

    void stopThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
            // Setting published_ also wakes a thread still waiting for publish(), so it can see
            // quit_ and leave.
            published_ = true;
            cv_.notify_all();
        }
        // From its own thread, the join is skipped; run() exits after the current delivery
        // returns, and the destructor detaches.
        if (thread_.joinable() && !onOwnThread())
            thread_.join();
    }

    const int rate_;
    const int channels_;
    // Holds recently delivered frames for recentMono(); each subclass appends what it delivers and
    // FileStream clears it on a seek.
    audio::SampleHistory history_;

    mutable std::mutex m_;
    Activity state_ = Activity::Stopped;
    bool failed_ = false;
    Pace pace_;
    // Incremented under m_ before delivery starts, so it counts fragments claimed, including one
    // still in flight.
    std::int64_t next_ = 0;     // fragments delivered in this run
    // Captured with each fragment index so that deliver() and the stop check in run() can tell a
    // stale delivery from a current one.
    std::uint64_t run_ = 0;     // changes when a seek starts a new run

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        while (!quit_) {
            // A plain wait with no timeout; publish(), resumeLocked(), fail() and stopThread() all
            // notify.
            if (!published_ || failed_ || state_ != Activity::Playing) {
                cv_.wait(lock);
                continue;
            }
            // Fragment next_ is due when its end time, not its start, has passed, so its frames
            // have "happened" by the time it is delivered.
            const Clock::time_point due = pace_.due(next_ + 1);
            if (Clock::now() < due) {
                // Re-checks everything after waking, because a pause, seek or quit may have
                // arrived meanwhile.
                cv_.wait_until(lock, due);
                continue;
            }
            const std::int64_t index = next_++;
            const std::uint64_t run = run_;
            // The lock is released during delivery, so callbacks and sinks may call back into this
            // channel (pause, stop, activity) without deadlocking.
            lock.unlock();
            const bool more = deliver(index, run);
            lock.lock();
            // A false from an older run is ignored: a seek during the delivery already began a new
            // run that must keep playing.
            if (!more && run == run_) {
                state_ = Activity::Stopped;
                pace_.halt(Clock::now());
            }
        }
    }

    std::condition_variable cv_;
    bool quit_ = false;
    bool published_ = false;
    std::thread thread_;
};

// Level and tone of the input a capture records from, read for every fragment.
struct Tone {
    double frequency = 0;
    // Already includes the input's level; Capture only scales by 32767 and clamps.
    double amplitude = 0;   // linear peak, level applied
};

class Capture final : public Channel {
public:
    // timed: the capture keeps real time (speed 1), so its encoder keeps the
    // recording's time; late: how far behind real time it delivers.
    Capture(int rate, int channels, int device, audio::CaptureCallback callback,
            std::function<Tone()> tone, Handle handle, bool timed, Clock::duration late)
        : Channel(rate, channels), device_(device), handle_(handle),
          callback_(std::move(callback)), tone_(std::move(tone)),
          buffer_(std::size_t(maxFragmentFrames(rate) * channels)), timed_(timed),
          latency_(std::max(Clock::duration::zero(), late) + kFragment)
    {
    }
    ~Capture() override { shutdown(); }

    int device() const { return device_; }

    // Ends the capture as the server would, saying why.
    void failWith(audio::CaptureFault why)
    {
        audio::CaptureFault none = audio::CaptureFault::None;
        // Only the first fault is kept; a later DeviceGone cannot overwrite an earlier ServerLost,
        // or the other way round.
        fault_.compare_exchange_strong(none, why);
        fail();
    }
    // Counts only; no frames are actually skipped in the generated signal.
    void addLost(std::int64_t frames) { lost_.fetch_add(frames); }
    audio::CaptureHealth health() const { return {fault_.load(), lost_.load(), rate_}; }

    bool play(bool) override
    {
        // As the real layer: the recording's time begins before any frame.
        if (timed_ && activity() != Activity::Playing)
            sink_.begin();
        std::lock_guard<std::mutex> lock(m_);
        // `restart` is ignored: a capture has no position to rewind.
        return resumeLocked();
    }

    void shutdown() override
    {
        stopThread();
        // shutdown runs both from release/free and from the destructor. The exchange lets the sink
        // be finished only once, without waiting for a tail, since the thread has already stopped.
        if (!shutDown_.exchange(true))
            finishSink(false);
    }

    void attachSink(std::unique_ptr<audio::PcmSink> sink)
    {
        sink_.attach(std::move(sink));
        // A sink attached to a capture that is already playing begins at once; one attached while
        // paused begins at the next play().
        if (timed_ && activity() == Activity::Playing)
            sink_.begin();
    }
    bool setSinkPaused(bool paused) { return sink_.setPaused(paused); }
    // A failed capture reports no active encoder, even if the sink slot still holds one.
    bool sinkActive() const { return !failed() && sink_.active(); }
    bool endSink() { return sink_.end(); }
    // Waits for the writer; the capture keeps running meanwhile.
    EncoderResult finishSink(bool waitForTail)
    {
        if (!waitForTail)
            return sink_.finish();
        // Allows for the capture's latency and keeps waiting only while the capture plays. A
        // stopped or paused capture delivers no more tail, so there is nothing to wait for.
        return sink_.finish(audio::tailWaitLimit(latency_),
                            [this] { return activity() == Activity::Playing; });
    }

protected:
    bool deliver(std::int64_t index, std::uint64_t) override
    {
        // Frames are numbered from the first fragment of the capture, and next_ never resets for a
        // capture, so this index runs on across pauses.
        const std::int64_t first = fragmentStart(index, rate_);
        const std::int64_t frames = fragmentStart(index + 1, rate_) - first;
        // Read anew for every fragment, so level changes made during a capture show up within one
        // fragment.
        const Tone tone = tone_();
        // Phase step per frame. For example, 1000 Hz at 48000 Hz gives 2π/48, so one cycle every
        // 48 frames.
        const double step = 2 * std::numbers::pi * tone.frequency / rate_;
        for (std::int64_t f = 0; f < frames; ++f) {
            // The phase runs on with the captured frames, so pauses leave no seam.
            const double phase = std::fmod(step * double(first + f), 2 * std::numbers::pi);
            const double v = std::clamp(tone.amplitude * std::sin(phase), -1.0, 1.0);
            // Full scale maps to ±32767; the clamp above keeps amplitudes over 1 from wrapping the
            // int16.
            const auto sample = std::int16_t(std::lround(v * 32767));
            for (int c = 0; c < channels_; ++c)
                buffer_[std::size_t(f * channels_ + c)] = sample;
        }
        const std::size_t bytes = std::size_t(frames * frameBytes());
        // The sink is fed before the callback, so an encoder gets the frames even if the callback
        // then ends the capture.
        sink_.push(buffer_.data(), bytes);
        history_.append(buffer_.data(), std::size_t(frames));
        // With no callback the capture runs on. A callback returning false stops it, and run()
        // marks it Stopped.
        return !callback_ || callback_(handle_, buffer_.data(), bytes);
    }

private:
    const int device_;
    const Handle handle_;
    audio::CaptureCallback callback_;
    std::function<Tone()> tone_;
    // Reused for every fragment; sized by maxFragmentFrames, so no fragment overflows it.
    std::vector<std::int16_t> buffer_;   // capture thread only
    const bool timed_;
    const Clock::duration latency_;
    std::atomic<bool> shutDown_{false};
    std::atomic<audio::CaptureFault> fault_{audio::CaptureFault::None};
    std::atomic<std::int64_t> lost_{0};

    audio::CaptureSinkSlot sink_;
};

class FileStream final : public Channel {
public:
    // The decoder is read before it is moved; the Channel base is initialized first, since base
    // classes precede members.
    explicit FileStream(std::unique_ptr<audio::AudioFileDecoder> decoder)
        : Channel(decoder->rate(), decoder->channels()),
          decoder_(std::move(decoder)),
          buffer_(std::size_t(maxFragmentFrames(rate_) * channels_))
    {
    }
    ~FileStream() override { shutdown(); }

    // Measures the file the first time (on the calling thread); -1 once freed.
    std::int64_t lengthBytes()
    {
        // totalFrames may do the measuring work on this thread; a negative result (unknown or
        // freed) maps to -1 rather than a negative byte count.
        const std::int64_t frames = decoder_->totalFrames();
        return frames < 0 ? -1 : frames * frameBytes();
    }

    std::int64_t positionBytes() const
    {
        // Read before m_ is taken. The decoder mutex is not taken here, so a read in progress does
        // not block position queries.
        const std::int64_t known = decoder_->knownTotalFrames();
        std::lock_guard<std::mutex> lock(m_);
        // Counts the fragment currently being delivered as already played. It is capped at the
        // known length below, because the last fragment may be short.
        std::int64_t frame = base_ + fragmentStart(next_, rate_);
        if (ended_)
            frame = known >= 0 ? known : base_ + delivered_;
        else if (known >= 0)
            frame = std::min(frame, known);
        return frame * frameBytes();
    }

    bool seekBytes(std::int64_t bytes)
    {
        // The start needs no length; anywhere else is checked against it.
        if (bytes < 0 || (bytes > 0 && bytes > lengthBytes()))
            return false;
        // Integer division drops a partial frame. With 4-byte frames, byte 10 seeks to frame 2.
        setPosition(bytes / frameBytes());
        return true;
    }

    bool play(bool restart) override
    {
        bool rewind;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (failed_)
                return false;
            // A stream that played to its end starts again from the beginning, as if `restart`
            // were given.
            rewind = restart || ended_;
        }
        // Done with m_ released, because setPosition takes the decoder mutex first and must keep
        // that lock order.
        if (rewind)
            setPosition(0);
        std::lock_guard<std::mutex> lock(m_);
        return resumeLocked();
    }

    bool stop() override
    {
        // Unlike the base class, it succeeds even after a failure, so a failed stream can always
        // be stopped.
        std::lock_guard<std::mutex> lock(m_);
        state_ = Activity::Stopped;
        pace_.halt(Clock::now());
        return true;
    }

    void shutdown() override
    {
        // Set before the thread stops, so a length() caller waiting in holdLengths sees it on its
        // next poll and gives up waiting.
        shutDown_ = true;
        // Interrupts a totalFrames() measurement running on another thread, so shutdown does not
        // wait on a long file.
        decoder_->cancelMeasuring();
        stopThread();
    }
    bool isShutDown() const { return shutDown_; }

protected:
    bool deliver(std::int64_t index, std::uint64_t run) override
    {
        // Held for the whole read, so a seek cannot move the decoder between computing `first` and
        // reading.
        std::lock_guard<std::mutex> decoding(decoderMutex_);
        std::int64_t first;
        {
            std::lock_guard<std::mutex> lock(m_);
            // Returning true keeps run() from marking the channel Stopped on account of a stale
            // fragment.
            if (run != run_)
                return true; // a seek began a new run meanwhile
            first = base_ + fragmentStart(index, rate_);
        }
        const std::int64_t known = decoder_->knownTotalFrames();
        // The nominal size of fragment `index`, one of the two sizes fragmentStart alternates
        // between.
        std::int64_t wanted = fragmentStart(index + 1, rate_) - fragmentStart(index, rate_);
        if (known >= 0)
            wanted = std::min(wanted, known - first);
        const std::int64_t got = wanted > 0 ? decoder_->read(buffer_.data(), wanted) : 0;
        if (got > 0)
            history_.append(buffer_.data(), std::size_t(got));
        std::lock_guard<std::mutex> lock(m_);
        // Records how far this run really got, for positionBytes after an end; a negative `got`
        // counts as zero.
        delivered_ = first - base_ + std::max<std::int64_t>(0, got);
        // A short read or reaching the known length ends the stream. In the example above, 882+118
        // equals 1000, so the stream ends and becomes Stopped.
        if (got == wanted && (known < 0 || first + got < known))
            return true;
        ended_ = true;
        return false;
    }

private:
    void setPosition(std::int64_t frame)
    {
        // Lock order: decoder mutex, then m_, the same as in deliver(), so the two cannot
        // deadlock.
        std::lock_guard<std::mutex> decoding(decoderMutex_);
        decoder_->seekFrame(frame);
        {
            std::lock_guard<std::mutex> lock(m_);
            base_ = frame;
            next_ = 0;
            delivered_ = 0;
            // Any delivery still holding the old run number will now be discarded.
            ++run_;
            ended_ = false;
            // Restarts the fragment schedule; if paused, the new run's clock starts when it
            // resumes.
            pace_.restart(Clock::now());
        }
        // History from before the seek would otherwise show in the spectrum of the new position.
        history_.clear();
    }

    // Serializes decoder use between the stream thread and seeks.
    std::mutex decoderMutex_;     // taken before m_
    std::unique_ptr<audio::AudioFileDecoder> decoder_;
    std::vector<std::int16_t> buffer_;
    std::int64_t base_ = 0;       // under m_: first frame of the current run
    std::int64_t delivered_ = 0;  // under m_: frames of this run delivered
    bool ended_ = false;          // under m_
    std::atomic<bool> shutDown_{false};
};

// Calls the change listener on a thread of its own, once per change, with no
// lock held.
class Notifier {
public:
    // Starts its thread in the constructor; the thread member is declared last, so the other
    // members exist before run() touches them.
    Notifier() : thread_([this] { run(); }) {}
    ~Notifier()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Checked before pending_ in run(), so posts still pending at destruction are dropped.
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Once this returns, the previous listener is not running and will not be called.
    void set(audio::ChangeListener listener)
    {
        std::unique_lock<std::mutex> lock(m_);
        listener_ = std::move(listener);
        // Skipped on the notifier's own thread: a listener that replaces itself would otherwise
        // wait for its own call to end and never return.
        if (std::this_thread::get_id() != thread_.get_id())
            idle_.wait(lock, [this] { return !calling_; });
    }

    void post()
    {
        std::lock_guard<std::mutex> lock(m_);
        // Counted, not merged: N posts yield N listener calls.
        ++pending_;
        wake_.notify_all();
    }

    void drain()
    {
        std::unique_lock<std::mutex> lock(m_);
        // Returns once every posted change has been delivered and no call is running.
        idle_.wait(lock, [this] { return pending_ == 0 && !calling_; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || pending_ > 0; });
            if (quit_)
                return;
            --pending_;
            // Copied under the lock, so set() can replace listener_ while the call runs unlocked.
            audio::ChangeListener listener = listener_;
            calling_ = true;
            lock.unlock();
            if (listener)
                listener();
            // Drops the copy before relocking, so whatever it captured is destroyed outside the
            // lock and before set() is told the call has ended.
            listener = nullptr;
            lock.lock();
            calling_ = false;
            // Wakes both set(), which waits for !calling_, and drain(), which waits for nothing
            // pending.
            idle_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    audio::ChangeListener listener_;
    int pending_ = 0;
    bool calling_ = false;
    bool quit_ = false;
    std::thread thread_;   // last: starts once the rest is ready
};

// What posix_spawnp would find: a path that exists, or a name on PATH.
bool programExists(const std::string &program)
{
    struct stat st;
    // An empty name can never be found, so it is refused here.
    if (program.empty())
        return false;
    // A name with a slash is taken as a path and not searched on PATH.
    if (program.find('/') != std::string::npos)
        return ::stat(program.c_str(), &st) == 0;
    const char *env = std::getenv("PATH");
    // With PATH unset, a built-in list of standard directories is searched.
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = path.find(':', from);
        std::string dir = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // An empty PATH entry means the current directory. For example, "a::b" searches a, then
        // ".", then b.
        if (dir.empty())
            dir = ".";
        if (::stat((dir + "/" + program).c_str(), &st) == 0)
            return true;
        if (to == std::string::npos)
            return false;
        from = to + 1;
    }
}

std::string defaultDetail(EncoderStartCode code)
{
    switch (code) {
    case EncoderStartCode::Started:
        return {};
    case EncoderStartCode::NoCapture:
        return "No recording is running.";
    case EncoderStartCode::ProgramMissing:
        return "The encoder program was not found.";
    case EncoderStartCode::ProgramFailed:
        return "The encoder program could not be started.";
    case EncoderStartCode::FileFailed:
        return "The output file could not be created.";
    case EncoderStartCode::CodecUnavailable:
        return "This format cannot be encoded at this rate.";
    }
    // Reached only for values outside the listed codes.
    return {};
}

} // namespace

struct FakeAudioBackend::Impl {
    // The server's side and the program's choices.
    mutable std::mutex stateMutex;
    // A device's index in this vector is its id; unplugging only clears `enabled`, so ids stay
    // stable.
    std::vector<FakeDevice> devices;
    bool serverAvailable = true;
    bool connected = false;
    bool liveView = true;
    // Devices opened by openRecordingDevice; only these can be selected.
    std::set<int> opened;
    // The device the input queries and switchInputOn act on; -1 when none.
    int current = -1;
    // Set by switchInputOn: which device and input a new capture records from.
    int selectedDevice = -1;
    int selectedInput = -1;
    float outputVolume = 1.0f;
    bool reportOwnLevels = false;
    bool failCapture = false;
    bool failPlay = false;
    double captureSpeed = 1.0;
    // Passed to each new capture: its first run starts this far ahead of the clock, and a
    // capture's latency is the negated value, clamped at zero, plus one fragment.
    std::chrono::milliseconds captureAhead{0};
    bool failStream = false;
    bool holdLengths = false;
    // Notified by holdLengths(); length() polls it while lengths are held.
    std::condition_variable lengthsReleased;
    // One-shot result returned by the next startSink in place of starting a sink.
    std::optional<EncoderStart> failEncoder;

    mutable std::mutex channelsMutex;
    std::map<Handle, std::shared_ptr<Channel>> channels;
    // Channels freed from inside their own callback: their thread is still running, so they are
    // kept here until the next releaseChannels.
    std::vector<std::shared_ptr<Channel>> retired;   // freed from their own thread
    // Handle 0 is never issued, because callers use 0 to report failure.
    Handle nextHandle = 1;

    mutable std::mutex callsMutex;
    std::map<std::string, int> counts;

    std::mutex fftMutex;
    audio::FftMagnitudes fft;
    // Scratch buffer shared by every fftData call; fftMutex guards it together with `fft`.
    float fftInput[audio::kFftSize] = {};

    Notifier notifier;

    void count(const char *method)
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        // A missing name starts at zero through the map's operator[].
        ++counts[method];
    }

    // Under stateMutex.
    const FakeInput *input(int device, int index) const
    {
        if (device < 0 || std::size_t(device) >= devices.size() || index < 0 ||
            std::size_t(index) >= devices[std::size_t(device)].inputs.size())
            return nullptr;
        return &devices[std::size_t(device)].inputs[std::size_t(index)];
    }
    FakeInput *input(int device, int index)
    {
        // Reuses the const lookup; the cast is sound because *this is non-const here.
        return const_cast<FakeInput *>(std::as_const(*this).input(device, index));
    }
    bool present(int device) const
    {
        return device >= 0 && std::size_t(device) < devices.size() &&
               devices[std::size_t(device)].enabled;
    }
    const FakeInput *currentInput(int index) const
    {
        // Inputs are only visible while connected, and only on the current device while it is
        // plugged in.
        return connected && present(current) ? input(current, index) : nullptr;
    }
    int defaultDevice() const
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].enabled)
                return int(i);
        return -1;
    }

    Tone tone(int device, int index) const
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        const FakeInput *in = input(device, index);
        if (!in)
            return {};
        // Decibels to linear, times the input level: -6 dB at level 0.5 gives about 0.501 × 0.5 ≈
        // 0.25 of full scale.
        return {in->frequency, std::pow(10.0, in->amplitudeDb / 20) * std::clamp(in->level, 0.0f, 1.0f)};
    }

    Handle install(std::shared_ptr<Channel> channel)
    {
        std::lock_guard<std::mutex> lock(channelsMutex);
        Handle handle = nextHandle;
        // Skips 0 and any handle still in use, so a wrapped counter or a reused number cannot
        // collide.
        while (handle == 0 || channels.count(handle))
            ++handle;
        nextHandle = handle + 1;
        channels[handle] = std::move(channel);
        return handle;
    }
    Handle reserve()
    {
        // A null entry holds the handle while the capture is built, so the capture can be
        // constructed with its own handle.
        return install(nullptr);
    }
    // false when release() took the reservation away meanwhile.
    bool fill(Handle handle, std::shared_ptr<Channel> channel)
    {
        // release() may have swapped the map away between reserve and fill, taking the reservation
        // with it.
        std::lock_guard<std::mutex> lock(channelsMutex);
        auto it = channels.find(handle);
        if (it == channels.end())
            return false;
        it->second = std::move(channel);
        return true;
    }
    std::shared_ptr<Channel> channel(Handle h) const
    {
        std::lock_guard<std::mutex> lock(channelsMutex);
        auto it = channels.find(h);
        return it == channels.end() ? nullptr : it->second;
    }
    std::shared_ptr<Capture> capture(Handle h) const
    {
        // Null both for an unknown handle and for a handle that is a file stream.
        return std::dynamic_pointer_cast<Capture>(channel(h));
    }
    std::shared_ptr<FileStream> stream(Handle h) const
    {
        return std::dynamic_pointer_cast<FileStream>(channel(h));
    }
    std::vector<std::shared_ptr<Channel>> allChannels() const
    {
        std::lock_guard<std::mutex> lock(channelsMutex);
        std::vector<std::shared_ptr<Channel>> all;
        for (const auto &entry : channels)
            if (entry.second)
                all.push_back(entry.second);
        return all;
    }

    void releaseChannels()
    {
        std::map<Handle, std::shared_ptr<Channel>> taken;
        std::vector<std::shared_ptr<Channel>> old;
        {
            std::lock_guard<std::mutex> lock(channelsMutex);
            // The map and the retired list are taken under the lock. Shutdowns happen outside it,
            // because they join threads whose callbacks may call back into the backend.
            taken.swap(channels);
            old.swap(retired);
        }
        for (auto &entry : taken)
            if (entry.second) {
                // Stops each thread (joining it unless called from its own callback) and finishes
                // capture sinks.
                entry.second->shutdown();
                old.push_back(std::move(entry.second));
            }
        // Released from inside a capture callback: that channel lives on
        // until its thread has returned.
        std::vector<std::shared_ptr<Channel>> keep;
        for (auto &c : old)
            if (c->onOwnThread())
                keep.push_back(std::move(c));
        // Channels freed by earlier calls and retired then are destroyed here, their threads
        // having returned since.
        old.clear();   // joins the others
        std::lock_guard<std::mutex> lock(channelsMutex);
        for (auto &c : keep)
            retired.push_back(std::move(c));
    }

    // Feeds a sink to a capture, or says why not. make() returns the sink or
    // null with the error, and may change the failure's code.
    template <typename MakeSink>
    EncoderStart startSink(Handle h, MakeSink make)
    {
        auto c = capture(h);
        if (!c)
            return {EncoderStartCode::NoCapture, defaultDetail(EncoderStartCode::NoCapture)};
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            // The forced failure is used up even though no sink was tried, so exactly one start
            // fails.
            if (failEncoder) {
                EncoderStart forced = *failEncoder;
                failEncoder.reset();
                return forced;
            }
        }
        // The default code if make() returns null without changing it; its detail is filled in by
        // make().
        EncoderStart failure{EncoderStartCode::FileFailed, {}};
        std::unique_ptr<audio::PcmSink> sink = make(*c, failure);
        if (!sink)
            return failure;
        // A sink is attached only after it was made, so a failed start leaves any current sink in
        // place.
        c->attachSink(std::move(sink));
        return {};
    }
};

FakeAudioBackend::FakeAudioBackend(std::vector<FakeDevice> devices) : d(std::make_unique<Impl>())
{
    d->devices = std::move(devices);
}

FakeAudioBackend::~FakeAudioBackend()
{
    // Releases every channel, stopping their threads, before Impl and its Notifier are destroyed.
    d->releaseChannels();
}

// --- The sound server's side ------------------------------------------------

int FakeAudioBackend::addDevice(FakeDevice device)
{
    int index;
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        d->devices.push_back(std::move(device));
        // The new device's id is its position, one past the previous last.
        index = int(d->devices.size()) - 1;
    }
    d->notifier.post();
    return index;
}

bool FakeAudioBackend::unplugDevice(int device)
{
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        // Unplugging an absent or already unplugged device fails and posts no change.
        if (!d->present(device))
            return false;
        d->devices[std::size_t(device)].enabled = false;
    }
    // A capture from a device that went away ends; it does not move elsewhere.
    for (const auto &c : d->allChannels())
        if (auto capture = std::dynamic_pointer_cast<Capture>(c); capture && capture->device() == device)
            capture->failWith(audio::CaptureFault::DeviceGone);
    d->notifier.post();
    return true;
}

bool FakeAudioBackend::replugDevice(int device)
{
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        // Only an existing device that is unplugged can be replugged.
        if (device < 0 || std::size_t(device) >= d->devices.size() ||
            d->devices[std::size_t(device)].enabled)
            return false;
        d->devices[std::size_t(device)].enabled = true;
    }
    d->notifier.post();
    return true;
}

bool FakeAudioBackend::setInputLevelFromOutside(int device, int input, float level)
{
    // Written as a negated range check, so NaN is rejected too.
    if (!(level >= 0.0f && level <= 1.0f))
        return false;
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        FakeInput *in = d->input(device, input);
        if (!in)
            return false;
        in->level = level;
    }
    d->notifier.post();
    return true;
}

void FakeAudioBackend::setReportOwnLevelChanges(bool report)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->reportOwnLevels = report;
}

void FakeAudioBackend::waitForListener()
{
    // Blocks until every change posted so far has reached the listener.
    d->notifier.drain();
}

// --- Failures on demand -------------------------------------------------------

void FakeAudioBackend::setServerAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->serverAvailable = available;
}

void FakeAudioBackend::setCaptureSpeed(double speed)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->captureSpeed = speed;
}

void FakeAudioBackend::setCaptureAhead(std::chrono::milliseconds ahead)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->captureAhead = ahead;
}

void FakeAudioBackend::failNextCapture()
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->failCapture = true;
}

void FakeAudioBackend::failNextEncoderStart(EncoderStartCode code, std::string detail)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    // An empty detail gets the default text for the code.
    d->failEncoder = EncoderStart{code, detail.empty() ? defaultDetail(code) : std::move(detail)};
}

void FakeAudioBackend::failNextPlay()
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->failPlay = true;
}

void FakeAudioBackend::holdLengths(bool hold)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->holdLengths = hold;
    // Releasing the hold wakes waiting length() calls at once instead of at their next poll.
    d->lengthsReleased.notify_all();
}

void FakeAudioBackend::failNextFileStream()
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->failStream = true;
}

bool FakeAudioBackend::endCaptureAsServerGone(Handle capture)
{
    auto c = d->capture(capture);
    if (!c)
        return false;
    // Marks the capture's health with ServerLost and stops its delivery; the server itself stays
    // connected.
    c->failWith(audio::CaptureFault::ServerLost);
    return true;
}

bool FakeAudioBackend::loseFrames(Handle capture, std::int64_t frames)
{
    auto c = d->capture(capture);
    if (!c)
        return false;
    // Does not check the sign of `frames`; the value is added to the lost count as given.
    c->addLost(frames);
    return true;
}

void FakeAudioBackend::loseServer()
{
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        d->connected = false;
    }
    // The connection flag is cleared first, so no new capture or stream play can start. Captures
    // report ServerLost in their health; file streams just fail.
    for (const auto &c : d->allChannels()) {
        if (auto capture = std::dynamic_pointer_cast<Capture>(c))
            capture->failWith(audio::CaptureFault::ServerLost);
        else
            c->fail();
    }
}

// --- What the program did ------------------------------------------------------

int FakeAudioBackend::calls(const std::string &method) const
{
    std::lock_guard<std::mutex> lock(d->callsMutex);
    auto it = d->counts.find(method);
    // A method never called reads as 0 and is not added to the map.
    return it == d->counts.end() ? 0 : it->second;
}

int FakeAudioBackend::totalCalls() const
{
    std::lock_guard<std::mutex> lock(d->callsMutex);
    int total = 0;
    for (const auto &entry : d->counts)
        total += entry.second;
    return total;
}

std::map<std::string, int> FakeAudioBackend::callCounts() const
{
    std::lock_guard<std::mutex> lock(d->callsMutex);
    return d->counts;
}

void FakeAudioBackend::resetCalls()
{
    std::lock_guard<std::mutex> lock(d->callsMutex);
    d->counts.clear();
}

float FakeAudioBackend::inputLevel(int device, int input) const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    const FakeInput *in = d->input(device, input);
    // -1 marks an unknown device or input, since real levels lie in 0 to 1.
    return in ? in->level : -1.0f;
}

float FakeAudioBackend::currentOutputVolume() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->outputVolume;
}

int FakeAudioBackend::switchedOnDevice() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->selectedDevice;
}

int FakeAudioBackend::switchedOnInput() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->selectedInput;
}

bool FakeAudioBackend::connected() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->connected;
}

bool FakeAudioBackend::liveView() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->liveView;
}

int FakeAudioBackend::openChannels() const
{
    // Reservations still being filled are not counted.
    return int(d->allChannels().size());
}

std::vector<FakeDevice> FakeAudioBackend::devices() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->devices;
}

// --- Output device ----------------------------------------------------------------

bool FakeAudioBackend::openOutput()
{
    d->count("openOutput");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    if (!d->serverAvailable)
        return false;
    d->connected = true;
    return true;
}

void FakeAudioBackend::release()
{
    d->count("release");
    // Channels go first, because they may call back into the backend while stopping.
    d->releaseChannels();
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->connected = false;
    d->opened.clear();
    // Forgets opened devices and the chosen input, so the next session starts from nothing.
    d->current = d->selectedDevice = d->selectedInput = -1;
}

// --- Recording devices and inputs -----------------------------------------------

bool FakeAudioBackend::openRecordingDevice(int index)
{
    d->count("openRecordingDevice");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    if (!d->connected)
        return false;
    if (index == -1)
        index = d->defaultDevice();
    if (!d->present(index))
        return false;
    d->opened.insert(index);
    d->current = index;
    return true;
}

bool FakeAudioBackend::selectRecordingDevice(int index)
{
    d->count("selectRecordingDevice");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    // A device must be opened before it can be selected.
    if (!d->connected || !d->present(index) || !d->opened.count(index))
        return false;
    d->current = index;
    return true;
}

int FakeAudioBackend::currentRecordingDevice()
{
    d->count("currentRecordingDevice");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    // Reports -1 once the current device is unplugged or the server is gone, without clearing
    // `current`.
    return d->connected && d->present(d->current) ? d->current : -1;
}

bool FakeAudioBackend::deviceInfo(int index, audio::DeviceInfo &info)
{
    d->count("deviceInfo");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    // Works for unplugged devices too, reporting them with enabled false.
    if (!d->connected || index < 0 || std::size_t(index) >= d->devices.size())
        return false;
    const FakeDevice &device = d->devices[std::size_t(index)];
    info.name = device.name;
    info.driver = device.driver;
    info.enabled = device.enabled;
    return true;
}

void FakeAudioBackend::setChangeListener(audio::ChangeListener listener)
{
    d->count("setChangeListener");
    d->notifier.set(std::move(listener));
}

std::int64_t FakeAudioBackend::inputInfo(int index, float *volume)
{
    d->count("inputInfo");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    const FakeInput *in = d->currentInput(index);
    if (!in)
        return audio::kNoInput;
    if (volume)
        *volume = in->level;
    // The input's type goes into the high bits; callers tell "no input" by kNoInput.
    return std::int64_t(in->type << audio::kInputTypeShift);
}

std::string FakeAudioBackend::inputName(int index)
{
    d->count("inputName");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    const FakeInput *in = d->currentInput(index);
    return in ? in->name : std::string();
}

bool FakeAudioBackend::switchInputOn(int index)
{
    d->count("switchInputOn");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    // Checks the current device and the index; the selection is remembered per device.
    if (!d->currentInput(index))
        return false;
    d->selectedDevice = d->current;
    d->selectedInput = index;
    return true;
}

bool FakeAudioBackend::setInputVolume(int index, float volume)
{
    d->count("setInputVolume");
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    bool report;
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        if (!d->currentInput(index))
            return false;
        FakeInput *in = d->input(d->current, index);
        // Reports only real changes, and only when asked to, as a server would echo the program's
        // own changes.
        report = d->reportOwnLevels && in->level != volume;
        in->level = volume;
    }
    if (report)
        d->notifier.post();
    return true;
}

// --- Capture --------------------------------------------------------------------

Handle FakeAudioBackend::startCapture(int rate, int channels, bool paused,
                                      audio::CaptureCallback callback)
{
    d->count("startCapture");
    int device;
    int input;
    double speed;
    std::chrono::milliseconds ahead;
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        if (!d->connected)
            return 0;
        if (d->failCapture) {
            d->failCapture = false;
            return 0;
        }
        // Unsupported rates and channel counts fail before any thread starts.
        if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8)
            return 0;
        // Without a chosen device the server's default one records.
        device = d->current >= 0 ? d->current : d->defaultDevice();
        if (!d->present(device) || d->devices[std::size_t(device)].inputs.empty())
            return 0;
        // The switched-on input is used only if it belongs to the recording device and still
        // exists; otherwise input 0.
        input = d->selectedDevice == device && d->input(device, d->selectedInput)
                    ? d->selectedInput
                    : 0;
        speed = d->captureSpeed;
        ahead = d->captureAhead;
    }
    Impl *impl = d.get();
    const Handle handle = d->reserve();
    auto capture = std::make_shared<Capture>(
        rate, channels, device, std::move(callback),
        [impl, device, input] { return impl->tone(device, input); }, handle, speed == 1.0, -ahead);
    // The thread starts now but waits for publish(), so the callback never runs before the handle
    // is in the map.
    capture->startThread(paused ? Activity::Paused : Activity::Playing, speed, ahead);
    if (!d->fill(handle, capture)) {
        // A release between reserve and fill removed the reservation; this capture never became
        // visible, so it is stopped and the call fails.
        capture->shutdown(); // released meanwhile
        return 0;
    }
    capture->publish();
    return handle;
}

// --- Channels --------------------------------------------------------------------

bool FakeAudioBackend::play(Handle h, bool restart)
{
    d->count("play");
    auto c = d->channel(h);
    if (!c)
        return false;
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        // The forced failure is consumed only when the handle exists.
        if (std::exchange(d->failPlay, false))
            return false;
    }
    if (std::dynamic_pointer_cast<FileStream>(c)) {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        // Captures can be resumed without a connection; only file streams need one.
        if (!d->connected)
            return false;   // playing needs the server
    }
    return c->play(restart);
}

bool FakeAudioBackend::pause(Handle h)
{
    d->count("pause");
    auto c = d->channel(h);
    return c && c->pause();
}

bool FakeAudioBackend::stop(Handle h)
{
    d->count("stop");
    auto c = d->channel(h);
    return c && c->stop();
}

bool FakeAudioBackend::free(Handle h)
{
    d->count("free");
    std::shared_ptr<Channel> c;
    {
        std::lock_guard<std::mutex> lock(d->channelsMutex);
        auto it = d->channels.find(h);
        // A handle still reserved during startCapture counts as unknown.
        if (it == d->channels.end() || !it->second)
            return false;
        c = std::move(it->second);
        d->channels.erase(it);
    }
    // Called outside channelsMutex, because stopping may join a thread whose callback takes that
    // lock.
    c->shutdown();
    // Freed from inside its own callback: its thread still needs the object.
    if (c->onOwnThread()) {
        std::lock_guard<std::mutex> lock(d->channelsMutex);
        d->retired.push_back(std::move(c));
    }
    return true;
}

Activity FakeAudioBackend::activity(Handle h)
{
    d->count("activity");
    auto c = d->channel(h);
    return c ? c->activity() : Activity::Stopped;
}

bool FakeAudioBackend::fftData(Handle h, float *magnitudes)
{
    d->count("fftData");
    if (!magnitudes)
        return false;
    auto c = d->channel(h);
    if (!c) {
        // Zeroes the output, so a caller that ignores the result shows silence.
        std::fill(magnitudes, magnitudes + audio::kFftBins, 0.0f);
        return false;
    }
    // Serializes use of the shared input buffer and FFT state across handles.
    std::lock_guard<std::mutex> lock(d->fftMutex);
    c->recentMono(d->fftInput);
    d->fft.compute(d->fftInput, magnitudes);
    return true;
}

// --- File streams --------------------------------------------------------------------

Handle FakeAudioBackend::openFileStream(const std::string &path)
{
    d->count("openFileStream");
    {
        std::lock_guard<std::mutex> lock(d->stateMutex);
        if (d->failStream) {
            d->failStream = false;
            return 0;
        }
    }
    std::unique_ptr<audio::AudioFileDecoder> decoder = audio::AudioFileDecoder::open(path);
    // Rejects files whose format a channel cannot carry, as startCapture rejects more than 8
    // channels.
    if (!decoder || decoder->rate() <= 0 || decoder->channels() < 1 || decoder->channels() > 8)
        return 0;
    auto stream = std::make_shared<FileStream>(std::move(decoder));
    // A stream starts Stopped and is published at once: its deliveries never use the handle, so
    // none is needed first.
    stream->startThread(Activity::Stopped);
    stream->publish();
    return d->install(std::move(stream));
}

std::int64_t FakeAudioBackend::length(Handle h)
{
    d->count("length");
    auto s = d->stream(h);
    if (!s)
        return -1;
    {
        // Held: as a long file being measured, until released or freed.
        std::unique_lock<std::mutex> lock(d->stateMutex);
        // Polls every 5 ms so that freeing the stream ends the wait even though shutdown() does
        // not notify lengthsReleased.
        while (d->holdLengths && !s->isShutDown())
            d->lengthsReleased.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Measured after the hold, on this thread, outside any backend lock.
    return s->lengthBytes();
}

std::int64_t FakeAudioBackend::position(Handle h)
{
    d->count("position");
    auto s = d->stream(h);
    return s ? s->positionBytes() : -1;
}

double FakeAudioBackend::bytesToSeconds(Handle h, std::int64_t bytes)
{
    d->count("bytesToSeconds");
    auto c = d->channel(h);
    if (!c || bytes < 0)
        return -1;
    // Bytes per second is rate times frame size: at 48000 Hz stereo, 192000 bytes is one second.
    return double(bytes) / (double(c->rate()) * double(c->frameBytes()));
}

std::int64_t FakeAudioBackend::secondsToBytes(Handle h, double seconds)
{
    d->count("secondsToBytes");
    auto c = d->channel(h);
    // Written as a negated check, so NaN and negative seconds give -1.
    if (!c || !(seconds >= 0))
        return -1;
    // Whole frames, so that the result is a valid seek position.
    return std::int64_t(std::floor(seconds * c->rate() + 1e-9)) * c->frameBytes();
}

bool FakeAudioBackend::seek(Handle h, std::int64_t bytes)
{
    d->count("seek");
    auto s = d->stream(h);
    return s && s->seekBytes(bytes);
}

float FakeAudioBackend::outputVolume()
{
    d->count("outputVolume");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->connected ? d->outputVolume : -1.0f;
}

bool FakeAudioBackend::setOutputVolume(float volume)
{
    d->count("setOutputVolume");
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    std::lock_guard<std::mutex> lock(d->stateMutex);
    if (!d->connected)
        return false;
    d->outputVolume = volume;
    return true;
}

// --- Encoders ----------------------------------------------------------------------

EncoderStart FakeAudioBackend::startEncoderProgram(Handle capture, const std::string &program,
                                                   const std::vector<std::string> &arguments)
{
    d->count("startEncoderProgram");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        auto sink = audio::startEncoderProcess(program, arguments, c.rate(), c.channels(),
                                               &failure.detail);
        // Set after the attempt either way; startSink reads it only when no sink came back, and
        // then tells a missing program from one that failed to start.
        failure.code = programExists(program) ? EncoderStartCode::ProgramFailed
                                              : EncoderStartCode::ProgramMissing;
        return sink;
    });
}

EncoderStart FakeAudioBackend::startWavWriter(Handle capture, const std::string &path)
{
    d->count("startWavWriter");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        return audio::createWavFile(path, c.rate(), c.channels(), &failure.detail);
    });
}

EncoderStart FakeAudioBackend::startWmaWriter(Handle capture, const std::string &path, int bitRate)
{
    d->count("startWmaWriter");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        // Checked first, so no file is created for a rate or channel count that WMA cannot take.
        if (!audio::wmaCanEncode(c.rate(), c.channels())) {
            failure = {EncoderStartCode::CodecUnavailable, "WMA cannot be encoded at this rate."};
            return std::unique_ptr<audio::PcmSink>();
        }
        return audio::createWmaFile(path, c.rate(), c.channels(), bitRate, &failure.detail);
    });
}

void FakeAudioBackend::setLiveView(bool watched)
{
    d->count("setLiveView");
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->liveView = watched;
}

EncoderStart FakeAudioBackend::startEncoderProgramTo(Handle capture, const std::string &program,
                                                     const std::vector<std::string> &arguments,
                                                     int outputFd)
{
    d->count("startEncoderProgramTo");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        auto sink = audio::startEncoderProcess(program, arguments, c.rate(), c.channels(),
                                               &failure.detail, nullptr, outputFd);
        // Same classification as startEncoderProgram; `outputFd` only changes where the encoder
        // writes.
        failure.code = programExists(program) ? EncoderStartCode::ProgramFailed
                                              : EncoderStartCode::ProgramMissing;
        return sink;
    });
}

EncoderStart FakeAudioBackend::startWavWriterOn(Handle capture, int fd)
{
    d->count("startWavWriterOn");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        return audio::createWavFileOn(fd, c.rate(), c.channels(), &failure.detail);
    });
}

EncoderStart FakeAudioBackend::startWmaWriterOn(Handle capture, int fd, int bitRate, const std::string &pcmCopyPath)
{
    d->count("startWmaWriterOn");
    return d->startSink(capture, [&](Capture &c, EncoderStart &failure) {
        // As in startWmaWriter, the codec check comes before the descriptor is used.
        if (!audio::wmaCanEncode(c.rate(), c.channels())) {
            failure = {EncoderStartCode::CodecUnavailable, "WMA cannot be encoded at this rate."};
            return std::unique_ptr<audio::PcmSink>();
        }
        return audio::createWmaFileOn(fd, pcmCopyPath, c.rate(), c.channels(), bitRate, &failure.detail);
    });
}

bool FakeAudioBackend::canEncodeWma(int rate, int channels)
{
    d->count("canEncodeWma");
    return audio::wmaCanEncode(rate, channels);
}

bool FakeAudioBackend::setEncoderPaused(Handle capture, bool paused)
{
    d->count("setEncoderPaused");
    auto c = d->capture(capture);
    // False when the handle is not a capture; otherwise the sink slot decides.
    return c && c->setSinkPaused(paused);
}

bool FakeAudioBackend::encoderActive(Handle capture)
{
    d->count("encoderActive");
    auto c = d->capture(capture);
    return c && c->sinkActive();
}

bool FakeAudioBackend::markEncoderEnd(Handle capture)
{
    d->count("markEncoderEnd");
    auto c = d->capture(capture);
    // Only marks the end; finishEncoder waits for the writer.
    return c && c->endSink();
}

audio::CaptureHealth FakeAudioBackend::captureHealth(Handle capture)
{
    d->count("captureHealth");
    auto c = d->capture(capture);
    // An unknown handle yields a default-constructed health.
    return c ? c->health() : audio::CaptureHealth{};
}

EncoderResult FakeAudioBackend::finishEncoder(Handle capture)
{
    d->count("finishEncoder");
    auto c = d->capture(capture);
    if (!c)
        return {false, "No recording is running."};
    // Waits for the tail, bounded by the capture's latency, while the capture keeps running.
    return c->finishSink(true);
}

} // namespace testing
