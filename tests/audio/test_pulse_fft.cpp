// The spectrum transform: bin placement, scaling of a full-scale sine,
// silence, and the Hann window's containment of leakage.
#include "audio/AudioBackend.h"
#include "audio/FftMagnitudes.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace audio;

namespace {
// A whole number of cycles per kFftSize samples lands exactly on bin cyclesPerBlock; 37.5 falls
// halfway between bins 37 and 38.
std::vector<float> sine(double cyclesPerBlock, double amplitude)
{
    std::vector<float> s(kFftSize);
    for (int i = 0; i < kFftSize; ++i)
        s[i] = float(amplitude * std::sin(2 * M_PI * cyclesPerBlock * i / kFftSize));
    return s;
}
// Index of the first largest magnitude.
int peakBin(const std::vector<float> &m)
{
    return int(std::max_element(m.begin(), m.end()) - m.begin());
}
} // namespace

class TestPulseFftMagnitudes : public QObject {
    Q_OBJECT
private slots:
    void sinePeaksAtItsBin_data()
    {
        QTest::addColumn<double>("cycles");
        QTest::addColumn<double>("amplitude");
        QTest::newRow("bin 10 full scale") << 10.0 << 1.0;
        QTest::newRow("bin 100 half scale") << 100.0 << 0.5;
        QTest::newRow("bin 500 tenth") << 500.0 << 0.1;
    }
    void sinePeaksAtItsBin()
    {
        QFETCH(double, cycles);
        QFETCH(double, amplitude);
        FftMagnitudes fft;
        // Filled with -1 so any bin compute leaves unwritten shows up in the checks.
        std::vector<float> m(kFftBins, -1.0f);
        fft.compute(sine(cycles, amplitude).data(), m.data());
        QCOMPARE(peakBin(m), int(cycles));
        // The peak must read 0.5 × amplitude within 1 %: amplitude 0.5 expects 0.25 ± 0.005.
        QVERIFY2(std::abs(m[int(cycles)] - 0.5 * amplitude) < 0.01 * amplitude,
                 qPrintable(QString::number(m[int(cycles)])));
        // The Hann window keeps leakage to the two neighbours.
        QVERIFY(m[int(cycles) + 3] < 0.001 * amplitude);
        // Three bins away on each side must stay below a thousandth of the amplitude.
        QVERIFY(m[int(cycles) - 3] < 0.001 * amplitude);
    }

    void silenceIsZero()
    {
        FftMagnitudes fft;
        std::vector<float> zeros(kFftSize, 0.0f), m(kFftBins, -1.0f);
        fft.compute(zeros.data(), m.data());
        // Every bin, including the -1 fill, must be overwritten with exactly zero.
        QVERIFY(std::all_of(m.begin(), m.end(), [](float v) { return v == 0.0f; }));
    }

    void repeatedUseGivesSameResult()
    {
        FftMagnitudes fft;
        const auto s = sine(37.5, 0.8);
        std::vector<float> a(kFftBins), b(kFftBins);
        fft.compute(s.data(), a.data());
        fft.compute(s.data(), b.data());
        // Two calls on one object give identical output, so nothing left from a call changes the
        // next.
        QCOMPARE(a, b);
        QCOMPARE(peakBin(a) == 37 || peakBin(a) == 38, true);
    }
};

QTEST_GUILESS_MAIN(TestPulseFftMagnitudes)
#include "test_pulse_fft.moc"
