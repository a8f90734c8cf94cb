// Delays in motion: a swept or jumping delay keeps the level of the still one
// for a sine, a chord and noise, clicks land at the delay in force while it
// moves, feedback on a moving delay never grows, and once the delay is still
// again the engine's tables are the still engine's, bit for bit.
#include "EngineHarness.h"
#include "ListeningTargets.h"
#include "engine/DspMath.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
using dsp::pi;
constexpr float baseMs = 300.0f;

enum class Sound { sine, chord, pink };

std::string nameOf (Sound s, double sineHz = 1000.0)
{
    // The frequency is cut to whole hertz, so 329.63 is printed as "329 Hz sine".
    return s == Sound::sine ? std::to_string ((int) sineHz) + " Hz sine" : s == Sound::chord ? "six-note chord" : "pink noise";
}

std::vector<float> sound (Sound s, int samples, double fs, uint32_t seed, double sineHz = 1000.0)
{
    if (s == Sound::pink)
        return pinkNoise (samples, seed);
    if (s == Sound::chord)
        return chord (samples, fs, sixNoteChordHz, 0.12, 1.0);
    return sine (1, samples, sineHz, fs, 0.5f)[0];
}

// The 1-8 kHz band.
std::vector<float> noiseBand (const std::vector<float>& x, double fs)
{
    return bandPass (x, fs, 1000.0, 8000.0);
}

struct Motion
{
    const char* name;
    // The amount is a share of 2000 ms, applied to both sides of the base: 0.2 gives 4 ms each way
    // and 5 gives 100 ms each way.
    float amountPercent, rateHz;
    bool drawnSquare = false; // the delay LFOs' shape: +1 for the first half of the cycle, -1 after
};
const Motion sweep10 { "+-10 ms at 0.5 Hz", 0.5f, 0.5f };
const Motion sweep4 { "+-4 ms at 0.2 Hz", 0.2f, 0.2f };
// At 0.5 Hz a cycle lasts two seconds, so the drawn square holds 400 ms for one second and 200 ms
// for the next.
const Motion jump { "jumps between 200 and 400 ms", 5.0f, 0.5f, true };

// A stereo engine, fully wet, every band at baseMs on both sides, the delay
// LFOs (or the L one alone, linked) swept by the motion.
void setUp (EngineHarness& h, double fs, int fftIndex, int bands, const Motion* motion, bool linked, float feedback = 0.0f)
{
    h.channels = 2;
    h.set ("fftSize", (float) fftIndex);
    h.set ("bands", (float) bands);
    h.set ("mix", 100.0f);
    h.setAllBands (kindDelayL, baseMs);
    h.setAllBands (kindDelayR, baseMs);
    h.setAllBands (kindFeedback, feedback);
    // When linked, the loop below sets LFO 0 alone and leaves LFO 1 as it was, so the right
    // channel's motion has to come through the link.
    h.shared.controls.delayLink.store (linked);
    if (motion != nullptr)
        for (int lfo = 0; lfo < (linked ? 1 : 2); ++lfo)
        {
            h.set (ids::lfo (lfo, lfoRate), motion->rateHz);
            h.set (ids::lfo (lfo, lfoAmount), motion->amountPercent);
            if (motion->drawnSquare)
            {
                auto& shape = h.shared.controls.lfoShapes[(size_t) lfo];
                // The first half of the points is +1 and the rest -1. They are filled in before
                // the shape is marked as drawn, so the flag never announces a half-written square.
                for (int k = 0; k < LfoShape::numPoints; ++k)
                    shape.points[(size_t) k].store (k < LfoShape::numPoints / 2 ? 1.0f : -1.0f);
                shape.drawn.store (true);
            }
        }
    // Prepared last, so the engine starts with these settings in place instead of moving to them
    // from the defaults during the first blocks.
    h.prepare (fs, 512);
}

std::string labelOf (double fs, int fftIndex, int bands)
{
    return std::to_string ((int) fs) + " Hz, N " + std::to_string (fftSizeTable[(size_t) fftIndex]) + ", "
           + std::to_string (bands) + " bands";
}
} // namespace

