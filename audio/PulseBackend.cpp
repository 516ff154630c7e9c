/*
 * Implements the audio backend on a PulseAudio server connection. A server watch sends device
 * listings in, and a map from handles to channels holds captures and file playback streams;
 * encoder sinks are attached to the captures. connectMutex_ makes opening and releasing take
 * turns. stateMutex_ guards the connection, the device list and the selections, channelsMutex_
 * guards the handle map, and reconnectMutex_ guards the reconnect flags. When the watch reports a
 * lost connection, a reconnect thread reopens it every 500 ms for as long as keepConnected_ holds,
 * and release() turns that off. Listings are merged with volume changes not yet confirmed, and the
 * notifier tells listeners when what they show has changed.
 */
#include "audio/PulseBackend.h"

#include "audio/AudioFileDecoder.h"
#include "audio/CaptureChannel.h"
#include "audio/PcmSink.h"
#include "audio/PlaybackStream.h"
#include "audio/PulseConnection.h"
#include "audio/PulseServerWatch.h"
#include "audio/PulseVolume.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

constexpr const char *kApplicationName = "Tavelock Voxmere";

} // namespace

PulseBackend::PulseBackend()
{
    std::fill(std::begin(fftInput_), std::end(fftInput_), 0.0f);
}

PulseBackend::~PulseBackend()
{
    {
        std::lock_guard<std::mutex> lock(reconnectMutex_);
        // quitting_ is set under reconnectMutex_, so the reconnect thread's wait predicate cannot
        // miss it. That thread is joined before release(), so no reopen runs during the teardown.
        quitting_ = true;
    }
    reconnectWake_.notify_all();
    if (reconnectThread_.joinable())
        reconnectThread_.join();
    release();
}

void PulseBackend::connectionLost()
{
    // On libpulse's thread: only a flag and a wake-up.
    {
        std::lock_guard<std::mutex> lock(reconnectMutex_);
        lost_ = true;
    }
    reconnectWake_.notify_all();
    notifier_.post();
}

void PulseBackend::reconnectLoop()
{
    // The reconnect thread sleeps until a loss is reported while staying connected is wanted.
    pthread_setname_np(pthread_self(), "vox-reconnect");
    constexpr auto kRetry = std::chrono::milliseconds(500);
    std::unique_lock<std::mutex> lock(reconnectMutex_);
    while (!quitting_) {
        reconnectWake_.wait(lock, [this] { return quitting_ || (lost_ && keepConnected_); });
        if (quitting_)
            break;
        lost_ = false; // a loss while opening sets it again
        // reopen() takes reconnectMutex_ itself, so the lock must be dropped around the call; the
        // notifier is also posted without it.
        lock.unlock();
        const bool back = reopen();
        lock.lock();
        if (back) {
            lock.unlock();
            notifier_.post(); // the device list is fresh: listeners look again
            lock.lock();
        } else if (keepConnected_) {
            // On failure the loss is set again and the thread waits 500 ms, or less if it is
            // quitting or released, before the next attempt.
            lost_ = true;
            reconnectWake_.wait_for(lock, kRetry, [this] { return quitting_ || !keepConnected_; });
        }
    }
}

// --- Connection -----------------------------------------------------------

bool PulseBackend::openOutput()
{
    std::lock_guard<std::mutex> connecting(connectMutex_);
    return openLocked();
}

bool PulseBackend::reopen()
{
    // connectMutex_ comes before the keepConnected_ check. Since release() clears that flag while
    // holding connectMutex_, either this call sees the flag cleared, or release waits and tears
    // down what this call opened.
    std::lock_guard<std::mutex> connecting(connectMutex_);
    {
        std::lock_guard<std::mutex> lock(reconnectMutex_);
        if (!keepConnected_)
            return false; // released meanwhile
    }
    return openLocked();
}

