// processBlock must never allocate or free memory: the global allocation
// functions are replaced by counting ones, armed only around processBlock.
#include "CountingAllocator.h"
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Armed = forkline::test::ArmedAllocationCounter;
} // namespace

using namespace forkline;
using namespace forkline::test;

// The count takes in frees as well as allocations. This test gives the zeros expected further down
// their meaning: without it, a counter that never counts would let them pass.
TEST (AudioThread, CountingAllocatorSeesAllocations)
{
    allocations = 0;
    {
        // The inner braces end the counting before EXPECT_EQ runs, so nothing the test framework
        // allocates is included.
        Armed a;
        auto* v = new std::vector<float> (100);
        delete v;
    }
    // Four events: new takes the vector object and then its 100 floats, delete gives back the
    // floats and then the object.
    EXPECT_EQ (allocations.load(), 4) << "the counter must see what it is meant to catch";
}

TEST (AudioThread, ProcessBlockNeverAllocates)
{
    // With the bypass switched, the engine also sleeps, wakes and is primed.
    // Shift and Ping-Pong change now and then; frozen: Freeze on (Onsets), switched off and on now and then;
    // with the live controls, Zero Latency switches (the latency with it) and Duck moves; with spray, Spray turns.
    struct Row { const char* name; int inputs, channels; double fs; bool switchBypass; bool feedbackPath = false; bool frozen = false; bool liveControls = false; bool spray = false; };
    // The flags are positional, in the order switchBypass, feedbackPath, frozen, liveControls,
    // spray, and those left out are false. A new flag belongs at the end of Row, or the existing
    // rows change meaning.
    for (const auto& row : std::vector<Row> { { "stereo 48 kHz", 2, 2, 48000.0, false },
                                              { "mono 44.1 kHz", 1, 1, 44100.0, false },
                                              { "stereo 192 kHz", 2, 2, 192000.0, false },
                                              { "stereo 96 kHz, bypass switched", 2, 2, 96000.0, true },
                                              { "mono in, stereo out, 48 kHz, bypass switched", 1, 2, 48000.0, true },
                                              { "mono in, stereo out, 44.1 kHz, shift and ping-pong", 1, 2, 44100.0, false, true },
                                              { "stereo 48 kHz, shift and ping-pong, bypass switched", 2, 2, 48000.0, true, true },
                                              { "stereo 48 kHz, frozen", 2, 2, 48000.0, false, false, true },
                                              { "stereo 48 kHz, zero latency and duck, bypass switched", 2, 2, 48000.0, true, false, false, true },
                                              { "stereo 48 kHz, spray turning", 2, 2, 48000.0, false, false, false, false, true },
                                              { "stereo 96 kHz, spray turning, bypass switched", 2, 2, 96000.0, true, false, false, false, true } })
    {
        Harness h;
        ASSERT_TRUE (h.setLayout (row.inputs, row.channels));
        h.playHead.bpm = 128.0;
        // ppq needs a value before the loop, because the end of each block dereferences it to move
        // the song on. That step repeats the 128 bpm set here: 48000 samples at 48 kHz add 128 /
        // 60 = 2.13 beats. Change both together.
        h.playHead.ppq = 0.0;
        h.playHead.playing = true;
        // Even-numbered LFOs run synced and odd ones unsynced, so each row covers both.
        for (int t = 0; t < numLfos; ++t)
        {
            h.set (ids::lfo (t, lfoAmount), 50.0f);
            h.set (ids::lfo (t, lfoJitter), 30.0f);
            h.set (ids::lfo (t, lfoSync), t % 2 == 0 ? 1.0f : 0.0f);
        }
        h.set ("syncL", 1.0f);
        if (row.feedbackPath)
        {
            h.set ("shift", -5.0f);
            h.set ("pingPong", 1.0f);
            h.setAllBands (kindFeedback, 60.0f);
        }
        if (row.frozen)
        {
            h.set ("freeze", 1.0f);
            h.set ("freezeMode", (float) freezeOnsets);
            h.set ("freezeFade", 20.0f);
        }
        h.set ("spray", row.spray ? 1000.0f : 0.0f);
        // prepare is given 512, yet the blocks below reach 4095 samples, so longer blocks must
        // also get by without allocating.
        h.prepare (row.fs, 512);

        juce::AudioBuffer<float> buffer (row.channels, 4096);
        juce::MidiBuffer midi;
        juce::Random random (42);
        // The counter is global and keeps what earlier rows and tests left in it, such as the 4
        // above.
        allocations = 0;
        for (int block = 0; block < 400; ++block)
        {
            // Everything the message thread may change between blocks.
            if (block % 37 == 0)
                h.set ("fftSize", (float) random.nextInt (4));
            // The intervals 37, 23, 13, 11 and 7 share no factor, so changes fall alone on some
            // blocks and together on others: block 0 gets all that the row allows, block 253 both
            // this one and the solo mask.
            if (block % 23 == 0)
                h.set ("bands", (float) random.nextInt (3));
            if (row.liveControls && block % 13 == 0)
            {
                h.set ("zeroLatency", (float) random.nextInt (2));
                h.set ("duck", (float) random.nextInt (101));
            }
            if (block % 11 == 0)
            {
                // Ten random bits, 0 to 1023, to go with the band indices 0 to 9 used two lines
                // down.
                h.processor->getSharedState().controls.bandSoloMask.store ((uint32_t) random.nextInt (1024));
                h.processor->setDelayLink (random.nextBool());
                h.set (ids::bandValue (random.nextInt (10), random.nextInt (3)), random.nextFloat() * 90.0f);
            }
            if (row.feedbackPath && block % 13 == 0)
            {
                // Spans -24 up to just under 24; a draw of 0.75 gives 12.
                h.set ("shift", random.nextFloat() * 48.0f - 24.0f);
                h.set ("pingPong", random.nextBool() ? 1.0f : 0.0f);
            }
            if (row.frozen && block % 13 == 0)
                h.set ("freeze", random.nextInt (3) == 0 ? 0.0f : 1.0f);
            if (row.spray && block % 7 == 0)
                h.set ("spray", (float) random.nextInt (1001));
            // Lengths run from 1 to 4095, within the 4096 samples the buffer was created with. The
            // last argument of setSize keeps that memory when the length changes.
            const int n = 1 + random.nextInt (4095);
            buffer.setSize (row.channels, n, false, false, true);
            for (int c = 0; c < row.channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            {
                // Armed after the parameter changes and the noise, which may allocate freely, and
                // disarmed before the play head moves.
                Armed a;
                // The path changes every seven blocks: 0 to 6 are processed, 7 to 13 bypassed, 14
                // to 20 processed again.
                if (row.switchBypass && (block / 7) % 2 == 1)
                    h.processor->processBlockBypassed (buffer, midi);
                else
                    h.processor->processBlock (buffer, midi);
            }
            *h.playHead.ppq += n / row.fs * 128.0 / 60.0;
        }
        EXPECT_EQ (allocations.load(), 0) << row.name;
    }
}

TEST (AudioThread, ProcessBlockNeverAllocatesWhileTheEditorWrites)
{
    // A second thread plays the message thread: parameters, pencil strokes
    // written into the tree, the link and the solo mask. Only the audio
    // thread's allocations are counted.
    Harness h;
    h.prepare (48000.0, 256);
    std::atomic<bool> stop { false };
    // The thread uses h and stop by reference, so it must be joined before they go out of scope.
    // An ASSERT between here and the join could return early and destroy a joinable thread, which
    // ends the whole program.
    std::thread editor ([&] {
        // Each thread has a generator of its own, as juce::Random is not made for sharing between
        // threads.
        juce::Random random (7);
        std::array<float, 128> stroke {};
        auto& params = h.processor->getParameters();
        while (! stop.load())
        {
            params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
            for (auto& v : stroke)
                v = random.nextFloat() * 2.0f - 1.0f;
            const int lfo = random.nextInt (numLfos);
            h.processor->setShape (lfo, stroke.data(), random.nextBool());
            h.processor->setShapeDrawn (lfo, random.nextBool());
            h.processor->setDelayLink (random.nextBool());
            h.processor->getSharedState().controls.bandSoloMask.exchange ((uint32_t) random.nextInt (1024));
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (8);
    allocations = 0;
    for (int block = 0; block < 3000; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        // Lives for one pass of the loop, so the noise for the next block is written unarmed.
        Armed a;
        h.processor->processBlock (buffer, midi);
    }
    // Must come before the join, since the editor loop ends only on this flag.
    stop.store (true);
    editor.join();
    EXPECT_EQ (allocations.load(), 0);
}