TEST (Motion, SweptDelaysKeepTheLevelOfTheStillDelay)
{
    // The sweeps' limit, and the jumps' (wider: their 100 ms ramps move the
    // delay by two frames a hop at N = 4096).
    const double sweepLimit = -listeningTarget ("motion", "sweepDipDb"), jumpLimit = -listeningTarget ("motion", "jumpDipDb");
    struct Row
    {
        double fs;
        int fftIndex, bands;
        Sound sound;
        const Motion& motion;
        bool linked;
        double limitDb;
        double sineHz = 1000.0;
    };
    // The last rows: a tone whose bins straddle the turn beyond which moving
    // bins are held, at the sweep's fastest (at 330 Hz, N 1024, bins 7 and 8).
    // Held on one side and exact on the other, it beat with itself by up to 9 dB.
    const std::vector<Row> rows {
        { 48000.0, 3, 10, Sound::sine, sweep10, false, sweepLimit },  { 44100.0, 2, 10, Sound::sine, sweep4, true, sweepLimit },
        { 48000.0, 0, 4, Sound::sine, sweep10, true, sweepLimit },    { 44100.0, 3, 2, Sound::chord, sweep10, false, sweepLimit },
        { 48000.0, 1, 10, Sound::chord, sweep4, false, sweepLimit },  { 48000.0, 2, 4, Sound::chord, sweep10, true, sweepLimit },
        { 48000.0, 3, 10, Sound::pink, sweep10, false, sweepLimit },  { 44100.0, 0, 10, Sound::pink, sweep10, true, sweepLimit },
        { 48000.0, 2, 2, Sound::pink, sweep4, false, sweepLimit },    { 44100.0, 3, 10, Sound::pink, jump, false, jumpLimit },
        { 48000.0, 3, 4, Sound::pink, jump, false, jumpLimit },
        { 44100.0, 1, 10, Sound::sine, sweep10, false, sweepLimit, 329.63 }, { 48000.0, 1, 10, Sound::sine, sweep10, true, sweepLimit, 329.63 },
        { 44100.0, 0, 10, Sound::sine, sweep10, false, sweepLimit, 660.0 },
    };
    for (const auto& row : rows)
    {
        // For the noise, ten seconds of the sweep's cycles (averaged over them: a 50 ms
        // power of two different stretches of noise differs by chance); one cycle for the tones.
        const double period = 1.0 / row.motion.rateHz;
        const double cycles = row.sound == Sound::pink ? std::floor (10.0 / period) : 1.0;
        const double seconds = 0.8 + cycles * period;
        const int samples = (int) (seconds * row.fs);
        Signal input { sound (row.sound, samples, row.fs, 5, row.sineHz), sound (row.sound, samples, row.fs, 6, row.sineHz) };

        EngineHarness still, moving;
        setUp (still, row.fs, row.fftIndex, row.bands, nullptr, row.linked);
        setUp (moving, row.fs, row.fftIndex, row.bands, &row.motion, row.linked);
        auto a = still.render (input), b = moving.render (input);
        const auto from = (size_t) (0.8 * row.fs), to = (size_t) samples - (size_t) (0.03 * row.fs);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto label = labelOf (row.fs, row.fftIndex, row.bands) + ", " + nameOf (row.sound, row.sineHz) + ", "
                               + row.motion.name + (row.linked ? ", linked" : "") + ", channel " + std::to_string (ch);
            const double dip = row.sound == Sound::pink
                                   ? deepestDip (noiseBand (b[(size_t) ch], row.fs), noiseBand (a[(size_t) ch], row.fs), from,
                                                 from + (size_t) (cycles * period * row.fs), row.fs, period)
                                   : deepestDip (b[(size_t) ch], a[(size_t) ch], from, to, row.fs);
            EXPECT_GT (dip, row.limitDb) << label;
        }
    }
}

TEST (Motion, JumpingDelaysPassWithin3dB)
{
    struct Row
    {
        double fs;
        int fftIndex;
        Sound sound;
        bool squareLfo; // a drawn square between 200 and 400 ms, else the band knobs from 200 to 400 ms at once
    };
    const std::vector<Row> rows { { 48000.0, 0, Sound::sine, false }, { 44100.0, 3, Sound::sine, false },
                                  { 48000.0, 2, Sound::chord, false }, { 48000.0, 3, Sound::chord, true },
                                  { 44100.0, 1, Sound::sine, true } };
    const double limit = -listeningTarget ("motion", "jumpDipDb");
    for (const auto& row : rows)
    {
        const int samples = (int) (3.0 * row.fs);
        Signal input { sound (row.sound, samples, row.fs, 5), sound (row.sound, samples, row.fs, 5) };
        EngineHarness still, moving;
        setUp (still, row.fs, row.fftIndex, 10, nullptr, false);
        setUp (moving, row.fs, row.fftIndex, 10, row.squareLfo ? &jump : nullptr, false);
        Signal out;
        if (row.squareLfo)
            out = moving.render (input);
        else
        {
            moving.setAllBands (kindDelayL, 200.0f);
            moving.setAllBands (kindDelayR, 200.0f);
            moving.prepare (row.fs, 512);
            const int half = samples / 2;
            Signal first { std::vector<float> (input[0].begin(), input[0].begin() + half),
                           std::vector<float> (input[1].begin(), input[1].begin() + half) };
            Signal second { std::vector<float> (input[0].begin() + half, input[0].end()),
                            std::vector<float> (input[1].begin() + half, input[1].end()) };
            out = moving.render (first);
            moving.setAllBands (kindDelayL, 400.0f);
            moving.setAllBands (kindDelayR, 400.0f);
            const auto rest = moving.render (second);
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), rest[(size_t) ch].begin(), rest[(size_t) ch].end());
        }
        const auto reference = still.render (input);
        const auto from = (size_t) (0.8 * row.fs), to = (size_t) samples - (size_t) (0.03 * row.fs);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT (deepestDip (out[(size_t) ch], reference[(size_t) ch], from, to, row.fs), limit)
                << labelOf (row.fs, row.fftIndex, 10) << ", " << nameOf (row.sound)
                << (row.squareLfo ? ", drawn square LFO" : ", band knobs 200 to 400 ms") << ", channel " << ch;
    }
}