// connectMutex_ is held. A connection that is still alive is only synced. A dead one is dropped
// outside stateMutex_, and a new connection and watch are made public only once the watch has
// started.
bool PulseBackend::openLocked()
{
    std::shared_ptr<PulseServerWatch> watch;
    std::shared_ptr<PulseConnection> dead;
    std::shared_ptr<PulseServerWatch> deadWatch;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (connection_ && connection_->alive()) {
            watch = watch_;
        } else {
            // Lost: positions stay for the next connection, pending levels go.
            dead = std::move(connection_);
            deadWatch = std::move(watch_);
            pendingLevels_.clear();
        }
    }
    if (watch) {
        // Connected: catch up with the server (a late answer leaves the copy
        // as it is; the events bring the rest).
        watch->sync();
        return true;
    }
    // The old watch is stopped outside stateMutex_, because its thread may be waiting for that
    // lock in applyListing(); then it is dropped before the connection it used.
    if (deadWatch)
        deadWatch->stop();
    deadWatch.reset();
    dead.reset();

    auto connection = std::make_shared<PulseConnection>();
    if (!connection->connect(kApplicationName))
        return false;
    // The callbacks capture this. release() stops the watch before the backend's state is cleared,
    // and the destructor runs release().
    auto fresh = std::make_shared<PulseServerWatch>(
        connection,
        [this](const ServerSnapshot &snapshot, std::uint64_t serial) {
            applyListing(snapshot, serial);
        },
        [this] { connectionLost(); });
    if (!fresh->start()) {
        fresh->stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        connection_ = std::move(connection);
        watch_ = std::move(fresh);
    }
    std::lock_guard<std::mutex> lock(reconnectMutex_);
    keepConnected_ = true;
    // The reconnect thread starts once per backend and never after the destructor has set
    // quitting_.
    if (!reconnectThread_.joinable() && !quitting_)
        reconnectThread_ = std::thread([this] { reconnectLoop(); });
    return true;
}

void PulseBackend::release()
{
    std::map<Handle, std::shared_ptr<PulseChannel>> channels;
    std::vector<std::shared_ptr<PulseChannel>> retired;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        // The maps are swapped out under channelsMutex_, so each channel is shut down without that
        // lock held.
        channels.swap(channels_);
        retired.swap(retired_);
    }
    for (auto &entry : channels) {
        // A null entry is a handle reserved by startCapture or openFileStream but not yet filled.
        if (!entry.second)
            continue;
        entry.second->shutdown();
        retired.push_back(std::move(entry.second));
    }
    channels.clear();
    // Released from inside a capture callback: that channel lives on until
    // its thread has returned.
    for (auto &channel : retired)
        if (channel->onOwnThread())
            retire(std::move(channel));
    retired.clear();

    std::lock_guard<std::mutex> connecting(connectMutex_);
    {
        // Released on purpose: no reconnecting.
        std::lock_guard<std::mutex> lock(reconnectMutex_);
        keepConnected_ = false;
        lost_ = false;
    }
    reconnectWake_.notify_all();
    std::shared_ptr<PulseConnection> connection;
    std::shared_ptr<PulseServerWatch> watch;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        connection = std::move(connection_);
        watch = std::move(watch_);
    }
    // Stopped without stateMutex_ (libpulse's thread may be waiting for it
    // in a callback) and before the state is cleared, so that no late
    // listing fills it again.
    if (watch)
        watch->stop();
    // The state is cleared only after the watch has stopped, so no listing delivered late can fill
    // it again.
    std::lock_guard<std::mutex> lock(stateMutex_);
    devices_.clear();
    pendingLevels_.clear();
    openedDevices_.clear();
    currentDeviceKey_.clear();
    selectedDeviceKey_.clear();
    selectedSource_.clear();
    selectedPort_.clear();
}

bool PulseBackend::connected() const
{
    // In this file it is called with stateMutex_ held.
    return connection_ && connection_->alive();
}

std::shared_ptr<PulseConnection> PulseBackend::liveConnection() const
{
    return connection_ && connection_->alive() ? connection_ : nullptr;
}

// --- Devices and inputs ---------------------------------------------------

void PulseBackend::applyListing(const ServerSnapshot &snapshot, std::uint64_t serial)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // keepPositions keeps a device at its index across listings, so indices the caller holds
        // stay valid. A pending level whose serial is lower than this listing's is already in it.
        // Example: a level sent with serial 7 still overrides listing 7, and listing 8 drops it.
        std::vector<RecordingDevice> devices = keepPositions(devices_, arrangeDevices(snapshot));
        // Levels sent before this listing was asked for are in it.
        std::erase_if(pendingLevels_, [serial](const auto &entry) {
            return entry.second.serial < serial;
        });
        applyPendingLevels(devices);
        changed = devices != devices_;
        devices_ = std::move(devices);
    }
    // Listeners are told only of a real change, and after stateMutex_ is released.
    if (changed)
        notifier_.post();
}

