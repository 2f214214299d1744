#pragma once

// Counts the heap of a benchmark: replaces operator new and delete, so include it in exactly one
// source of an executable. LiveBytes holds the bytes allocated now, PeakBytes the most held since
// a benchmark last stored LiveBytes into it.

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

inline std::atomic<long long> LiveBytes{0};
inline std::atomic<long long> PeakBytes{0};

namespace BenchHeap
{

inline void *CountedNew(std::size_t Size)
{
    void *Block = std::malloc(Size ? Size : 1);
    if (!Block)
        throw std::bad_alloc();
    const long long Bytes = static_cast<long long>(malloc_usable_size(Block));
    const long long Now = LiveBytes.fetch_add(Bytes) + Bytes;
    long long Peak = PeakBytes.load();
    while (Now > Peak && !PeakBytes.compare_exchange_weak(Peak, Now)) {
    }
    return Block;
}

inline void CountedDelete(void *Block) noexcept
{
    if (!Block)
        return;
    LiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(Block)));
    std::free(Block);
}

} // namespace BenchHeap

void *operator new(std::size_t Size)
{
    return BenchHeap::CountedNew(Size);
}
void *operator new[](std::size_t Size)
{
    return BenchHeap::CountedNew(Size);
}
void operator delete(void *Block) noexcept
{
    BenchHeap::CountedDelete(Block);
}
void operator delete[](void *Block) noexcept
{
    BenchHeap::CountedDelete(Block);
}
void operator delete(void *Block, std::size_t) noexcept
{
    BenchHeap::CountedDelete(Block);
}
void operator delete[](void *Block, std::size_t) noexcept
{
    BenchHeap::CountedDelete(Block);
}
