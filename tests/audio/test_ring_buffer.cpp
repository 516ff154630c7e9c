// The capture thread's ring buffer: data passes intact across threads and
// across the wrap-around, and a full ring refuses data instead of blocking.
#include "audio/RingBuffer.h"

#include <QTest>
#include <atomic>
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
