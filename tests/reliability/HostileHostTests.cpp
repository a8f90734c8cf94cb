// Hosts that prepare, re-prepare and call processBlock in every legal and a
// few illegal ways, and automate everything at once.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using namespace forkline;
using namespace forkline::test;

namespace
{
// A buffer with no channels or no samples counts as finite, which the row without channels and the
// zero-length blocks below rely on.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

// All bands get 250 ms on both sides, so the impulse comes back as one echo in one place. It
// belongs at the impulse's own sample, plus 2048 samples of latency, plus the delay: at 48000 Hz
// that is 100 + 2048 + 12000 = 14148.
TEST (HostileHost, EchoLandsOnTimeAtEverySampleRateAndBlockSize)
{
    struct Row { double fs; int blockSize; };
    const std::vector<Row> rows { { 22050.0, 1 }, { 32000.0, 333 }, { 44100.0, 512 }, { 48000.0, 4096 },
                                  { 88200.0, 64 }, { 96000.0, 1023 }, { 176400.0, 2048 }, { 192000.0, 8192 } };
    for (const auto& row : rows)
    {
        Harness h;
        for (int b = 0; b < maxBands; ++b)
        {
            h.set (ids::bandValue (b, kindDelayL), 250.0f);
            h.set (ids::bandValue (b, kindDelayR), 250.0f);
        }
        // Prepared for small blocks, then handed bigger ones.
        h.prepare (row.fs, 64);
        // Half a sample rounds away from zero: at 22050 Hz the delay is 5512.5 samples and becomes
        // 5513. The tolerance of one sample below covers the difference.
        const auto delay = (size_t) std::lround (row.fs * 0.25);
        const auto expected = 100 + 2048 + delay;
        const auto out = h.render (impulse (2, (int) expected + 4096, 100), row.blockSize);
        EXPECT_NEAR ((double) peakIndex (out[1], expected - 1024, expected + 1024), (double) expected, 1.0)
            << row.fs << " Hz, blocks of " << row.blockSize;
    }
}

// Each round loads the state while the processor is still prepared for the round before, and only
// then prepares it for the new rate. The value 3 for fftSize is the index of the choice 4096,
// which is why the latency must read 4096 every time.
TEST (HostileHost, RePrepareWithAnotherRateWhileStateIsLoaded)
{
    Harness h;
    h.set ("band3_feedback", 80.0f);
    h.set ("fftSize", 3.0f);
    h.prepare (44100.0, 256);
    h.render (noise (2, 44100, 1));
    const auto state = h.saveState();

    for (const auto& [fs, block] : std::vector<std::pair<double, int>> { { 96000.0, 1024 }, { 22050.0, 32 }, { 48000.0, 480 } })
    {
        h.loadState (state);
        h.prepare (fs, block);
        EXPECT_EQ (h.processor->getLatencySamples(), 4096) << fs;
        const auto out = h.render (noise (2, (int) fs, 2), block);
        for (const auto& ch : out)
            for (const auto x : ch)
                ASSERT_TRUE (std::isfinite (x)) << fs;
        // Three seconds counted in frames of 1024 samples, a quarter of the 4096-point FFT: 281 at
        // 96000 Hz, 65 at 22050 Hz and 141 at 48000 Hz.
        EXPECT_EQ (h.processor->getEngine().inspect().maxDelayFrames, (int) std::lround (3.0 * fs / 1024.0)) << fs;
    }
}

TEST (HostileHost, BuffersWithOtherChannelCountsThanTheBuses)
{
    struct Row { const char* name; int layoutChannels, bufferChannels; };
    const std::vector<Row> rows { { "stereo buses, mono buffer", 2, 1 }, { "stereo buses, 4-channel buffer", 2, 4 },
                                  { "mono buses, stereo buffer", 1, 2 }, { "stereo buses, no channels", 2, 0 } };
    for (const auto& row : rows)
    {
        Harness h;
        ASSERT_TRUE (h.setLayout (row.layoutChannels, row.layoutChannels));
        h.set ("mix", 0.0f);
        h.prepare (48000.0, 512);
        juce::AudioBuffer<float> buffer (row.bufferChannels, 512);
        juce::MidiBuffer midi;
        // Twenty blocks of 512 are 10240 samples, more than the latency, so the last sample read
        // afterwards lies past the initial silence. processBlock works in place, which is why the
        // input is filled in again before each call.
        for (int block = 0; block < 20; ++block)
        {
            for (int c = 0; c < row.bufferChannels; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.5f);
            h.processor->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer)) << row.name;
        }
        if (row.bufferChannels > 0)
        {
            // A constant that is delayed is the same constant, so the exact comparison holds
            // whatever the latency is.
            EXPECT_EQ (buffer.getSample (0, 511), 0.5f) << row.name << ": channel 0 is the dry input, delayed";
        }
    }
}

