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
        notifyIfFilled(written + bytes - read);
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
        notifyIfFilled(written + n - read);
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

    // Consumer, without a copy: the next readable bytes where they lie, at
    // most maxBytes and at most up to the ring's end (what follows the wrap
    // comes with the next call). The producer leaves them alone until
    // release() gives them back.
    struct Piece {
        const unsigned char *data = nullptr;
        std::size_t bytes = 0;
    };
    Piece peek(std::size_t maxBytes) const
    {
        const std::size_t read = readCount_.load(std::memory_order_relaxed);
        const std::size_t written = writeCount_.load(std::memory_order_acquire);
        const std::size_t at = read % capacity_;
        return {data_.get() + at, std::min({maxBytes, written - read, capacity_ - at})};
    }
    // Consumer: done with bytes of what peek() showed.
    void release(std::size_t bytes)
    {
        readCount_.store(readCount_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
    }

    // How full the ring must be before a write wakes a waiting consumer
    // (at least 1 byte). A consumer that drains on its own timeout sets it
    // high, so the producer does not wake it for every small block.
    void setWakeLevel(std::size_t bytes)
    {
        wakeLevel_.store(std::clamp<std::size_t>(bytes, 1, capacity_), std::memory_order_relaxed);
    }

    // Consumer: waits until the ring holds the wake level, a wake-up was
    // asked for, or the timeout passed; returns whether data is there. A
    // write's wake-up may be missed (the producer never takes the lock), so
    // the timeout bounds the delay.
    bool waitForData(std::chrono::milliseconds timeout)
    {
        const std::size_t level = wakeLevel_.load(std::memory_order_relaxed);
        if (readable() >= level || wakeRequested_.exchange(false, std::memory_order_acq_rel))
            return readable() > 0;
        std::unique_lock<std::mutex> lock(waitMutex_);
        consumerWaiting_.store(true, std::memory_order_seq_cst);
        wakeUp_.wait_for(lock, timeout, [this, level] {
            return readable() >= level || wakeRequested_.exchange(false, std::memory_order_acq_rel);
        });
        consumerWaiting_.store(false, std::memory_order_relaxed);
        return readable() > 0;
    }

    // Wakes the consumer at once, whatever the fill (e.g. to make it look at
    // a stop flag); a wake-up asked for while it is not waiting ends its next
    // wait. Takes the wait lock briefly, so never from the audio thread.
    void wakeConsumer()
    {
        wakeRequested_.store(true, std::memory_order_release);
        {
            // Once the consumer checked the flag, it holds the lock until it
            // waits, so this notify cannot fall between the two.
            std::lock_guard<std::mutex> lock(waitMutex_);
        }
        wakeUp_.notify_one();
    }

    // Like wakeConsumer() but never blocks (for the audio thread): the
    // consumer may see it only after its current wait times out.
    void requestWake()
    {
        wakeRequested_.store(true, std::memory_order_seq_cst);
        if (consumerWaiting_.load(std::memory_order_seq_cst))
            wakeUp_.notify_one();
    }

private:
    void notifyIfFilled(std::size_t fill)
    {
        // notify_one does not take the mutex; skip it when nobody waits or
        // the consumer asked to sleep until more has gathered.
        if (fill >= wakeLevel_.load(std::memory_order_relaxed) &&
            consumerWaiting_.load(std::memory_order_seq_cst))
            wakeUp_.notify_one();
    }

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
    std::atomic<bool> wakeRequested_{false};
    std::atomic<std::size_t> wakeLevel_{1};
};

} // namespace audio
