#pragma once

#include <atomic>

// The global allocation functions are replaced (in CountingAllocator.cpp) by
// ones that count every allocation and release made by a thread while it is
// armed, so a test can prove that the audio path allocates nothing.
namespace forkline::test
{
extern std::atomic<int> allocations;

// Arms the counting for the current thread while it lives.
struct ArmedAllocationCounter
{
    ArmedAllocationCounter();
    ~ArmedAllocationCounter();
};
} // namespace forkline::test
