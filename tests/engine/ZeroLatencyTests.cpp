// Zero Latency through the bare engine: the dry sound at its own sample, every
// echo at its delay (held at one FFT length where it is set shorter), the
// repeats of the feedback at their set spacing, the latency and the bands held
// reported, and no click where the switch moves the dry sound by the FFT length.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <iostream>

using namespace forkline;
using namespace forkline::test;

namespace
{
constexpr double fs = 48000.0;
constexpr int clickAt = 4800;

// Where the largest sample of the channel lies within `radius` of `expected`.
double peakNear (const std::vector<float>& y, double expected, double radius)
{
    const auto from = (size_t) std::max (0.0, expected - radius);
    const auto to = std::min (y.size(), (size_t) (expected + radius));
    return (double) peakIndex (y, from, to);
}
} // namespace

TEST (ZeroLatency, EchoesKeepTheirTimesAndTheDrySoundItsSample)
{
    struct Row
    {
        const char* name;
        // The delay set, in FFT lengths (rounded to the whole milliseconds the
        // parameter takes, so mostly a fraction of a hop off the frame grid).
        double delayInFftLengths;
        float feedback;
        // Held: echo 1 lands at one FFT length, not at the delay.
        bool held;
        int repeats;
    };
    const std::vector<Row> rows {
        { "a short delay, held at one FFT length", 0.2, 0.0f, true, 0 },
        { "just under one FFT length, held at it", 0.9, 0.0f, true, 0 },
        { "1.3 FFT lengths with 50 % feedback (the repeats read frames still being completed)", 1.3, 50.0f, false, 3 },
        { "2.6 FFT lengths with 50 % feedback", 2.6, 50.0f, false, 3 },
        { "the 300 ms every size shares, 50 % feedback", -1.0, 50.0f, false, 2 },
    };

    for (int index = 0; index < numFftSizes; ++index)
    {
        const int n = fftSizeTable[(size_t) index];
        for (const auto& row : rows)
        {
            const auto label = "N " + std::to_string (n) + ", " + row.name;
            const double delayMs = row.delayInFftLengths < 0.0 ? 300.0 : std::round (row.delayInFftLengths * n / fs * 1000.0);
            const double spacing = delayMs * fs / 1000.0;
            const double firstEcho = row.held ? (double) n : spacing;
            const float feedback = row.feedback;
            const int repeats = row.repeats;

            const int length = clickAt + (int) (firstEcho + (repeats + 1) * spacing) + 2 * n;
            const auto input = impulse (1, length, clickAt, 0.8f);

            for (const float mix : { 0.0f, 100.0f })
            {
                EngineHarness h;
                h.channels = 1;
                h.set ("fftSize", (float) index);
                h.set ("zeroLatency", 1.0f);
                h.set ("mix", mix);
                h.setAllBands (kindDelayL, (float) delayMs);
                h.setAllBands (kindFeedback, feedback);
                h.prepare (fs, 256);
                EXPECT_EQ (h.engine.getLatencySamples(), 0) << label;
                const auto out = h.render (input, 256);

                if (mix == 0.0f)
                {
                    const auto worst = largestDifference (out[0], input[0], 0, out[0].size());
                    EXPECT_EQ (worst.largest, 0.0f) << label << ": the dry sound differs at sample " << worst.at;
                    continue;
                }

                double worstError = 0.0, previousPeak = 0.0;
                for (int k = 0; k <= repeats; ++k)
                {
                    const double expected = clickAt + firstEcho + k * spacing;
                    const double at = peakNear (out[0], expected, (k == 0 ? firstEcho : spacing) * 0.5);
                    const double errorMs = std::abs (at - expected) / fs * 1000.0;
                    worstError = std::max (worstError, errorMs);
                    EXPECT_LE (errorMs, 1.0) << label << ", echo " << k + 1 << " at " << at << " instead of " << expected;
                    const double peak = std::abs (out[0][(size_t) at]);
                    if (k == 0)
                        EXPECT_GT (peak, 0.2) << label << ": echo 1 is missing";
                    else // each repeat about half the one before
                        EXPECT_NEAR (dB (peak / previousPeak), dB (feedback * 0.01), 2.0) << label << ", echo " << k + 1;
                    previousPeak = peak;
                }
                // Nothing comes out before the first echo's analysis window reaches it.
                if (! row.held)
                {
                    EXPECT_LT (maxAbs (out[0], clickAt, (size_t) (clickAt + firstEcho - n)), 0.01f) << label << ": sound before echo 1";
                }
                std::cout << label << ": worst echo time error " << worstError << " ms\n";
            }
        }
    }
}

