// CPU of the program as a user lives with it: the real program binary on an
// X server (xcb), monitoring the default input with its window visible and
// unmapped, and recording MP3 (44.1 kHz stereo, CBR 128) with the window
// visible and unmapped and WAV unmapped, driven by clicks on Record and Stop.
// Next to it, in the same run, the plain pipelines that do the same work:
// "parecord | lame --alt-preset cbr 128" and "parecord --file-format=wav".
// Prints CPU seconds per minute (the process plus its encoder processes),
// the busiest threads, and the ratios to the pipelines with their targets.
//
// Usage: window_cpu PROGRAM [seconds per phase, default 30] [--verbose]
// Run through bench/window_cpu.sh, which starts Xvfb and a sound server
// whose default source is a sine source.
#include "bench/WindowDriver.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

// A pipeline of processes for seconds, then SIGINT to the first; CPU from
// their rusage once waited for.
double pipelineCpuPerMinute(const std::vector<std::vector<std::string>> &stages, int seconds)
{
    std::vector<pid_t> pids;
    int input = -1;
    const auto start = Clock::now();
    for (size_t i = 0; i < stages.size(); ++i) {
        int fds[2] = {-1, -1};
        const bool last = i + 1 == stages.size();
        if (!last && pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        pids.push_back(spawn(stages[i], input, last ? -1 : fds[1]));
        if (input >= 0)
            close(input);
        if (!last)
            close(fds[1]);
        input = fds[0];
    }
    for (pid_t p : pids)
        if (p < 0)
            return -1;
    sleepMs(seconds * 1000);
    kill(pids.front(), SIGINT);
    double total = 0;
    for (pid_t p : pids) {
        double cpu = 0;
        waitFor(p, &cpu);
        total += cpu;
    }
    return total * 60.0 / secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

    std::printf("program %s, %d s per phase, default source: the sine source\n", binary.c_str(), seconds);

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
        p.map();
        sleepMs(1000);

        if (!p.record())
            return fail("Record did not start a recording");
        sleepMs(1000);
        rows.push_back({"MP3 recording, window visible", measure(p.pid, seconds)});
        printRow(rows.back());
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");

        if (!p.record())
            return fail("Record did not start a recording");
        p.unmap();
        sleepMs(1000);
        rows.push_back({"MP3 recording, window unmapped", measure(p.pid, seconds)});
        printRow(rows.back());
        p.map();
        sleepMs(500);
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");
        p.close();
    }

    // --- WAV settings ---------------------------------------------------------------
    writeFile(config, configIni(true, folders.audio));
    {
        Program p(x, binary, verbose);
        if (!p.start())
            return fail("the program's window did not appear");
        sleepMs(3000);
        if (!p.record())
            return fail("Record did not start a recording");
        p.unmap();
        sleepMs(1000);
        rows.push_back({"WAV recording, window unmapped", measure(p.pid, seconds)});
        printRow(rows.back());
        p.map();
        sleepMs(500);
        if (!p.stop())
            return fail("Stop did not end the recording");
        files.push_back(newestFile(folders.audio).first + " " +
                        std::to_string(newestFile(folders.audio).second) + " bytes");
        p.close();
    }

    // --- The pipelines, from the same default source ---------------------------------
    const std::vector<std::string> rawRecord{"parecord", "--raw", "--format=s16le", "--rate=44100",
                                             "--channels=2"};
    const double mp3Floor = pipelineCpuPerMinute(
        {rawRecord,
         {"lame", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "--alt-preset",
          "cbr", "128", "-", folders.file("pipeline.mp3")}},
        seconds);
    std::printf("  %-40s %6.3f CPU-s/min\n", "parecord | lame --alt-preset cbr 128", mp3Floor);
    const double wavFloor = pipelineCpuPerMinute(
        {{"parecord", "--file-format=wav", "--format=s16le", "--rate=44100", "--channels=2",
          folders.file("pipeline.wav")}},
        seconds);
    std::printf("  %-40s %6.3f CPU-s/min\n", "parecord --file-format=wav", wavFloor);
    if (mp3Floor <= 0 || wavFloor <= 0)
        return fail("the pipelines did not run (parecord, lame)");

    std::printf("\nfiles: ");
    for (const std::string &f : files)
        std::printf("%s; ", f.c_str());
    std::printf("\n\nsummary (CPU-s per minute; target in brackets)\n");
    const auto line = [](const Row &row, const char *target) {
        std::printf("  %-40s %6.3f   [%s]\n", row.what.c_str(), row.cpu.total(), target);
    };
    const auto ratio = [](const Row &row, double floor, const char *floorName, double target) {
        const double r = row.cpu.total() / floor;
        std::printf("  %-40s %6.3f   %5.2f x %s   [<= %.1f x] %s\n", row.what.c_str(), row.cpu.total(), r,
                    floorName, target, r <= target ? "ok" : "OVER");
    };
    line(rows[0], "<= 0.3");
    line(rows[1], "<= 0.1");
    ratio(rows[2], mp3Floor, "parecord|lame", 1.4);
    ratio(rows[3], mp3Floor, "parecord|lame", 1.1);
    ratio(rows[4], wavFloor, "parecord wav", 1.5);
    return 0;
}
