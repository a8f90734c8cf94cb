/*
 * Replaces the global new and delete with wrappers around malloc and free that add to one shared
 * atomic counter, but only on a thread whose armed flag is set. An ArmedAllocationCounter sets
 * that flag for its lifetime. The counter is not reset here, so a test has to clear it first or
 * compare two readings.
 */
#include "CountingAllocator.h"
#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;

void* countedAlloc (std::size_t size)
{
    if (armed)
        forkline::test::allocations.fetch_add (1);
    // malloc may return null for zero bytes, which new must not, so a request for 0 asks for 1.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (armed && p != nullptr)
        forkline::test::allocations.fetch_add (1);
    std::free (p);
}
} // namespace

namespace forkline::test
{
std::atomic<int> allocations { 0 };

ArmedAllocationCounter::ArmedAllocationCounter() { armed = true; }
ArmedAllocationCounter::~ArmedAllocationCounter() { armed = false; }
} // namespace forkline::test

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAlloc (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAlloc (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