TEST (HostileHost, PrepareWithNonsenseRatesStillRuns)
{
    for (const double fs : { 0.0, -48000.0, std::nan (""), 8000.0, 384000.0 })
    {
        Harness h;
        h.prepare (fs, 512);
        const auto out = h.render (noise (2, 20000, 3), 512);
        for (const auto& ch : out)
            for (const auto x : ch)
                ASSERT_TRUE (std::isfinite (x)) << fs;
    }
}

TEST (HostileHost, EveryParameterAutomatedEveryBlock)
{
    // FORKLINE_SOAK_SECONDS lengthens this for a soak run; CI uses the default.
    const char* env = std::getenv ("FORKLINE_SOAK_SECONDS");
    const double seconds = env != nullptr ? std::atof (env) : 30.0;

    struct Row { const char* name; int channels; int sizeChangeEvery; };
    const std::vector<Row> rows { { "stereo, sizes every block", 2, 1 }, { "mono, sizes every block", 1, 1 },
                                  { "stereo, sizes now and then", 2, 200 } };
    for (const auto& row : rows)
    {
        const int channels = row.channels;
        Harness h;
        ASSERT_TRUE (h.setLayout (channels, channels));
        // The test moves the play head itself: after each block the position grows by the block's
        // length in quarter notes, so 4800 samples at 100 BPM add 0.1 * 100 / 60, about 0.167.
        h.playHead.bpm = 100.0;
        h.playHead.ppq = 0.0;
        h.playHead.playing = true;
        h.prepare (48000.0, 512);
        juce::Random random (1234 + channels);
        // Allocated once for the largest block, so the setSize calls in the loop change the size
        // in use and keep the memory.
        juce::AudioBuffer<float> buffer (channels, 4096);
        juce::MidiBuffer midi;
        auto& params = h.processor->getParameters();
        auto* fftSize = h.processor->parameters.getParameter (ids::fftSize);
        auto* bands = h.processor->parameters.getParameter (ids::bands);
        double rendered = 0.0;
        float loudest = 0.0f;
        for (int block = 0; rendered < seconds * 48000.0; ++block)
        {
            // Two of the parameters wait for a multiple of sizeChangeEvery; with 200 the others
            // are automated through long stretches of unchanged sizes.
            for (auto* p : params)
                if ((p != fftSize && p != bands) || block % row.sizeChangeEvery == 0)
                    p->setValueNotifyingHost (random.nextFloat());
            h.processor->getSharedState().controls.bandSoloMask.store (random.nextInt (8) == 0 ? (uint32_t) random.nextInt (1024) : 0u);
            if (random.nextInt (16) == 0)
                h.processor->setDelayLink (random.nextBool());
            // One block in eight is empty; the others hold 1 to 4096 samples, up to eight times
            // what was prepared.
            const int n = random.nextInt (8) == 0 ? 0 : 1 + random.nextInt (4096);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (random.nextFloat() - 0.5f));
            h.processor->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer)) << "after " << rendered / 48000.0 << " s";
            if (n > 0)
                loudest = std::max (loudest, buffer.getMagnitude (0, n));
            *h.playHead.ppq += n / 48000.0 * 100.0 / 60.0;
            rendered += n;
        }
        EXPECT_LT (loudest, 100.0f) << row.name;
        std::cout << row.name << ": " << rendered / 48000.0 << " s automated, loudest sample " << loudest << std::endl;
    }
}
