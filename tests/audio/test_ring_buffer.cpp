// The capture thread's ring buffer: data passes intact across threads and
// across the wrap-around, and a full ring refuses data instead of blocking.
#include "audio/RingBuffer.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class RingBufferTest : public QObject {
    Q_OBJECT
private slots:
    void fullRingRefusesWholeBlocks()
    {
        audio::RingBuffer ring(10);
        const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        QVERIFY(ring.write(data, 6));
        QVERIFY(!ring.write(data, 6)); // would overflow: nothing taken
        QCOMPARE(ring.readable(), std::size_t(6));
        QCOMPARE(ring.writePartial(data, 8), std::size_t(4));
        QCOMPARE(ring.writable(), std::size_t(0));
        char out[16] = {};
        QCOMPARE(ring.read(out, sizeof out), std::size_t(10));
        QCOMPARE(QByteArray(out, 10), QByteArray("\1\2\3\4\5\6\1\2\3\4", 10));
        QCOMPARE(ring.read(out, sizeof out), std::size_t(0));
        QVERIFY(!ring.waitForData(std::chrono::milliseconds(1)));
    }

    // A consumer that drains on its own rhythm is woken by the fill level or
    // by an explicit request, never by each small write. Only generous upper
    // bounds and sure lower bounds are checked: a wait cannot end before its
    // timeout unless something woke it.
    void wakeLevelAndRequests()
    {
        using namespace std::chrono;
        audio::RingBuffer ring(1000);
        ring.setWakeLevel(100);
        const char block[100] = {};

        // Below the level: the wait runs to its timeout, then sees the data.
        QVERIFY(ring.write(block, 10));
        auto start = steady_clock::now();
        QVERIFY(ring.waitForData(milliseconds(200)));
        QVERIFY(steady_clock::now() - start >= milliseconds(190));

        // Reaching the level wakes a waiting consumer long before its timeout.
        std::thread producer([&] {
            std::this_thread::sleep_for(milliseconds(50));
            ring.write(block, 95);
        });
        start = steady_clock::now();
        QVERIFY(ring.waitForData(seconds(20)));
        producer.join();
        QVERIFY(steady_clock::now() - start < seconds(10));
        char out[200];
        ring.read(out, sizeof out);

        // An explicit wake-up ends the wait whatever the fill ...
        std::thread waker([&] {
            std::this_thread::sleep_for(milliseconds(50));
            ring.wakeConsumer();
        });
        start = steady_clock::now();
        QVERIFY(!ring.waitForData(seconds(20)));
        waker.join();
        QVERIFY(steady_clock::now() - start < seconds(10));

        // ... and one asked for before the wait is not lost.
        ring.wakeConsumer();
        start = steady_clock::now();
        ring.waitForData(seconds(20));
        QVERIFY(steady_clock::now() - start < seconds(10));
        ring.requestWake();
        start = steady_clock::now();
        ring.waitForData(seconds(20));
        QVERIFY(steady_clock::now() - start < seconds(10));
    }

    void wrapAroundKeepsOrder()
    {
        audio::RingBuffer ring(7);
        unsigned char next = 0, expect = 0;
        for (int round = 0; round < 100; ++round) {
            unsigned char block[5];
            for (unsigned char &b : block)
                b = next++;
            QVERIFY(ring.write(block, 5));
            unsigned char out[5];
            QCOMPARE(ring.read(out, 5), std::size_t(5));
            for (unsigned char b : out)
                QCOMPARE(b, expect++);
        }
    }

    // Read in place: pieces end at the ring's end, the rest follows; the
    // bytes stay put until released, and the room comes back with release().
    void peekAndReleaseInPlace()
    {
        audio::RingBuffer ring(10);
        QCOMPARE(ring.peek(100).bytes, std::size_t(0));
        const unsigned char first[7] = {1, 2, 3, 4, 5, 6, 7};
        QVERIFY(ring.write(first, 7));
        audio::RingBuffer::Piece piece = ring.peek(4);
        QCOMPARE(piece.bytes, std::size_t(4));
        QCOMPARE(piece.data[0], 1);
        QCOMPARE(piece.data[3], 4);
        // Not released: peeked again, and no room for more than the rest.
        QCOMPARE(ring.peek(4).data, piece.data);
        QVERIFY(!ring.write(first, 4));
        ring.release(4);
        QCOMPARE(ring.readable(), std::size_t(3));
        // Wraps: 3 left before the end, 5 written across it.
        const unsigned char second[5] = {8, 9, 10, 11, 12};
        QVERIFY(ring.write(second, 5));
        piece = ring.peek(100);
        QCOMPARE(piece.bytes, std::size_t(6)); // 5, 6, 7 and 8, 9, 10 up to the end
        QCOMPARE(piece.data[0], 5);
        QCOMPARE(piece.data[5], 10);
        ring.release(piece.bytes);
        piece = ring.peek(100);
        QCOMPARE(piece.bytes, std::size_t(2));
        QCOMPARE(piece.data[0], 11);
        QCOMPARE(piece.data[1], 12);
        ring.release(2);
        QCOMPARE(ring.readable(), std::size_t(0));
        QCOMPARE(ring.writable(), std::size_t(10));
    }

    void peekingConsumerThread()
    {
        // As producerAndConsumerThreads, with the consumer reading in place.
        audio::RingBuffer ring(4000); // a multiple of the block size: blocks never straddle the end
        constexpr int kBlocks = 20000;
        std::atomic<bool> done{false};
        std::vector<std::uint32_t> accepted;
        accepted.reserve(kBlocks);
        std::thread producer([&] {
            for (std::uint32_t i = 0; i < kBlocks; ++i) {
                std::uint32_t block[25];
                for (std::uint32_t &v : block)
                    v = i;
                if (ring.write(block, sizeof block))
                    accepted.push_back(i);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            done = true;
            ring.wakeConsumer();
        });
        std::vector<unsigned char> bytes;
        while (true) {
            const bool finished = done.load();
            ring.waitForData(std::chrono::milliseconds(5));
            for (auto piece = ring.peek(700); piece.bytes > 0; piece = ring.peek(700)) {
                QCOMPARE(piece.bytes % 100, std::size_t(0));
                bytes.insert(bytes.end(), piece.data, piece.data + piece.bytes);
                ring.release(piece.bytes);
            }
            if (finished && ring.readable() == 0)
                break;
        }
        producer.join();
        QCOMPARE(bytes.size(), accepted.size() * 100);
        for (std::size_t b = 0; b < accepted.size(); ++b) {
            const auto *values = reinterpret_cast<const std::uint32_t *>(bytes.data() + b * 100);
            for (int k = 0; k < 25; ++k)
                QCOMPARE(values[k], accepted[b]);
        }
        QVERIFY(!accepted.empty());
    }

    void producerAndConsumerThreads()
    {
        // A producer that drops blocks when full, a consumer that waits:
        // every byte received is the next of the sequence the producer
        // managed to queue, and nothing is corrupted.
        audio::RingBuffer ring(4096);
        constexpr int kBlocks = 20000;
        std::atomic<bool> done{false};
        std::vector<std::uint32_t> accepted;
        accepted.reserve(kBlocks);
        std::thread producer([&] {
            for (std::uint32_t i = 0; i < kBlocks; ++i) {
                std::uint32_t block[25];
                for (std::uint32_t &v : block)
                    v = i;
                if (ring.write(block, sizeof block))
                    accepted.push_back(i);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            done = true;
            ring.wakeConsumer();
        });
        std::vector<unsigned char> bytes;
        while (true) {
            const bool finished = done.load();
            ring.waitForData(std::chrono::milliseconds(5));
            unsigned char chunk[333];
            std::size_t n;
            while ((n = ring.read(chunk, sizeof chunk)) > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            if (finished && ring.readable() == 0)
                break;
        }
        producer.join();
        QCOMPARE(bytes.size(), accepted.size() * 100);
        for (std::size_t b = 0; b < accepted.size(); ++b) {
            const auto *values = reinterpret_cast<const std::uint32_t *>(bytes.data() + b * 100);
            for (int k = 0; k < 25; ++k)
                QCOMPARE(values[k], accepted[b]);
        }
        QVERIFY(!accepted.empty());
    }
};

QTEST_GUILESS_MAIN(RingBufferTest)
#include "test_ring_buffer.moc"
