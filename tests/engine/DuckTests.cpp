// Duck through the bare engine: how deep a held tone ducks its own echoes,
// how they come back after it stops, and that the ducking stays in the bands
// where the dry sound is (a low tone leaves the echoes of high clicks alone).
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <iostream>

using namespace forkline;
using namespace forkline::test;

namespace
{
constexpr double fs = 48000.0;

// A mono engine, fully wet, every band at one delay.
Signal renderWet (const Signal& input, float delayMs, float duck, float releaseMs, int fftIndex = 2, float feedback = 0.0f)
{
    EngineHarness h;
    h.channels = 1;
    h.set ("fftSize", (float) fftIndex);
    h.set ("mix", 100.0f);
    h.setAllBands (kindDelayL, delayMs);
    h.setAllBands (kindFeedback, feedback);
    h.set ("duck", duck);
    h.set ("duckRelease", releaseMs);
    h.prepare (fs, 512);
    return h.render (input, 512);
}

// A 100 Hz tone at -12 dBFS from 0 to `seconds`, then silence.
Signal heldTone (double seconds, double total)
{
    auto s = sine (1, (int) (total * fs), 100.0, fs, 0.25f);
    std::fill (s[0].begin() + (int) (seconds * fs), s[0].end(), 0.0f);
    return s;
}

size_t at (double seconds) { return (size_t) (seconds * fs); }
} // namespace

// The tone plays for 1.5 s, its echoes start 300 ms in: while both sound, the
// echoes are down by about Duck's share of 24 dB, at every FFT size.
TEST (Duck, AHeldToneDucksItsEchoesByTheDepth)
{
    struct Row
    {
        const char* name;
        float duck;
        int fftIndex;
        double leastDb, mostDb; // how far the echoes are lowered
    };
    const std::vector<Row> rows {
        { "100 %, N 2048", 100.0f, 2, 15.0, 30.0 },
        { "100 %, N 512", 100.0f, 0, 15.0, 30.0 },
        { "100 %, N 4096", 100.0f, 3, 15.0, 30.0 },
        { "50 %, N 2048", 50.0f, 2, 9.0, 15.0 },
        { "10 %, N 2048", 10.0f, 2, 1.5, 3.5 },
    };
    const auto tone = heldTone (1.5, 1.8);
    for (const auto& row : rows)
    {
        const auto plain = renderWet (tone, 300.0f, 0.0f, 250.0f, row.fftIndex);
        const auto ducked = renderWet (tone, 300.0f, row.duck, 250.0f, row.fftIndex);
        const double lowered = dB (rms (plain[0], at (0.6), at (1.4)) / rms (ducked[0], at (0.6), at (1.4)));
        EXPECT_GE (lowered, row.leastDb) << row.name;
        EXPECT_LE (lowered, row.mostDb) << row.name;
        std::cout << "duck " << row.name << ": echoes lowered by " << lowered << " dB\n";
    }
}

// At 0 % the engine's output is exactly what it is with Duck never touched,
// whatever the release.
TEST (Duck, AtZeroTheOutputIsUntouched)
{
    const auto tone = heldTone (0.5, 1.0);
    const auto reference = renderWet (tone, 300.0f, 0.0f, 250.0f);
    for (const float release : { 10.0f, 2000.0f })
    {
        const auto out = renderWet (tone, 300.0f, 0.0f, release);
        EXPECT_EQ (largestDifference (out[0], reference[0], 0, out[0].size()).largest, 0.0f) << "release " << release;
    }
}

// The tone stops at 2 s; with a 1 s delay its echoes play on until 3 s. Duck
// Release sets how soon they come back: at 250 ms within 2 dB of the unducked
// echoes 0.55 s after the tone stopped, at 2 s still well down then. With
// feedback (200 ms, 60 %) the repeats built up behind the ducking while the
// tone played, so they come back at the unducked level.
TEST (Duck, EchoesComeBackOverTheRelease)
{
    struct Row
    {
        const char* name;
        float releaseMs;
        double after; // seconds after the tone stops
        float delayMs, feedback;
        double leastDb, mostDb;
    };
    const std::vector<Row> rows {
        { "250 ms, 0.55 s after", 250.0f, 0.55, 1000.0f, 0.0f, 0.0, 2.0 },
        { "10 ms, 0.15 s after", 10.0f, 0.15, 1000.0f, 0.0f, 0.0, 1.0 },
        { "250 ms, 0.1 s after: still down", 250.0f, 0.1, 1000.0f, 0.0f, 4.0, 24.0 },
        { "2000 ms, 0.55 s after: still down", 2000.0f, 0.55, 1000.0f, 0.0f, 6.0, 24.0 },
        { "250 ms, 0.55 s after, with feedback", 250.0f, 0.55, 200.0f, 60.0f, 0.0, 2.0 },
    };
    const auto tone = heldTone (2.0, 3.2);
    for (const auto& row : rows)
    {
        const auto plain = renderWet (tone, row.delayMs, 0.0f, 250.0f, 2, row.feedback);
        const auto ducked = renderWet (tone, row.delayMs, 100.0f, row.releaseMs, 2, row.feedback);
        // Four cycles of the echo, from the moment on.
        const auto from = at (2.0 + row.after), to = from + at (0.04);
        const double lowered = dB (rms (plain[0], from, to) / rms (ducked[0], from, to));
        EXPECT_GE (lowered, row.leastDb) << row.name;
        EXPECT_LE (lowered, row.mostDb) << row.name;
        std::cout << "release " << row.name << ": echoes lowered by " << lowered << " dB\n";
    }
}

