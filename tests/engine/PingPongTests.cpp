// Ping-Pong: each pass of the feedback crosses to the other side, so a click
// on the left alone comes back left, right, left, right, in every band and
// through both feedback loops; switched while a sound plays, it fades the
// crossing in and out without a click, as Shift does its changes. With
// FORKLINE_PRINT_PASSES set, the tests print what they measure.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Delays of whole hops (the spectral loop) or whole hops and a half (the
// time-domain loop), stored as they stand: the delay's 1 ms steps land on
// whole hops only at some rates.
double setDelay (EngineHarness& h, double fs, int fftIndex, double seconds, bool timeDomain)
{
    const int hop = fftSizeTable[(size_t) fftIndex] / overlap;
    const double d = (std::round (seconds * fs / hop) + (timeDomain ? 0.5 : 0.0)) * hop;
    for (int b = 0; b < maxBands; ++b)
        for (const int kind : { kindDelayL, kindDelayR })
            h.setRaw (ids::bandValue (b, kind), (float) (d / fs * 1000.0));
    return d;
}

struct Band
{
    const char* name;
    double lowHz, highHz;
};
const std::vector<Band> bands { { "80-250 Hz", 80.0, 250.0 }, { "0.7-2 kHz", 700.0, 2000.0 }, { "5-12 kHz", 5000.0, 12000.0 } };
} // namespace

TEST (PingPong, AClickOnTheLeftComesBackLeftRightLeftRight)
{
    struct Row
    {
        double fs;
        int fftIndex;
        bool timeDomain;
        float shift = 0.0f;
    };
    const std::vector<Row> rows { { 48000.0, 0, false }, { 48000.0, 0, true },  { 44100.0, 1, false },
                                  { 44100.0, 1, true },  { 48000.0, 2, false }, { 48000.0, 2, true },
                                  { 44100.0, 3, false }, { 44100.0, 3, true },  { 48000.0, 2, true, 3.0f } };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.channels = 2;
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("mix", 100.0f);
        h.set ("pingPong", 1.0f);
        h.set ("shift", row.shift);
        h.setAllBands (kindFeedback, 70.0f);
        const double d = setDelay (h, row.fs, row.fftIndex, 0.3, row.timeDomain);
        h.prepare (row.fs, 512);
        const int N = fftSizeTable[(size_t) row.fftIndex], click = 1000, passes = 4;
        auto input = makeSignal (2, (int) (click + N + (passes + 1) * d));
        input[0][(size_t) click] = 1.0f;
        const auto out = h.render (input);

        char label[96];
        std::snprintf (label, sizeof label, "%d Hz, N %d, %s loop, shift %.0f", (int) row.fs, N,
                       row.timeDomain ? "time-domain" : "spectral", row.shift);
        EXPECT_EQ (h.view().channels[0].tables.numTimeDomainBins() > 0, row.timeDomain) << label << ": the delay takes the other loop";
        for (const auto& band : bands)
        {
            const auto left = bandPass (out[0], row.fs, band.lowHz, band.highHz);
            const auto right = bandPass (out[1], row.fs, band.lowHz, band.highHz);
            for (int k = 1; k <= passes; ++k)
            {
                const auto from = (size_t) (click + N + (k - 0.5) * d), to = (size_t) (click + N + (k + 0.5) * d);
                const double own = k % 2 == 1 ? energy (left, from, to) : energy (right, from, to);
                const double other = k % 2 == 1 ? energy (right, from, to) : energy (left, from, to);
                const double ratioDb = 10.0 * std::log10 (own / std::max (other, 1.0e-30));
                if (std::getenv ("FORKLINE_PRINT_PASSES") != nullptr)
                    std::printf ("%s, %s, echo %d: %.1f dB\n", label, band.name, k, ratioDb);
                EXPECT_GT (ratioDb, 20.0)
                    << label << ", " << band.name << ", echo " << k << " on the " << (k % 2 == 1 ? "left" : "right");
            }
        }
    }
}

