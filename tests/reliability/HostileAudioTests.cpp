// Audio that a real session can throw at the effect: bad samples, extreme
// levels, DC, long silence, and feedback driven as hard as it goes.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Looks inside each channel's delay memory, counting real and imaginary parts separately, so one
// complex value can add two.
size_t countSubnormals (const ForklineAudioProcessor& p)
{
    size_t n = 0;
    for (const auto& state : p.getEngine().inspect().channels)
        for (const auto& z : state.delayLine.inspect().memory)
            n += (size_t) (std::fpclassify (z.real()) == FP_SUBNORMAL) + (size_t) (std::fpclassify (z.imag()) == FP_SUBNORMAL);
    return n;
}
} // namespace

TEST (HostileAudio, OutputStaysFiniteAndRecovers)
{
    // The function gets the sample's index in the whole signal, not its offset within the burst.
    struct Row { const char* name; std::function<float (size_t)> sample; };
    const std::vector<Row> rows {
        { "NaN burst", [] (size_t i) { return i % 3 == 0 ? std::nanf ("") : 0.3f; } },
        { "+inf burst", [] (size_t i) { return i % 2 == 0 ? INFINITY : -0.3f; } },
        { "-inf burst", [] (size_t) { return -INFINITY; } },
        { "denormal range", [] (size_t i) { return (i % 2 ? 1.0f : -1.0f) * 1.0e-40f; } },
        { "full scale square", [] (size_t i) { return (i / 100) % 2 ? 1.0f : -1.0f; } },
        { "beyond full scale 1e6", [] (size_t i) { return (i / 37) % 2 ? 1.0e6f : -1.0e6f; } },
        { "3e38", [] (size_t i) { return i % 2 ? 3.0e38f : -3.0e38f; } },
        { "DC", [] (size_t) { return 1.0f; } },
    };
    for (const int fftIndex : { 0, 3 })
    {
        for (const auto& row : rows)
        {
            Harness h;
            h.set ("fftSize", (float) fftIndex);
            // High feedback makes this a hard test: a bad value that got into the loop would keep
            // coming round after the burst had ended.
            h.setAllBands (kindFeedback, 95.0f);
            h.set ("mix", 60.0f);
            h.prepare (48000.0, 512);
            const int fs = 48000;
            // One second of normal audio, half a second of the hostile signal,
            // then three seconds of normal audio again.
            auto input = noise (2, fs * 9 / 2, 17, 0.25f);
            // At 48000 Hz the burst covers samples 48000 to 71999 of 216000, in both channels.
            for (size_t i = (size_t) fs; i < (size_t) (fs * 3 / 2); ++i)
                input[0][i] = input[1][i] = row.sample (i);
            const auto out = h.render (input);
            const auto label = std::string (row.name) + ", N " + std::to_string (fftSizeForIndex (fftIndex));
            EXPECT_EQ (countNonFinite (out), 0u) << label;
            // Finite output alone would also pass if the effect had fallen silent for good. The
            // last half second, from 2.5 seconds after the burst, must therefore still carry
            // sound.
            EXPECT_GT (rms (out[0], (size_t) fs * 4, (size_t) fs * 9 / 2), 0.01) << label << ": still sounding afterwards";
        }
    }
}

TEST (HostileAudio, FullScaleSineWithMaximumFeedbackSettles)
{
    // Every band at 95 % feedback: the spectral loop gain stays below one, so
    // a steady tone builds up to a bounded level. The worst case is printed.
    double worstGain = 0.0;
    std::string worstCase;
    for (const int fftIndex : { 0, 1, 2, 3 })
    {
        for (const double hz : { 40.0, 441.0, 1000.0, 5000.0, 15000.0 })
        {
            Harness h;
            h.set ("fftSize", (float) fftIndex);
            h.setAllBands (kindFeedback, 95.0f);
            h.setAllBands (kindDelayL, 100.0f);
            h.setAllBands (kindDelayR, 37.0f);
            h.prepare (48000.0, 512);
            const auto out = h.render (sine (2, 48000 * 12, hz, 48000.0, 1.0f));
            // The peak of seconds 10 to 12 is compared with that of seconds 8 to 10, over both
            // channels, to tell a settled level from one still climbing.
            const float late = std::max (maxAbs (out[0], 48000 * 10, 48000 * 12), maxAbs (out[1], 48000 * 10, 48000 * 12));
            const float earlier = std::max (maxAbs (out[0], 48000 * 8, 48000 * 10), maxAbs (out[1], 48000 * 8, 48000 * 10));
            const auto label = "N " + std::to_string (fftSizeForIndex (fftIndex)) + ", " + std::to_string ((int) hz) + " Hz";
            EXPECT_EQ (countNonFinite (out), 0u) << label;
            // Repeats at 0.95 of the level before add up towards 1 / (1 - 0.95) = 20 times the
            // input, which leaves some room below 25.
            EXPECT_LT (late, 25.0f) << label;
            // The 5 % allows for ripple between the two windows, and the small constant keeps a
            // nearly silent case from failing on rounding.
            EXPECT_LT (late, earlier * 1.05f + 1e-3f) << label << ": still growing";
            if (late > worstGain)
            {
                worstGain = late;
                worstCase = label;
            }
        }
    }
    std::cout << "worst steady gain " << worstGain << " (" << 20.0 * std::log10 (worstGain) << " dB) at " << worstCase << std::endl;
}

TEST (HostileAudio, DecayingTailsFlushToZeroInsteadOfDenormals)
{
    for (const int fftIndex : { 0, 3 })
    {
        Harness h;
        h.set ("fftSize", (float) fftIndex);
        h.setAllBands (kindFeedback, 95.0f);
        h.setAllBands (kindDelayL, 20.0f);
        h.setAllBands (kindDelayR, 20.0f);
        h.prepare (48000.0, 512);
        auto input = noise (2, 48000, 4, 0.5f);
        // The output is not needed. This call fills the delay lines, and the next render on the
        // same harness carries on from that state.
        h.render (input);
        // Three minutes of silence: the tail decays through the subnormal range.
        const auto out = h.render (makeSignal (2, 48000 * 180));
        const auto label = "N " + std::to_string (fftSizeForIndex (fftIndex));
        EXPECT_EQ (countNonFinite (out), 0u) << label;
        // Compared with exactly zero over the last 10 of the 180 seconds, as a merely tiny
        // remainder would mean the tail is still running.
        EXPECT_EQ (maxAbs (out[0], 48000 * 170, 48000 * 180), 0.0f) << label << ": the tail has ended";
        // Silent output does not prove the memory is clear, so the stored values are checked for
        // subnormals as well.
        EXPECT_EQ (countSubnormals (*h.processor), 0u) << label;
    }
}