// A held 100 Hz tone with short 8 kHz bursts over it, every 0.5 s, echoed
// 300 ms later: the tone's echoes duck, the bursts' echoes keep their level.
TEST (Duck, DucksOnlyTheBandsWhereTheDrySoundIs)
{
    struct Row
    {
        const char* name;
        int bands; // choice index: 10, 4 or 2 bands
        double toneLeastDb, burstMostDb;
    };
    const std::vector<Row> rows {
        { "10 bands", 0, 15.0, 1.5 },
        { "4 bands", 1, 15.0, 1.5 },
    };
    auto input = heldTone (2.4, 2.4);
    std::vector<size_t> bursts;
    for (double t = 0.25; t < 2.0; t += 0.5)
    {
        const auto start = at (t), length = at (0.002);
        bursts.push_back (start);
        for (size_t i = 0; i < length; ++i)
            input[0][start + i] += 0.5f * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 8000.0 * (double) i / fs)
                                                   * std::pow (std::sin (juce::MathConstants<double>::pi * (double) i / (double) length), 2.0));
    }
    for (const auto& row : rows)
    {
        const auto run = [&] (float duck)
        {
            EngineHarness h;
            h.channels = 1;
            h.set ("bands", (float) row.bands);
            h.set ("mix", 100.0f);
            h.setAllBands (kindDelayL, 300.0f);
            h.set ("duck", duck);
            h.prepare (fs, 512);
            return h.render (input, 512);
        };
        const auto plain = run (0.0f), ducked = run (100.0f);
        // The tone's echoes between the bursts' echoes; the bursts' echoes above 4 kHz.
        double toneWorst = 1.0e9, burstWorst = 0.0;
        const auto highPlain = bandPass (plain[0], fs, 4000.0, 16000.0), highDucked = bandPass (ducked[0], fs, 4000.0, 16000.0);
        for (size_t k = 1; k < bursts.size(); ++k)
        {
            const auto echo = bursts[k] + at (0.3);
            const auto toneFrom = echo + at (0.1), toneTo = toneFrom + at (0.1);
            toneWorst = std::min (toneWorst, dB (rms (plain[0], toneFrom, toneTo) / rms (ducked[0], toneFrom, toneTo)));
            const auto burstFrom = echo - at (0.05), burstTo = echo + at (0.05);
            burstWorst = std::max (burstWorst, std::abs (dB (std::sqrt (energy (highDucked, burstFrom, burstTo) / energy (highPlain, burstFrom, burstTo)))));
        }
        EXPECT_GE (toneWorst, row.toneLeastDb) << row.name;
        EXPECT_LE (burstWorst, row.burstMostDb) << row.name;
        std::cout << "selectivity " << row.name << ": tone echoes lowered by at least " << toneWorst
                  << " dB, burst echoes within " << burstWorst << " dB\n";
    }
}

// The gains move without a click: a 1 kHz tone's echo (600 ms later, from
// 0.6 to 1.1 s) is ducked from 0.8 s by a 1.2 kHz tone in its band and comes
// back after 0.95 s. Nothing above 6 kHz may rise more than 6 dB above what
// the unducked render has there (or above -60 dB of the echo).
TEST (Duck, GainsMoveWithoutClicks)
{
    struct Row
    {
        const char* name;
        int fftIndex;
        float releaseMs;
    };
    const std::vector<Row> rows { { "N 512, release 10 ms", 0, 10.0f }, { "N 2048, release 250 ms", 2, 250.0f },
                                  { "N 4096, release 10 ms", 3, 10.0f } };
    // Sines with 10 ms raised-cosine ends, so that their own edges make no click.
    auto input = makeSignal (1, (int) (1.6 * fs));
    const auto addTone = [&input] (double hz, double from, double to)
    {
        const double ramp = 0.01;
        for (size_t i = at (from); i < at (to); ++i)
        {
            const double t = (double) i / fs;
            const double edge = std::min ({ 1.0, (t - from) / ramp, (to - t) / ramp });
            const double gain = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * std::max (0.0, edge));
            input[0][i] += (float) (0.25 * gain * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
        }
    };
    addTone (1000.0, 0.0, 0.5);
    addTone (1200.0, 0.8, 0.95);
    for (const auto& row : rows)
    {
        const auto plain = renderWet (input, 600.0f, 0.0f, row.releaseMs, row.fftIndex);
        const auto ducked = renderWet (input, 600.0f, 100.0f, row.releaseMs, row.fftIndex);
        const double echoPeak = maxAbs (plain[0], at (0.65), at (1.05));
        const auto highPlain = bandPass (plain[0], fs, 6000.0, 20000.0), highDucked = bandPass (ducked[0], fs, 6000.0, 20000.0);
        const double plainDb = dB (maxAbs (highPlain, at (0.7), at (1.1)) / echoPeak);
        const double duckedDb = dB (maxAbs (highDucked, at (0.7), at (1.1)) / echoPeak);
        EXPECT_LT (duckedDb, std::max (plainDb + 6.0, -60.0)) << row.name;
        // The fixture: the echo was ducked in between.
        EXPECT_GT (dB (rms (plain[0], at (0.88), at (0.93)) / rms (ducked[0], at (0.88), at (0.93))), 10.0) << row.name;
        std::cout << "duck clicks " << row.name << ": above 6 kHz " << duckedDb << " dB (unducked " << plainDb << " dB)\n";
    }
}
