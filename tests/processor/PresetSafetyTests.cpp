// Every factory preset on loud sound, short and sustained: the output stays
// below -1 dBFS, and the echoes die away below -100 dBFS within the tail the
// plug-in reports to the host (a host may stop processing after it). A burst
// is over before the feedback builds up; noise and a chord held for seconds
// let it build, and are where a preset that is safe on a burst clips.
// A preset that freezes in Hold or Onsets mode holds its last capture for as
// long as Freeze stays on, a drone by design: for those the tail is counted
// from switching Freeze off at the end of the input, as a player would, plus
// the Freeze Fade over which it lets go.
#include "ProcessorHarness.h"
#include "processor/FactoryPresets.h"
#include "engine/DspMath.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
constexpr double fs = 48000.0;
constexpr float inputPeak = 0.5f;       // -6 dBFS, as loud as a mastered track's transients
constexpr float outputLimit = 0.891251f; // -1 dBFS
constexpr float quiet = 1.0e-5f;        // -100 dBFS

float peakOf (const Signal& s)
{
    float peak = 0.0f;
    for (const auto& ch : s)
        peak = std::max (peak, maxAbs (ch, 0, ch.size()));
    return peak;
}

// Scaled to peak at -6 dBFS, with 5 ms fades in and out so that neither end clicks.
Signal normalisedAndFaded (Signal s)
{
    const float gain = inputPeak / peakOf (s);
    const auto fade = (size_t) (0.005 * fs);
    for (auto& ch : s)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] *= gain * (float) std::min (1.0, (double) std::min (i, ch.size() - 1 - i) / (double) fade);
    return s;
}

Signal pink (int samples)
{
    return normalisedAndFaded ({ pinkNoise (samples, 21u), pinkNoise (samples, 22u) });
}

// C3 G3 C4 E4 G4 C5, in both channels.
Signal sixNotes (int samples)
{
    const auto notes = chord (samples, fs, sixNoteChordHz, 1.0, 1.0);
    return normalisedAndFaded ({ notes, notes });
}

struct Input
{
    const char* name;
    Signal signal;
};

// Uniform white noise: of all noise with this peak, the loudest (the lowest
// crest factor), and the input that drives the presets hardest.
const std::vector<Input>& inputs()
{
    static const std::vector<Input> rows {
        { "white noise burst 0.25 s", noise (2, 12000, 7u, inputPeak) },
        { "white noise 3 s", normalisedAndFaded (noise (2, 3 * 48000, 8u)) },
        { "pink noise 3 s", pink (3 * 48000) },
        { "six-note chord 4 s", sixNotes (4 * 48000) },
    };
    return rows;
}
} // namespace

TEST (PresetSafety, NoPresetClipsOrRingsPastItsTail)
{
    for (int i = 0; i < presets::count(); ++i)
    {
        const auto& name = presets::get (i).name;
        for (const auto& input : inputs())
        {
            const auto row = name + ", " + input.name;
            Harness h;
            h.playHead.bpm = 120.0;
            presets::apply (i, *h.processor);
            h.prepare (fs, 512);
            // A preset that freezes tells the host its tail is endless: it is
            // checked as a user lets go of it, Freeze switched off at the end
            // of the input, for the echoes' tail and the fade out.
            const bool holds = h.get (ids::freeze) > 0.5f;
            EXPECT_EQ (std::isinf (h.processor->getTailLengthSeconds()), holds) << row;
            const double tail = h.processor->getEngine().getEchoTailLengthSeconds();
            const int latency = h.processor->getLatencySamples();
            const double letGo = holds ? h.get (ids::freezeFade) / 1000.0 : 0.0;
            // Checked for one second after the end of the reported tail.
            const auto length = input.signal[0].size();
            const auto tailEnd = length + (size_t) latency + (size_t) std::ceil ((tail + letGo) * fs);
            Signal played = makeSignal (2, (int) length), silence = makeSignal (2, (int) (tailEnd - length) + (int) fs);
            for (int c = 0; c < 2; ++c)
                std::copy (input.signal[(size_t) c].begin(), input.signal[(size_t) c].end(), played[(size_t) c].begin());
            auto out = h.render (played);
            if (holds)
                h.set (ids::freeze, 0.0f);
            const auto rest = h.render (silence);
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), rest[(size_t) c].begin(), rest[(size_t) c].end());

            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                const auto& y = out[(size_t) c];
                peak = std::max (peak, maxAbs (y, 0, y.size()));
                const float after = maxAbs (y, tailEnd, y.size());
                EXPECT_LT (after, quiet) << row << ", channel " << c << ": " << 20.0 * std::log10 (after) << " dBFS after the "
                                         << tail << " s tail";
            }
            EXPECT_LT (peak, outputLimit) << row << ": peak " << 20.0 * std::log10 (peak) << " dBFS";
            ::testing::Test::RecordProperty (row.toStdString() + " peak dBFS", juce::String (20.0 * std::log10 (peak), 1).toStdString());
            ::testing::Test::RecordProperty ((name + " tail s").toStdString(), juce::String (tail, 2).toStdString());
            ::testing::Test::RecordProperty ((name + " let go s").toStdString(), juce::String (letGo, 3).toStdString());
        }
    }
}
