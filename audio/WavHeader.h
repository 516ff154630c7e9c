#pragma once
// The 44-byte header of a 16-bit PCM RIFF WAVE file.
#include <array>
#include <cstdint>

namespace audio {

constexpr std::size_t kWavHeaderBytes = 44;
// Largest data chunk whose RIFF size still fits in 32 bits.
constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;
// Data size written for a stream of unknown length (read to the end).
constexpr std::uint32_t kWavUnknownSize = 0xFFFFFFFFu;

inline void putLe32(unsigned char *p, std::uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

inline void putLe16(unsigned char *p, std::uint16_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

inline std::uint32_t getLe32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint16_t getLe16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

// riffSize and dataSize as they go into the header (use kWavUnknownSize for
// both when the length is not known).
inline std::array<unsigned char, kWavHeaderBytes> wavHeader(int rate, int channels,
                                                            std::uint32_t riffSize,
                                                            std::uint32_t dataSize)
{
    std::array<unsigned char, kWavHeaderBytes> h{};
    const std::uint16_t blockAlign = std::uint16_t(channels * 2);
    std::copy_n("RIFF", 4, h.begin());
    putLe32(&h[4], riffSize);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    putLe32(&h[16], 16);
    putLe16(&h[20], 1); // PCM
    putLe16(&h[22], std::uint16_t(channels));
    putLe32(&h[24], std::uint32_t(rate));
    putLe32(&h[28], std::uint32_t(rate) * blockAlign);
    putLe16(&h[32], blockAlign);
    putLe16(&h[34], 16);
    std::copy_n("data", 4, h.begin() + 36);
    putLe32(&h[40], dataSize);
    return h;
}

inline std::array<unsigned char, kWavHeaderBytes> wavHeaderForData(int rate, int channels,
                                                                   std::uint32_t dataSize)
{
    return wavHeader(rate, channels, dataSize + 36, dataSize);
}

} // namespace audio
