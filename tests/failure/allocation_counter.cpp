/*
 * Replaces the global new and delete operators so that a thread can count its own heap requests
 * and make a chosen one fail. Arming starts a fresh log, the operators update it through the
 * shared helpers, and disarming returns it.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

struct Counter {
    bool armed = false;
    int failAt = 0;
    AllocationLog log;
};

// Per thread, so allocations on other threads neither reach this log nor trigger its failure.
thread_local Counter counter;

void *Allocate(size_t size) {
    if (counter.armed) {
        AllocationLog &log = counter.log;
        ++log.count;
        // Counting comes first, so failAt 3 refuses the third request only; it stays in count but
        // not in sizes, largest or live.
        if (log.count == counter.failAt) return nullptr;
        if (log.count <= AllocationLog::kMaxSizes) log.sizes[log.count - 1] = size;
        if (size > log.largest) log.largest = size;
        ++log.live;
    }
    // malloc(0) may return null, which callers would take for failure.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void *block) {
    if (block == nullptr) return;
    // Blocks obtained before arming lower live too.
    if (counter.armed) --counter.log.live;
    std::free(block);
}

void *AllocateOrThrow(size_t size) {
    void *block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void ArmAllocations(int failAt) {
    counter.log = AllocationLog{};
    counter.failAt = failAt;
    counter.armed = true;
}

AllocationLog DisarmAllocations() {
    counter.armed = false;
    return counter.log;
}

void *operator new(size_t size) { return AllocateOrThrow(size); }
void *operator new[](size_t size) { return AllocateOrThrow(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, size_t) noexcept { Release(block); }
void operator delete[](void *block, size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
