// CPU cost of recording an MP3 through the audio layer (capture thread,
// libpulse, the encoder program's feeding and the lame process itself)
// next to the shell pipeline `parecord | lame` on the same input with the
// same settings. Needs a sound server (PULSE_SERVER); the source defaults to
// the test server's sine source.
//
//   audio_capture_cost [seconds per run, default 10] [source name, default sine_input]
#include "audio/AudioBackend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds (user + system) used so far by this process and by its
// children that have been waited for.
struct CpuTotals {
    double self = 0;
    double children = 0;
    static CpuTotals now()
    {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        return {seconds(self.ru_utime) + seconds(self.ru_stime),
                seconds(children.ru_utime) + seconds(children.ru_stime)};
    }
};

pid_t spawn(const std::vector<std::string> &args, int stdinFd, int stdoutFd, int closeFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool selectSource(audio::AudioBackend &b, const std::string &source)
{
    // Device names are descriptions; find the input whose name mentions the
    // source, or take the sine source's device by its description.
    audio::DeviceInfo info;
    for (int i = 0; b.deviceInfo(i, info); ++i) {
        if (!b.openRecordingDevice(i))
            continue;
        for (int in = 0; b.inputInfo(in, nullptr) != audio::kNoInput; ++in) {
            const std::string name = b.inputName(in);
            const bool sine = source == "sine_input" && name.find("Sine") != std::string::npos;
            if (sine || name.find(source) != std::string::npos)
                return b.switchInputOn(in);
        }
    }
    return false;
}

// The layer: capture + encoder program, as a recording runs in the program.
bool runLayer(const std::string &source, int runSeconds, const std::string &out, double &cpu,
              double &childCpu)
{
    audio::AudioBackend &b = audio::backend();
    if (!b.openOutput() || !selectSource(b, source)) {
        std::fprintf(stderr, "cannot open the sound server or find source %s\n", source.c_str());
        return false;
    }
    const CpuTotals before = CpuTotals::now();
    const audio::Handle h = b.startCapture(kRate, kChannels, true,
                                           [](audio::Handle, const std::int16_t *, std::size_t) { return true; });
    if (!h || !b.startEncoderProgram(h, "lame", {"--quiet", "-b", "128", "-", out})) {
        std::fprintf(stderr, "cannot start the capture or lame\n");
        return false;
    }
    b.play(h, false);
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds));
    b.free(h); // finishes lame and reaps it
    const CpuTotals after = CpuTotals::now();
    b.release();
    cpu = after.self - before.self;
    childCpu = after.children - before.children;
    return true;
}

// The shell pipeline parecord | lame with the same format and bit rate.
bool runPipeline(const std::string &source, int runSeconds, const std::string &out,
                 double &childCpu)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const CpuTotals before = CpuTotals::now();
    const pid_t recorder = spawn({"parecord", "--raw", "--device=" + source, "--format=s16le",
                                  "--rate=44100", "--channels=2", "--latency-msec=25"},
                                 -1, pipeFds[1], pipeFds[0]);
    const pid_t encoder = spawn({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16",
                                 "--signed", "--little-endian", "-m", "j", "-b", "128", "-", out},
                                pipeFds[0], -1, pipeFds[1]);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (recorder < 0 || encoder < 0) {
        std::fprintf(stderr, "cannot start parecord or lame\n");
        if (recorder > 0)
            kill(recorder, SIGKILL), waitpid(recorder, nullptr, 0);
        if (encoder > 0)
            kill(encoder, SIGKILL), waitpid(encoder, nullptr, 0);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds));
    kill(recorder, SIGINT);
    waitpid(recorder, nullptr, 0);
    waitpid(encoder, nullptr, 0); // ends at the end of its input
    childCpu = CpuTotals::now().children - before.children;
    return true;
}

long fileSize(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("PULSE_SERVER"))
        std::fprintf(stderr, "note: PULSE_SERVER is not set; using the default server\n");
    const int runSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string source = argc > 2 ? argv[2] : "sine_input";
    char dirTemplate[] = "/tmp/voxmere-bench.XXXXXX";
    const char *dir = mkdtemp(dirTemplate);
    if (!dir)
        return 1;
    const std::string layerOut = std::string(dir) + "/layer.mp3";
    const std::string pipeOut = std::string(dir) + "/pipeline.mp3";

    double layerSelf = 0, layerLame = 0, pipeline = 0;
    if (!runLayer(source, runSeconds, layerOut, layerSelf, layerLame) ||
        !runPipeline(source, runSeconds, pipeOut, pipeline))
        return 1;

    const double perMinute = 60.0 / runSeconds;
    const double layerTotal = (layerSelf + layerLame) * perMinute;
    const double pipelineTotal = pipeline * perMinute;
    std::printf("capture + MP3 (lame -b 128), %d s per run from %s, CPU seconds per minute of audio:\n",
                runSeconds, source.c_str());
    std::printf("  audio layer:       %7.3f  (process %.3f + lame %.3f)\n", layerTotal,
                layerSelf * perMinute, layerLame * perMinute);
    std::printf("  parecord | lame:   %7.3f\n", pipelineTotal);
    if (pipelineTotal > 0)
        std::printf("  ratio layer/pipeline: %.2f\n", layerTotal / pipelineTotal);
    // Same amount of work on both sides: the two files should be about equal.
    std::printf("  MP3 written: layer %ld bytes, pipeline %ld bytes\n", fileSize(layerOut),
                fileSize(pipeOut));
    std::remove(layerOut.c_str());
    std::remove(pipeOut.c_str());
    rmdir(dir);
    return 0;
}
