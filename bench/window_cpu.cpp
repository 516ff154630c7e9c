// CPU of the program as a user lives with it: the real program binary on an
// X server (xcb), monitoring the default input with its window visible and
// unmapped, and recording MP3 (44.1 kHz stereo, CBR 128) with the window
// visible and unmapped and WAV unmapped, driven by clicks on Record and Stop.
// Next to it, in the same run, the plain pipelines that do the same work:
// "parecord | lame --alt-preset cbr 128" and "parecord --file-format=wav".
// Prints CPU seconds per minute (the process plus its encoder processes),
// the busiest threads, and the ratios to the pipelines with their targets.
//
// The sound comes as from a sound card: the default source is the monitor of
// a null sink into which a steady 440 Hz tone plays (a fragment every 25 ms;
// the server's sine source hands out 2 s at once, unlike a card), or, for
// one more figure, noise of wandering loudness, so that the bars move.
//
// Usage: window_cpu PROGRAM [seconds per phase, default 30] [--verbose]
// Run through bench/window_cpu.sh, which starts Xvfb and a sound server
// with the null sink "vsink".
#include "bench/WindowDriver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace windowbench;

namespace {

struct Row {
    std::string what;
    PhaseCpu cpu;
};

// Newest file in a folder, with its size.
std::pair<std::string, long long> newestFile(const std::string &dir)
{
    std::pair<std::string, long long> best{"", -1};
    timespec newest{};
    DIR *d = opendir(dir.c_str());
    if (!d)
        return best;
    while (dirent *entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        const std::string path = dir + "/" + entry->d_name;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (best.second < 0 || st.st_mtim.tv_sec > newest.tv_sec ||
            (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec)) {
            newest = st.st_mtim;
            best = {entry->d_name, (long long)st.st_size};
        }
    }
    closedir(d);
    return best;
}

void printRow(const Row &row)
{
    std::printf("  %-40s %6.3f CPU-s/min  (own %.3f, encoder %.3f)  over %.1f s\n", row.what.c_str(),
                row.cpu.total(), row.cpu.perMinute(row.cpu.own), row.cpu.perMinute(row.cpu.children),
                row.cpu.wall);
    printThreads(row.cpu);
}

// A measured stretch of the running program: sleeps for seconds.
PhaseCpu measure(pid_t pid, int seconds)
{
    const Snapshot before = Snapshot::take(pid);
    sleepMs(seconds * 1000);
    return phaseBetween(before, Snapshot::take(pid));
}

// Plays generated sound into the null sink "vsink" while it lives: pacat
// reads it from a pipe that a thread of ours keeps filled (the pipe paces it).
class Player {
public:
    // next(block) fills one block of interleaved 44.1 kHz stereo.
    explicit Player(std::function<void(std::vector<int16_t> &)> next) : m_next(std::move(next))
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_pid = spawn({"pacat", "--playback", "--raw", "--device=vsink", "--format=s16le", "--rate=44100",
                       "--channels=2"},
                      fds[0], -1);
        close(fds[0]);
        m_fd = fds[1];
        m_thread = std::thread([this] {
            std::vector<int16_t> block(4410 * 2);
            while (!m_quit) {
                m_next(block);
                const char *at = reinterpret_cast<const char *>(block.data());
                size_t left = block.size() * sizeof(int16_t);
                while (left > 0 && !m_quit) {
                    const ssize_t n = write(m_fd, at, left);
                    if (n <= 0)
                        return;
                    at += n;
                    left -= size_t(n);
                }
            }
        });
    }
    ~Player()
    {
        m_quit = true;
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        if (m_pid > 0)
            waitFor(m_pid);
    }
    bool ok() const { return m_pid > 0 && m_fd >= 0; }

private:
    std::function<void(std::vector<int16_t> &)> m_next;
    pid_t m_pid = -1;
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// A steady 440 Hz tone at -10 dBFS.
std::function<void(std::vector<int16_t> &)> steadyTone()
{
    return [phase = 0.0](std::vector<int16_t> &block) mutable {
        for (size_t frame = 0; frame < block.size() / 2; ++frame) {
            const auto v = int16_t(std::lround(10362.0 * std::sin(phase)));
            phase += 2.0 * M_PI * 440.0 / 44100.0;
            block[2 * frame] = block[2 * frame + 1] = v;
        }
        phase = std::fmod(phase, 2.0 * M_PI);
    };
}

// Noise whose loudness wanders every 10 ms, so that the spectrum's bars move
// on every tick (a voice or music rather than a steady tone).
std::function<void(std::vector<int16_t> &)> changingSound()
{
    return [random = uint32_t(12345), level = 0.3](std::vector<int16_t> &block) mutable {
        for (size_t frame = 0; frame < block.size() / 2; ++frame) {
            random = random * 1664525u + 1013904223u;
            const double noise = double(int32_t(random)) / 2147483648.0;
            if (frame % 441 == 0)
                level = std::clamp(level + (double((random >> 8) & 0xFF) / 255.0 - 0.5) * 0.2, 0.02, 0.6);
            block[2 * frame] = block[2 * frame + 1] = int16_t(noise * level * 32767.0);
        }
    };
}

// A pipeline of processes (parecord | lame, or parecord alone), started
// from argument lists and connected by pipes set up here; SIGINT to the
// first one ends it. cpu(): the run time of all its threads so far, as for
// the program (start-up and end are left out of the phases of both).
class Pipeline {
public:
    explicit Pipeline(const std::vector<std::vector<std::string>> &stages)
    {
        int input = -1;
        for (size_t i = 0; i < stages.size(); ++i) {
            int fds[2] = {-1, -1};
            const bool last = i + 1 == stages.size();
            if (!last && pipe2(fds, O_CLOEXEC) != 0)
                break;
            m_pids.push_back(spawn(stages[i], input, last ? -1 : fds[1]));
            if (input >= 0)
                close(input);
            if (!last)
                close(fds[1]);
            input = fds[0];
        }
    }
    ~Pipeline() { stop(); }
    bool ok() const
    {
        return !m_pids.empty() && std::all_of(m_pids.begin(), m_pids.end(), [](pid_t p) { return p > 0; });
    }
    double cpu() const
    {
        double total = 0;
        for (pid_t p : m_pids)
            if (p > 0)
                total += liveThreadsCpu(p);
        return total;
    }
    void stop()
    {
        if (!m_pids.empty() && m_pids.front() > 0)
            kill(m_pids.front(), SIGINT);
        for (pid_t p : m_pids)
            if (p > 0)
                waitFor(p);
        m_pids.clear();
    }

private:
    std::vector<pid_t> m_pids;
};

// The pipeline alone: after 2 s to settle, its CPU per minute over seconds.
double pipelineCpuPerMinute(const std::vector<std::vector<std::string>> &stages, int seconds)
{
    Pipeline pipeline(stages);
    if (!pipeline.ok())
        return -1;
    sleepMs(2000);
    const double before = pipeline.cpu();
    const auto start = Clock::now();
    sleepMs(seconds * 1000);
    return (pipeline.cpu() - before) * 60.0 / secondsSince(start);
}

// A phase of the program with the pipeline running beside it over the same
// seconds, so that both meet the same load of the machine.
PhaseCpu measureBeside(pid_t pid, int seconds, const std::vector<std::vector<std::string>> &stages,
                       double *pipelinePerMinute)
{
    Pipeline pipeline(stages);
    sleepMs(2000);
    const Snapshot before = Snapshot::take(pid);
    const double pipelineBefore = pipeline.cpu();
    sleepMs(seconds * 1000);
    const Snapshot after = Snapshot::take(pid);
    const PhaseCpu phase = phaseBetween(before, after);
    *pipelinePerMinute = pipeline.ok() ? (pipeline.cpu() - pipelineBefore) * 60.0 / phase.wall : -1;
    return phase;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A player stopped while its thread writes must not end us.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [seconds per phase] [--verbose]\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1];
    const int seconds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;
    const bool verbose = argc > 3 && std::string(argv[3]) == "--verbose";

