// Where echoes land and how loud they are when delays are not whole numbers of
// hops: feedback repeats on the grid of the delay, echoes of each octave at
// their band's own delay when band delays differ, and levels kept through a
// ramp of delays. Every case runs at 44.1 and 48 kHz and every FFT size.
#include "EngineHarness.h"
#include "ListeningTargets.h"
#include "engine/DspMath.h"
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <functional>

using namespace forkline;
using namespace forkline::test;

namespace
{
using dsp::pi;

struct Config
{
    double fs;
    int fftIndex;
};

std::vector<Config> allConfigs()
{
    std::vector<Config> configs;
    for (const double fs : { 44100.0, 48000.0 })
        for (int index = 0; index < numFftSizes; ++index)
            configs.push_back ({ fs, index });
    return configs;
}

std::string labelOf (const Config& c)
{
    return std::to_string ((int) c.fs) + " Hz, N " + std::to_string (fftSizeTable[(size_t) c.fftIndex]);
}

// Sets a mono engine to the configuration, fully wet, with per-band delays.
void setWet (EngineHarness& h, const Config& c, const std::function<float (int)>& delayOfBand, float feedback)
{
    h.channels = 1;
    h.set ("fftSize", (float) c.fftIndex);
    h.set ("mix", 100.0f);
    for (int b = 0; b < maxBands; ++b)
    {
        h.set (ids::bandValue (b, kindDelayL), delayOfBand (b));
        h.set (ids::bandValue (b, kindFeedback), feedback);
    }
}

// The delay a frequency gets between the two nearest of the ten octave bands.
double setDelayAt (double hz, const std::function<float (int)>& delayOfBand)
{
    const double x = std::clamp (std::log2 (hz / 31.25), 0.0, 9.0);
    const int k = std::min (8, (int) std::floor (x));
    const double t = x - k;
    return (1.0 - t) * delayOfBand (k) + t * delayOfBand (k + 1);
}

// Power in [lo, hi) Hz of x[from, to), averaged over Hann-windowed frames of 8192.
double bandPower (const std::vector<float>& x, size_t from, size_t to, double fs, double lo, double hi)
{
    constexpr int order = 13, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * n);
    double power = 0.0;
    for (size_t start = from; start + n <= to; start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            buffer[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
        std::fill (buffer.begin() + n, buffer.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
        for (int k = (int) std::ceil (lo * n / fs); k < hi * n / fs && k <= n / 2; ++k)
            power += (double) buffer[(size_t) k] * buffer[(size_t) k];
    }
    return power;
}

// Energy of x[from, from + 65536) within three bins of hz, through a Blackman-Harris window.
double toneEnergy (const std::vector<float>& x, size_t from, double fs, double hz)
{
    constexpr int order = 16, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const double p = 2.0 * pi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        buffer[(size_t) i] = x[from + (size_t) i] * (float) w;
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
    const int centre = (int) std::lround (hz * n / fs);
    double energy = 0.0;
    for (int k = centre - 3; k <= centre + 3; ++k)
        energy += (double) buffer[(size_t) k] * buffer[(size_t) k];
    return energy;
}

} // namespace

TEST (EchoPlacement, FeedbackRepeatsLandOnTheGridOfTheDelayAtTheirLevels)
{
    struct Row
    {
        const char* name;
        bool synced; // 1/8 at 120 BPM (250 ms), else a free 333 ms
        float feedback;
    };
    const std::vector<Row> rows { { "synced 1/8", true, 50.0f }, { "synced 1/8", true, 90.0f },
                                  { "333 ms", false, 50.0f }, { "333 ms", false, 90.0f } };
    constexpr int repeats = 20;
    const double timingMs = listeningTarget ("repeats", "timingMs"), secondHitDb = listeningTarget ("repeats", "secondHitDb"),
                 levelDb = listeningTarget ("repeats", "levelDb");
    for (const auto& config : allConfigs())
    {
        for (const auto& row : rows)
        {
            const double delayMs = row.synced ? 250.0 : 333.0;
            EngineHarness h;
            setWet (h, config, [&] (int) { return row.synced ? 150.0f : (float) delayMs; }, row.feedback);
            if (row.synced)
            {
                h.set ("syncL", 1.0f);
                h.transport.bpm = 120.0;
            }
            h.prepare (config.fs, 512);

            const double d = delayMs * 0.001 * config.fs;
            const auto lead = (size_t) (0.05 * config.fs);
            auto input = makeSignal (1, (int) (lead + (repeats + 0.6) * d) + fftSizeTable[(size_t) config.fftIndex]);
            // A snare-like hit (43 dB down 10 ms after its peak, so that what is found further off is a flam).
            const auto shape = testHit (config.fs, 0.04, 7, 0.5);
            std::copy (shape.begin(), shape.end(), input[0].begin() + (std::ptrdiff_t) lead);
            const auto out = h.render (input);
            const int N = fftSizeTable[(size_t) config.fftIndex];

            const int window = (int) (0.001 * config.fs);
            const auto envIn = envelope (input[0], window);
            const auto envOut = envelope (out[0], window);
            const auto t0 = (size_t) (std::max_element (envIn.begin(), envIn.end()) - envIn.begin());
            const double peakIn = envIn[t0];
            const double stepDb = 20.0 * std::log10 (row.feedback * 0.01);
            const auto label = labelOf (config) + ", " + row.name + ", feedback " + std::to_string ((int) row.feedback);

            for (int k = 1; k <= repeats; ++k)
            {
                // The output is the input delayed by N; repeat k sits k delays after the hit.
                const double centre = (double) t0 + N + k * d;
                const auto from = (size_t) (centre - d / 2), to = std::min (envOut.size(), (size_t) (centre + d / 2));
                const auto peak = (size_t) (std::max_element (envOut.begin() + (std::ptrdiff_t) from, envOut.begin() + (std::ptrdiff_t) to) - envOut.begin());
                EXPECT_NEAR (((double) peak - centre) / config.fs * 1000.0, 0.0, timingMs) << label << ", repeat " << k;

                double second = 0.0;
                const auto guard = (size_t) (0.01 * config.fs);
                for (size_t i = from; i < to; ++i)
                    if (i + guard < peak || i > peak + guard)
                        second = std::max (second, envOut[i]);
                EXPECT_LT (dB (second / envOut[peak]), secondHitDb) << label << ", repeat " << k << ": a second hit";

                EXPECT_NEAR (dB (envOut[peak] / peakIn), (k - 1) * stepDb, levelDb) << label << ", repeat " << k << ": level";
            }
        }
    }
}

TEST (EchoPlacement, EachOctaveLeavesAtItsBandsDelay)
{
    struct Ramp
    {
        const char* name;
        std::function<float (int)> delay;
    };
    const std::vector<Ramp> ramps { { "300 + 10 k ms", [] (int k) { return 300.0f + 10.0f * (float) k; } },
                                    { "100 (k + 1) ms", [] (int k) { return 100.0f * (float) (k + 1); } } };
    const std::vector<double> octaves { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
    const double withinMs = listeningTarget ("arrival", "withinMs"), perDelayStep = listeningTarget ("arrival", "perDelayStep");
    for (const auto& config : allConfigs())
    {
        for (const auto& ramp : ramps)
        {
            EngineHarness h;
            setWet (h, config, ramp.delay, 0.0f);
            h.prepare (config.fs, 512);
            const auto gap = (size_t) (1.2 * config.fs), length = (size_t) (0.05 * config.fs);
            auto input = makeSignal (1, (int) (gap * (octaves.size() + 1)));
            for (size_t o = 0; o < octaves.size(); ++o)
                for (size_t i = 0; i < length; ++i)
                    input[0][o * gap + i] = (float) (0.5 * std::sin (2.0 * pi * octaves[o] * (double) i / config.fs)
                                                     * (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) length)));
            const auto out = h.render (input);
            const int N = fftSizeTable[(size_t) config.fftIndex];

            for (size_t o = 0; o < octaves.size(); ++o)
            {
                // Each burst's echo is alone in the gap after it (the longest delay is 1 s).
                const size_t from = o * gap + (size_t) N, to = from + gap;
                double energy = 0.0, moment = 0.0;
                for (size_t i = from; i < to; ++i)
                {
                    const double e = (double) out[0][i] * out[0][i];
                    energy += e;
                    moment += e * (double) (i - from);
                }
                ASSERT_GT (energy, 0.0);
                // The burst's own centroid is at its middle.
                const double arrivalMs = (moment / energy - (double) (length - 1) / 2.0) / config.fs * 1000.0;
                // A partial spans a few bins, each delayed by its own value; where
                // neighbouring bins read different frames, their phases suit the
                // bins' centre frequencies rather than the partial's, which moves
                // the echo by up to about half the delay step from one bin to the next.
                const double hz = octaves[o], binHz = config.fs / N;
                const double stepPerBin = std::abs (setDelayAt (hz + binHz, ramp.delay) - setDelayAt (hz, ramp.delay));
                EXPECT_NEAR (arrivalMs, setDelayAt (hz, ramp.delay), withinMs + perDelayStep * stepPerBin)
                    << labelOf (config) << ", " << ramp.name << ", " << hz << " Hz";
            }
        }
    }
}