// The latency follows the switch and the FFT size, and the bands whose delay
// is below the FFT length are reported held there while the switch is on.
TEST (ZeroLatency, ReportsTheLatencyAndTheBandsHeld)
{
    struct Row
    {
        const char* name;
        bool zeroLatency;
        int fftIndex;
        float band0Ms, band9RightMs;
        int latency;
        uint32_t held;
    };
    // Bands 1 to 8 at 300 ms, longer than every FFT length at 48 kHz.
    const std::vector<Row> rows {
        { "off, N 2048", false, 2, 5.0f, 5.0f, 2048, 0u },
        { "on, N 2048, band 0 at 5 ms", true, 2, 5.0f, 300.0f, 0, 1u },
        { "on, N 2048, band 9's right side at 40 ms", true, 2, 300.0f, 40.0f, 0, 1u << 9 },
        { "on, N 512, 40 ms is above 10.7 ms", true, 0, 40.0f, 40.0f, 0, 0u },
        { "on, N 4096, 80 ms is below 85.3 ms", true, 3, 80.0f, 300.0f, 0, 1u },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("zeroLatency", row.zeroLatency ? 1.0f : 0.0f);
        h.set ("fftSize", (float) row.fftIndex);
        h.setAllBands (kindDelayL, 300.0f);
        h.setAllBands (kindDelayR, 300.0f);
        h.set (ids::bandValue (0, kindDelayL), row.band0Ms);
        h.set (ids::bandValue (0, kindDelayR), row.band0Ms);
        h.set (ids::bandValue (9, kindDelayR), row.band9RightMs);
        h.prepare (fs, 512);
        h.render (makeSignal (2, 8192), 512);
        EXPECT_EQ (h.engine.getLatencySamples(), row.latency) << row.name;
        EXPECT_EQ (h.shared.monitor.bandsHeldToFftLength.load(), row.held) << row.name;
    }
}

// A sine through a half-wet mix while the switch goes on and off: the dry
// sound jumps by the FFT length, so without the crossfade a step of up to
// twice its amplitude would sound (up to -5 dB above 6 kHz). Across each
// switch nothing above 6 kHz may come within 50 dB of the sine (or 6 dB of
// the sine's own leak there), and the level after it is the level before.
TEST (ZeroLatency, SwitchingDoesNotClick)
{
    struct Row
    {
        const char* name;
        int fftIndex;
        double hz;
        int blockSize;
    };
    const std::vector<Row> rows {
        { "N 2048, 440 Hz, blocks of 256", 2, 440.0, 256 },
        { "N 4096, 97 Hz, blocks of 1000", 3, 97.0, 1000 },
        // Not 1500 Hz: 512 samples are a whole number of its cycles.
        { "N 512, 1400 Hz, blocks of 64", 0, 1400.0, 64 },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.channels = 1;
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("mix", 50.0f);
        h.setAllBands (kindDelayL, 130.0f);
        h.prepare (fs, row.blockSize);

        const int segment = (int) fs / 2;
        const auto input = sine (1, 4 * segment, row.hz, fs, 0.5f);
        Signal out = makeSignal (1, 4 * segment);
        for (int s = 0; s < 4; ++s)
        {
            h.set ("zeroLatency", s % 2 == 1 ? 1.0f : 0.0f);
            Signal piece { std::vector<float> (input[0].begin() + s * segment, input[0].begin() + (s + 1) * segment) };
            const auto rendered = h.render (piece, row.blockSize);
            std::copy (rendered[0].begin(), rendered[0].end(), out[0].begin() + s * segment);
        }

        // A click is a step: sound far above the sine, which a smooth crossfade does not make.
        const auto high = bandPass (out[0], fs, 6000.0, 20000.0);
        const auto window = (size_t) (0.1 * fs);
        for (int s = 1; s < 4; ++s)
        {
            const auto from = (size_t) (s * segment);
            const auto steadyPeak = maxAbs (out[0], from - window, from);
            const double steadyDb = dB (maxAbs (high, from - window, from) / steadyPeak);
            const double highDb = dB (maxAbs (high, from, from + 2 * window) / steadyPeak);
            // Below -50 dB, or within 6 dB of what the sine itself leaves there.
            EXPECT_LT (highDb, std::max (steadyDb + 6.0, -50.0)) << row.name << ", switch " << s;
            std::cout << row.name << ", switch " << s << ": above 6 kHz " << highDb << " dB, steady " << steadyDb << " dB\n";
            EXPECT_NEAR (dB (maxAbs (out[0], from + 3 * window, from + 4 * window) / steadyPeak), 0.0, 0.5)
                << row.name << ", after switch " << s;
        }
    }
}
