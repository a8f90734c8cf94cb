// The six LFOs, the band values they modulate, the value functions and the tail.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Fills the LFO's whole point table from the callback and only then raises its drawn flag.
void drawShape (SharedState& shared, int lfo, const std::function<float (int)>& point)
{
    auto& shape = shared.controls.lfoShapes[(size_t) lfo];
    for (int k = 0; k < LfoShape::numPoints; ++k)
        shape.points[(size_t) k].store (point (k));
    // Stored after the points, so that a reader who sees the flag set finds the complete shape and
    // not a half-written one.
    shape.drawn.store (true);
}

// With every point equal the output no longer depends on phase or rate, so a test can work out the
// modulation from the amount alone.
void drawConstant (SharedState& shared, int lfo, float value)
{
    drawShape (shared, lfo, [value] (int) { return value; });
}

double framePeriod (double fs, int hop) { return hop / fs; }
} // namespace

TEST (Lfo, AmountDeadZoneGivesExactlyZero)
{
    struct Row { float amount; bool zero; };
    for (const auto& row : std::vector<Row> { { 0.04f, true }, { -0.04f, true }, { 0.0f, true }, { 0.05f, false }, { -0.1f, false } })
    {
        // Written raw: the parameter's 0.1 step would snap these values.
        EngineHarness h;
        // Amounts are in percent, so 0.05 must come out as 0.0005 with the shape held at 1, while
        // 0.04 falls in the dead zone and must give exactly 0.
        h.setRaw ("lfoFeedback_amount", row.amount);
        drawConstant (h.shared, 2, 1.0f);
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 2048));
        const auto out = h.shared.monitor.lfoOutputs[2].load();
        if (row.zero)
            EXPECT_EQ (out, 0.0f) << row.amount;
        else
            EXPECT_NEAR (out, row.amount * 0.01f, 1e-7f) << row.amount;
    }
}

TEST (Lfo, CycleLengths)
{
    // Phase after ten frames of 512 samples at 48 kHz, free or synced at 120 BPM.
    struct Row { const char* name; bool sync; float rateOrDivision; double cycleSeconds; };
    // Synced rows carry an index into the LFO's division list. At 120 BPM a beat lasts 0.5 s, so
    // 4/1 is 16 beats or 8 s, 1/16T is a sixth of a beat, and 1/1D is 6 beats or 3 s.
    const std::vector<Row> rows {
        { "1 Hz", false, 1.0f, 1.0 },
        { "20 Hz", false, 20.0f, 0.05 },
        { "0.05 Hz", false, 0.05f, 20.0 },
        { "1/4 at 120", true, 7.0f, 0.5 },
        { "4/1 at 120", true, 19.0f, 8.0 },
        { "1/16T at 120", true, 0.0f, 0.5 / 6.0 },
        { "1/1D at 120", true, 14.0f, 3.0 },
    };
    const double T = framePeriod (48000.0, 512);
    EXPECT_NEAR (T, 0.0106667, 1e-7);
    for (const auto& row : rows)
    {
        EngineHarness h;
        for (int t = 0; t < numLfos; ++t)
        {
            h.set (ids::lfo (t, lfoSync), row.sync ? 1.0f : 0.0f);
            h.set (ids::lfo (t, row.sync ? lfoDiv : lfoRate), row.rateOrDivision);
        }
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 5120));
        // The stored phase counts whole cycles and is not wrapped: ten frames last 0.10667 s,
        // which at 20 Hz is 2.1333 cycles and at 0.05 Hz only 0.00533.
        for (int t = 0; t < numLfos; ++t)
            EXPECT_NEAR (h.view().lfoStates[(size_t) t].phase, 10.0 * T / row.cycleSeconds, 1e-9) << row.name << ", LFO " << t;
    }
}

