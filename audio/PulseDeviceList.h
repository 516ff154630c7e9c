#pragma once
// How the sound server's cards, sources and sinks become the recording
// devices and inputs the program shows. Plain data, no libpulse types, so the
// rules can be checked without a server.
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

struct ServerPort {
    std::string name;
    std::string description;
};

struct ServerSource {
    std::uint32_t index = kNoIndex;
    std::string name;
    std::string description;
    std::string driver;
    std::uint32_t card = kNoIndex;
    std::uint32_t monitorOfSink = kNoIndex; // set for a sink's monitor
    std::vector<ServerPort> ports;
    std::string activePort;
    float volume = 0;   // 0..1, PulseAudio's percent scale
    int channels = 0;
};

struct ServerSink {
    std::uint32_t index = kNoIndex;
    std::string name;
    std::string description;
    std::string driver;
    std::uint32_t card = kNoIndex;
    std::string monitorSource;
};

struct ServerCard {
    std::uint32_t index = kNoIndex;
    std::string name;
    std::string description;
    std::string driver;
};

struct ServerSnapshot {
    std::string defaultSource;
    std::vector<ServerCard> cards;
    std::vector<ServerSource> sources;
    std::vector<ServerSink> sinks;
};

struct RecordingInput {
    std::string name;        // shown to the user
    std::string source;      // source to capture from
    std::string port;        // port to select on it; empty when it has none
    bool monitor = false;    // a sink's monitor: the device's own output mix
    float volume = 0;
    int channels = 0;
    std::int64_t flags() const;
    bool operator==(const RecordingInput &) const = default;
};

struct RecordingDevice {
    std::string key;         // stable identity: "card:", "source:" or "sink:" + name
    std::string name;
    std::string driver;
    std::vector<RecordingInput> inputs;
    bool present = true;     // false: it was listed before and has gone away
    bool holdsDefaultSource = false;
    bool operator==(const RecordingDevice &) const = default;
};

// Cards with their sources' ports and their sinks' monitors; a source or sink
// without a card is a device of its own. Cards first, then lone sources,
// then lone sinks, each by server index; the device holding the default
// source is moved to the front.
std::vector<RecordingDevice> arrangeDevices(const ServerSnapshot &server);

// The program keeps device positions as indexes, so positions never change
// while connected: known devices keep their place (one that has gone stays
// listed, not present, and gets its place back when it returns); new ones are
// appended in arranged order.
std::vector<RecordingDevice> keepPositions(const std::vector<RecordingDevice> &known,
                                           const std::vector<RecordingDevice> &arranged);

// Position of the device with that key, -1 when absent.
int findDevice(const std::vector<RecordingDevice> &devices, const std::string &key);

} // namespace audio
