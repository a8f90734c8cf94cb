// Shift: every pass through the delay moves the sound by the shift, through
// the spectral loop (delays of whole hops) and the time-domain loop (whole
// hops and a half), at every FFT size; each pass keeps the feedback's level,
// and what is moved past the top of the spectrum is gone. With
// FORKLINE_PRINT_PASSES set, the first test prints every pass's frequency,
// its error and its level against the feedback's.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace forkline;
using namespace forkline::test;

namespace
{
constexpr int fftOrder = 16;
constexpr double burstSeconds = 0.3;

// The frequency of the loudest partial of x over [from, to): a Hann window,
// a transform zero-padded to 2^16 points and a parabola through the log
// magnitudes at its peak.
double loudestFrequency (const std::vector<float>& x, size_t from, size_t to, double fs)
{
    juce::dsp::FFT fft (fftOrder);
    const int size = 1 << fftOrder;
    std::vector<float> buffer (2 * (size_t) size, 0.0f);
    const size_t n = std::min (to - from, (size_t) size);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = x[from + i] * (float) (0.5 - 0.5 * std::cos (dsp::twoPi * (double) i / (double) n));
    fft.performFrequencyOnlyForwardTransform (buffer.data());
    size_t peak = 1;
    for (size_t k = 1; k + 1 < (size_t) size / 2; ++k)
        peak = buffer[k] > buffer[peak] ? k : peak;
    const double a = std::log (buffer[peak - 1] + 1.0e-30), b = std::log (buffer[peak] + 1.0e-30),
                 c = std::log (buffer[peak + 1] + 1.0e-30);
    return (peak + 0.5 * (a - c) / (a - 2.0 * b + c)) * fs / size;
}

// A sine burst of 300 ms under a Hann envelope, from `start` on: steady over
// a few windows of the largest FFT, as a held note is.
Signal toneBurst (double fs, double hz, int start, int samples)
{
    auto x = makeSignal (1, samples);
    const int length = (int) (burstSeconds * fs);
    for (int i = 0; i < length; ++i)
        x[0][(size_t) (start + i)] = (float) (0.5 * std::sin (dsp::twoPi * hz * i / fs)
                                              * (0.5 - 0.5 * std::cos (dsp::twoPi * i / length)));
    return x;
}

// One render of a tone burst through the shift with a feedback of 50 %: the
// frequency and the level of every pass. The delay is the whole hops nearest
// 600 ms (the spectral loop), or half a hop more (the time-domain loop).
struct Passes
{
    std::vector<double> hz, levelDb;
    double inputDb = 0.0;
    int timeDomainBins = 0;
};

Passes renderPasses (double fs, int fftIndex, float semitones, double startHz, bool timeDomain, int numPasses)
{
    EngineHarness h;
    h.channels = 1;
    h.set ("fftSize", (float) fftIndex);
    h.set ("mix", 100.0f);
    h.set ("shift", semitones);
    const int N = fftSizeTable[(size_t) fftIndex], hop = N / overlap;
    const double hops = std::round (0.6 * fs / hop) + (timeDomain ? 0.5 : 0.0);
    const double d = hops * hop;
    // Stored as it stands: the delay's 1 ms steps land on whole hops only at some rates.
    for (int b = 0; b < maxBands; ++b)
        h.setRaw (ids::bandValue (b, kindDelayL), (float) (d / fs * 1000.0));
    h.setAllBands (kindFeedback, 50.0f);
    h.prepare (fs, 512);

    const int start = 1000, length = (int) (burstSeconds * fs);
    const auto input = toneBurst (fs, startHz, start, (int) (start + N + (numPasses + 1) * d + length));
    const auto out = h.render (input);

    Passes result;
    result.timeDomainBins = h.view().channels[0].tables.numTimeDomainBins();
    result.inputDb = 20.0 * std::log10 (rms (input[0], (size_t) start, (size_t) (start + length)) * std::sqrt (length / d));
    for (int k = 1; k <= numPasses; ++k)
    {
        const double centre = start + length / 2 + N + k * d;
        result.hz.push_back (loudestFrequency (out[0], (size_t) (centre - length / 4), (size_t) (centre + length / 4), fs));
        result.levelDb.push_back (20.0 * std::log10 (rms (out[0], (size_t) (centre - d / 2), (size_t) (centre + d / 2)) + 1.0e-30));
    }
    return result;
}
} // namespace

