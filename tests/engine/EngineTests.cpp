// The spectral delay rendered through the bare engine: latency, perfect
// reconstruction, echo positions, the per-bin tables, solo and size changes.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
const std::vector<int> fftIndices { 0, 1, 2, 3 };
} // namespace

// Compares with ASSERT_EQ, not a tolerance: at mix 0 the samples must come through bit for bit.
// Blocks of 77 and 1 make the engine gather its frames across many calls, and an input of 3 N +
// 1000 samples ends partway through a frame.
TEST (Engine, DryPathIsTheInputDelayedByExactlyN)
{
    for (const int index : fftIndices)
    {
        for (const int blockSize : { 512, 77, 1 })
        {
            EngineHarness h;
            h.set ("fftSize", (float) index);
            h.set ("mix", 0.0f);
            h.prepare (48000.0, blockSize);
            const int N = fftSizeForIndex (index);
            const auto input = noise (2, 3 * N + 1000, 7);
            const auto out = h.render (input, blockSize);
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < N; ++i)
                    ASSERT_EQ (out[(size_t) c][(size_t) i], 0.0f) << "N " << N << " block " << blockSize << " sample " << i;
                for (size_t i = (size_t) N; i < input[0].size(); ++i)
                    ASSERT_EQ (out[(size_t) c][i], input[(size_t) c][i - (size_t) N]) << "N " << N << " block " << blockSize << " sample " << i;
            }
        }
    }
}

// The comparison starts at 2 N, one N for the latency and one for the ramp-in, and pairs each
// output sample with the input N earlier. The tolerance of 2e-5 leaves room for rounding in the
// forward and inverse transforms.
TEST (Engine, WetPathWithoutDelayReconstructsTheInput)
{
    for (const int index : fftIndices)
    {
        EngineHarness h;
        h.set ("fftSize", (float) index);
        h.setAllBands (kindDelayL, 0.0f);
        h.setAllBands (kindDelayR, 0.0f);
        h.prepare (44100.0, 512);
        const int N = fftSizeForIndex (index);
        const auto input = noise (2, 4 * N + 3000, 11);
        const auto out = h.render (input);
        // The first N samples of output are the ramp-in of the overlap-add.
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (largestDifference (out[(size_t) c], input[(size_t) c], (size_t) (2 * N), input[0].size(), (size_t) N).largest, 2e-5f)
                << "N " << N << ", channel " << c;
    }
}

TEST (Engine, EchoArrivesAtTheDelayTimeAndNotBefore)
{
    struct Row { int fftIndex; float delayMs; };
    // None of the delays at N 2048 or 4096 is a whole number of hops: 500 ms is 46.875 hops of 512
    // or 23.4375 of 1024, and 1999 ms is 187.40625 of 512. These rows therefore need the rotation
    // as well as the frame count.
    const std::vector<Row> rows { { 2, 500.0f }, { 0, 500.0f }, { 3, 500.0f }, { 1, 333.0f }, { 2, 1999.0f } };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("fftSize", (float) row.fftIndex);
        h.setAllBands (kindDelayL, row.delayMs);
        h.setAllBands (kindDelayR, row.delayMs);
        h.prepare (48000.0, 480);
        const int N = fftSizeForIndex (row.fftIndex);
        const int at = 1000;
        // 48 samples make a millisecond at the rate given to prepare(), so the two must change
        // together. For the first row 500 ms is 24000 samples, and the echo is expected at 1000 +
        // 2048 + 24000 = 27048.
        const auto delaySamples = (size_t) std::lround (row.delayMs * 48.0);
        const auto expected = (size_t) (at + N) + delaySamples;
        // The 4 N samples past the echo leave room for the peak search below, which reads up to N
        // beyond it.
        const auto out = h.render (impulse (2, (int) expected + 4 * N, at));
        const auto label = "N " + std::to_string (N) + ", " + std::to_string (row.delayMs) + " ms";
        for (int c = 0; c < 2; ++c)
        {
            const auto& y = out[(size_t) c];
            // Rotating a short frame by a fraction of a hop leaks a little ahead of
            // the echo; it stays 60 dB below it.
            EXPECT_LT (maxAbs (y, 0, expected - (size_t) N), 1e-3f) << label << ": output before the echo";
            const auto peak = peakIndex (y, expected - (size_t) N, expected + (size_t) N);
            EXPECT_NEAR ((double) peak, (double) expected, 1.0) << label;
            EXPECT_GT (std::abs (y[peak]), 0.5f) << label;
        }
    }
}

