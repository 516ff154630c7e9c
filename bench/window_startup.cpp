// Start-up of the real program as a user sees it: the time from starting the
// program binary to its window being mapped on the X server (xcb), for a
// first start in fresh folders and for later starts with settings in place.
// Then its memory while it records MP3 with the window visible: VmRSS sampled
// over the recording, its growth, and VmHWM (the peak).
//
// Usage: window_startup PROGRAM [starts, default 9] [seconds recorded, default 60]
// Run through bench/window_startup.sh, which starts Xvfb and a sound server.
#include "bench/WindowDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace windowbench;

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [starts] [seconds recorded]\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1];
    const int starts = argc > 2 ? std::max(2, std::atoi(argv[2])) : 9;
    const int recordSeconds = argc > 3 ? std::max(10, std::atoi(argv[3])) : 60;

    PrivateFolders folders;
    XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "cannot connect to the X server (DISPLAY)\n");
        return 1;
    }

    // --- Start-up -----------------------------------------------------------------------
    std::printf("start to mapped window (%s):\n", binary.c_str());
    std::vector<double> later;
    double first = 0;
    for (int i = 0; i < starts; ++i) {
        Program p(x, binary, false);
        double ms = 0;
        if (!p.start(&ms)) {
            std::fprintf(stderr, "the program's window did not appear\n");
            return 1;
        }
        if (i == 0) {
            first = ms;
            // Later starts find the settings a user has: a Config.ini of MP3 at
            // CBR 128 into a folder of ours, without questions.
        } else {
            later.push_back(ms);
        }
        sleepMs(1500);
        p.close();
        if (i == 0)
            writeFile(folders.data + "/Config.ini", configIni(false, folders.audio));
    }
    std::sort(later.begin(), later.end());
    const double median = later[later.size() / 2];
    std::printf("  first start (fresh folders)        %7.1f ms\n", first);
    std::printf("  later starts, median of %-2zu         %7.1f ms   (fastest %.1f, slowest %.1f)   [target < 150 ms] %s\n",
                later.size(), median, later.front(), later.back(), median < 150 ? "ok" : "OVER");

    // --- Memory while recording ----------------------------------------------------------
    Program p(x, binary, false);
    if (!p.start()) {
        std::fprintf(stderr, "the program's window did not appear\n");
        return 1;
    }
    sleepMs(2000);
    const long idleRss = statusKb(p.pid, "VmRSS");
    if (!p.record()) {
        std::fprintf(stderr, "Record did not start a recording\n");
        return 1;
    }
    std::printf("memory while recording MP3 with the window visible (%d s, VmRSS every 5 s, kB):\n ",
                recordSeconds);
    std::vector<long> samples;
    const auto start = Clock::now();
    while (secondsSince(start) < recordSeconds) {
        sleepMs(5000);
        samples.push_back(statusKb(p.pid, "VmRSS"));
        std::printf(" %ld", samples.back());
    }
    std::printf("\n");
    const long hwm = statusKb(p.pid, "VmHWM");
    p.stop();
    p.close();
    // The first samples hold the recording's own start (encoder, buffers);
    // growth is measured from the second one on.
    const long from = samples.size() > 2 ? samples[1] : samples.front();
    const long to = samples.back();
    const double span = double(samples.size() > 2 ? samples.size() - 2 : samples.size() - 1) * 5.0;
    std::printf("  idle before Record %ld kB, while recording %ld -> %ld kB, peak (VmHWM) %ld kB\n", idleRss,
                from, to, hwm);
    std::printf("  growth %+ld kB over %.0f s = %+.0f kB per hour of recording\n", to - from, span,
                span > 0 ? double(to - from) * 3600.0 / span : 0.0);
    return 0;
}