TEST (Shift, EveryPassMovesByTheShiftAtTheFeedbacksLevel)
{
    struct Shift
    {
        float semitones;
        double startHz; // four passes between 250 Hz and 8 kHz, below the high cut's fade
    };
    const std::vector<Shift> shifts { { 5.0f, 1000.0 }, { -7.0f, 2000.0 }, { 12.0f, 500.0 }, { -12.0f, 4000.0 } };
    const double feedbackDb = 20.0 * std::log10 (0.5);
    for (const double fs : { 44100.0, 48000.0 })
        for (int fftIndex = 0; fftIndex < numFftSizes; ++fftIndex)
            for (const bool timeDomain : { false, true })
                for (const auto& shift : shifts)
                {
                    char label[128];
                    std::snprintf (label, sizeof label, "%d Hz, N %d, %s loop, %+.0f semitones", (int) fs,
                                   fftSizeTable[(size_t) fftIndex], timeDomain ? "time-domain" : "spectral", shift.semitones);
                    const auto passes = renderPasses (fs, fftIndex, shift.semitones, shift.startHz, timeDomain, 4);
                    EXPECT_EQ (passes.timeDomainBins > 0, timeDomain) << label << ": the delay takes the other loop";
                    const double ratio = std::exp2 (shift.semitones / 12.0);
                    double expected = shift.startHz;
                    if (std::getenv ("FORKLINE_PRINT_PASSES") != nullptr)
                    {
                        std::printf ("%s:", label);
                        double e = shift.startHz;
                        for (size_t k = 0; k < passes.hz.size(); ++k)
                        {
                            e *= ratio;
                            std::printf (" %.1f Hz (%+.2f %%) %+.2f dB;", passes.hz[k], 100.0 * (passes.hz[k] / e - 1.0),
                                         passes.levelDb[k] - (k == 0 ? passes.inputDb : passes.levelDb[k - 1] + feedbackDb));
                        }
                        std::printf ("\n");
                    }
                    for (size_t k = 0; k < passes.hz.size(); ++k)
                    {
                        expected *= ratio;
                        EXPECT_NEAR (passes.hz[k] / expected, 1.0, 0.015) << label << ", pass " << k + 1 << ": " << passes.hz[k] << " Hz";
                        const double step = passes.levelDb[k] - (k == 0 ? passes.inputDb : passes.levelDb[k - 1] + feedbackDb);
                        EXPECT_NEAR (step, 0.0, 3.0) << label << ", pass " << k + 1 << ": " << passes.levelDb[k] << " dB";
                    }
                }
}

TEST (Shift, WhatIsMovedPastTheTopIsGone)
{
    // +12 semitones from 5 kHz: 10 and 20 kHz, then 40 kHz, which is gone,
    // not folded back to 8 kHz (48 kHz) or 4.1 kHz (44.1 kHz).
    for (const double fs : { 44100.0, 48000.0 })
        for (int fftIndex = 0; fftIndex < numFftSizes; ++fftIndex)
            for (const bool timeDomain : { false, true })
            {
                char label[96];
                std::snprintf (label, sizeof label, "%d Hz, N %d, %s loop", (int) fs, fftSizeTable[(size_t) fftIndex],
                               timeDomain ? "time-domain" : "spectral");
                const auto passes = renderPasses (fs, fftIndex, 12.0f, 5000.0, timeDomain, 4);
                EXPECT_NEAR (passes.hz[1], 20000.0, 300.0) << label;
                EXPECT_LT (passes.levelDb[2] - passes.levelDb[1], -60.0) << label << ": pass 3 at " << passes.hz[2] << " Hz";
                EXPECT_LT (passes.levelDb[3] - passes.levelDb[1], -60.0) << label << ": pass 4 at " << passes.hz[3] << " Hz";
            }
}
