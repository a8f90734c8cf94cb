// A processor destroyed on a thread that is not the message thread, as a
// VST3 host on Linux does while the plug-in's messages run on a thread of its
// own: the message thread is held still while its members go (no timer tick
// of its own or of its parameter state runs meanwhile), and where no loop runs
// the message thread the destruction still ends.
#include "processor/MessageThreadPause.h"
#include "processor/PluginProcessor.h"
#include "MessageLoop.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using forkline::test::runMessagesFor;
using forkline::test::runMessagesUntil;

struct TickWatch : juce::Timer
{
    std::atomic<int> ticks { 0 };
    void timerCallback() override { ++ticks; }
};
} // namespace

// Begun on another thread while the message thread runs its loop, the pause
// holds it: a 1 ms timer does not tick while held and ticks again once let go.
// Where the message thread runs no loop, begin() gives up at its limit.
TEST (MessageThreadPause, HoldsTheMessageThreadUntilLetGo)
{
    struct Row { const char* name; bool messageThreadRunsItsLoop; bool held; };
    const std::vector<Row> rows { { "the message thread runs its loop", true, true },
                                  { "the message thread waits for the other thread", false, false } };
    for (const auto& row : rows)
    {
        TickWatch watch;
        watch.startTimer (1);
        std::atomic<bool> finished { false };
        bool held = false;
        int ticksAtHold = -1, ticksBeforeRelease = -1;
        const auto start = std::chrono::steady_clock::now();
        std::thread other ([&]
        {
            {
                MessageThreadPause pause;
                pause.begin (300ms);
                held = pause.isHeld();
                ticksAtHold = watch.ticks.load();
                std::this_thread::sleep_for (50ms);
                ticksBeforeRelease = watch.ticks.load();
            }
            const int released = watch.ticks.load();
            while (row.messageThreadRunsItsLoop && watch.ticks.load() < released + 3)
                std::this_thread::sleep_for (1ms);
            finished.store (true);
        });
        if (row.messageThreadRunsItsLoop)
            runMessagesUntil ([&] { return finished.load(); });
        other.join();
        watch.stopTimer();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ (held, row.held) << row.name;
        EXPECT_LT (took, 2s) << row.name;
        if (row.held)
        {
            EXPECT_EQ (ticksBeforeRelease, ticksAtHold) << row.name << ": the message thread ticked while held";
        }
    }
}

TEST (ProcessorLifetime, DestroyedOffTheMessageThreadEnds)
{
    // Waiting for a message thread that never comes round costs the pause's
    // limit (2 s) a round, hence the two rounds of the second row.
    struct Row { const char* name; bool messageThreadRunsItsLoop; int rounds; };
    const std::vector<Row> rows { { "while the message thread runs its loop", true, 20 },
                                  { "while the message thread waits for the destroying thread", false, 2 } };
    for (const auto& row : rows)
    {
        for (int round = 0; round < row.rounds; ++round)
        {
            auto processor = std::make_unique<ForklineAudioProcessor>();
            // Parameters moved from the host side, so the parameter state's
            // timer has values to write into the tree.
            for (auto* parameter : processor->getParameters())
                parameter->setValue (0.5f);
            runMessagesFor (20ms);
            std::atomic<bool> finished { false };
            const auto start = std::chrono::steady_clock::now();
            std::thread host ([&]
            {
                processor.reset();
                finished.store (true);
            });
            if (row.messageThreadRunsItsLoop)
                runMessagesUntil ([&] { return finished.load(); });
            host.join();
            ASSERT_LT (std::chrono::steady_clock::now() - start, 5s) << row.name << ", round " << round;
        }
    }
}