TEST (Engine, FeedbackRepeatsTheEchoAtItsLevel)
{
    EngineHarness h;
    // 320 ms is exactly 30 hops of 512 samples at 48 kHz: no rotation.
    h.setAllBands (kindDelayL, 320.0f);
    h.setAllBands (kindDelayR, 320.0f);
    h.setAllBands (kindFeedback, 50.0f);
    h.prepare (48000.0, 512);
    // d is the 320 ms in samples, 0.32 * 48000. The echoes are expected at 17508, 32868 and 48228,
    // and the render runs one more delay beyond the third.
    const int N = 2048, at = 100, d = 15360;
    const auto out = h.render (impulse (2, at + N + 4 * d + N, at));
    const auto& y = out[0];
    const auto e1 = (size_t) (at + N + d), e2 = e1 + (size_t) d, e3 = e2 + (size_t) d;
    const auto p1 = peakIndex (y, e1 - 200, e1 + 200), p2 = peakIndex (y, e2 - 200, e2 + 200), p3 = peakIndex (y, e3 - 200, e3 + 200);
    EXPECT_NEAR ((double) p1, (double) e1, 1.0);
    EXPECT_NEAR ((double) p2, (double) e2, 1.0);
    EXPECT_NEAR ((double) p3, (double) e3, 1.0);
    // Compares each echo with the one before it over 2048 samples, so the ratio is the feedback
    // itself, 0.5, whatever the level of the first echo. An RMS ratio also sees energy that a
    // smeared echo would move away from its peak.
    EXPECT_NEAR (rms (y, e2 - 1024, e2 + 1024) / rms (y, e1 - 1024, e1 + 1024), 0.5, 0.03);
    EXPECT_NEAR (rms (y, e3 - 1024, e3 + 1024) / rms (y, e2 - 1024, e2 + 1024), 0.5, 0.03);
}

TEST (Engine, FractionalDelayIsAWholeFrameCountPlusARotation)
{
    // 1000 ms at 48 kHz with hops of 512 is 93.75 frames: 94 frames, then
    // 128 samples back by rotation.
    EngineHarness h;
    h.setAllBands (kindDelayL, 1000.0f);
    h.setAllBands (kindDelayR, 1000.0f);
    h.prepare (48000.0, 512);
    const auto state = h.view().channels[0].tables.inspect();
    // The level correction for a frame shifted by 128 of its 2048 samples: 1 / cos (pi / 16),
    // about 1.0196. It would be 1 with no shift, and it depends on the shift alone, so one value
    // serves all the bins below.
    const double correction = 1.0 / std::cos (juce::MathConstants<double>::pi * 128.0 / 2048.0);
    for (const int bin : { 1, 5, 100, 1024 })
    {
        EXPECT_EQ (state.binDelayFrames[(size_t) bin], 94) << bin;
        // 94 hops are 48128 samples, 128 more than the 48000 wanted. A positive angle moves the
        // frame earlier by those 128 samples, and it grows with the bin: pi / 8 for bin 1, 5 pi /
        // 8 for bin 5, and whole turns for bin 1024.
        const double theta = 2.0 * juce::MathConstants<double>::pi * bin * 128.0 / 2048.0;
        EXPECT_NEAR (state.binRotation[(size_t) bin].real(), std::cos (theta), 1e-5) << bin;
        EXPECT_NEAR (state.binRotation[(size_t) bin].imag(), std::sin (theta), 1e-5) << bin;
        EXPECT_NEAR (state.binCorrection[(size_t) bin], correction, 1e-6) << bin;
    }
    // The memory holds 3000 ms (the longest band delay and the whole spray): 281.25 hops.
    EXPECT_EQ (h.view().maxDelayFrames, 281);
}

