// Every factory preset on a loud noise burst: the output stays below full
// scale, and the echoes die away below -100 dBFS within the tail the plug-in
// reports to the host (a host may stop processing after it).
#include "ProcessorHarness.h"
#include "processor/FactoryPresets.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

TEST (PresetSafety, NoPresetClipsOrRingsPastItsTail)
{
    constexpr double fs = 48000.0;
    constexpr int burst = 12000; // 0.25 s
    constexpr float quiet = 1.0e-5f;
    // The burst peaks at -6 dBFS, as loud as a mastered track's transients.
    const auto input = noise (2, burst, 7u, 0.5f);

    for (int i = 0; i < presets::count(); ++i)
    {
        const auto& name = presets::get (i).name;
        Harness h;
        h.playHead.bpm = 120.0;
        presets::apply (i, *h.processor);
        h.prepare (fs, 512);
        const double tail = h.processor->getTailLengthSeconds();
        const int latency = h.processor->getLatencySamples();
        // Checked for one second after the end of the reported tail.
        const auto tailEnd = (size_t) burst + (size_t) latency + (size_t) std::ceil (tail * fs);
        auto padded = makeSignal (2, (int) tailEnd + (int) fs);
        for (int c = 0; c < 2; ++c)
            std::copy (input[(size_t) c].begin(), input[(size_t) c].end(), padded[(size_t) c].begin());
        const auto out = h.render (padded);

        for (int c = 0; c < 2; ++c)
        {
            const auto& y = out[(size_t) c];
            const float peak = maxAbs (y, 0, y.size());
            EXPECT_LT (peak, 1.0f) << name << ", channel " << c << ": peak " << 20.0 * std::log10 (peak) << " dBFS";
            const float after = maxAbs (y, tailEnd, y.size());
            EXPECT_LT (after, quiet) << name << ", channel " << c << ": " << 20.0 * std::log10 (after) << " dBFS after the "
                                     << tail << " s tail";
            ::testing::Test::RecordProperty ((name + " peak dBFS " + juce::String (c)).toStdString(), juce::String (20.0 * std::log10 (peak), 1).toStdString());
        }
        ::testing::Test::RecordProperty ((name + " tail s").toStdString(), juce::String (tail, 2).toStdString());
    }
}
