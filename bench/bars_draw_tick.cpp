// Cost of one spectrum picture: Draw plus the copy to a 289 x 81 target,
// with data that changes every picture, and the heap allocations per Draw.
#include "bench/AllocationCounter.h"
#include "display/AnalyserBars.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>


namespace {

// Width and height of the target image; Draw is also given a spectrum of this size, so the copy
// needs no scaling.
constexpr int kWidth = 289;
constexpr int kHeight = 81;
// Number of timed pictures per case; the averages in measure divide by it.
constexpr int kFrames = 20000;

// Bar style, 3 px bars, peaks drawn, with bars at most 80 px high in the 81 px target. Each case
// below builds its own spectrum, so bar and peak state never carries over from one case to the
// next.
TSpectrum displaySpectrum()
{
    TSpectrum spectrum(kWidth, kHeight);
    spectrum.MaxHeight = 80;
    spectrum.BarColor = 0x00FF00;
    spectrum.PeakColor = 0x00FFFF;
    spectrum.DrawStyle = 1;
    spectrum.BarWidth = 3;
    return spectrum;
}

// A moving test signal: a few peaks sliding through the bins, with loud
// and silent stretches so that bars both rise and decay.
void fillFrame(std::array<float, TSpectrum::kDataCount> &data, int frame)
{
    // Loud and silent stretches alternate every 40 frames: frames 0 to 39 are loud, 40 to 79
    // silent, and so on.
    const bool loud = (frame / 40) % 2 == 0;
    for (int i = 0; i < TSpectrum::kDataCount; ++i) {
        // Each frame moves the pattern by one bin. For example, i = 10 and frame = 100 give 110 %
        // 97 = 13, so slide = 0.134 and the value is 0.2 * 0.134² ≈ 0.0036.
        const float slide = float((i + frame) % 97) / 97.0f;
        data[size_t(i)] = loud ? 0.2f * slide * slide : 0.0f;
    }
}

struct Result {
    double microsecondsPerPicture;
    double allocationsPerPicture;
};

template <typename DrawOne>
Result measure(DrawOne drawOne)
{
    std::array<float, TSpectrum::kDataCount> data{};
    // The 200 warm-up frames are neither timed nor counted.
    for (int frame = 0; frame < 200; ++frame) { // warm up: first-use allocations
        fillFrame(data, frame);
        drawOne(data.data());
    }
    long long allocations = 0;
    double seconds = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        fillFrame(data, frame);
        // Only drawOne is inside the timing and allocation window; filling the data is left out.
        const long long before = bench::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        drawOne(data.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += bench::allocationCount() - before;
    }
    // For example, 0.4 s of drawing over 20000 pictures gives 20 us per picture.
    return {seconds * 1e6 / kFrames, double(allocations) / kFrames};
}

void print(const char *what, const Result &result)
{
    std::printf("%-44s %8.2f us/picture  %6.2f allocations/picture\n", what,
                result.microsecondsPerPicture, result.allocationsPerPicture);
}

} // namespace

int main()
{
    std::printf("spectrum picture %dx%d, bar style, %d pictures each\n", kWidth, kHeight, kFrames);

    {
        TSpectrum spectrum = displaySpectrum();
        // A null target measures Draw without any copy.
        print("Draw only (no target)", measure([&](const float *d) {
                  spectrum.Draw(nullptr, d, 5, -5);
              }));
    }
    {
        TSpectrum spectrum = displaySpectrum();
        QImage target(kWidth, kHeight, QImage::Format_RGB32);
        print("Draw + copy to RGB32 image", measure([&](const float *d) {
                  spectrum.Draw(&target, d, 5, -5);
              }));
    }
    {
        TSpectrum spectrum = displaySpectrum();
        QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        // The painter is opened once, outside measure, so opening it is not part of the
        // per-picture time.
        QPainter painter(&target);
        print("Draw + copy through an open painter", measure([&](const float *d) {
                  spectrum.Draw(painter, d, 5, -5);
              }));
    }
    {
        TSpectrum spectrum = displaySpectrum();
        // DrawStyle 0 gives the line style named in the label.
        spectrum.DrawStyle = 0;
        QImage target(kWidth, kHeight, QImage::Format_RGB32);
        print("Line style, Draw + copy to RGB32 image", measure([&](const float *d) {
                  spectrum.Draw(&target, d, 5, -5);
              }));
    }
    return 0;
}