TEST (Engine, CutsFadeDelayAndFeedbackOverAThirdOfAnOctave)
{
    // 48 kHz, N 2048: bins are 23.4375 Hz apart. The cuts are placed so that
    // bin 8 sits a sixth of an octave below the low cut and bin 100 a sixth
    // above the high cut: both halfway through their fades.
    const float lowCut = (float) (187.5 * std::pow (2.0, 1.0 / 6.0));
    const float highCut = (float) (2343.75 / std::pow (2.0, 1.0 / 6.0));
    struct Row { int bin; double weight; };
    // The low cut is about 210.5 Hz and its fade reaches zero a third of an octave lower, near 167
    // Hz: bin 6 (140.6 Hz) is out and bin 9 (210.9 Hz) is just in. The high cut is about 2088 Hz
    // and its fade ends near 2631 Hz: bin 89 (2085.9 Hz) is just in and bin 120 (2812.5 Hz) is
    // out.
    const std::vector<Row> rows { { 0, 0.0 }, { 4, 0.0 }, { 6, 0.0 }, { 8, 0.5 }, { 9, 1.0 }, { 50, 1.0 }, { 89, 1.0 }, { 100, 0.5 }, { 120, 0.0 }, { 1024, 0.0 } };

    EngineHarness h;
    h.setAllBands (kindDelayL, 1000.0f);
    h.setAllBands (kindDelayR, 500.0f);
    h.setAllBands (kindFeedback, 50.0f);
    h.set ("lowCut", lowCut);
    h.set ("highCut", highCut);
    h.prepare (48000.0, 512);
    const auto& states = h.view().channels;
    for (const auto& row : rows)
    {
        const auto bin = (size_t) row.bin;
        EXPECT_NEAR (h.view().binFeedback[bin], 0.5 * row.weight, 2e-3) << "bin " << row.bin;
        // The weight scales the delay before it is rounded to frames. At weight 0.5 the left side
        // gets 46.875, so 47 frames, and the right side 23.4375, so 23.
        EXPECT_EQ (states[0].tables.inspect().binDelayFrames[bin], (int) std::lround (93.75 * row.weight)) << "bin " << row.bin;
        EXPECT_EQ (states[1].tables.inspect().binDelayFrames[bin], (int) std::lround (46.875 * row.weight)) << "bin " << row.bin;
        // With no delay left there is no part of a hop to make up, so the rotation must be exactly
        // one, not merely close to it.
        if (row.weight == 0.0)
        {
            EXPECT_EQ (states[0].tables.inspect().binRotation[bin], std::complex<float> (1.0f, 0.0f)) << "bin " << row.bin;
        }
    }

    EngineHarness open;
    open.setAllBands (kindFeedback, 50.0f);
    open.prepare (48000.0, 512);
    // 1025 is N / 2 + 1, the bins from DC up to and including Nyquist at N 2048.
    for (int bin = 0; bin < 1025; ++bin)
        ASSERT_FLOAT_EQ (open.view().binFeedback[(size_t) bin], 0.5f) << "no bin is faded with open cuts, bin " << bin;
}

TEST (Engine, BandMapPlacesBinsOnOctaves)
{
    // 32 kHz and N 4096 give bins of 7.8125 Hz, so the band centres
    // 31.25 * 2^b fall on bins 4 * 2^b.
    struct Row { int numBands, bin, band; double frac; };
    // A bin is placed by its octaves above bin 4, divided by the spacing of the bands: 1 octave
    // with 10 bands, 3 with 4 and 9 with 2. Bin 64 is 4 octaves up, so with 4 bands it sits at 4 /
    // 3: band 1, fraction 1 / 3. Bins below the first centre stay at band 0, fraction 0. The top
    // bin takes the last pair of bands with fraction 1, so that band + 1 is still a band.
    const std::vector<Row> rows {
        { 10, 0, 0, 0.0 }, { 10, 2, 0, 0.0 }, { 10, 4, 0, 0.0 }, { 10, 8, 1, 0.0 }, { 10, 12, 1, std::log2 (1.5) },
        { 10, 1024, 8, 0.0 }, { 10, 1536, 8, std::log2 (1.5) }, { 10, 2048, 8, 1.0 }, { 4, 32, 1, 0.0 }, { 4, 64, 1, 1.0 / 3.0 }, { 4, 2048, 2, 1.0 },
        { 2, 4, 0, 0.0 }, { 2, 128, 0, 5.0 / 9.0 }, { 2, 2048, 0, 1.0 },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("fftSize", 3);
        // The parameter is a choice index: 0 for 10 bands, 1 for 4 and 2 for 2.
        h.set ("bands", row.numBands == 10 ? 0.0f : row.numBands == 4 ? 1.0f : 2.0f);
        h.prepare (32000.0, 512);
        EXPECT_EQ (h.view().bandMap.binBand[(size_t) row.bin], row.band) << row.numBands << " bands, bin " << row.bin;
        EXPECT_NEAR (h.view().bandMap.binFrac[(size_t) row.bin], row.frac, 1e-6) << row.numBands << " bands, bin " << row.bin;
    }
}

