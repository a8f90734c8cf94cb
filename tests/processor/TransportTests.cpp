// The host's play head turned into the engine's transport.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

// Checks what tempo and beat position the processor takes from a simulated play head by rendering
// a short signal and reading the values it publishes in its shared monitor state. The tests are
// tables of cases, and each row gets a fresh Harness, so no tempo or phase carries over from the
// row before. The play head and the settings are filled in before prepare and render, and the
// monitor is read after the render.
TEST (Transport, HostTempoFallsBackTo120)
{
    struct Row { const char* name; std::optional<double> bpm; bool hasPosition; double expected; };
    const std::vector<Row> rows {
        { "no position", 90.0, false, 120.0 }, { "no tempo", std::nullopt, true, 120.0 }, { "zero", 0.0, true, 120.0 },
        { "negative", -5.0, true, 120.0 }, { "NaN", std::nan (""), true, 120.0 }, { "90", 90.0, true, 90.0 },
    };
    for (const auto& row : rows)
    {
        Harness h;
        h.playHead.bpm = row.bpm;
        h.playHead.hasPosition = row.hasPosition;
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 64));
        EXPECT_EQ (h.processor->getSharedState().monitor.currentBpm.load(), row.expected) << row.name;
    }
}

TEST (Transport, BeatPositionReachesTheSyncedLfosOnlyWhilePlaying)
{
    // A synced Mix LFO of one beat per cycle, one frame of 512 samples at 48 kHz and 120 BPM.
    struct Row { const char* name; bool playing; std::optional<double> ppq; double expectedPhase; };
    // One beat lasts 0.5 s at 120 BPM, so 512 samples (about 0.01067 s) move a one-beat cycle by
    // about 0.0213. That is the phase expected when no usable beat position arrives and the LFO
    // starts from zero.
    const double freeRunning = 512.0 / 48000.0 / 0.5;
    // While playing, only the fraction of the beat counts: 10.25 starts the cycle at 0.25, and the
    // frame's advance brings it to about 0.2713.
    const std::vector<Row> rows {
        { "playing", true, 10.25, 0.25 + 512.0 / 48000.0 * 2.0 },
        { "stopped", false, 10.25, freeRunning },
        { "no beat position", true, std::nullopt, freeRunning },
        { "position not a number", true, std::nan (""), freeRunning },
    };
    for (const auto& row : rows)
    {
        Harness h;
        h.set ("lfoMix_sync", 1.0f);
        h.set ("lfoMix_div", 7.0f);
        h.playHead.bpm = 120.0;
        h.playHead.playing = row.playing;
        h.playHead.ppq = row.ppq;
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 512));
        EXPECT_NEAR (h.processor->getSharedState().monitor.lfoPhases[3].load(), row.expectedPhase, 1e-9) << row.name;
    }
}

// The desktop app's own tempo is used only where the host gives none; a host
// tempo still rules, and the setting is kept within 20..300 BPM.
TEST (Transport, FallbackTempoStandsInOnlyForAMissingHostTempo)
{
    // A fallback outside the range lands on the nearest limit (5 gives 20, 1000 gives 300), but
    // NaN has no nearest limit and must end as 120.
    struct Row { const char* name; double fallback; std::optional<double> hostBpm; bool hasPosition; double expected; };
    const std::vector<Row> rows {
        { "no play head position", 90.0, std::nullopt, false, 90.0 },
        { "position without a tempo", 90.0, std::nullopt, true, 90.0 },
        { "host tempo of zero", 90.0, 0.0, true, 90.0 },
        { "host tempo rules", 90.0, 140.0, true, 140.0 },
        { "below the range", 5.0, std::nullopt, true, 20.0 },
        { "above the range", 1000.0, std::nullopt, true, 300.0 },
        { "not a number", std::nan (""), std::nullopt, true, 120.0 },
    };
    for (const auto& row : rows)
    {
        Harness h;
        h.processor->setFallbackTempo (row.fallback);
        h.playHead.bpm = row.hostBpm;
        h.playHead.hasPosition = row.hasPosition;
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 64));
        EXPECT_EQ (h.processor->getSharedState().monitor.currentBpm.load(), row.expected) << row.name;
    }
}