TEST (EchoPlacement, DelayRampKeepsNoiseAndChordLevels)
{
    const auto ramp = [] (int k) { return 300.0f + 10.0f * (float) k; };
    const std::vector<double> notes { 261.63, 329.63, 392.0 }; // C4, E4, G4
    for (const auto& config : allConfigs())
    {
        const double fs = config.fs;
        EngineHarness h;
        h.set ("fftSize", (float) config.fftIndex);
        h.set ("mix", 100.0f);
        h.setAllBands (kindDelayL, 0.0f);
        h.shared.controls.delayLink.store (true);
        for (int b = 0; b < maxBands; ++b)
        {
            h.set (ids::bandValue (b, kindDelayL), ramp (b));
            h.set (ids::bandValue (b, kindDelayR), ramp (b));
        }
        h.prepare (fs, 512);

        // Left: pink noise (white noise shaped by a sum of first-order low-passes); right: the chord.
        const auto length = (size_t) (3.5 * fs);
        const Signal input { pinkNoise ((int) length, 3), chord ((int) length, fs, notes, 0.2, 0.0) };
        const auto out = h.render (input);
        const int N = fftSizeTable[(size_t) config.fftIndex];
        // Compare the steady part: the echo of the input from 0.5 s on.
        const auto shift = (size_t) N + (size_t) (0.35 * fs);
        const auto from = (size_t) (0.5 * fs);
        const auto to = length - shift;
        // At N = 512 bins lie 86 to 94 Hz apart: the chord and the lowest octave
        // fall on a few bins whose whole-frame counts all differ (see above).
        const bool coarse = N <= (int) listeningTarget ("rampLevels", "coarseFftSize");
        const double pinkDb = listeningTarget ("rampLevels", coarse ? "coarsePinkOctaveDb" : "pinkOctaveDb");
        const double noteDb = listeningTarget ("rampLevels", coarse ? "coarseChordNoteDb" : "chordNoteDb");

        for (double centre = 250.0; centre <= 8000.0; centre *= 2.0)
        {
            const double lo = centre / std::sqrt (2.0), hi = centre * std::sqrt (2.0);
            const double change = 10.0 * std::log10 (bandPower (out[0], from + shift, to + shift, fs, lo, hi)
                                                     / bandPower (input[0], from, to, fs, lo, hi));
            EXPECT_NEAR (change, 0.0, pinkDb) << labelOf (config) << ", pink noise, octave at " << centre << " Hz";
        }
        for (const double f : notes)
        {
            const double change = 10.0 * std::log10 (toneEnergy (out[1], from + shift, fs, f) / toneEnergy (input[1], from, fs, f));
            EXPECT_NEAR (change, 0.0, noteDb) << labelOf (config) << ", chord note at " << f << " Hz";
        }
    }
}
