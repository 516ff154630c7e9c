#pragma once
// Lock-free single-producer single-consumer byte ring. The capture thread
// writes into it without blocking or allocating; a writer thread reads it
// and does the slow I/O. The memory is allocated once, in the constructor.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

namespace audio {

class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity)
        : capacity_(std::max<std::size_t>(capacity, 1)), data_(new unsigned char[capacity_])
    {
    }
    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    std::size_t capacity() const { return capacity_; }

    // Bytes the consumer can read now.
    std::size_t readable() const
    {
        return writeCount_.load(std::memory_order_acquire) -
               readCount_.load(std::memory_order_acquire);
    }
    // Bytes the producer can write now.
    std::size_t writable() const { return capacity_ - readable(); }

    // Producer: copies all of data, or nothing when it does not fit (so that
    // a frame is never split). Never blocks.
    bool write(const void *data, std::size_t bytes)
    {
        const std::size_t written = writeCount_.load(std::memory_order_relaxed);
        const std::size_t read = readCount_.load(std::memory_order_acquire);
        if (bytes > capacity_ - (written - read))
            return false;
        copyIn(written % capacity_, static_cast<const unsigned char *>(data), bytes);
        writeCount_.store(written + bytes, std::memory_order_release);
        wakeConsumer();
        return true;
    }

    // Producer: copies as much as fits; returns the bytes taken.
    std::size_t writePartial(const void *data, std::size_t bytes)
    {
        const std::size_t written = writeCount_.load(std::memory_order_relaxed);
        const std::size_t read = readCount_.load(std::memory_order_acquire);
        const std::size_t n = std::min(bytes, capacity_ - (written - read));
        if (n == 0)
            return 0;
        copyIn(written % capacity_, static_cast<const unsigned char *>(data), n);
        writeCount_.store(written + n, std::memory_order_release);
        wakeConsumer();
        return n;
    }

    // Consumer: copies up to maxBytes out; returns the bytes read.
    std::size_t read(void *out, std::size_t maxBytes)
    {
        const std::size_t read = readCount_.load(std::memory_order_relaxed);
        const std::size_t written = writeCount_.load(std::memory_order_acquire);
        const std::size_t n = std::min(maxBytes, written - read);
        if (n == 0)
            return 0;
        const std::size_t at = read % capacity_;
        const std::size_t first = std::min(n, capacity_ - at);
        auto *dst = static_cast<unsigned char *>(out);
        std::memcpy(dst, data_.get() + at, first);
        std::memcpy(dst + first, data_.get(), n - first);
        readCount_.store(read + n, std::memory_order_release);
        return n;
    }

    // Consumer: waits until data is there or the timeout passed. The
    // producer's wake-up may be missed (it never takes the lock), so the
    // timeout bounds the delay.
    bool waitForData(std::chrono::milliseconds timeout)
    {
        if (readable() > 0)
            return true;
        std::unique_lock<std::mutex> lock(waitMutex_);
        consumerWaiting_.store(true, std::memory_order_seq_cst);
        if (readable() == 0)
            wakeUp_.wait_for(lock, timeout);
        consumerWaiting_.store(false, std::memory_order_relaxed);
        return readable() > 0;
    }

    // Wakes a waiting consumer (e.g. to make it look at a stop flag).
    void wakeConsumer()
    {
        // notify_one does not take the mutex; skip it when nobody waits.
        if (consumerWaiting_.load(std::memory_order_seq_cst))
            wakeUp_.notify_one();
    }

private:
    void copyIn(std::size_t at, const unsigned char *src, std::size_t bytes)
    {
        const std::size_t first = std::min(bytes, capacity_ - at);
        std::memcpy(data_.get() + at, src, first);
        std::memcpy(data_.get(), src + first, bytes - first);
    }

    const std::size_t capacity_;
    std::unique_ptr<unsigned char[]> data_;
    // Running totals; their difference is the fill. Unsigned wrap-around keeps
    // the difference right.
    std::atomic<std::size_t> writeCount_{0};
    std::atomic<std::size_t> readCount_{0};
    std::mutex waitMutex_;
    std::condition_variable wakeUp_;
    std::atomic<bool> consumerWaiting_{false};
};

} // namespace audio