TEST (Engine, SoloWeightsBinsBetweenNeighbouringBands)
{
    EngineHarness h;
    h.set ("fftSize", 3);
    // Set before prepare(), so the gains start at their targets; a mask changed later fades in
    // instead.
    h.shared.controls.bandSoloMask.store (1u << 3);
    h.prepare (32000.0, 512);
    // Band 3 is centred on 250 Hz (bin 32); bands 2 and 4 on bins 16 and 64.
    struct Row { int bin; double gain; };
    // The gain falls linearly in octaves from the soloed centre to its neighbours. Bin 24 is log2
    // (24 / 16) = 0.585 of the way up from band 2, and bin 48 is 0.585 of the way on to band 4,
    // which leaves 0.415.
    for (const auto& row : std::vector<Row> { { 8, 0.0 }, { 16, 0.0 }, { 24, std::log2 (1.5) }, { 32, 1.0 }, { 48, 1.0 - std::log2 (1.5) }, { 64, 0.0 }, { 500, 0.0 } })
    {
        EXPECT_NEAR (h.view().bandMap.binGainTarget[(size_t) row.bin], row.gain, 1e-6) << "bin " << row.bin;
        EXPECT_NEAR (h.view().bandMap.binGain[(size_t) row.bin], row.gain, 1e-6) << "no fade right after prepare, bin " << row.bin;
    }
}

TEST (Engine, SoloForcesTheMixFullyWetAndBandCountTrimsTheMask)
{
    // A Mix LFO pulling the mix down is ignored while a band is soloed.
    struct Row { const char* name; float bands; uint32_t mask; float mixLfoAmount; bool dryOnly; };
    // The bands column is a choice index, so 2.0 means two bands. Only mask bits 0 and 1 count
    // then, and bit 7 leaves nothing soloed.
    const std::vector<Row> rows {
        { "no solo: mix 0 is dry", 0.0f, 0u, 0.0f, true },
        { "band 3 soloed: wet", 0.0f, 1u << 3, -100.0f, false },
        { "band 7 soloed with 2 bands: ignored", 2.0f, 1u << 7, 0.0f, true },
        { "band 1 soloed with 2 bands: wet", 2.0f, 1u << 1, -100.0f, false },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("mix", 0.0f);
        h.set ("lfoMix_amount", row.mixLfoAmount);
        h.set ("bands", row.bands);
        h.shared.controls.bandSoloMask.store (row.mask);
        h.prepare (48000.0, 512);
        const auto input = noise (2, 20000, 3);
        const auto out = h.render (input);
        double err = 0.0;
        for (size_t i = 2048; i < input[0].size(); ++i)
            err = std::max (err, (double) std::abs (out[0][i] - input[0][i - 2048]));
        // Dry output is an exact copy 2048 samples late, so its error is exactly zero. A soloed
        // band mutes much of the noise, so wet output cannot come near the input.
        if (row.dryOnly)
            EXPECT_EQ (err, 0.0) << row.name;
        else
            EXPECT_GT (err, 0.05) << row.name;
    }
}

TEST (Engine, SoloChangesFadeOverThirtyMilliseconds)
{
    EngineHarness h;
    h.set ("fftSize", 3);
    h.prepare (32000.0, 512);
    h.shared.controls.bandSoloMask.store (1u << 3);
    // One hop of 1024 samples at 32 kHz: 1 - exp(-1024 / 960) of the way.
    h.render (makeSignal (2, 1024));
    // 960 samples are 30 ms at 32 kHz, the time constant of the fade and not its full length. One
    // hop covers about 0.656 of the way, so bin 64, whose target is 0, still stands at about
    // 0.344.
    const double coeff = 1.0 - std::exp (-1024.0 / 960.0);
    EXPECT_NEAR (h.view().bandMap.binGain[64], 1.0 - coeff, 1e-5);
    // Bin 32 is the centre of the soloed band, so its target is the 1 it already had and it must
    // not move.
    EXPECT_NEAR (h.view().bandMap.binGain[32], 1.0, 1e-6);
    // After 21 hops in all about 2e-10 of the step remains, far below the tolerance.
    h.render (makeSignal (2, 1024 * 20));
    EXPECT_NEAR (h.view().bandMap.binGain[64], 0.0, 1e-6);
}

TEST (Engine, ChannelsUseTheirOwnSideOfTheDelays)
{
    struct Row { const char* name; int channels; };
    for (const auto& row : std::vector<Row> { { "stereo", 2 }, { "mono", 1 } })
    {
        EngineHarness h;
        h.channels = row.channels;
        h.setAllBands (kindDelayL, 0.0f);
        h.setAllBands (kindDelayR, 250.0f);
        h.prepare (48000.0, 512);
        ASSERT_EQ (h.view().channels.size(), (size_t) row.channels) << row.name;
        const auto out = h.render (impulse (row.channels, 30000, 100));
        // 2148 is the impulse at 100 plus the latency of 2048. Mono uses the left delays, so both
        // rows expect the same here.
        EXPECT_EQ (peakIndex (out[0], 0, 30000), 2148u) << row.name << ": left channel undelayed";
        // From one frame after the peak on the left must be quiet. An echo taken from the right
        // side's 250 ms would land at 14148, inside this range.
        EXPECT_LT (maxAbs (out[0], 2148 + 2048, 30000), 1e-4f) << row.name;
        if (row.channels == 2)
        {
            EXPECT_NEAR ((double) peakIndex (out[1], 0, 30000), 2148.0 + 12000.0, 1.0) << row.name << ": right channel delayed";
        }
    }
}

