/*
 * Merges the audio layer's device table into the shown list by device index. ReadDevices collects
 * the table by asking for indexes 0, 1, 2 and so on until one fails. UpdateDeviceList then
 * refreshes the entries already listed and appends new enabled ones.
 */
#include "recording/DeviceList.h"

#include <algorithm>

namespace recording {

QList<ListedDevice> UpdateDeviceList(QList<ListedDevice> listed,
                                     const std::vector<audio::DeviceInfo> &devices)
{
    for (ListedDevice &device : listed) {
        // An index the layer no longer reports leaves the entry disabled under its last known
        // name.
        const bool known = device.index >= 0 && std::size_t(device.index) < devices.size();
        device.enabled = known && devices[std::size_t(device.index)].enabled;
        if (known)
            device.name = QString::fromStdString(devices[std::size_t(device.index)].name);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const bool shown = std::any_of(listed.begin(), listed.end(),
                                       [&](const ListedDevice &d) { return d.index == int(i); });
        // A disabled device that is not yet listed stays out until a later update finds it
        // enabled.
        if (!shown && devices[i].enabled)
            listed.append({QString::fromStdString(devices[i].name), int(i), true});
    }
    return listed;
}

std::vector<audio::DeviceInfo> ReadDevices(audio::AudioBackend &audio)
{
    std::vector<audio::DeviceInfo> devices;
    audio::DeviceInfo info;
    while (audio.deviceInfo(int(devices.size()), info))
        devices.push_back(info);
    return devices;
}

} // namespace recording
