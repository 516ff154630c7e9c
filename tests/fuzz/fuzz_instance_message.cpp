// The single-instance channel's message decoder on arbitrary bytes, cut into
// messages the way the channel reads them.
#include "base/InstanceChannel.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (qsizetype at = 0; at < bytes.size(); at += WindowMessage::kWireSize) {
        const std::optional<WindowMessage> msg = DecodeWindowMessage(bytes.mid(at, WindowMessage::kWireSize));
        // What decodes encodes back to the same bytes.
        if (msg && EncodeWindowMessage(*msg) != bytes.mid(at, WindowMessage::kWireSize))
            __builtin_trap();
    }
    return 0;
}