TEST (Engine, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = noise (2, 30000, 5);
    EngineHarness reference;
    reference.setAllBands (kindFeedback, 40.0f);
    reference.set ("band2_delayL", 321.0f);
    reference.set ("mix", 70.0f);
    reference.prepare (48000.0, 512);
    const auto expected = reference.render (input, 512);

    // The lists include empty blocks, single samples and blocks longer than the 512 given to
    // prepare(). The outputs must be equal bit for bit, so no step may depend on where a block
    // ends.
    for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 0, 64, 0, 300, 1 }, { 4096 }, { 8192 }, { 13, 1000 } })
    {
        EngineHarness h;
        h.setAllBands (kindFeedback, 40.0f);
        h.set ("band2_delayL", 321.0f);
        h.set ("mix", 70.0f);
        h.prepare (48000.0, 512);
        const auto out = h.render (input, sizes);
        EXPECT_EQ (out, expected) << "block sizes starting " << sizes[0];
    }
}

TEST (Engine, FftSizeChangeWhilePlayingRestartsTheDryPath)
{
    EngineHarness h;
    h.set ("mix", 0.0f);
    h.prepare (48000.0, 512);
    const auto before = noise (2, 8192, 1);
    h.render (before);
    // No prepare() follows: the engine has to notice the new size by itself during the next
    // render. The 512 zeros checked below show that nothing of the earlier noise leaks out after
    // the switch.
    h.set ("fftSize", 0);
    const auto after = noise (2, 4096, 2);
    const auto out = h.render (after);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (out[0][i], 0.0f) << i;
    for (size_t i = 512; i < after[0].size(); ++i)
        ASSERT_EQ (out[0][i], after[0][i - 512]) << i;
    EXPECT_EQ (h.view().fftSize, 512);
}

TEST (Engine, BandCountChangeWhilePlayingKeepsTheDelayMemory)
{
    EngineHarness h;
    h.setAllBands (kindDelayL, 250.0f);
    h.setAllBands (kindDelayR, 250.0f);
    h.prepare (48000.0, 512);
    auto input = impulse (2, 6000, 100);
    h.render (input);
    h.set ("bands", 2.0f);
    // All bands hold 250 ms, so the new band map asks for the same delay and only a cleared memory
    // could lose the echo. It is due at 14148 counted from the start, which is sample 8148 of this
    // second render.
    const auto out = h.render (makeSignal (2, 12000));
    // The echo of the impulse, queued before the switch, still arrives.
    EXPECT_NEAR ((double) peakIndex (out[0], 0, 12000) + 6000.0, 100.0 + 2048.0 + 12000.0, 1.0);
    // Two bands make a single pair, so each bin belongs to band 0. With 10 bands bin 1000 (23.4
    // kHz) would be in band 8.
    EXPECT_EQ (h.view().bandMap.binBand[1000], 0);
}

TEST (Engine, NonFiniteInputNeverPoisonsTheDelayMemory)
{
    struct Row { const char* name; float bad; };
    // 3e38 is still finite, but the largest float is about 3.4e38, so adding two such samples
    // already overflows.
    for (const auto& row : std::vector<Row> { { "NaN", std::nanf ("") }, { "+inf", INFINITY }, { "-inf", -INFINITY }, { "huge", 3e38f } })
    {
        EngineHarness h;
        // At 95 % a bad value that entered the delay memory would keep coming back for the rest of
        // the render. The mix of 50 puts the dry path under the same check.
        h.setAllBands (kindFeedback, 95.0f);
        h.set ("mix", 50.0f);
        h.prepare (48000.0, 512);
        auto input = noise (2, 48000 * 3, 9);
        for (size_t i = 10000; i < 10100; ++i)
            input[0][i] = input[1][i] = row.bad;
        const auto out = h.render (input);
        EXPECT_EQ (countNonFinite (out), 0u) << row.name;
        // Looks at the last of the three seconds, well after the bad samples near 0.2 s. Output
        // stuck at zero would pass the check above but not this one.
        EXPECT_GT (rms (out[0], 48000 * 2, 48000 * 3), 0.01) << row.name << ": still producing sound";
    }
}