TEST (Lfo, SyncedPhaseLocksToThePlayingHost)
{
    // Locking needs both a playing host and a valid position. Without either one the phase runs on
    // from zero at the synced rate, by T / 0.5 = 0.02133 cycles in this one frame.
    struct Row { const char* name; bool playing; bool hasPpq; double expectedPhase; };
    const double T = framePeriod (48000.0, 512);
    const std::vector<Row> rows {
        // The frame falls on the block's last sample: 512 samples after ppq 10.
        { "playing", true, true, 10.0 + 512.0 / 48000.0 * 2.0 },
        { "stopped", false, true, T / 0.5 },
        { "no position", true, false, T / 0.5 },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("lfoMix_sync", 1.0f);
        h.set ("lfoMix_div", 7.0f); // 1/4: one beat per cycle
        h.transport.bpm = 120.0;
        h.transport.playing = row.playing;
        h.transport.ppqValid = row.hasPpq;
        h.transport.ppqPosition = 10.0;
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 512));
        // This is the check that tells the rows apart: locked gives 10.02133 and free-running
        // 0.02133, and the monitor's wrapped phase below is 0.02133 for both.
        EXPECT_NEAR (h.view().lfoStates[3].phase, row.expectedPhase, 1e-9) << row.name;
        const double frac = row.expectedPhase - std::floor (row.expectedPhase);
        EXPECT_NEAR (h.shared.monitor.lfoPhases[3].load(), frac, 1e-9) << row.name;
    }
}

TEST (Lfo, JitterDrawsAreFixedBySeedAndCycle)
{
    struct Row { int64_t cycle, seed; double expected; };
    // The draw depends on nothing but cycle and seed, so the same pair gives the same value in any
    // run. Cycles before zero, as in the row with -1, must work too.
    const std::vector<Row> rows { { 0, 1, -0.9998208377510309 }, { 1, 1, 0.6953078061342239 }, { 5, 3, -0.5223859916441143 },
                                  { -1, 6, -0.6951286438852549 }, { 1000000, 2, -0.030467328149825335 } };
    for (const auto& row : rows)
        EXPECT_NEAR (LfoBank::jitterValue (row.cycle, row.seed), row.expected, 1e-6) << row.cycle << "/" << row.seed;

    // Jitter 100 % and no smoothing: the output is the step value of each cycle.
    EngineHarness h;
    h.set ("lfoDelayR_jitter", 100.0f);
    h.set ("lfoDelayR_amount", 100.0f);
    // At 20 Hz a frame advances the phase by 0.2133 cycles, so the 40 frames cross from cycle 0
    // into cycle 8 and each step is seen over several frames.
    h.set ("lfoDelayR_rate", 20.0f);
    h.prepare (48000.0, 512);
    for (int frame = 0; frame < 40; ++frame)
    {
        h.render (makeSignal (2, 512));
        const auto& state = h.view().lfoStates[1];
        // LFO 1 draws with seed 2. Flooring the unwrapped phase gives the cycle number, so the
        // value may change only when a new cycle begins.
        ASSERT_FLOAT_EQ (h.shared.monitor.lfoOutputs[1].load(), LfoBank::jitterValue ((int64_t) std::floor (state.phase), 2)) << frame;
    }
}

TEST (Lfo, WithoutJitterTheOutputIsTheWaveform)
{
    EngineHarness h;
    h.set ("lfoHighCut_amount", -50.0f);
    h.set ("lfoHighCut_offset", 25.0f);
    h.prepare (48000.0, 512);
    for (int frame = 0; frame < 20; ++frame)
    {
        h.render (makeSignal (2, 512));
        const double q = h.shared.monitor.lfoPhases[5].load();
        // The offset of 25 % is a quarter cycle added to the monitored phase only; the state's
        // phase stays without it. A state phase of 0 shows as 0.25, where the sine peaks and the
        // amount of -50 % gives -0.5.
        ASSERT_NEAR (q, std::fmod (h.view().lfoStates[5].phase + 0.25, 1.0), 1e-12);
        ASSERT_NEAR (h.shared.monitor.lfoOutputs[5].load(), -0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * q), 1e-6) << frame;
    }
}

