#pragma once
// Single-producer single-consumer byte ring for PCM, allocated once. Neither
// side blocks or allocates; a write that does not fit is refused whole, so
// frames never split.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

namespace audio {

class PcmRing {
public:
    explicit PcmRing(std::size_t minimumBytes)
    {
        capacity_ = 1;
        while (capacity_ < minimumBytes)
            capacity_ <<= 1;
        data_ = std::make_unique<unsigned char[]>(capacity_);
    }

    std::size_t capacity() const { return capacity_; }
    std::size_t readable() const
    {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }
    std::size_t writable() const
    {
        return capacity_ - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }

    // Producer side: all of bytes or nothing.
    bool write(const void *source, std::size_t bytes)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (capacity_ - (head - tail) < bytes)
            return false;
        const std::size_t at = head & (capacity_ - 1);
        const std::size_t first = std::min(bytes, capacity_ - at);
        std::memcpy(data_.get() + at, source, first);
        std::memcpy(data_.get(), static_cast<const unsigned char *>(source) + first, bytes - first);
        head_.store(head + bytes, std::memory_order_release);
        return true;
    }

    // Consumer side: up to maxBytes, rounded down to a multiple of unit.
    std::size_t read(void *target, std::size_t maxBytes, std::size_t unit = 1)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t bytes = std::min(maxBytes, head - tail);
        bytes -= bytes % unit;
        const std::size_t at = tail & (capacity_ - 1);
        const std::size_t first = std::min(bytes, capacity_ - at);
        std::memcpy(target, data_.get() + at, first);
        std::memcpy(static_cast<unsigned char *>(target) + first, data_.get(), bytes - first);
        tail_.store(tail + bytes, std::memory_order_release);
        return bytes;
    }

    // Only while neither side runs.
    void clear() { tail_.store(head_.load()); }

private:
    std::size_t capacity_;
    std::unique_ptr<unsigned char[]> data_;
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

} // namespace audio
