#pragma once
// Counts heap allocations of the whole benchmark program by replacing the
// global operator new. Include it in exactly one source file of a program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
inline std::atomic<long long> g_allocations{0};
inline long long allocationCount() { return g_allocations.load(); }
} // namespace bench

void *operator new(std::size_t size)
{
    ++bench::g_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
