// The arithmetic of a recording's length: the time recorded between begin and
// end with pauses left out, its frames, which frames the writer may write
// while a source delivers ahead, which frames the file still takes once the
// end is known, and how long Stop waits for late frames.
#include "audio/RecordLength.h"

#include <QTest>

using namespace audio;
using namespace std::chrono;

namespace {

// A moment ms milliseconds after an arbitrary origin.
RecordClock::time_point at(std::int64_t ms)
{
    // The extra hour puts every moment the rows use an hour past the clock's zero point; the
    // expectations depend only on differences between these moments.
    return RecordClock::time_point{} + hours(1) + milliseconds(ms);
}

// Steps of a timeline: b = begin, B = begin paused, p = pause, r = resume,
// e = end, each at the given millisecond.
RecordTimeline play(const QList<QPair<char, qint64>> &steps)
{
    // A default timeline starts not begun, and the steps are applied in list order, so rows can
    // test unusual orders such as a pause before the begin or a second end.
    RecordTimeline t;
    for (const auto &[what, ms] : steps) {
        // A letter other than b, B, p, r or e matches no case and is skipped.
        switch (what) {
        case 'b': t.begin(at(ms)); break;
        case 'B': t.begin(at(ms), true); break;
        case 'p': t.pause(at(ms)); break;
        case 'r': t.resume(at(ms)); break;
        case 'e': t.end(at(ms)); break;
        }
    }
    return t;
}

} // namespace

using Steps = QList<QPair<char, qint64>>;
// Registers the step list with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// it as a column.
Q_DECLARE_METATYPE(Steps)