// Pending levels are matched by source name, so every input on that source shows the level just
// sent and not the older one in the listing.
void PulseBackend::applyPendingLevels(std::vector<RecordingDevice> &devices) const
{
    if (pendingLevels_.empty())
        return;
    for (RecordingDevice &device : devices)
        for (RecordingInput &input : device.inputs)
            if (auto it = pendingLevels_.find(input.source); it != pendingLevels_.end())
                input.volume = it->second.level;
}

// stateMutex_ is held. The result is null when no device is current or when the device is kept in
// the list but is no longer present.
const RecordingDevice *PulseBackend::currentDevice() const
{
    const int at = findDevice(devices_, currentDeviceKey_);
    if (at < 0 || !devices_[std::size_t(at)].present)
        return nullptr;
    return &devices_[std::size_t(at)];
}

const RecordingInput *PulseBackend::currentInput(int index) const
{
    const RecordingDevice *device = currentDevice();
    if (!device || index < 0 || std::size_t(index) >= device->inputs.size())
        return nullptr;
    return &device->inputs[std::size_t(index)];
}

bool PulseBackend::openRecordingDevice(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!connected() || devices_.empty())
        return false;
    // -1 picks the default device. A device opened here is remembered by key, and
    // selectRecordingDevice() switches only among opened devices.
    if (index == -1)
        index = defaultDeviceIndex();
    if (index < 0 || std::size_t(index) >= devices_.size() || !devices_[std::size_t(index)].present)
        return false;
    const std::string &key = devices_[std::size_t(index)].key;
    openedDevices_.insert(key);
    currentDeviceKey_ = key;
    return true;
}

bool PulseBackend::selectRecordingDevice(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!connected() || index < 0 || std::size_t(index) >= devices_.size())
        return false;
    const std::string &key = devices_[std::size_t(index)].key;
    if (!openedDevices_.count(key) || !devices_[std::size_t(index)].present)
        return false;
    currentDeviceKey_ = key;
    return true;
}

int PulseBackend::currentRecordingDevice()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    // -1 when nothing is open, the connection is gone or the current device has left; the index is
    // looked up anew because listings can move keys.
    if (currentDeviceKey_.empty() || !connected() || !currentDevice())
        return -1;
    return findDevice(devices_, currentDeviceKey_);
}

int PulseBackend::defaultDeviceIndex() const
{
    // The device holding the server's default source; the first listing puts
    // it first, later ones keep positions, so look it up.
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].present && devices_[i].holdsDefaultSource)
            return int(i);
    // When no present device holds the default source, the first present device is used, and -1
    // when none is present.
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].present)
            return int(i);
    return -1;
}

void PulseBackend::setChangeListener(ChangeListener listener)
{
    notifier_.setListener(std::move(listener));
}

bool PulseBackend::deviceInfo(int index, DeviceInfo &info)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!connected() || index < 0 || std::size_t(index) >= devices_.size())
        return false;
    const RecordingDevice &device = devices_[std::size_t(index)];
    info.name = device.name;
    info.driver = device.driver;
    info.enabled = device.present;
    return true;
}

std::int64_t PulseBackend::inputInfo(int index, float *volume)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    const RecordingInput *input = connected() ? currentInput(index) : nullptr;
    if (!input)
        return kNoInput;
    // volume may be null when only the flags are wanted.
    if (volume)
        *volume = input->volume;
    return input->flags();
}

std::string PulseBackend::inputName(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    const RecordingInput *input = connected() ? currentInput(index) : nullptr;
    return input ? input->name : std::string();
}

bool PulseBackend::switchInputOn(int index)
{
    std::shared_ptr<PulseServerWatch> watch;
    std::string deviceKey;
    RecordingInput input;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        const RecordingInput *found = connected() ? currentInput(index) : nullptr;
        if (!found)
            return false;
        watch = watch_;
        deviceKey = currentDeviceKey_;
        input = *found;
    }
    // Sent without waiting: the server's answer shows in the next listing.
    if (!input.port.empty() && !watch->sendSourcePort(input.source, input.port))
        return false;
    std::lock_guard<std::mutex> lock(stateMutex_);
    selectedDeviceKey_ = deviceKey;
    selectedSource_ = input.source;
    selectedPort_ = input.port;
    return true;
}

