#pragma once
// The recording devices as the device list shows them. A device keeps its
// place while the program runs: one that is unplugged stays listed, disabled,
// and comes back to its place; one plugged in later is added at the end.
#include "audio/AudioBackend.h"

#include <QList>
#include <QString>
#include <vector>

namespace recording {

struct ListedDevice {
    QString name;
    int index = -1; // the audio layer's device index
    bool enabled = false;
    bool operator==(const ListedDevice &) const = default;
};

// The list after the audio layer reported devices (by index): listed
// devices take their current state; devices not listed yet are added when
// enabled.
QList<ListedDevice> UpdateDeviceList(QList<ListedDevice> listed,
                                     const std::vector<audio::DeviceInfo> &devices);

// Every device the audio layer reports, by index.
std::vector<audio::DeviceInfo> ReadDevices(audio::AudioBackend &audio);

} // namespace recording