TEST (Lfo, SmoothingHasAQuarterCycleTimeConstant)
{
    // 51.2 kHz and hops of 512 give frames of exactly 10 ms; at 1 Hz and
    // 100 % smoothing the time constant is 250 ms.
    EngineHarness h;
    h.set ("lfoMix_smooth", 100.0f);
    h.set ("lfoMix_amount", 100.0f);
    // The shape stays at 1 through the quarter cycle rendered here, so the smoother sees a plain
    // step.
    drawShape (h.shared, 3, [] (int k) { return k < 64 ? 1.0f : -1.0f; });
    h.prepare (51200.0, 512);
    // 25 frames of 10 ms make one time constant of 250 ms, and a smoother starting from 0 has then
    // covered 1 - 1/e, or about 0.632, of the step.
    h.render (makeSignal (2, 512 * 25));
    EXPECT_NEAR (h.shared.monitor.lfoOutputs[3].load(), 1.0 - std::exp (-1.0), 1e-4);
}

TEST (Modulation, ModulateTargetRangesAndClamps)
{
    struct Row { int kind; float base, mod, expected; };
    // Kinds 0 to 3 add the modulation times their full range: 50 + 0.2 * 95 = 69 for kind 2. Kinds
    // 4 and 5 multiply by 10^(2 * mod), so 100 at 0.5 becomes 1000. Results are then clamped, kind
    // 4 to 20..2000 and kind 5 to 200..20000. The unknown kinds 7 and -1 behave like kind 0: 100 +
    // 0.5 * 2000 = 1100.
    const std::vector<Row> rows {
        { 0, 100.0f, 1.0f, 2000.0f }, { 0, 100.0f, -0.01f, 80.0f }, { 0, 100.0f, -1.0f, 0.0f }, { 1, 1900.0f, 0.1f, 2000.0f },
        { 2, 50.0f, 0.2f, 69.0f }, { 2, 50.0f, 1.0f, 95.0f }, { 2, 50.0f, -1.0f, 0.0f },
        { 3, 50.0f, 0.25f, 75.0f }, { 3, 50.0f, 0.6f, 100.0f },
        { 4, 200.0f, 1.0f, 2000.0f }, { 4, 200.0f, -1.0f, 20.0f }, { 4, 200.0f, 0.5f, 2000.0f }, { 4, 100.0f, 0.5f, 1000.0f },
        { 5, 2000.0f, 0.5f, 20000.0f }, { 5, 2000.0f, -0.5f, 200.0f }, { 5, 20000.0f, -1.0f, 200.0f },
        { 7, 100.0f, 0.5f, 1100.0f }, { -1, 100.0f, 0.5f, 1100.0f },
    };
    // The tolerance is relative plus a small absolute part, because a purely relative one would be
    // zero for the rows that expect 0.
    for (const auto& row : rows)
        EXPECT_NEAR (BandValues::modulateTarget (row.kind, row.base, row.mod), row.expected, row.expected * 1e-5f + 1e-4f)
            << "kind " << row.kind << " base " << row.base << " mod " << row.mod;
}

TEST (Modulation, CutLfosMoveTheEffectiveCuts)
{
    // Full modulation is a factor of 100 either way, so each result lands on a clamp: 200 Hz goes
    // to 20000 and stops at 2000, or to 2 and stops at 20.
    struct Row { const char* name; float shapeValue; float expectedLow, expectedHigh; };
    for (const auto& row : std::vector<Row> { { "up", 1.0f, 2000.0f, 20000.0f }, { "down", -1.0f, 20.0f, 200.0f } })
    {
        EngineHarness h;
        h.set ("lowCut", 200.0f);
        h.set ("highCut", 2000.0f);
        h.set ("lfoLowCut_amount", 100.0f);
        h.set ("lfoHighCut_amount", 100.0f);
        drawConstant (h.shared, 4, row.shapeValue);
        drawConstant (h.shared, 5, row.shapeValue);
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 512));
        EXPECT_NEAR (h.view().effectiveLowCut, row.expectedLow, row.expectedLow * 1e-5f) << row.name;
        EXPECT_NEAR (h.view().effectiveHighCut, row.expectedHigh, row.expectedHigh * 1e-5f) << row.name;
    }
}