bool PulseBackend::setInputVolume(int index, float volume)
{
    // The range check is written negated, so a NaN volume is refused too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    std::shared_ptr<PulseServerWatch> watch;
    std::string source;
    int channels = 0;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        const RecordingInput *input = connected() ? currentInput(index) : nullptr;
        if (!input || input->channels < 1)
            return false;
        watch = watch_;
        source = input->source;
        channels = input->channels;
    }
    const std::uint64_t serial = watch->sendSourceVolume(source, channels, volume);
    // A serial of 0 means the change was not sent.
    if (serial == 0)
        return false;
    // Read back at once as the server will report it; its event confirms it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The value is stored as reportedLevel() gives it, with the serial that applyListing()
    // compares against.
    pendingLevels_[source] = {reportedLevel(volume), serial};
    applyPendingLevels(devices_);
    return true;
}

// --- Capture --------------------------------------------------------------

Handle PulseBackend::startCapture(int rate, int channels, bool paused, CaptureCallback callback)
{
    std::shared_ptr<PulseConnection> connection;
    std::string source;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        connection = liveConnection();
        if (!connection)
            return 0;
        // With no device opened the source stays empty. Otherwise the selected input is used when
        // it was chosen on this device, and the first input when not. A selected input that has
        // left makes the start fail rather than switch to another input.
        if (!currentDeviceKey_.empty()) {
            const RecordingDevice *device = currentDevice();
            if (!device || device->inputs.empty())
                return 0; // the device vanished or has nothing to record from
            if (selectedDeviceKey_ == currentDeviceKey_) {
                const bool stillThere = std::any_of(
                    device->inputs.begin(), device->inputs.end(),
                    [&](const RecordingInput &i) { return i.source == selectedSource_; });
                if (!stillThere)
                    return 0;
                source = selectedSource_;
            } else {
                source = device->inputs.front().source;
            }
        }
    }
    // The stream's start is the one wait here (bounded); a source that went
    // away meanwhile makes it fail rather than move elsewhere.
    const Handle handle = reserveHandle();
    auto channel = CaptureChannel::start(connection, handle, source, rate, channels, paused,
                                         std::move(callback));
    // The handle is reserved before the stream starts, so that release() during the start can take
    // it back; then installChannel() fails and the new channel is shut down here.
    if (!installChannel(handle, channel)) {
        // Released meanwhile (possibly by the capture's own first callback).
        if (channel)
            channel->shutdown();
        return 0;
    }
    // The live view is set before publish().
    if (!liveViewNow())
        channel->setLive(false);
    channel->publish();
    return handle;
}

// --- Channels -------------------------------------------------------------

Handle PulseBackend::reserveHandle()
{
    // Handle 0 is the failure value and is never handed out, and taken handles are skipped: with
    // nextHandle_ 5 and handle 5 in use, this returns 6 and nextHandle_ becomes 7.
    std::lock_guard<std::mutex> lock(channelsMutex_);
    Handle handle = nextHandle_;
    while (handle == 0 || channels_.count(handle))
        ++handle;
    nextHandle_ = handle + 1;
    channels_[handle] = nullptr; // taken, not usable yet
    return handle;
}

bool PulseBackend::installChannel(Handle handle, std::shared_ptr<PulseChannel> channel)
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return false; // release() took the reservation away
    // A null channel means the start failed, and its reservation is dropped.
    if (!channel) {
        channels_.erase(it);
        return false;
    }
    it->second = std::move(channel);
    return true;
}

std::shared_ptr<PulseChannel> PulseBackend::channel(Handle h)
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    auto it = channels_.find(h);
    // A handle that is reserved but not yet filled also yields null.
    return it == channels_.end() ? nullptr : it->second;
}

std::shared_ptr<CaptureChannel> PulseBackend::capture(Handle h)
{
    return std::dynamic_pointer_cast<CaptureChannel>(channel(h));
}

void PulseBackend::setLiveView(bool watched)
{
    std::vector<std::shared_ptr<CaptureChannel>> captures;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        // liveView_ is stored under the same lock that liveViewNow() takes, so a capture starting
        // now gets the new value; setLive() is called outside the lock.
        liveView_ = watched;
        for (const auto &[handle, channel] : channels_)
            if (auto c = std::dynamic_pointer_cast<CaptureChannel>(channel))
                captures.push_back(std::move(c));
    }
    for (const auto &c : captures)
        c->setLive(watched);
}

bool PulseBackend::liveViewNow()
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    return liveView_;
}

std::shared_ptr<PlaybackStream> PulseBackend::fileStream(Handle h)
{
    return std::dynamic_pointer_cast<PlaybackStream>(channel(h));
}

