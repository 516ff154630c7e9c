/*
 * Turns one server snapshot into the recording devices the program shows. arrangeDevices groups
 * each card's non-monitor sources and its sinks' monitors under that card. It makes any source or
 * sink whose card is not listed a device of its own, and moves the device holding the default
 * source to the front. keepPositions merges a fresh arrangement into the earlier list so that
 * positions already handed out stay put, using findDevice to match devices by key.
 */
#include "audio/PulseDeviceList.h"

#include "audio/AudioBackend.h"

#include <algorithm>

namespace audio {

std::int64_t RecordingInput::flags() const
{
    // Monitor inputs get one type and all others the line type; the value is shifted into place
    // within the 32-bit type and then widened to the signed flags.
    const std::uint32_t type = monitor ? kInputTypeWaveMix : kInputTypeLine;
    return std::int64_t(type << kInputTypeShift);
}

namespace {

// Pointers into server.sources are sorted rather than copies, so the result is valid only while
// the snapshot lives; the stable sort keeps snapshot order for equal indexes.
std::vector<const ServerSource *> sortedSources(const ServerSnapshot &server)
{
    std::vector<const ServerSource *> sources;
    for (const ServerSource &s : server.sources)
        sources.push_back(&s);
    std::stable_sort(sources.begin(), sources.end(),
                     [](const ServerSource *a, const ServerSource *b) { return a->index < b->index; });
    return sources;
}

void addSourceInputs(const ServerSource &source, std::vector<RecordingInput> &inputs)
{
    // A source with no ports yields one input with an empty port. Otherwise it yields one input
    // per port, and every one of them carries the source's single volume and channel count.
    if (source.ports.empty()) {
        inputs.push_back({source.description.empty() ? source.name : source.description,
                          source.name, {}, false, source.volume, source.channels});
        return;
    }
    for (const ServerPort &port : source.ports)
        inputs.push_back({port.description.empty() ? port.name : port.description, source.name,
                          port.name, false, source.volume, source.channels});
}

void addMonitorInput(const ServerSnapshot &server, const ServerSink &sink,
                     std::vector<RecordingInput> &inputs)
{
    // Only the first source whose name equals the sink's monitorSource is used; when none matches,
    // the sink adds no input.
    for (const ServerSource &source : server.sources) {
        if (source.name == sink.monitorSource) {
            inputs.push_back({source.description.empty() ? source.name : source.description,
                              source.name, {}, true, source.volume, source.channels});
            return;
        }
    }
}

} // namespace

std::vector<RecordingDevice> arrangeDevices(const ServerSnapshot &server)
{
    std::vector<RecordingDevice> devices;
    const std::vector<const ServerSource *> sources = sortedSources(server);
    std::vector<const ServerSink *> sinks;
    for (const ServerSink &s : server.sinks)
        sinks.push_back(&s);
    std::stable_sort(sinks.begin(), sinks.end(),
                     [](const ServerSink *a, const ServerSink *b) { return a->index < b->index; });
    std::vector<const ServerCard *> cards;
    for (const ServerCard &c : server.cards)
        cards.push_back(&c);
    std::stable_sort(cards.begin(), cards.end(),
                     [](const ServerCard *a, const ServerCard *b) { return a->index < b->index; });

    // A card device collects that card's non-monitor sources first, then its sinks' monitors. For
    // example, a card whose source has ports "mic" and "line" and whose sink has a monitor gives
    // three inputs in that order.
    for (const ServerCard *card : cards) {
        RecordingDevice device{"card:" + card->name,
                               card->description.empty() ? card->name : card->description,
                               card->driver, {}};
        for (const ServerSource *source : sources)
            if (source->card == card->index && source->monitorOfSink == kNoIndex)
                addSourceInputs(*source, device.inputs);
        for (const ServerSink *sink : sinks)
            if (sink->card == card->index)
                addMonitorInput(server, *sink, device.inputs);
        devices.push_back(std::move(device));
    }
    // Monitor sources are skipped here because they reach the list through their sink. A source
    // whose card is kNoIndex or not among the listed cards becomes a "source:" device.
    for (const ServerSource *source : sources) {
        if (source->monitorOfSink != kNoIndex)
            continue;
        const bool onKnownCard =
            source->card != kNoIndex &&
            std::any_of(cards.begin(), cards.end(),
                        [&](const ServerCard *c) { return c->index == source->card; });
        if (onKnownCard)
            continue;
        RecordingDevice device{"source:" + source->name,
                               source->description.empty() ? source->name : source->description,
                               source->driver, {}};
        addSourceInputs(*source, device.inputs);
        devices.push_back(std::move(device));
    }
    // A sink on no listed card becomes a "sink:" device holding at most its monitor, so it may
    // have no inputs at all.
    for (const ServerSink *sink : sinks) {
        const bool onKnownCard =
            sink->card != kNoIndex &&
            std::any_of(cards.begin(), cards.end(),
                        [&](const ServerCard *c) { return c->index == sink->card; });
        if (onKnownCard)
            continue;
        RecordingDevice device{"sink:" + sink->name,
                               sink->description.empty() ? sink->name : sink->description,
                               sink->driver, {}};
        addMonitorInput(server, *sink, device.inputs);
        devices.push_back(std::move(device));
    }

    // Matched by source name against every input, monitors included; the first device in the order
    // built above wins.
    auto holdsDefault = [&](const RecordingDevice &d) {
        return std::any_of(d.inputs.begin(), d.inputs.end(),
                           [&](const RecordingInput &i) { return i.source == server.defaultSource; });
    };
    auto it = std::find_if(devices.begin(), devices.end(), holdsDefault);
    if (it != devices.end()) {
        it->holdsDefaultSource = true;
        // Rotating one element moves it to the front and keeps the others in their order: [A, B,
        // C] with C holding the default becomes [C, A, B].
        std::rotate(devices.begin(), it, it + 1);
    }
    return devices;
}

std::vector<RecordingDevice> keepPositions(const std::vector<RecordingDevice> &known,
                                           const std::vector<RecordingDevice> &arranged)
{
    std::vector<RecordingDevice> devices;
    devices.reserve(known.size() + arranged.size());
    // Example: known [A, B] and arranged [C, A] give [A as arranged now, B kept but not present
    // with no inputs, C]. A returning device takes its fresh arranged copy, so present is true
    // again.
    for (const RecordingDevice &old : known) {
        const int now = findDevice(arranged, old.key);
        if (now >= 0) {
            devices.push_back(arranged[std::size_t(now)]);
        } else {
            RecordingDevice gone = old;
            gone.present = false;
            gone.holdsDefaultSource = false;
            gone.inputs.clear();
            devices.push_back(std::move(gone));
        }
    }
    // Devices not seen before go after every known one, in arranged order, so the result is never
    // shorter than known.
    for (const RecordingDevice &device : arranged)
        if (findDevice(known, device.key) < 0)
            devices.push_back(device);
    return devices;
}

int findDevice(const std::vector<RecordingDevice> &devices, const std::string &key)
{
    // A linear search that returns the first match, so a duplicated key always resolves to its
    // earliest position.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].key == key)
            return int(i);
    return -1;
}

} // namespace audio
