/*
 * Loads the FFmpeg module once per process by trying each candidate path with dlopen. The first
 * library whose entry point returns a non-null function table wins. That table, or the collected
 * failure reasons, stays in one static state shared by every caller. The audio layer's decoder and
 * WMA functions then forward to the table, and a load failure becomes an empty result with a
 * message.
 */
#include "audio/FfmpegModule.h"

#include "audio/AudioFileDecoder.h"
#include "audio/PcmSink.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace audio::ffmpeg {

namespace {

constexpr char kModuleFile[] = "libvox_ffmpeg.so";
constexpr char kEntryPoint[] = "vox_ffmpeg_module";

// Where the module may lie: named by the environment, next to the program,
// in the build folder it was built in.
std::vector<std::string> candidates()
{
    std::vector<std::string> paths;
    // Tried first, so the environment overrides every other place; an unset or empty value adds
    // nothing.
    if (const char *named = std::getenv("VOXMERE_FFMPEG_MODULE"); named && *named)
        paths.push_back(named);
    char self[4096];
    // readlink adds no terminating null, so its count gives the string's length. Cutting after the
    // last slash keeps the folder: /usr/bin/app becomes /usr/bin/libvox_ffmpeg.so.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string program(self, std::size_t(n));
        paths.push_back(program.substr(0, program.rfind('/') + 1) + kModuleFile);
    }
#ifdef VOX_FFMPEG_MODULE_DIR
    paths.push_back(std::string(VOX_FFMPEG_MODULE_DIR) + "/" + kModuleFile);
#endif
    paths.push_back(kModuleFile); // the library search path
    return paths;
}

// The once flag makes load() run a single time even with concurrent callers. On failure, module
// stays null and error holds the reasons.
struct Loaded {
    std::once_flag once;
    const Module *module = nullptr;
    std::string error;
};

Loaded &loaded()
{
    // Function-local static, built on first use with thread-safe initialization.
    static Loaded state;
    return state;
}

void load(Loaded &state)
{
    std::string reasons;
    for (const std::string &path : candidates()) {
        // Never unloaded: what it hands out lives as long as the program.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror() returns the latest failure's text and clears it; null means there is
            // nothing to add.
            if (const char *why = ::dlerror())
                reasons += (reasons.empty() ? "" : "; ") + std::string(why);
            continue;
        }
        using Entry = const Module *(*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntryPoint));
        // A library that opens but lacks the entry point, or whose entry returns null, makes the
        // loop move on to the next candidate.
        if (entry && (state.module = entry()) != nullptr)
            return;
        reasons += (reasons.empty() ? "" : "; ") + path + ": no " + kEntryPoint;
    }
    // Reached only when no candidate gave a table; two failed paths give "(first reason; second
    // reason)".
    state.error = "The FFmpeg module could not be loaded (" + reasons + ").";
}

} // namespace

const Module *Load(std::string *error)
{
    Loaded &state = loaded();
    // Every later call reuses the first outcome, so a failed load is never retried within the
    // process.
    std::call_once(state.once, [&state] { load(state); });
    if (!state.module && error)
        *error = state.error;
    return state.module;
}

} // namespace audio::ffmpeg

namespace audio {

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string &path)
{
    const ffmpeg::Module *module = ffmpeg::Load();
    // The module hands out a raw pointer; wrapping it here gives the caller ownership. A missing
    // module yields null with no message.
    return std::unique_ptr<AudioFileDecoder>(module ? module->openDecoder(path.c_str()) : nullptr);
}

namespace {

// The module for writing WMA; null (with the reason given) when it cannot load.
const ffmpeg::Module *wmaModule(std::string *error, EncoderStartCode *code)
{
    std::string why;
    const ffmpeg::Module *module = ffmpeg::Load(&why);
    if (!module) {
        if (error)
            *error = "WMA files cannot be written on this system. " + why;
        if (code)
            *code = EncoderStartCode::CodecUnavailable;
    }
    return module;
}

} // namespace

std::unique_ptr<PcmSink> createWmaFile(const std::string &path, int rate, int channels, int bitRate,
                                       std::string *error, EncoderStartCode *code)
{
    // If loading fails, wmaModule has already filled error and code; otherwise the module's
    // createWma fills them itself.
    const ffmpeg::Module *module = wmaModule(error, code);
    return std::unique_ptr<PcmSink>(module ? module->createWma(path.c_str(), rate, channels, bitRate, error, code)
                                           : nullptr);
}

std::unique_ptr<PcmSink> createWmaFileOn(int fd, const std::string &pcmCopyPath, int rate, int channels, int bitRate, std::string *error,
                                         EncoderStartCode *code)
{
    const ffmpeg::Module *module = wmaModule(error, code);
    return std::unique_ptr<PcmSink>(module ? module->createWmaOn(fd, pcmCopyPath.c_str(), rate, channels, bitRate, error, code)
                                           : nullptr);
}

bool wmaCanEncode(int rate, int channels)
{
    const ffmpeg::Module *module = ffmpeg::Load();
    // A module that cannot load reports false, just like an unsupported rate and channel pair.
    return module && module->wmaCanEncode(rate, channels);
}

bool rebuildWmaFile(const std::string &pcmPath, const std::string &path, int rate, int channels,
                    int bitRate, std::string *error)
{
    std::string why;
    const ffmpeg::Module *module = ffmpeg::Load(&why);
    // error is written without a null check here, so callers must always pass one.
    if (!module) {
        *error = why;
        return false;
    }
    return module->rebuildWma(pcmPath.c_str(), path.c_str(), rate, channels, bitRate, error);
}

} // namespace audio