TEST (Modulation, LinkedRightDelayFollowsTheLeftLfo)
{
    // Left is 150 + 0.5 * 2000 = 1150 ms. The right LFO has no shape or amount set here, so the
    // right delay moves off 150 only when the link hands it the left LFO.
    struct Row { bool linked; float expectedRight; };
    for (const auto& row : std::vector<Row> { { false, 150.0f }, { true, 1150.0f } })
    {
        EngineHarness h;
        h.set ("lfoDelayL_amount", 50.0f);
        drawConstant (h.shared, 0, 1.0f);
        h.shared.controls.delayLink.store (row.linked);
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 512));
        EXPECT_NEAR (h.engine.bandValues().getModulatedBandValue (1), row.expectedRight, 1e-3) << "linked " << row.linked;
        // Values lie three to a band, left delay first and right delay second, so index 4 = 1 * 3
        // + 1 is the right delay of band 1.
        EXPECT_NEAR (h.view().modulatedValues[(size_t) (4)], row.expectedRight, 1e-3) << "linked " << row.linked;
        EXPECT_NEAR (h.engine.bandValues().getModulatedBandValue (0), 1150.0f, 1e-3);
        EXPECT_NEAR (h.engine.bandValues().getMaxModulatedBandValue (2, 1), row.expectedRight, 1e-3) << "linked " << row.linked;
    }
}

TEST (Modulation, SyncedDelaysFollowTheTempo)
{
    struct Row { double bpm; int division; float expected; };
    // Delay divisions are numbered differently from the LFO's: one beat is 9 here (60000 / 140 =
    // 428.57 ms) but 7 there. Division 12 is four beats, which at 60 BPM would be 4000 ms and is
    // held to the 2000 ms limit.
    const std::vector<Row> rows { { 120.0, 6, 250.0f }, { 120.0, 2, 83.3333f }, { 120.0, 12, 2000.0f }, { 60.0, 12, 2000.0f },
                                  { 140.0, 9, 428.5714f }, { 120.0, 40, 2000.0f } };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("syncL", 1.0f);
        // Written raw so that the out-of-range division 40 reaches the engine as it is.
        h.setRaw ("band4_divL", (float) row.division);
        h.transport.bpm = row.bpm;
        h.prepare (48000.0, 512);
        h.render (makeSignal (2, 16));
        EXPECT_NEAR (h.engine.bandValues().getBandBaseValue (12), row.expected, 1e-3) << row.bpm << " BPM, division " << row.division;
        EXPECT_EQ (h.engine.bandValues().getBandBaseValue (13), 150.0f) << "the right side is not synced";
    }
    // The conversion itself has no 2000 ms limit; that is applied when the band's base value is
    // read. A negative division is accepted and gives a sixteenth of a beat, 500 / 16 = 31.25 ms.
    EXPECT_NEAR (BandValues::getSyncedDelayMs (12, 60.0), 4000.0f, 1e-3);
    EXPECT_NEAR (BandValues::getSyncedDelayMs (-3, 120.0), 31.25f, 1e-4);
}

TEST (Modulation, BandCentreFrequencies)
{
    struct Row { int band, numBands; float hz; };
    // Centres are spaced evenly in octaves over the nine from 31.25 Hz to 16 kHz: band 1 of 4 sits
    // 9 * 1 / 3 = 3 octaves up, at 250 Hz. A single band has no spacing to divide by and takes the
    // lowest centre.
    for (const auto& row : std::vector<Row> { { 0, 10, 31.25f }, { 5, 10, 1000.0f }, { 9, 10, 16000.0f }, { 1, 4, 250.0f },
                                               { 3, 4, 16000.0f }, { 1, 2, 16000.0f }, { 0, 1, 31.25f } })
        EXPECT_NEAR (BandValues::getBandCentreFrequency (row.band, row.numBands), row.hz, row.hz * 1e-6f) << row.band << "/" << row.numBands;
}

