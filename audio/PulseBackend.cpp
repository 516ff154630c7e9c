#include "audio/PulseBackend.h"

#include "audio/AudioFileDecoder.h"
#include "audio/CaptureChannel.h"
#include "audio/PcmSink.h"
#include "audio/PlaybackStream.h"
#include "audio/PulseConnection.h"
#include "audio/PulseLock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

constexpr const char *kApplicationName = "Tavelock Voxmere";

float volumeToLevel(const pa_cvolume &volume)
{
    if (!pa_cvolume_valid(&volume))
        return 0;
    const double level = double(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM;
    return float(std::clamp(level, 0.0, 1.0));
}

pa_volume_t levelToVolume(float level)
{
    return pa_volume_t(std::lround(double(std::clamp(level, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}

std::string text(const char *s)
{
    return s ? std::string(s) : std::string();
}

// Collects the server's state; the callbacks run on libpulse's thread.
struct SnapshotQuery {
    PulseConnection *connection;
    ServerSnapshot snapshot;

    static void onServer(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *q = static_cast<SnapshotQuery *>(userdata);
        if (info)
            q->snapshot.defaultSource = text(info->default_source_name);
        q->connection->signal();
    }
    static void onCard(pa_context *, const pa_card_info *info, int eol, void *userdata)
    {
        auto *q = static_cast<SnapshotQuery *>(userdata);
        if (eol == 0 && info) {
            ServerCard card;
            card.index = info->index;
            card.name = text(info->name);
            card.description = text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION));
            card.driver = text(info->driver);
            q->snapshot.cards.push_back(std::move(card));
        }
        q->connection->signal();
    }
    static void onSource(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *q = static_cast<SnapshotQuery *>(userdata);
        if (eol == 0 && info) {
            ServerSource source;
            source.index = info->index;
            source.name = text(info->name);
            source.description = text(info->description);
            source.driver = text(info->driver);
            source.card = info->card;
            source.monitorOfSink = info->monitor_of_sink;
            for (std::uint32_t p = 0; p < info->n_ports; ++p)
                source.ports.push_back({text(info->ports[p]->name), text(info->ports[p]->description)});
            if (info->active_port)
                source.activePort = text(info->active_port->name);
            source.volume = volumeToLevel(info->volume);
            source.channels = info->channel_map.channels;
            q->snapshot.sources.push_back(std::move(source));
        }
        q->connection->signal();
    }
    static void onSink(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *q = static_cast<SnapshotQuery *>(userdata);
        if (eol == 0 && info) {
            ServerSink sink;
            sink.index = info->index;
            sink.name = text(info->name);
            sink.description = text(info->description);
            sink.driver = text(info->driver);
            sink.card = info->card;
            sink.monitorSource = text(info->monitor_source_name);
            q->snapshot.sinks.push_back(std::move(sink));
        }
        q->connection->signal();
    }
};

void onSuccess(pa_context *, int success, void *userdata)
{
    *static_cast<int *>(userdata) = success;
}

} // namespace

PulseBackend::PulseBackend()
{
    std::fill(std::begin(fftInput_), std::end(fftInput_), 0.0f);
}

PulseBackend::~PulseBackend()
{
    release();
}

// --- Connection -----------------------------------------------------------

bool PulseBackend::openOutput()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (connection_) {
        MainloopLock mainloop(connection_->mainloop());
        if (connection_->ready())
            return true;
    }
    auto connection = std::make_shared<PulseConnection>();
    if (!connection->connect(kApplicationName))
        return false;
    connection_ = std::move(connection);
    return true;
}

void PulseBackend::release()
{
    std::map<Handle, std::shared_ptr<PulseChannel>> channels;
    std::vector<std::shared_ptr<PulseChannel>> retired;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels.swap(channels_);
        retired.swap(retired_);
    }
    for (auto &entry : channels) {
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
    std::lock_guard<std::mutex> lock(stateMutex_);
    connection_.reset();
    devices_.clear();
    openedDevices_.clear();
    currentDeviceKey_.clear();
    selectedDeviceKey_.clear();
    selectedSource_.clear();
    selectedPort_.clear();
}

std::shared_ptr<PulseConnection> PulseBackend::liveConnection()
{
    if (!connection_)
        return nullptr;
    MainloopLock lock(connection_->mainloop());
    return connection_->ready() ? connection_ : nullptr;
}

// --- Devices and inputs ---------------------------------------------------

bool PulseBackend::refreshDevices()
{
    const std::shared_ptr<PulseConnection> connection = liveConnection();
    if (!connection)
        return false;
    SnapshotQuery query{connection.get(), {}};
    bool ok;
    {
        MainloopLock lock(connection->mainloop());
        pa_context *c = connection->context();
        // All four requests go out at once; each wait then mostly finds its answer.
        pa_operation *server = pa_context_get_server_info(c, SnapshotQuery::onServer, &query);
        pa_operation *cards = pa_context_get_card_info_list(c, SnapshotQuery::onCard, &query);
        pa_operation *sources = pa_context_get_source_info_list(c, SnapshotQuery::onSource, &query);
        pa_operation *sinks = pa_context_get_sink_info_list(c, SnapshotQuery::onSink, &query);
        const bool serverOk = connection->finish(server);
        const bool cardsOk = connection->finish(cards);
        const bool sourcesOk = connection->finish(sources);
        const bool sinksOk = connection->finish(sinks);
        // Cards may be missing on some servers; sources and sinks may not.
        ok = serverOk && sourcesOk && sinksOk;
        (void)cardsOk;
    }
    if (!ok)
        return false;
    devices_ = keepPositions(devices_, arrangeDevices(query.snapshot));
    return true;
}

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
    if (!refreshDevices() || devices_.empty())
        return false;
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
    if (!refreshDevices() || index < 0 || std::size_t(index) >= devices_.size())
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
    if (currentDeviceKey_.empty() || !refreshDevices() || !currentDevice())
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
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].present)
            return int(i);
    return -1;
}

