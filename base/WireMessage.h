#pragma once
// How one window message travels over the instance channel's socket, and
// where that socket lives. Plain C++ without Qt: the keyboard hook library
// sends through the same socket from its own thread, so the program and the
// library share this one description of the bytes and the path.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wire {

// {magic, version, message, wParam, lParam}, little-endian, 4 + 4 + 4 + 8 + 8
// bytes. The magic and version keep anything else on the socket, or a
// program of another version, from being taken for a message.
inline constexpr std::uint32_t kMagic = 0x4D584F56; // "VOXM"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr int kWindowMessageSize = 4 + 4 + 4 + 8 + 8;
using WindowMessageBytes = std::array<unsigned char, kWindowMessageSize>;

inline WindowMessageBytes encodeWindowMessage(std::uint32_t message, std::int64_t wParam,
                                              std::int64_t lParam)
{
    WindowMessageBytes bytes{};
    std::size_t at = 0;
    auto put = [&bytes, &at](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at++] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(kMagic, 4);
    put(kVersion, 4);
    put(message, 4);
    put(static_cast<std::uint64_t>(wParam), 8);
    put(static_cast<std::uint64_t>(lParam), 8);
    return bytes;
}

struct DecodedWindowMessage {
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
};

// The reverse of encodeWindowMessage; bytes holds kWindowMessageSize bytes.
// false for a wrong magic or version.
inline bool decodeWindowMessage(const unsigned char *bytes, DecodedWindowMessage *msg)
{
    std::size_t at = 0;
    auto get = [bytes, &at](int size) {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t(bytes[at++]) << (8 * i);
        return value;
    };
    if (get(4) != kMagic || get(4) != kVersion)
        return false;
    msg->message = static_cast<std::uint32_t>(get(4));
    msg->wParam = static_cast<std::int64_t>(get(8));
    msg->lParam = static_cast<std::int64_t>(get(8));
    return true;
}

// The folder of the channel's socket: the user's runtime folder
// ($XDG_RUNTIME_DIR) when it exists, else a per-user folder in the temporary
// folder ($TMPDIR, else /tmp). The folder is not created here.
inline std::string socketFolder()
{
    struct stat info {};
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return runtime;
    const char *temp = std::getenv("TMPDIR");
    std::string folder = temp && *temp ? temp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/tavelock-voxmere-" + std::to_string(::getuid());
}

// Full path of the socket for a channel name.
inline std::string socketPath(const std::string &name)
{
    return socketFolder() + '/' + name;
}

} // namespace wire