TEST (Modulation, BandValuesGlideOverATenthOfASecond)
{
    // 48 kHz, hops of 512: floor(93.75 * 0.1) = 9 frames.
    EngineHarness h;
    h.prepare (48000.0, 512);
    // Set after prepare, so the change glides instead of being the starting value. From 150 to
    // 1050 ms in 9 frames is 100 ms a frame: 250 after the first, 650 after the fifth.
    h.set ("band2_delayL", 1050.0f);
    std::vector<float> seen;
    for (int frame = 0; frame < 11; ++frame)
    {
        h.render (makeSignal (2, 512));
        seen.push_back (h.view().modulatedValues[(size_t) (6)]);
    }
    EXPECT_NEAR (seen[0], 250.0f, 1e-3);
    EXPECT_NEAR (seen[4], 650.0f, 1e-3);
    EXPECT_NEAR (seen[8], 1050.0f, 1e-3);
    // Compared exactly: once the glide ends the value must rest on its target, with no rounding
    // left over from the steps.
    EXPECT_EQ (seen[10], 1050.0f);
    EXPECT_EQ (h.engine.bandValues().getModulatedBandValue (6), 1050.0f) << "the band view shows the unsmoothed value";
}

TEST (Modulation, TailLength)
{
    struct Setting { const char* id; float value; };
    struct Row { const char* name; std::vector<Setting> settings; bool linked; double seconds; };
    // The tail is the longest delay at full LFO swing plus spray, times the number of passes the
    // feedback needs. With 50 % feedback that is 18 passes, so 1000 ms of spray on 150 ms gives
    // 1.15 * 18 s. Delay plus LFO stops at 2 s, but spray comes on top: 2 s becomes 3 s, and 508 s
    // becomes 762 s.
    const std::vector<Row> rows {
        { "defaults", {}, false, 0.15 },
        { "95 % feedback, 2 s", { { "band0_feedback", 95.0f }, { "band0_delayL", 2000.0f } }, false, 508.0 },
        { "2 s with full LFO", { { "band3_delayR", 2000.0f }, { "lfoDelayR_amount", 100.0f } }, false, 2.0 },
        { "inactive band ignored", { { "bands", 2.0f }, { "band5_feedback", 95.0f }, { "band5_delayL", 2000.0f } }, false, 0.15 },
        { "50 % feedback", { { "band1_feedback", 50.0f } }, false, 0.15 * 18.0 },
        { "feedback LFO counts", { { "lfoFeedback_amount", -50.0f } }, false, 0.15 * 17.0 },
        { "unlinked right delay", { { "lfoDelayL_amount", 50.0f }, { "lfoDelayR_amount", 0.0f } }, false, 1.15 },
        { "linked right delay", { { "lfoDelayL_amount", 25.0f }, { "band0_delayR", 1500.0f } }, true, 2.0 },
        { "spray", { { "spray", 400.0f } }, false, 0.55 },
        { "spray on every pass", { { "band1_feedback", 50.0f }, { "spray", 1000.0f } }, false, 1.15 * 18.0 },
        { "spray beyond 2 s", { { "band0_feedback", 95.0f }, { "band0_delayL", 2000.0f }, { "spray", 1000.0f } }, false, 762.0 },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        for (const auto& s : row.settings)
            h.set (s.id, s.value);
        h.shared.controls.delayLink.store (row.linked);
        // Asked without prepare or render, so the length must follow from the controls alone and
        // not from any processed audio.
        EXPECT_NEAR (h.engine.bandValues().getTailLengthSeconds(), row.seconds, 1e-4) << row.name;
    }
}
