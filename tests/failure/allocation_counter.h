// Replaces the global operator new and delete of a test program. While the
// calling thread has armed it, every allocation is counted and one of them,
// chosen by its number, can be refused (null from the nothrow forms,
// std::bad_alloc from the others).
#pragma once

#include <cstddef>

struct AllocationLog {
    static constexpr int kMaxSizes = 16;
    int count = 0;          // allocations made while armed
    int live = 0;           // of these, not yet released
    size_t largest = 0;     // bytes of the largest
    size_t sizes[kMaxSizes] = {};  // bytes of the first kMaxSizes, in order
};

// Counts the allocations of the calling thread from now on, refusing the
// failAt-th (from 1; 0 refuses none).
void ArmAllocations(int failAt = 0);
// Stops counting and returns what was counted since ArmAllocations.
AllocationLog DisarmAllocations();