TEST (Motion, ClicksLandAtTheDelayInForceWhileItMoves)
{
    struct Row
    {
        double fs;
        int fftIndex, bands;
    };
    const std::vector<Row> rows { { 48000.0, 0, 10 }, { 44100.0, 1, 4 }, { 48000.0, 2, 2 }, { 44100.0, 3, 10 }, { 48000.0, 3, 4 } };
    const double offsetMs = listeningTarget ("motion", "clickMs"), widthMs = listeningTarget ("motion", "clickWidthMs");
    for (const auto& row : rows)
    {
        EngineHarness h;
        setUp (h, row.fs, row.fftIndex, row.bands, &sweep10, false);
        const int N = fftSizeTable[(size_t) row.fftIndex];
        const int samples = (int) (4.5 * row.fs);
        auto input = makeSignal (2, samples);
        std::vector<int> clicks;
        for (int c = (int) (0.5 * row.fs); c < samples - (int) (0.5 * row.fs); c += (int) (0.25 * row.fs))
        {
            clicks.push_back (c);
            input[0][(size_t) c] = input[1][(size_t) c] = 0.9f;
        }
        const auto out = h.render (input);
        // Frame f, centred half a frame before its end, takes the delay of an LFO advanced f + 1 hops.
        const auto delayAt = [&] (double t) { return 0.001 * (baseMs + 2000.0 * 0.005 * std::sin (2.0 * pi * 0.5 * (t + N / 2.0 / row.fs))); };
        for (int ch = 0; ch < 2; ++ch)
            for (const int c : clicks)
            {
                double arrival = c / row.fs + baseMs * 0.001;
                for (int k = 0; k < 6; ++k)
                    arrival = c / row.fs + delayAt (arrival);
                const auto from = (size_t) (c + N + (int) (0.26 * row.fs)), to = (size_t) (c + N + (int) (0.34 * row.fs));
                double energy = 0.0, moment = 0.0, spread = 0.0;
                for (size_t i = from; i < to; ++i)
                {
                    const double e = (double) out[(size_t) ch][i] * out[(size_t) ch][i];
                    energy += e;
                    moment += e * (double) (i - (size_t) N);
                }
                const double centroid = moment / energy;
                for (size_t i = from; i < to; ++i)
                {
                    const double d = (double) (i - (size_t) N) - centroid;
                    spread += d * d * out[(size_t) ch][i] * out[(size_t) ch][i];
                }
                const auto label = labelOf (row.fs, row.fftIndex, row.bands) + ", channel " + std::to_string (ch) + ", click at "
                                   + std::to_string (c / row.fs) + " s";
                EXPECT_NEAR ((centroid / row.fs - arrival) * 1000.0, 0.0, offsetMs) << label;
                EXPECT_LE (std::sqrt (spread / energy) / row.fs * 1000.0, widthMs) << label << ": echo width";
            }
    }
}