    PrivateFolders folders;
    XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "cannot connect to the X server (DISPLAY)\n");
        return 1;
    }
    const std::string config = folders.data + "/Config.ini";
    std::vector<Row> rows;
    std::vector<std::string> files;
    auto fail = [](const char *what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };

    std::printf("program %s, %d s per phase, default source: the null sink's monitor\n", binary.c_str(),
                seconds);
    run({"pactl", "set-default-source", "vsink.monitor"});
    auto tone = std::make_unique<Player>(steadyTone());
    if (!tone->ok())
        return fail("cannot play into the null sink (pacat)");

    // The pipelines, from the same default source, right before and right
    // after the program's recordings (with the program closed): the mean of
    // the two is the floor, so that a load on the machine that changes
    // meanwhile weighs on both.
    const std::vector<std::string> rawRecord{"parecord", "--raw", "--format=s16le", "--rate=44100",
                                             "--channels=2"};
    const std::vector<std::vector<std::string>> mp3Stages{
        rawRecord,
        {"lame", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "--alt-preset", "cbr",
         "128", "-", folders.file("pipeline.mp3")}};
    const std::vector<std::vector<std::string>> wavStages{
        {"parecord", "--file-format=wav", "--format=s16le", "--rate=44100", "--channels=2",
         folders.file("pipeline.wav")}};
    const auto mp3Pipeline = [&] {
        const double cpu = pipelineCpuPerMinute(mp3Stages, seconds);
        std::printf("  %-40s %6.3f CPU-s/min\n", "parecord | lame --alt-preset cbr 128", cpu);
        return cpu;
    };
    const auto wavPipeline = [&] {
        const double cpu = pipelineCpuPerMinute(wavStages, seconds);
        std::printf("  %-40s %6.3f CPU-s/min\n", "parecord --file-format=wav", cpu);
        return cpu;
    };
    double mp3Floor = 0, wavFloor = 0;
    // The same pipelines running beside each recording phase.
    double beside[3] = {0, 0, 0};

    // --- MP3 settings: idle and MP3 recording -----------------------------------
    writeFile(config, configIni(false, folders.audio));
    {
        Program p(x, binary, verbose);
        double startMs = 0;
        if (!p.start(&startMs))
            return fail("the program's window did not appear");
        std::printf("window mapped %.0f ms after the start\n", startMs);
        sleepMs(3000); // start-up settles

        rows.push_back({"idle, window visible, monitoring", measure(p.pid, seconds)});
        printRow(rows.back());
        if (!p.unmap())
            return fail("xdotool windowunmap failed");
        sleepMs(1000);
        rows.push_back({"idle, window unmapped", measure(p.pid, seconds)});
        printRow(rows.back());
        p.close();
    }
    // The pipelines run while no program does (its monitoring would share the
    // source and change how the server hands out the sound).
    mp3Floor += mp3Pipeline() / 2;
    {
        Program p(x, binary, verbose);
        if (!p.start())
            return fail("the program's window did not appear");
        sleepMs(3000);
        if (!p.record())
            return fail("Record did not start a recording");
        sleepMs(1000);
        rows.push_back({"MP3 recording, window visible", measureBeside(p.pid, seconds, mp3Stages, &beside[0])});
        printRow(rows.back());
        std::printf("      beside it: parecord | lame %.3f CPU-s/min\n", beside[0]);
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");

        if (!p.record())
            return fail("Record did not start a recording");
        p.unmap();
        sleepMs(1000);
        rows.push_back({"MP3 recording, window unmapped", measureBeside(p.pid, seconds, mp3Stages, &beside[1])});
        printRow(rows.back());
        std::printf("      beside it: parecord | lame %.3f CPU-s/min\n", beside[1]);
        p.map();
        sleepMs(500);
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");
        p.close();
    }
    mp3Floor += mp3Pipeline() / 2;

    // --- A changing sound: noise of wandering loudness instead of the tone ----------------
    {
        tone.reset();
        Player noise(changingSound());
        Program p(x, binary, verbose);
        if (!noise.ok() || !p.start())
            return fail("the program's window did not appear (or pacat did not start)");
        sleepMs(3000);
        rows.push_back({"idle, visible, changing sound (no target)", measure(p.pid, seconds)});
        printRow(rows.back());
        p.close();
    }
    tone = std::make_unique<Player>(steadyTone());

    // --- WAV settings ---------------------------------------------------------------
    writeFile(config, configIni(true, folders.audio));
    wavFloor += wavPipeline() / 2;
    {
        Program p(x, binary, verbose);
        if (!p.start())
            return fail("the program's window did not appear");
        sleepMs(3000);
        if (!p.record())
            return fail("Record did not start a recording");
        p.unmap();
        sleepMs(1000);
        rows.push_back({"WAV recording, window unmapped", measureBeside(p.pid, seconds, wavStages, &beside[2])});
        printRow(rows.back());
        std::printf("      beside it: parecord --file-format=wav %.3f CPU-s/min\n", beside[2]);
        p.map();
        sleepMs(500);
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");
        p.close();
    }
    wavFloor += wavPipeline() / 2;
    if (mp3Floor <= 0 || wavFloor <= 0)
        return fail("the pipelines did not run (parecord, lame)");

    std::printf("\nfiles: ");
    for (const std::string &f : files)
        std::printf("%s; ", f.c_str());
    std::printf("\n\nsummary (CPU-s per minute; target in brackets)\n");
    std::printf("  floors alone (program closed; mean of the runs before and after):\n");
    std::printf("    %-38s %6.3f\n    %-38s %6.3f\n", "parecord | lame --alt-preset cbr 128", mp3Floor,
                "parecord --file-format=wav", wavFloor);
    const auto line = [](const Row &row, const char *target) {
        std::printf("  %-40s %6.3f   [%s]\n", row.what.c_str(), row.cpu.total(), target);
    };
    // Ratios to the floor alone and to the floor run beside it (same time,
    // same load of the machine).
    const auto ratio = [](const Row &row, double alone, double besideIt, const char *floorName, double target) {
        const double a = row.cpu.total() / alone, b = besideIt > 0 ? row.cpu.total() / besideIt : 0;
        std::printf("  %-40s %6.3f   %5.2f x %s alone (%s), %5.2f x beside (%s)   [<= %.1f x]\n",
                    row.what.c_str(), row.cpu.total(), a, floorName, a <= target ? "ok" : "OVER", b,
                    b > 0 && b <= target ? "ok" : "OVER", target);
    };
    line(rows[0], "<= 0.3");
    line(rows[1], "<= 0.1");
    ratio(rows[2], mp3Floor, beside[0], "parecord|lame", 1.4);
    ratio(rows[3], mp3Floor, beside[1], "parecord|lame", 1.1);
    ratio(rows[5], wavFloor, beside[2], "parecord wav", 1.5);
    line(rows[4], "-");
    return 0;
}
