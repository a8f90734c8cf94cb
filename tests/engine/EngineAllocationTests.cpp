// The bare engine's process() must never allocate or free memory, whatever
// the parameters and the shared state do between blocks. (The processor
// program checks that the counter sees allocations.)
#include "CountingAllocator.h"
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <random>

using namespace forkline;
using namespace forkline::test;

// Setting up, drawing new values and filling the buffers all happen outside the armed scope, so
// only what process() does is held against it. Each row builds its own engine, and because the
// checks are EXPECTs a failing row does not stop the ones after it.
TEST (EngineAudioThread, ProcessNeverAllocates)
{
    // With the feedback path on, Shift and Ping-Pong also change between blocks; with a
    // freeze mode, Freeze starts on and is switched now and then, so that it captures, fades and recaptures;
    // with the live controls, Zero Latency switches and Duck moves; with spray, Spray turns;
    // with hits, the input is silent but for one block in nine, so that onsets come and are captured.
    struct Row { const char* name; int channels; double fs; bool feedbackPath = false; int freezeMode = -1; bool liveControls = false; bool spray = false; bool hits = false; };
    for (const auto& row : std::vector<Row> { { "stereo 48 kHz", 2, 48000.0 }, { "mono 44.1 kHz", 1, 44100.0 }, { "stereo 192 kHz", 2, 192000.0 },
                                              { "stereo 44.1 kHz, shift and ping-pong", 2, 44100.0, true },
                                              { "mono 96 kHz, shift and ping-pong", 1, 96000.0, true },
                                              { "stereo 48 kHz, frozen (hold)", 2, 48000.0, false, freezeHold },
                                              { "mono 44.1 kHz, frozen (onsets)", 1, 44100.0, false, freezeOnsets },
                                              { "stereo 48 kHz, frozen (onsets) over hits", 2, 48000.0, false, freezeOnsets, false, false, true },
                                              { "stereo 48 kHz, zero latency and duck", 2, 48000.0, false, -1, true },
                                              { "mono 96 kHz, zero latency and duck", 1, 96000.0, false, -1, true },
                                              { "stereo 96 kHz, everything: frozen (tempo), shift, ping-pong, zero latency, duck", 2, 96000.0, true, freezeTempo, true },
                                              { "stereo 48 kHz, spray turning", 2, 48000.0, false, -1, false, true },
                                              { "stereo 192 kHz, spray turning", 2, 192000.0, false, -1, false, true },
                                              { "stereo 48 kHz, spray turning with shift and ping-pong", 2, 48000.0, true, -1, false, true } })
    {
        EngineHarness h;
        h.channels = row.channels;
        h.transport = { 128.0, 0.0, true, true };
        for (int t = 0; t < numLfos; ++t)
        {
            h.set (ids::lfo (t, lfoAmount), 50.0f);
            h.set (ids::lfo (t, lfoJitter), 30.0f);
            h.set (ids::lfo (t, lfoSync), t % 2 == 0 ? 1.0f : 0.0f);
        }
        h.set ("syncL", 1.0f);
        if (row.feedbackPath)
        {
            h.set ("shift", 7.0f);
            h.set ("pingPong", 1.0f);
            h.setAllBands (kindFeedback, 60.0f);
        }
        if (row.freezeMode >= 0)
        {
            h.set ("freeze", 1.0f);
            h.set ("freezeMode", (float) row.freezeMode);
            h.set ("freezeDiv", 0.0f);
            h.set ("freezeFade", 20.0f);
        }
        if (row.liveControls)
        {
            h.set ("zeroLatency", 1.0f);
            h.set ("duck", 80.0f);
            h.set ("duckRelease", 40.0f);
        }
        h.set ("spray", row.spray ? 1000.0f : 0.0f);
        // The starting values are set first, so the engine is prepared with them in place. It is
        // told 512 samples here, while the blocks below run to 4095, so process() also has to take
        // longer blocks without allocating.
        h.prepare (row.fs, 512);

        std::vector<std::vector<float>> audio ((size_t) row.channels, std::vector<float> (4096));
        std::vector<float*> pointers;
        for (auto& ch : audio)
            pointers.push_back (ch.data());
        std::mt19937 random (42);
        // Gives 0 to n - 1. The seed is fixed and shared by parameters and samples alike, so
        // adding or removing one draw changes everything drawn after it.
        const auto next = [&random] (int n) { return (int) (random() % (unsigned) n); };
        // Cleared only now, after the setup above has filled vectors and prepared the engine.
        allocations = 0;
        // The periods 37, 23, 13, 11 and 7 share no factor, so the changes meet in ever different
        // combinations. At block 0 everything the row enables changes at once. The FFT size is
        // drawn at 11 of the 400 blocks: 0, 37, 74 and on to 370.
        for (int block = 0; block < 400; ++block)
        {
            // Everything the message thread may change between blocks.
            if (block % 37 == 0)
                h.set ("fftSize", (float) next (4));
            if (block % 23 == 0)
                h.set ("bands", (float) next (3));
            if (row.liveControls && block % 13 == 0)
            {
                h.set ("zeroLatency", (float) next (2));
                h.set ("duck", (float) next (101));
            }
            if (block % 11 == 0)
            {
                // Ten random bits, one for each of ten bands, so the mask can also name bands that
                // a smaller band count does not have.
                h.shared.controls.bandSoloMask.store ((uint32_t) next (1024));
                h.shared.controls.delayLink.store (next (2) == 1);
                h.shared.controls.lfoShapes[(size_t) next (numLfos)].drawn.store (next (2) == 1);
                // Any of ten bands and three kinds. The value is at most 89, which as a feedback
                // stays below 100 %.
                h.set (ids::bandValue (next (10), next (3)), (float) next (90));
            }
            if (row.feedbackPath && block % 13 == 0)
            {
                // Gives -24.00 to +24.00 in steps of 0.01.
                h.set ("shift", (float) (next (4801) - 2400) * 0.01f);
                h.set ("pingPong", (float) next (2));
                h.engine.setMonoInput (next (2) == 1);
            }
            if (row.freezeMode >= 0 && block % 13 == 0)
                h.set ("freeze", next (3) == 0 ? 0.0f : 1.0f);
            if (row.spray && block % 7 == 0)
                h.set ("spray", (float) next (1001));
            // Gives 1 to 4095, which stays inside the 4096 samples allocated for each channel.
            const int n = 1 + next (4095);
            // With hits, blocks 0, 9, 18 and so on carry noise and the eight between them are
            // silent.
            const float gain = row.hits && block % 9 != 0 ? 0.0f : 1.0f;
            for (auto& ch : audio)
                for (int i = 0; i < n; ++i)
                    ch[(size_t) i] = gain * ((float) next (1000) / 1000.0f - 0.5f);
            {
                // The inner braces end the counter's life right after process(), before the next
                // block's set() calls.
                ArmedAllocationCounter armed;
                h.engine.process (pointers.data(), row.channels, n, h.transport);
            }
            // Keeps the beat in step with the samples just processed at 128 BPM: 2250 samples at
            // 48 kHz last 0.046875 s, which is 0.1 beat.
            h.transport.ppqPosition += n / row.fs * 128.0 / 60.0;
        }
        EXPECT_EQ (allocations.load(), 0) << row.name;
        if (row.freezeMode >= 0)
        {
            // Without this a row could pass with Freeze never having engaged. More than one
            // capture means that it also recaptured.
            EXPECT_GT (h.view().freeze.captures, 1) << row.name << ": Freeze was at work";
            if (row.hits)
            {
                EXPECT_GT (h.view().freeze.onsets, 0) << row.name << ": the hits were onsets";
            }
        }
    }
}

TEST (EngineAudioThread, ResetNeverAllocates)
{
    EngineHarness h;
    h.prepare (96000.0, 512);
    // Fills the engine with sound first, so that reset() has something to clear.
    h.render (noise (2, 20000, 3));
    allocations = 0;
    {
        ArmedAllocationCounter armed;
        h.engine.reset();
    }
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (maxAbs (h.view().channels[0].rings.output, 0, 4096), 0.0f) << "reset silences the output";
}
