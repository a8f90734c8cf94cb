// The band view's analyser on its own: a feed in, levels per bin out.
#include "CountingAllocator.h"
#include "GuiTestSupport.h"
#include "components/SpectrumAnalyser.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace forkline::test;

namespace
{
constexpr float floorDb = SpectrumAnalyser::floorDb;
} // namespace

TEST (SpectrumAnalyser, FindsTheToneWhereverTheRateComesFrom)
{
    struct Row { const char* name; double feedRate; double toneRate; };
    const std::vector<Row> rows {
        { "samples at 48 kHz", 48000.0, 48000.0 },
        { "no rate known yet: 44.1 kHz assumed", 0.0, 44100.0 },
    };
    for (const auto& row : rows)
    {
        forkline::AnalysisFeed feed;
        feed.setSampleRate (row.feedRate);
        SpectrumAnalyser analyser (feed);
        EXPECT_EQ (analyser.getSampleRate(), row.toneRate) << row.name;
        queueSine (feed, 1000.0, row.toneRate, 8192);
        EXPECT_TRUE (analyser.update()) << row.name;

        const auto& spectrum = analyser.getDisplaySpectrum();
        EXPECT_NEAR (peakBin (spectrum), 1000.0 * 4096.0 / row.toneRate, 1.0) << row.name;
        EXPECT_EQ (feed.getNumReady(), 0) << row.name;
        // The level at 1 kHz stands far above the level two octaves down.
        EXPECT_GT (analyser.levelBetween (990.0, 1010.0), analyser.levelBetween (247.0, 253.0) + 30.0f) << row.name;
        EXPECT_EQ (spectrum[0], floorDb) << row.name << ": bin 0 is never updated";
    }
}

TEST (SpectrumAnalyser, RisesAtOnceFallsByOneAndAHalfDecibelsAndAllocatesNothing)
{
    forkline::AnalysisFeed feed;
    feed.setSampleRate (48000.0);
    SpectrumAnalyser analyser (feed);
    EXPECT_FALSE (analyser.update()) << "nothing arrived: the floor stays";

    queueSine (feed, 1000.0, 48000.0, 4096);
    EXPECT_TRUE (analyser.update());
    const auto& spectrum = analyser.getDisplaySpectrum();
    const int bin = peakBin (spectrum);
    const auto peak = spectrum[(size_t) bin];
    // A 0.5 sine: |X| about 0.5 * 4096 / 4 = 512 at the Hann peak, / 1024 = 0.5 (-6 dB),
    // tilted by 3 dB per octave above 1 kHz (bin 85 is 996 Hz).
    EXPECT_NEAR (peak, -6.0f, 1.5f);

    const std::vector<float> silence (4096, 0.0f);
    const float* silentChannels[] { silence.data() };
    feed.push (silentChannels, 1, 4096);
    analyser.update();
    EXPECT_FLOAT_EQ (spectrum[(size_t) bin], peak - 1.5f);
    analyser.update();
    EXPECT_FLOAT_EQ (spectrum[(size_t) bin], peak - 3.0f);

    queueSine (feed, 500.0, 48000.0, 2000);
    allocations = 0;
    {
        ArmedAllocationCounter counting;
        analyser.update();
    }
    EXPECT_EQ (allocations.load(), 0);
}

TEST (SpectrumAnalyser, LevelKeepsPeaksOfWideSpansAndInterpolatesNarrowOnes)
{
    forkline::AnalysisFeed feed;
    feed.setSampleRate (48000.0);
    SpectrumAnalyser analyser (feed);
    queueSine (feed, 12000.0, 48000.0, 4096);
    analyser.update();
    const auto& spectrum = analyser.getDisplaySpectrum();
    const int bin = peakBin (spectrum); // 1024

    // A span of many bins keeps the highest.
    EXPECT_FLOAT_EQ (analyser.levelBetween (11900.0, 12100.0), spectrum[(size_t) bin]);
    // A span narrower than a bin is interpolated between its neighbours at its middle.
    const double hz0 = 50.0, hz1 = 51.0;
    const auto m = (hz0 + hz1) / 2.0 * 4096.0 / 48000.0;
    const int i = (int) m;
    EXPECT_NEAR (analyser.levelBetween (hz0, hz1), spectrum[(size_t) i] + (float) (m - i) * (spectrum[(size_t) i + 1] - spectrum[(size_t) i]), 1e-3f);
    // Beyond the last bin there is nothing.
    EXPECT_EQ (analyser.levelBetween (24000.0, 24100.0), floorDb);
}