class RecordTimelineTest : public QObject {
    Q_OBJECT
private slots:
    void recordedTime_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("recordedMs");
        QTest::newRow("not begun") << Steps{} << qint64(5000) << qint64(0);
        // Begun at 1000 and read at 3500 gives 3500 - 1000 = 2500 ms. The next row reads before
        // the begin and expects 0, not a negative time.
        QTest::newRow("running") << Steps{{'b', 1000}} << qint64(3500) << qint64(2500);
        QTest::newRow("before its begin") << Steps{{'b', 1000}} << qint64(900) << qint64(0);
        QTest::newRow("ended") << Steps{{'b', 1000}, {'e', 4000}} << qint64(9000) << qint64(3000);
        // Paused at 1500 and read at 4000: the count stops at the pause, 1500.
        QTest::newRow("paused now") << Steps{{'b', 0}, {'p', 1500}} << qint64(4000) << qint64(1500);
        // 1000 ms before the pause plus 4500 - 3000 = 1500 after the resume gives 2500.
        QTest::newRow("pause left out")
            << Steps{{'b', 0}, {'p', 1000}, {'r', 3000}, {'e', 4500}} << qint64(9000) << qint64(2500);
        // 1000 + 1000 + 1000: the two paused stretches, 2000 ms in all, are left out of the 6000.
        QTest::newRow("two pauses")
            << Steps{{'b', 0}, {'p', 1000}, {'r', 2000}, {'p', 3000}, {'r', 5000}, {'e', 6000}}
            << qint64(7000) << qint64(3000);
        // An end during a pause keeps only the time up to the pause, 2000.
        QTest::newRow("ended while paused")
            << Steps{{'b', 0}, {'p', 2000}, {'e', 5000}} << qint64(9000) << qint64(2000);
        // The second pause at 1500 does not move the pause start, and the second resume at 2500
        // does not restart the count: 1000 before the first pause, plus 1000 from 2000 to the end.
        QTest::newRow("a second pause or resume changes nothing")
            << Steps{{'b', 0}, {'p', 1000}, {'p', 1500}, {'r', 2000}, {'r', 2500}, {'e', 3000}}
            << qint64(9000) << qint64(2000);
        // Only the first end counts and every step after it is ignored, so 1000 remains.
        QTest::newRow("nothing after the end")
            << Steps{{'b', 0}, {'e', 1000}, {'p', 1500}, {'r', 3000}, {'e', 4000}} << qint64(9000)
            << qint64(1000);
        // The second begin at 2000 neither restarts nor resets the count, which runs from 0 to the
        // end at 3000.
        QTest::newRow("a second begin changes nothing")
            << Steps{{'b', 0}, {'b', 2000}, {'e', 3000}} << qint64(9000) << qint64(3000);
        // B begins paused, so counting starts only at the resume: 2500 - 1000 = 1500.
        QTest::newRow("begun paused") << Steps{{'B', 0}, {'r', 1000}, {'e', 2500}} << qint64(9000)
                                      << qint64(1500);
        // The expected 1000 runs from the resume to the end, so the stretch from the begin at 500
        // to the resume is not counted: the earlier pause holds until the resume.
        QTest::newRow("paused before the begin")
            << Steps{{'p', 0}, {'b', 500}, {'r', 1000}, {'e', 2000}} << qint64(9000) << qint64(1000);
    }
    void recordedTime()
    {
        QFETCH(Steps, steps);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, recordedMs);
        const RecordTimeline t = play(steps);
        // recordedAt gives the recorded time at the moment now, cut to whole milliseconds before
        // the comparison.
        QCOMPARE(qint64(duration_cast<milliseconds>(t.recordedAt(at(nowMs))).count()), recordedMs);
    }

    void framesOfATime_data()
    {
        QTest::addColumn<qint64>("ns");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("none") << qint64(0) << 44100 << qint64(0);
        QTest::newRow("negative") << qint64(-5000000) << 44100 << qint64(0);
        // Frames are ns × rate / 1e9: 10 s × 44100 = 441000.
        QTest::newRow("10 s at 44.1 kHz") << qint64(10000000000) << 44100 << qint64(441000);
        // The two rows lie on either side of half a frame, so the count rounds to the nearest
        // frame rather than truncating.
        QTest::newRow("rounded down") << qint64(11000) << 44100 << qint64(0);   // 0.49 frame
        QTest::newRow("rounded up") << qint64(12000) << 44100 << qint64(1);     // 0.53 frame
        // 2.5 s × 8000 = 20000. In the row after this one, ns × rate is about 1.38e19, beyond the
        // qint64 maximum of about 9.22e18, so the exact count of 36000 × 384000 + 192000 frames
        // can only come from arithmetic that never forms that product.
        QTest::newRow("2.5 s at 8 kHz") << qint64(2500000000) << 8000 << qint64(20000);
        // Ten hours at the highest rate, to the frame.
        QTest::newRow("10 h at 384 kHz") << qint64(36000) * 1000000000 + 500000000 << 384000
                                         << qint64(36000) * 384000 + 192000;
    }
    void framesOfATime()
    {
        QFETCH(qint64, ns);
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QCOMPARE(qint64(framesIn(nanoseconds(ns), rate)), frames);
    }

    // The writer keeps frames that arrived ahead of their time, but never
    // more than the hold limit.
    void framesTheWriterMayWrite_data()
    {
        QTest::addColumn<qint64>("due");
        QTest::addColumn<qint64>("taken");
        QTest::addColumn<qint64>("holdLimit");
        QTest::addColumn<qint64>("writable");
        // The rows expect max(due, taken - holdLimit). Here 990 taken is below due, so the full
        // 1000 due is writable.
        QTest::newRow("source in time") << qint64(1000) << qint64(990) << qint64(500)
                                        << qint64(1000);
        // 400 frames ahead is within the hold of 500, so only the 1000 due may be written.
        QTest::newRow("source ahead: held") << qint64(1000) << qint64(1400)
                                            << qint64(500) << qint64(1000);
        // 800 frames ahead exceeds the hold by 300, so 1000 + 300 = 1300, which is taken -
        // holdLimit.
        QTest::newRow("ahead past the hold limit")
            << qint64(1000) << qint64(1800) << qint64(500) << qint64(1300);
        // With a hold limit of 0, everything taken may be written.
        QTest::newRow("no hold") << qint64(1000) << qint64(1800) << qint64(0)
                                 << qint64(1800);
    }
    void framesTheWriterMayWrite()
    {
        QFETCH(qint64, due);
        QFETCH(qint64, taken);
        QFETCH(qint64, holdLimit);
        QFETCH(qint64, writable);
        QCOMPARE(qint64(framesDue(due, taken, holdLimit)), writable);
    }

    void framesTakenAfterTheEnd_data()
    {
        QTest::addColumn<qint64>("offered");
        QTest::addColumn<qint64>("taken");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("take");
        // The take is min(offered, target - taken), never below 0. With 0 taken, 44100 are still
        // to go, more than the 1102 offered.
        QTest::newRow("all still needed") << qint64(1102) << qint64(0) << qint64(44100)
                                          << qint64(1102);
        // 44100 - 44000 leaves room for only 100 of the 1102 offered.
        QTest::newRow("cut at the end") << qint64(1102) << qint64(44000)
                                        << qint64(44100) << qint64(100);
        QTest::newRow("exactly complete") << qint64(1102) << qint64(44100)
                                          << qint64(44100) << qint64(0);
        // Having taken more than the target gives 0, not a negative count.
        QTest::newRow("already past the end") << qint64(1102) << qint64(50000)
                                              << qint64(44100) << qint64(0);
        QTest::newRow("nothing offered") << qint64(0) << qint64(0) << qint64(44100)
                                         << qint64(0);
    }
    void framesTakenAfterTheEnd()
    {
        QFETCH(qint64, offered);
        QFETCH(qint64, taken);
        QFETCH(qint64, target);
        QFETCH(qint64, take);
        QCOMPARE(qint64(framesToTake(offered, taken, target)), take);
    }

    void stopWaitsTheLatencyAndASecond()
    {
        // The limit is the latency plus one second, so 25 ms gives 1025 ms. A negative latency
        // counts as zero and gives one second.
        QCOMPARE(tailWaitLimit(milliseconds(25)), RecordClock::duration(milliseconds(1025)));
        QCOMPARE(tailWaitLimit(seconds(2)), RecordClock::duration(seconds(3)));
        QCOMPARE(tailWaitLimit(milliseconds(-5)), RecordClock::duration(seconds(1)));
    }
};

QTEST_GUILESS_MAIN(RecordTimelineTest)
#include "test_record_timeline.moc"