TEST (PingPong, OneChannelAloneIsUnchanged)
{
    const auto input = noise (1, 40000, 7);
    std::vector<Signal> outputs;
    for (const float pingPong : { 0.0f, 1.0f })
    {
        EngineHarness h;
        h.channels = 1;
        h.set ("pingPong", pingPong);
        h.setAllBands (kindFeedback, 60.0f);
        h.setAllBands (kindDelayL, 120.0f);
        h.prepare (48000.0, 512);
        outputs.push_back (h.render (input));
    }
    EXPECT_EQ (largestDifference (outputs[1][0], outputs[0][0], 0, outputs[0][0].size()).largest, 0.0f);
}

TEST (FeedbackPath, SwitchingWhilePlayingMakesNoClick)
{
    // Two steady sines with feedback, the controls changed between blocks at
    // the given seconds. A click spreads over the whole spectrum: the output
    // above 10 kHz (where the sines and their shifted repeats, 60 dB down by
    // then, have nothing) must stay 60 dB below the output's level.
    struct Change
    {
        double seconds;
        const char* id;
        float value;
    };
    struct Row
    {
        const char* name;
        int fftIndex;
        std::vector<Change> changes;
    };
    const std::vector<Row> rows {
        { "ping-pong on and off, N 2048", 2, { { 1.0, "pingPong", 1.0f }, { 1.8, "pingPong", 0.0f } } },
        { "ping-pong on and off, N 512", 0, { { 1.0, "pingPong", 1.0f }, { 1.8, "pingPong", 0.0f } } },
        { "shift 0, +4, -3, 0, N 2048", 2, { { 1.0, "shift", 4.0f }, { 1.8, "shift", -3.0f }, { 2.4, "shift", 0.0f } } },
        { "shift 0, +4, -3, 0, N 4096", 3, { { 1.0, "shift", 4.0f }, { 1.8, "shift", -3.0f }, { 2.4, "shift", 0.0f } } },
        { "shift +2 with ping-pong switched, N 1024", 1, { { 0.0, "shift", 2.0f }, { 1.0, "pingPong", 1.0f }, { 1.8, "pingPong", 0.0f } } },
    };
    const double fs = 48000.0;
    const int total = (int) (3.2 * fs), blockSize = 256;
    Signal input { sine (1, total, 440.0, fs, 0.3f)[0], sine (1, total, 660.0, fs, 0.3f)[0] };
    // Faded in over 200 ms, so that the start is no click of its own.
    const int fadeIn = (int) (0.2 * fs);
    for (auto& channel : input)
        for (int i = 0; i < fadeIn; ++i)
            channel[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (dsp::pi * i / fadeIn));
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.channels = 2;
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("mix", 100.0f);
        h.setAllBands (kindDelayL, 250.0f);
        h.setAllBands (kindDelayR, 310.0f);
        h.setAllBands (kindFeedback, 50.0f);
        for (const auto& change : row.changes)
            if (change.seconds == 0.0)
                h.set (change.id, change.value);
        h.prepare (fs, blockSize);

        auto out = input;
        std::vector<float*> pointers (2);
        for (int pos = 0; pos < total; pos += blockSize)
        {
            for (const auto& change : row.changes)
                if (change.seconds > 0.0 && pos == (int) (change.seconds * fs) / blockSize * blockSize)
                    h.set (change.id, change.value);
            for (size_t c = 0; c < 2; ++c)
                pointers[c] = out[c].data() + pos;
            h.engine.process (pointers.data(), 2, std::min (blockSize, total - pos), h.transport);
        }
        for (size_t c = 0; c < 2; ++c)
        {
            const auto from = (size_t) (0.5 * fs), to = (size_t) total;
            const double level = rms (out[c], from, to);
            const auto high = bandPass (out[c], fs, 10000.0, 20000.0);
            const double highPeak = maxAbs (high, from, to);
            if (std::getenv ("FORKLINE_PRINT_PASSES") != nullptr)
                std::printf ("%s, channel %d: level %.1f dB, above 10 kHz at most %.1f dB\n", row.name, (int) c, dB (level),
                             dB (highPeak / level));
            EXPECT_LT (dB (highPeak / level), -60.0) << row.name << ", channel " << c;
        }
    }
}
