// The one entry point of the FFmpeg module (libvox_ffmpeg.so, see
// FfmpegModule.h). Built into the module only; everything else in it is
// hidden, so the module's own code never mixes with the program's.
#include "audio/AudioFileDecoder.h"
#include "audio/FfmpegModule.h"
#include "audio/PcmSink.h"

namespace {

audio::AudioFileDecoder *openDecoder(const char *path)
{
    return audio::AudioFileDecoder::open(path).release();
}

audio::PcmSink *createWma(const char *path, int rate, int channels, int bitRate, std::string *error,
                          audio::EncoderStartCode *code)
{
    return audio::createWmaFile(path, rate, channels, bitRate, error, code).release();
}

audio::PcmSink *createWmaOn(int fd, const char *pcmCopyPath, int rate, int channels, int bitRate, std::string *error,
                            audio::EncoderStartCode *code)
{
    return audio::createWmaFileOn(fd, pcmCopyPath, rate, channels, bitRate, error, code).release();
}

bool canEncode(int rate, int channels)
{
    return audio::wmaCanEncode(rate, channels);
}

bool rebuildWma(const char *pcmPath, const char *path, int rate, int channels, int bitRate,
                std::string *error)
{
    return audio::rebuildWmaFile(pcmPath, path, rate, channels, bitRate, error);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const audio::ffmpeg::Module *vox_ffmpeg_module()
{
    static const audio::ffmpeg::Module module{openDecoder, createWma, createWmaOn, canEncode, rebuildWma};
    return &module;
}