void PulseBackend::retire(std::shared_ptr<PulseChannel> channel)
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    retired_.push_back(std::move(channel));
}

bool PulseBackend::play(Handle h, bool restart)
{
    // A file stream is given the live connection and the output volume in effect now; the volume
    // counts only for its first start, and start() refuses a connection other than the stream's
    // own.
    if (auto s = fileStream(h)) {
        std::shared_ptr<PulseConnection> connection;
        float volume;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            connection = liveConnection();
            volume = outputVolume_;
        }
        return s->start(restart, std::move(connection), volume);
    }
    auto c = channel(h);
    return c && c->play(restart);
}

bool PulseBackend::pause(Handle h)
{
    auto c = channel(h);
    return c && c->pause();
}

bool PulseBackend::stop(Handle h)
{
    auto c = channel(h);
    return c && c->stop();
}

bool PulseBackend::free(Handle h)
{
    std::shared_ptr<PulseChannel> c;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        auto it = channels_.find(h);
        // A reserved placeholder cannot be freed; the channel is taken out under the lock and shut
        // down outside it.
        if (it == channels_.end() || !it->second)
            return false;
        c = std::move(it->second);
        channels_.erase(it);
    }
    c->shutdown();
    // Freed from inside its own capture callback: its thread is still running
    // and needs the object until it returns.
    if (c->onOwnThread())
        retire(std::move(c));
    return true;
}

Activity PulseBackend::activity(Handle h)
{
    auto c = channel(h);
    return c ? c->activity() : Activity::Stopped;
}

bool PulseBackend::fftData(Handle h, float *magnitudes)
{
    if (!magnitudes)
        return false;
    auto c = channel(h);
    // A missing channel still gets zeroed bins, so the caller can draw the result without
    // checking.
    if (!c) {
        std::fill(magnitudes, magnitudes + kFftBins, 0.0f);
        return false;
    }
    // fftMutex_ guards the one shared input buffer and the FftMagnitudes instance that every
    // handle uses.
    std::lock_guard<std::mutex> lock(fftMutex_);
    c->recentMono(fftInput_);
    fft_.compute(fftInput_, magnitudes);
    return true;
}

// --- File streams -----------------------------------------------------------

Handle PulseBackend::openFileStream(const std::string &path)
{
    std::unique_ptr<AudioFileDecoder> decoder = AudioFileDecoder::open(path);
    // A decoder with no rate, or with a channel count outside 1 to 8, is refused; the stream does
    // not connect until it is first played.
    if (!decoder || decoder->rate() <= 0 || decoder->channels() < 1 || decoder->channels() > 8)
        return 0;
    auto stream = std::make_shared<PlaybackStream>(std::move(decoder));
    const Handle handle = reserveHandle();
    return installChannel(handle, std::move(stream)) ? handle : 0;
}

namespace {
// Rate and frame size of a channel, for the byte/second conversions.
template <typename Channel>
bool channelFormat(const std::shared_ptr<Channel> &c, double &rate, double &frameBytes)
{
    if (!c)
        return false;
    rate = c->rate();
    // Every channel here carries 16-bit samples, so a frame is channels × 2 bytes.
    frameBytes = double(c->channels()) * 2;
    return rate > 0 && frameBytes > 0;
}
} // namespace

std::int64_t PulseBackend::length(Handle h)
{
    auto s = fileStream(h);
    return s ? s->lengthBytes() : -1;
}

std::int64_t PulseBackend::position(Handle h)
{
    auto s = fileStream(h);
    return s ? s->positionBytes() : -1;
}

double PulseBackend::bytesToSeconds(Handle h, std::int64_t bytes)
{
    double rate = 0, frameBytes = 0;
    // The file stream is tried first, then the capture; the example 176400 bytes at 44100 Hz
    // stereo gives 1.0 s.
    if (!channelFormat(fileStream(h), rate, frameBytes) &&
        !channelFormat(capture(h), rate, frameBytes))
        return -1;
    if (bytes < 0)
        return -1;
    return double(bytes) / (rate * frameBytes);
}

std::int64_t PulseBackend::secondsToBytes(Handle h, double seconds)
{
    double rate = 0, frameBytes = 0;
    if (!channelFormat(fileStream(h), rate, frameBytes) &&
        !channelFormat(capture(h), rate, frameBytes))
        return -1;
    // This rejects NaN as well as negative values.
    if (!(seconds >= 0))
        return -1;
    // Whole frames, so that the result is a valid seek position.
    return std::int64_t(std::floor(seconds * rate + 1e-9)) * std::int64_t(frameBytes);
}

