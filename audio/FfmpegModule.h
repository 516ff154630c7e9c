#pragma once
// File decoding and WMA encoding run on FFmpeg's format and codec libraries,
// which bring a hundred more shared libraries with them. They live in a
// module of their own (libvox_ffmpeg.so: AudioFileDecoder.cpp, WmaFile.cpp),
// loaded the first time one of them is needed, so that starting the program
// does not wait for them (the window asks for WMA off its thread once shown).
// AudioFileDecoder::open, createWmaFile(On) and wmaCanEncode reach it from here.
#include <string>

namespace audio {

class AudioFileDecoder;
class PcmSink;
enum class EncoderStartCode : int;

namespace ffmpeg {

// What the module offers; the pointers stay valid until the program ends.
struct Module {
    AudioFileDecoder *(*openDecoder)(const char *path);
    PcmSink *(*createWma)(const char *path, int rate, int channels, int bitRate, std::string *error,
                          EncoderStartCode *code);
    PcmSink *(*createWmaOn)(int fd, const char *pcmCopyPath, int rate, int channels, int bitRate, std::string *error,
                            EncoderStartCode *code);
    bool (*wmaCanEncode)(int rate, int channels);
    bool (*rebuildWma)(const char *pcmPath, const char *path, int rate, int channels, int bitRate,
                       std::string *error);
};

// The module, loaded at the first call (from any thread; later calls wait for
// the first); null when it cannot be loaded, and *error then says why.
const Module *Load(std::string *error = nullptr);

} // namespace ffmpeg
} // namespace audio
