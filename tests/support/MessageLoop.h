#pragma once

// The framework's message loop run step by step from a test, on the message
// thread (the test's own): for tests that need the loop running while they
// wait for something, where the framework's own modal loop is not built in.
#include <juce_events/juce_events.h>
#include <chrono>
#include <thread>

namespace juce
{
// The framework's message loop step (what its dispatch loop runs).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace forkline::test
{
// Runs the loop until the condition holds.
template <typename Condition>
void runMessagesUntil (Condition done)
{
    while (! done())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

inline void runMessagesFor (std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    runMessagesUntil ([end] { return std::chrono::steady_clock::now() >= end; });
}
} // namespace forkline::test
