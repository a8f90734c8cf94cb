// The audio thread and the message thread together, as in a real session:
// one thread renders while the other does everything the editor and the host
// do, including opening and closing the editor. Run under ThreadSanitizer
// by scripts/sanitize.sh.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace forkline;
using namespace forkline::test;

// Stresses one processor from two threads: a spawned thread renders noise in a loop while the
// test's own thread changes parameters, shapes, state and the editor. The threads meet through the
// processor itself and three atomics: a stop flag, a count of bad samples and a count of rendered
// blocks. The processor is prepared before the thread starts, and the thread is joined before the
// results are judged and the locals it refers to go away.
TEST (Concurrency, AudioThreadAndMessageThreadTogether)
{
    Harness h;
    h.prepare (48000.0, 256);
    const auto initialState = h.saveState();

    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 };
    std::atomic<int> blocks { 0 };
    auto* processor = h.processor.get();

    // The lambda captures locals by reference and the thread must be joined before they are
    // destroyed. Keep fatal assertions out of the stretch up to the join: an early return would
    // destroy a joinable std::thread, which terminates the program.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Each thread has a Random of its own, because juce::Random is not made for sharing
        // between threads.
        juce::Random random (5);
        while (! stop.load())
        {
            // processBlock overwrites the buffer with its output, so fresh input is written before
            // each call.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    // The message thread: parameter writes, pencil strokes, link and solo,
    // state loads and saves, value functions and the analysis queue.
    juce::Random random (6);
    std::array<float, 128> stroke {};
    std::vector<float> analysis (4096);
    const auto deadline = juce::Time::getMillisecondCounter() + 4000;
    int iterations = 0;
    // The loop ends only when both conditions are met: four seconds have passed and 200 blocks are
    // done. A slow instrumented build therefore runs longer instead of ending with little audio
    // rendered.
    while (juce::Time::getMillisecondCounter() < deadline || blocks.load() < 200)
    {
        auto& params = processor->getParameters();
        auto* p = params[random.nextInt (params.size())];
        p->beginChangeGesture();
        p->setValueNotifyingHost (random.nextFloat());
        p->endChangeGesture();

        for (auto& v : stroke)
            v = random.nextFloat() * 2.0f - 1.0f;
        const int lfo = random.nextInt (numLfos);
        processor->setShape (lfo, stroke.data(), random.nextBool());
        if (random.nextInt (10) == 0)
            processor->setShapeDrawn (lfo, random.nextBool());
        processor->setDelayLink (random.nextBool());
        processor->getSharedState().controls.bandSoloMask.exchange ((uint32_t) random.nextInt (1024));

        // Iterations 0, 100, 200 restore the state saved at the start, while 50, 150, 250 reload
        // what was saved a moment before. Data and size are picked by the same condition and must
        // stay paired.
        if (iterations % 50 == 0)
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor->setStateInformation (iterations % 100 == 0 ? initialState.getData() : saved.getData(),
                                            (int) (iterations % 100 == 0 ? initialState.getSize() : saved.getSize()));
        }

        if (iterations % 200 == 100)
        {
            // The editor opens and closes while audio runs.
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            editor.reset();
        }

        for (int i = 0; i < 30; ++i)
            (void) processor->getBandValues().getModulatedBandValue (i);
        (void) processor->getBandValues().getMaxModulatedBandValue (random.nextInt (10), random.nextInt (3));
        (void) processor->getTailLengthSeconds();
        (void) processor->getSharedState().monitor.lfoPhases[(size_t) lfo].load();
        (void) processor->getSharedState().monitor.currentBpm.load();

        // The queue may hand over its samples in several pieces, so next moves on after each one.
        // The callback checks no bounds itself; the limit passed to drain is the size of the
        // vector.
        auto next = analysis.begin();
        processor->getAnalysisFeed().drain ([&next] (const float* samples, int count) { next = std::copy_n (samples, count, next); },
                                            (int) analysis.size());

        ++iterations;
        std::this_thread::yield();
    }
    // The flag must be set before the join, or the audio loop would never end and the join would
    // wait forever.
    stop.store (true);
    audio.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GT (blocks.load(), 100);
    // More than 100 iterations means that iteration 100 ran, the first one that opens the editor.
    EXPECT_GT (iterations, 100);
}