bool PulseBackend::seek(Handle h, std::int64_t bytes)
{
    auto s = fileStream(h);
    return s && s->seekBytes(bytes);
}

float PulseBackend::outputVolume()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return connected() ? outputVolume_ : -1.0f;
}

bool PulseBackend::setOutputVolume(float volume)
{
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!connected())
            return false;
        // The volume is stored first, so streams started later use it; existing streams are
        // updated outside both locks.
        outputVolume_ = volume;
    }
    std::vector<std::shared_ptr<PlaybackStream>> streams;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        for (auto &entry : channels_)
            if (auto s = std::dynamic_pointer_cast<PlaybackStream>(entry.second))
                streams.push_back(std::move(s));
    }
    for (auto &s : streams)
        s->setVolume(volume);
    return true;
}

// --- Encoders -------------------------------------------------------------

namespace {
const char kNoCapture[] = "No recording is running.";
} // namespace

EncoderStart PulseBackend::startEncoderProgram(Handle h, const std::string &program,
                                               const std::vector<std::string> &arguments)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    // The code is set in advance, so the result carries a failure kind even if the factory leaves
    // *code unchanged; the factory writes its reason into detail.
    EncoderStart result{EncoderStartCode::ProgramFailed, {}};
    auto sink = startEncoderProcess(program, arguments, c->rate(), c->channels(), &result.detail,
                                    &result.code);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWavWriter(Handle h, const std::string &path)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    EncoderStart result{EncoderStartCode::FileFailed, {}};
    // Same pattern as startEncoderProgram, with FileFailed set in advance.
    auto sink = createWavFile(path, c->rate(), c->channels(), &result.detail, &result.code);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWmaWriter(Handle h, const std::string &path, int bitRate)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    EncoderStart result{EncoderStartCode::FileFailed, {}};
    auto sink = createWmaFile(path, c->rate(), c->channels(), bitRate, &result.detail,
                              &result.code);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startEncoderProgramTo(Handle h, const std::string &program,
                                                 const std::vector<std::string> &arguments,
                                                 int outputFd)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    EncoderStart result{EncoderStartCode::ProgramFailed, {}};
    // The encoder's own output goes to outputFd rather than being discarded.
    auto sink = startEncoderProcess(program, arguments, c->rate(), c->channels(), &result.detail,
                                    &result.code, outputFd);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWavWriterOn(Handle h, int fd)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    EncoderStart result{EncoderStartCode::FileFailed, {}};
    auto sink = createWavFileOn(fd, c->rate(), c->channels(), &result.detail, &result.code);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWmaWriterOn(Handle h, int fd, int bitRate, const std::string &pcmCopyPath)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, kNoCapture};
    EncoderStart result{EncoderStartCode::FileFailed, {}};
    // The PCM copy at pcmCopyPath is kept until the WMA file is closed; an empty path keeps none.
    auto sink = createWmaFileOn(fd, pcmCopyPath, c->rate(), c->channels(), bitRate, &result.detail,
                                &result.code);
    if (!sink)
        return result;
    c->attachSink(std::move(sink));
    return {};
}

bool PulseBackend::canEncodeWma(int rate, int channels)
{
    // The first call may load the FFmpeg module through ffmpeg::Load, so it may take a while.
    return wmaCanEncode(rate, channels);
}

bool PulseBackend::setEncoderPaused(Handle h, bool paused)
{
    auto c = capture(h);
    return c && c->setSinkPaused(paused);
}

bool PulseBackend::encoderActive(Handle h)
{
    auto c = capture(h);
    return c && c->sinkActive();
}

bool PulseBackend::markEncoderEnd(Handle h)
{
    auto c = capture(h);
    return c && c->endSink();
}

EncoderResult PulseBackend::finishEncoder(Handle h)
{
    auto c = capture(h);
    if (!c)
        return {false, "No recording is running."};
    return c->finishSink(true);
}

CaptureHealth PulseBackend::captureHealth(Handle h)
{
    auto c = capture(h);
    return c ? c->health() : CaptureHealth{};
}

AudioBackend &backend()
{
    // A function-local static is built on the first call, with thread-safe initialization, and
    // destroyed at exit; its destructor stops the reconnect thread and releases everything.
    static PulseBackend instance;
    return instance;
}

} // namespace audio