void PulseBackend::setChangeListener(ChangeListener listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener_ = std::move(listener);
}

bool PulseBackend::deviceInfo(int index, DeviceInfo &info)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!refreshDevices())
        return false;
    if (index < 0 || std::size_t(index) >= devices_.size())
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
    if (!refreshDevices())
        return kNoInput;
    const RecordingInput *input = currentInput(index);
    if (!input)
        return kNoInput;
    if (volume)
        *volume = input->volume;
    return input->flags();
}

std::string PulseBackend::inputName(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!refreshDevices())
        return {};
    const RecordingInput *input = currentInput(index);
    return input ? input->name : std::string();
}

bool PulseBackend::switchInputOn(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!refreshDevices())
        return false;
    const RecordingInput *input = currentInput(index);
    if (!input)
        return false;
    if (!input->port.empty()) {
        const std::shared_ptr<PulseConnection> connection = liveConnection();
        if (!connection)
            return false;
        MainloopLock mainloop(connection->mainloop());
        int success = 0;
        if (!connection->finish(pa_context_set_source_port_by_name(
                connection->context(), input->source.c_str(), input->port.c_str(), onSuccess,
                &success)) || !success)
            return false;
    }
    selectedDeviceKey_ = currentDeviceKey_;
    selectedSource_ = input->source;
    selectedPort_ = input->port;
    return true;
}

bool PulseBackend::setInputVolume(int index, float volume)
{
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!refreshDevices())
        return false;
    const RecordingInput *input = currentInput(index);
    const std::shared_ptr<PulseConnection> connection = liveConnection();
    if (!input || !connection || input->channels < 1)
        return false;
    pa_cvolume levels;
    pa_cvolume_set(&levels, unsigned(input->channels), levelToVolume(volume));
    MainloopLock mainloop(connection->mainloop());
    int success = 0;
    return connection->finish(pa_context_set_source_volume_by_name(
               connection->context(), input->source.c_str(), &levels, onSuccess, &success)) &&
           success;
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
        if (!currentDeviceKey_.empty()) {
            refreshDevices();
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
    const Handle handle = reserveHandle();
    auto channel = CaptureChannel::start(connection, handle, source, rate, channels, paused,
                                         std::move(callback));
    if (!installChannel(handle, channel)) {
        // Released meanwhile (possibly by the capture's own first callback).
        if (channel)
            channel->shutdown();
        return 0;
    }
    channel->publish();
    return handle;
}

// --- Channels -------------------------------------------------------------

Handle PulseBackend::reserveHandle()
{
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
    return it == channels_.end() ? nullptr : it->second;
}

std::shared_ptr<CaptureChannel> PulseBackend::capture(Handle h)
{
    return std::dynamic_pointer_cast<CaptureChannel>(channel(h));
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
    if (!c) {
        std::fill(magnitudes, magnitudes + kFftBins, 0.0f);
        return false;
    }
    std::lock_guard<std::mutex> lock(fftMutex_);
    c->recentMono(fftInput_);
    fft_.compute(fftInput_, magnitudes);
    return true;
}

// --- File streams -----------------------------------------------------------

Handle PulseBackend::openFileStream(const std::string &path)
{
    std::unique_ptr<AudioFileDecoder> decoder = AudioFileDecoder::open(path);
    if (!decoder || decoder->rate() <= 0 || decoder->channels() < 1 || decoder->channels() > 8 ||
        decoder->totalFrames() < 0)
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
    return liveConnection() ? outputVolume_ : -1.0f;
}

bool PulseBackend::setOutputVolume(float volume)
{
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!liveConnection())
            return false;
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

EncoderStart PulseBackend::startEncoderProgram(Handle h, const std::string &program,
                                               const std::vector<std::string> &arguments)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, "No recording is running."};
    std::string error;
    auto sink = startEncoderProcess(program, arguments, c->rate(), c->channels(), &error);
    if (!sink)
        return {EncoderStartCode::ProgramFailed, error};
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWavWriter(Handle h, const std::string &path)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, "No recording is running."};
    std::string error;
    auto sink = createWavFile(path, c->rate(), c->channels(), &error);
    if (!sink)
        return {EncoderStartCode::FileFailed, error};
    c->attachSink(std::move(sink));
    return {};
}

EncoderStart PulseBackend::startWmaWriter(Handle h, const std::string &path, int bitRate)
{
    auto c = capture(h);
    if (!c)
        return {EncoderStartCode::NoCapture, "No recording is running."};
    if (!wmaCanEncode(c->rate(), c->channels()))
        return {EncoderStartCode::CodecUnavailable, "WMA cannot be encoded at this rate."};
    std::string error;
    auto sink = createWmaFile(path, c->rate(), c->channels(), bitRate, &error);
    if (!sink)
        return {EncoderStartCode::FileFailed, error};
    c->attachSink(std::move(sink));
    return {};
}

bool PulseBackend::canEncodeWma(int rate, int channels)
{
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

EncoderResult PulseBackend::finishEncoder(Handle h)
{
    auto c = capture(h);
    if (!c)
        return {false, "No recording is running."};
    return c->finishSink();
}

AudioBackend &backend()
{
    static PulseBackend instance;
    return instance;
}

} // namespace audio