TEST (Motion, FeedbackOnAMovingDelayNeverGrows)
{
    struct Row
    {
        double fs;
        int fftIndex;
    };
    const std::vector<Row> rows { { 48000.0, 0 }, { 44100.0, 1 }, { 48000.0, 2 }, { 48000.0, 3 } };
    constexpr int passes = 20;
    const double riseDb = listeningTarget ("motion", "feedbackRiseDb"), extraLossDb = listeningTarget ("motion", "feedbackExtraLossDb");
    for (const auto& row : rows)
    {
        EngineHarness h;
        setUp (h, row.fs, row.fftIndex, 10, &sweep10, false, 95.0f);
        const int N = fftSizeTable[(size_t) row.fftIndex];
        const auto lead = (size_t) (0.1 * row.fs);
        auto input = makeSignal (2, (int) (lead + (passes + 1.5) * 0.31 * row.fs) + N);
        // A snare-like hit: noise over a 200 Hz body, both decaying in 2 ms. The
        // body's bins turn slowly and keep the exact rotation; a whole-frame
        // step of theirs while the hit passes would repeat part of it.
        const auto hit = testHit (row.fs, 0.01, 3, 0.3);
        for (size_t i = 0; i < hit.size(); ++i)
            input[0][lead + i] = input[1][lead + i] = hit[i];
        const auto out = h.render (input);
        const auto env = windowedPower (out[0], (int) (0.001 * row.fs));
        size_t previous = lead + (size_t) N;
        std::vector<double> levels;
        for (int k = 0; k < passes; ++k)
        {
            const size_t from = previous + (size_t) (0.27 * row.fs), to = std::min (env.size(), previous + (size_t) (0.33 * row.fs));
            const auto peak = (size_t) (std::max_element (env.begin() + (std::ptrdiff_t) from, env.begin() + (std::ptrdiff_t) to) - env.begin());
            double e = 0.0;
            for (size_t i = peak - (size_t) (0.02 * row.fs); i < peak + (size_t) (0.02 * row.fs); ++i)
                e += (double) out[0][i] * out[0][i];
            levels.push_back (e);
            previous = peak;
        }
        const auto label = labelOf (row.fs, row.fftIndex, 10);
        for (int k = 1; k < passes; ++k)
            EXPECT_LE (10.0 * std::log10 (levels[(size_t) k] / levels[(size_t) k - 1]), riseDb) << label << ", pass " << k;
        // A time-domain delay loses 20 log10 0.95 a pass; allow extraLossDb over the twenty.
        const double lossPerPass = 10.0 * std::log10 (levels.back() / levels.front()) / (passes - 1);
        EXPECT_GT (lossPerPass, 20.0 * std::log10 (0.95) - extraLossDb / (passes - 1)) << label;
    }
}

TEST (Motion, OnceStillAgainTheTablesAreTheStillEnginesBitForBit)
{
    struct Row
    {
        double fs;
        int fftIndex, bands;
        float feedback;
    };
    const std::vector<Row> rows { { 48000.0, 0, 10, 0.0f }, { 44100.0, 2, 4, 95.0f }, { 48000.0, 3, 2, 50.0f } };
    for (const auto& row : rows)
    {
        EngineHarness moving, still;
        setUp (moving, row.fs, row.fftIndex, row.bands, &sweep10, false, row.feedback);
        setUp (still, row.fs, row.fftIndex, row.bands, nullptr, false, row.feedback);
        const int samples = (int) (1.5 * row.fs);
        Signal input { sound (Sound::pink, samples, row.fs, 1), sound (Sound::pink, samples, row.fs, 2) };
        moving.render (input);
        // The sweep stops where it is; the bands are set to the delay it stopped at.
        for (int lfo = 0; lfo < 2; ++lfo)
            moving.set (ids::lfo (lfo, lfoAmount), 0.0f);
        // The second render gives the moving engine 1.5 s to settle. The engines have now played
        // different lengths, which is fine because their tables are compared and not their audio.
        moving.render (input);
        still.render (input);
        const auto label = labelOf (row.fs, row.fftIndex, row.bands) + ", feedback " + std::to_string ((int) row.feedback);
        const auto a = moving.view(), b = still.view();
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = a.channels[(size_t) ch].tables.inspect();
            const auto y = b.channels[(size_t) ch].tables.inspect();
            int differing = 0;
            // The comparison has no tolerance, and a bin counts once however many of its five
            // values differ, so the failure message gives the number of bins affected.
            for (int bin = 0; bin < a.numBins; ++bin)
                differing += (x.binRotation[(size_t) bin] != y.binRotation[(size_t) bin]
                              || x.binCorrection[(size_t) bin] != y.binCorrection[(size_t) bin]
                              || x.binTimeDomainFeedback[(size_t) bin] != y.binTimeDomainFeedback[(size_t) bin]
                              || x.binUnrotatedFeedback[(size_t) bin] != y.binUnrotatedFeedback[(size_t) bin]
                              || x.binDelayFrames[(size_t) bin] != y.binDelayFrames[(size_t) bin])
                                 ? 1
                                 : 0;
            EXPECT_EQ (differing, 0) << label << ", channel " << ch;
            EXPECT_EQ (x.numTimeDomainBins, y.numTimeDomainBins) << label << ", channel " << ch;
        }
    }
}
