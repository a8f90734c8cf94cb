// The passes of MotionHold one by one, on a few bins of hand-made tables and
// delay memory: each table of cases names what a pass must do and what a
// fault in it would change.
#include "engine/BinDelayTables.h"
#include "engine/MotionHold.h"
#include "engine/MotionPasses.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

using namespace forkline;
using namespace forkline::motion;

namespace
{
constexpr int fftSize = 1024, hop = fftSize / overlap;

// A channel's exact tables for a few bins, every bin at the same delay, and
// MotionHold's state for them, synced to the tables.
struct PassFixture
{
    int numBins;
    std::vector<int> frames;
    std::vector<double> remainder;
    std::vector<float> feedback, rotation, correction, spectralFeedback, rotatedFeedback, loopFeedback, loop;
    int numLoopBins = 0;

    DelayTrack track;
    BinModes modes;
    BinPowers powers;
    HeldValues held;
    ExactTableValues exact;
    PeakAdvances peaks;

    // The delay memory: numFrames rows, the frame about to be processed `frame`.
    int numFrames = 64;
    int64_t frame = 40;
    std::vector<float> memory;

    explicit PassFixture (int bins, int wholeFrames = 30, double rest = 10.0)
        : numBins (bins), frames ((size_t) bins, wholeFrames), remainder ((size_t) bins, rest), feedback ((size_t) bins, 0.0f),
          rotation ((size_t) (2 * bins), 0.0f), correction ((size_t) bins, 1.0f), spectralFeedback ((size_t) bins, 0.0f),
          rotatedFeedback ((size_t) bins, 0.0f), loopFeedback ((size_t) bins, 0.0f), loop ((size_t) bins, 0.0f),
          memory ((size_t) (numFrames * 2 * bins), 0.0f)
    {
        for (int b = 0; b < bins; ++b)
            rotation[(size_t) (2 * b)] = 1.0f;
        track.prepare ((size_t) bins);
        modes.prepare ((size_t) bins);
        powers.prepare ((size_t) bins);
        held.prepare ((size_t) bins);
        exact.prepare ((size_t) bins);
        peaks.prepare ((size_t) bins);
        for (int b = 0; b < bins; ++b)
        {
            track.exactFrames[(size_t) b] = track.playedFrames[(size_t) b] = wholeFrames;
            track.exactRemainder[(size_t) b] = held.remainder[(size_t) b] = (float) rest;
        }
    }

    Tables tables()
    {
        return { frames.data(), remainder.data(), feedback.data(), rotation.data(), correction.data(), spectralFeedback.data(),
                 rotatedFeedback.data(), loopFeedback.data(), loop.data(), &numLoopBins };
    }
    DelayMemoryView view() const { return DelayMemoryView::of (memory.data(), numFrames, numBins, frame); }
    float* row (int64_t f) { return memory.data() + view().slotOf (f) * (size_t) (2 * numBins); }

    // Moves every bin's exact delay on by `samples` and follows it for one frame.
    bool follow (double samples)
    {
        for (auto& r : remainder)
            r += samples;
        const auto t = tables();
        return followDelays (t, track, modes, powers, held, numBins, fftSize);
    }
};

const char* nameOf (BinMode m)
{
    return m == BinMode::exact ? "exact" : m == BinMode::held ? "held" : m == BinMode::gliding ? "gliding" : "follows";
}
} // namespace

TEST (MotionPasses, TurnsAreClassedByHowFarTheExactRotationMovesInAHop)
{
    // Bin b turns by 2 pi b dD / N for a move of dD samples; the hold
    // threshold is pi / 8, so bin 8 turns by pi / 8 for dD = N / 128.
    struct Row
    {
        const char* name;
        BinMode mode;
        double move; // samples
        Turn expected;
    };
    const double atThreshold = fftSize / 128.0;
    const std::vector<Row> rows {
        { "still", BinMode::exact, 0.0, Turn::small },
        { "under the threshold", BinMode::exact, 0.9 * atThreshold, Turn::small },
        { "between once and twice it", BinMode::exact, 1.5 * atThreshold, Turn::between },
        { "beyond twice it", BinMode::exact, 2.1 * atThreshold, Turn::large },
        { "beyond twice it, backwards", BinMode::exact, -2.1 * atThreshold, Turn::large },
        { "a bin that follows the exact rotation", BinMode::follows, 2.1 * atThreshold, Turn::large },
        { "a held bin (held already)", BinMode::held, 2.1 * atThreshold, Turn::small },
        { "a gliding bin", BinMode::gliding, 2.1 * atThreshold, Turn::small },
    };
    for (const auto& row : rows)
    {
        PassFixture f (9);
        f.modes.mode[8] = row.mode;
        f.remainder[8] += row.move;
        const bool between = classifyTurns (f.tables(), f.track, f.modes, f.numBins, fftSize);
        EXPECT_EQ ((int) f.modes.turn[8], (int) row.expected) << row.name;
        EXPECT_EQ (between, row.expected == Turn::between) << row.name;
    }
}

TEST (MotionPasses, HeldBinsMeetExactOnesInAValleyOfTheSpectrum)
{
    // Bins 2 to 5 turn between one and two thresholds and follow the exact
    // rotation; bin 6 holds. The held bins start at the valley: the lowest
    // bin 20 dB under the run's strongest, else the weakest where it is 3 dB
    // under the held bin above; nowhere while a bin of the run is unmeasured.
    struct Row
    {
        const char* name;
        std::vector<float> power; // bins 2 to 5
        float edgePower;          // bin 6
        bool allMeasured;
        int firstHeld; // 6: none of the run
    };
    const std::vector<Row> rows {
        { "a valley 20 dB down", { 1.0f, 0.005f, 1.0f, 1.0f }, 1.0f, true, 3 },
        { "no such valley, the weakest 3 dB under the edge", { 1.0f, 0.4f, 1.0f, 1.0f }, 1.0f, true, 3 },
        { "no such valley, the weakest not 3 dB under the edge", { 1.0f, 0.6f, 1.0f, 1.0f }, 1.0f, true, 6 },
        { "a bin of the run not measured yet", { 1.0f, 0.005f, 1.0f, 1.0f }, 1.0f, false, 6 },
    };
    for (const auto& row : rows)
    {
        PassFixture f (8);
        for (int b = 2; b < 6; ++b)
        {
            f.modes.mode[(size_t) b] = BinMode::follows;
            f.modes.turn[(size_t) b] = Turn::between;
            f.powers.smoothed[(size_t) b] = row.power[(size_t) (b - 2)];
            f.powers.measured[(size_t) b] = row.allMeasured || b != 4 ? 1 : 0;
        }
        f.modes.mode[6] = BinMode::held;
        f.powers.smoothed[6] = row.edgePower;
        f.powers.measured[6] = 1;
        placeMeetings (f.modes, f.powers, f.numBins);
        for (int b = 2; b < 6; ++b)
            EXPECT_EQ ((int) f.modes.turn[(size_t) b], (int) (b >= row.firstHeld ? Turn::large : Turn::small))
                << row.name << ", bin " << b;
    }
}

TEST (MotionPasses, ModesMoveOnAsTheDelayMovesAndSettles)
{
    // One bin at 30 frames: its delay moves for a frame, then is still for a
    // number of frames. A held bin holds through three still frames (a sweep's
    // turning point) and glides back from the fourth; one that follows the
    // exact rotation plays the exact values again from the fourth, unless a
    // transient is passing.
    struct Row
    {
        const char* name;
        BinMode start;
        Turn turn;
        int stillFrames;
        uint8_t transient;
        BinMode expected;
    };
    const std::vector<Row> rows {
        { "exact, moving fast: starts holding", BinMode::exact, Turn::large, 0, 0, BinMode::held },
        { "exact, moving slowly: follows", BinMode::exact, Turn::small, 0, 0, BinMode::follows },
        { "held, still 1 frame", BinMode::held, Turn::small, 1, 0, BinMode::held },
        { "held, still 3 frames", BinMode::held, Turn::small, 3, 0, BinMode::held },
        { "held, still 4 frames", BinMode::held, Turn::small, 4, 0, BinMode::gliding },
        { "follows, still 3 frames", BinMode::follows, Turn::small, 3, 0, BinMode::follows },
        { "follows, still 4 frames", BinMode::follows, Turn::small, 4, 0, BinMode::exact },
        { "follows, still 4 frames, a transient passing", BinMode::follows, Turn::small, 4, 5, BinMode::follows },
        { "follows, turning faster: held", BinMode::follows, Turn::large, 0, 0, BinMode::held },
    };
    for (const auto& row : rows)
    {
        PassFixture f (2);
        f.modes.mode[1] = row.start;
        f.modes.turn[1] = row.turn;
        f.modes.transient[1] = row.transient;
        f.follow (3.0);
        for (int k = 0; k < row.stillFrames; ++k)
            f.follow (0.0);
        EXPECT_STREQ (nameOf (f.modes.mode[1]), nameOf (row.expected)) << row.name;
    }
}

TEST (MotionPasses, AStillExactBinPlaysTheExactValuesAgain)
{
    // Bin 7 exact and still, with stale held values and played frames: it
    // plays the tables' frames, rotation and remainder and takes no step,
    // whether most bins are followed one by one (all still) or most sweep.
    struct Row
    {
        const char* name;
        int sweepingBins; // bins 0 to sweepingBins - 1 held, their delay moving
    };
    const std::vector<Row> rows { { "every bin still", 0 }, { "most bins sweeping", 6 } };
    for (const auto& row : rows)
    {
        PassFixture f (8);
        for (int b = 0; b < row.sweepingBins; ++b)
        {
            f.modes.mode[(size_t) b] = BinMode::held;
            f.remainder[(size_t) b] += 3.0;
        }
        f.rotation[14] = 0.6f;
        f.rotation[15] = 0.8f;
        f.held.rotation[7] = { 0.0f, 1.0f };
        f.held.remainder[7] = 99.0f;
        f.track.playedFrames[7] = 31;
        f.track.steps[7] = 5;
        f.follow (0.0);
        EXPECT_STREQ (nameOf (f.modes.mode[7]), "exact") << row.name;
        EXPECT_EQ (f.track.playedFrames[7], 30) << row.name;
        EXPECT_EQ (f.track.steps[7], 0) << row.name;
        EXPECT_EQ (f.held.rotation[7], std::complex<float> (0.6f, 0.8f)) << row.name;
        EXPECT_EQ (f.held.remainder[7], 10.0f) << row.name;
        for (int b = 0; b < row.sweepingBins; ++b)
            EXPECT_STREQ (nameOf (f.modes.mode[(size_t) b]), "held") << row.name << ", bin " << b;
    }
}

TEST (MotionPasses, HeldBinsStepTheirWholeFramesInTheirBlocksTurn)
{
    // Every bin held, its exact delay a frame longer at once: block k of 32
    // bins takes the step k hops later (eight blocks, then round again), so
    // that a band does not dip all in one hop.
    struct Row
    {
        int bin, hopsLate;
    };
    const std::vector<Row> rows { { 0, 0 }, { 31, 0 }, { 32, 1 }, { 100, 3 }, { 255, 7 }, { 256, 0 }, { 300, 1 } };
    PassFixture f (320);
    for (auto& m : f.modes.mode)
        m = BinMode::held;
    for (auto& n : f.frames)
        n += 1;
    std::vector<int> steppedAt ((size_t) f.numBins, -1);
    for (int k = 0; k < 10; ++k)
    {
        f.follow (k == 0 ? 1.0 : 0.0);
        for (int b = 0; b < f.numBins; ++b)
            if (f.track.steps[(size_t) b] != 0)
            {
                EXPECT_EQ (steppedAt[(size_t) b], -1) << "bin " << b << " stepped twice";
                EXPECT_EQ (f.track.steps[(size_t) b], 1) << "bin " << b;
                steppedAt[(size_t) b] = k;
            }
    }
    for (const auto& row : rows)
        EXPECT_EQ (steppedAt[(size_t) row.bin], row.hopsLate) << "bin " << row.bin;
}

TEST (MotionPasses, AnOnsetAnchorsItsGroupAndKeepsItsFrames)
{
    // One group of eight held bins that stepped a frame this hop, reading 30
    // frames back; the memory there is steady, or rises 10 dB a frame ahead.
    struct Row
    {
        const char* name;
        float nowLevel, aheadLevel;
        bool onset;
    };
    const std::vector<Row> rows {
        { "steady", 1.0f, 1.0f, false },
        { "rising 10 dB ahead", 1.0f, 10.0f, true },
        { "rising 3 dB ahead", 1.0f, 2.0f, false },
        { "rising out of silence by less than the floor", 0.0f, 1.0e-14f, false },
    };
    for (const auto& row : rows)
    {
        PassFixture f (8);
        const int64_t source = f.frame - 30;
        for (int b = 0; b < f.numBins; ++b)
        {
            f.modes.mode[(size_t) b] = BinMode::held;
            f.track.steps[(size_t) b] = 1;
            f.held.rotation[(size_t) b] = { 0.0f, 1.0f };
            f.powers.smoothed[(size_t) b] = row.nowLevel;
            f.powers.measured[(size_t) b] = 1;
            f.row (source)[2 * b] = std::sqrt (row.nowLevel);
            f.row (source + 1)[2 * b] = std::sqrt (row.aheadLevel);
        }
        const bool anyStep = watchOnsets (f.tables(), f.view(), f.track, f.modes, f.powers, f.held, f.numBins, fftSize);
        EXPECT_EQ (anyStep, ! row.onset) << row.name;
        for (int b = 0; b < f.numBins; ++b)
        {
            EXPECT_EQ (f.modes.transient[(size_t) b], row.onset ? transientFrames : 0) << row.name << ", bin " << b;
            EXPECT_EQ (f.track.steps[(size_t) b], row.onset ? 0 : 1) << row.name << ", bin " << b;
            // Anchored: the tables' rotation (1), not the held one (i).
            EXPECT_EQ (f.held.rotation[(size_t) b], row.onset ? std::complex<float> (1.0f, 0.0f) : std::complex<float> (0.0f, 1.0f))
                << row.name << ", bin " << b;
        }
    }
}

TEST (MotionPasses, EachGroupSumsItsOwnMovingBinsInOrder)
{
    // Ten groups of eight bins (eight groups summed together, two after
    // them) with powers of mixed sizes, so that a sum in another order or
    // over another group's bins comes out different. A group's power now and
    // recent high are the sums over its moving bins in bin order; exact bins
    // (their powers stale, from before) count for nothing. The one group whose
    // memory rises 10 dB a frame ahead sees an onset.
    struct Row
    {
        const char* name;
        int risingGroup; // -1: none
        int exactEvery;  // every exactEvery-th bin exact (0: none)
    };
    const auto levelOf = [] (int b) { return b % 4 == 1 ? 16777216.0f : 1.0f + 0.01f * (float) (b % 5); };
    const auto highOf = [levelOf] (int b) { return levelOf (b) * (b % 3 == 0 ? 1.0f : 1.001f); };
    const std::vector<Row> rows {
        { "every bin moving, none rising", -1, 0 },
        { "every bin moving, the first group rising", 0, 0 },
        { "every third bin exact, the sixth group rising", 5, 3 },
        { "every fifth bin exact, the last group rising", 9, 5 },
    };
    for (const auto& row : rows)
    {
        PassFixture f (80);
        const int64_t source = f.frame - 30;
        for (int b = 0; b < f.numBins; ++b)
        {
            const auto i = (size_t) b;
            const bool exact = row.exactEvery > 0 && b % row.exactEvery == 0;
            f.modes.mode[i] = exact ? BinMode::exact : BinMode::held;
            f.track.steps[i] = 1;
            f.powers.smoothed[i] = highOf (b);
            f.powers.now[i] = 1.0e9f; // stale
            f.powers.measured[i] = 1;
            const float level = levelOf (b);
            f.row (source)[2 * b] = std::sqrt (level);
            f.row (source + 1)[2 * b] = std::sqrt (b / onsetGroup == row.risingGroup ? 10.0f * level : level);
        }
        watchOnsets (f.tables(), f.view(), f.track, f.modes, f.powers, f.held, f.numBins, fftSize);
        for (int g = 0; g < f.numBins / onsetGroup; ++g)
        {
            float ahead = 0.0f, high = 0.0f;
            for (int b = g * onsetGroup; b < (g + 1) * onsetGroup; ++b)
                if (f.modes.mode[(size_t) b] != BinMode::exact)
                {
                    ahead += f.powers.now[(size_t) b];
                    high += highOf (b);
                }
            EXPECT_EQ (f.powers.groupAhead[(size_t) g], ahead) << row.name << ", group " << g;
            EXPECT_EQ (f.powers.groupHigh[(size_t) g], high) << row.name << ", group " << g;
            EXPECT_EQ (f.powers.calm[(size_t) (g * onsetGroup)], g == row.risingGroup ? 0 : 1) << row.name << ", group " << g;
        }
    }
}

TEST (MotionPasses, AStepAdvancesTheHeldRotationByThePartialsAdvance)
{
    // Bins 0 to 4 held, bin 2 the peak; bin 2 stepped by `step` frames onto
    // a memory in which bin 2 turns by `advance` radians a frame, steadily or
    // not. A steady partial turns the held rotation on by step times its
    // advance; without one (noise) the bin takes the exact rotation.
    struct Row
    {
        const char* name;
        double advance, wobble; // radians a frame, and the change of it every other frame
        int step;
        double expectedTurn; // of the held rotation; NAN: anchored to the exact (1)
    };
    const std::vector<Row> rows {
        { "a steady partial, one frame on", 0.7, 0.0, 1, 0.7 },
        { "a steady partial, two frames on", 0.7, 0.0, 2, 1.4 },
        { "a steady partial, a frame back", 0.7, 0.0, -1, -0.7 },
        { "an unsteady advance (noise)", 0.7, 1.0, 1, NAN },
    };
    for (const auto& row : rows)
    {
        PassFixture f (5);
        const int64_t source = f.frame - 30;
        for (int b = 0; b < f.numBins; ++b)
        {
            f.modes.mode[(size_t) b] = BinMode::held;
            f.powers.smoothed[(size_t) b] = b == 2 ? 1.0f : 0.1f;
            f.held.rotation[(size_t) b] = { 0.0f, 1.0f };
        }
        f.track.steps[2] = row.step;
        double phase = 0.0;
        for (int64_t s = source - steadyHops - 1; s <= source; ++s)
        {
            phase += row.advance + ((s & 1) != 0 ? row.wobble : 0.0);
            f.row (s)[4] = (float) std::cos (phase);
            f.row (s)[5] = (float) std::sin (phase);
        }
        advanceHeldRotations (f.tables(), f.view(), f.track, f.modes, f.powers, f.peaks, f.held, f.numBins);
        const auto r = f.held.rotation[2];
        if (std::isnan (row.expectedTurn))
            EXPECT_EQ (r, std::complex<float> (1.0f, 0.0f)) << row.name;
        else
            EXPECT_NEAR (std::arg (r / std::complex<float> (0.0f, 1.0f)), row.expectedTurn, 1.0e-4) << row.name;
        EXPECT_EQ (f.held.rotation[1], std::complex<float> (0.0f, 1.0f)) << row.name << ": a bin that did not step";
    }
}

TEST (MotionPasses, GlidingBinsTurnBackAtMostAStepAHop)
{
    struct Row
    {
        const char* name;
        double offset; // the held rotation's angle from the exact one
        bool exactNow;
        double expectedOffset;
    };
    const std::vector<Row> rows {
        { "within a step: exact", 0.3, true, 0.0 },
        { "a step and more away, ahead", 1.0, false, 1.0 - glideStep },
        { "a step and more away, behind", -1.0, false, -1.0 + glideStep },
    };
    for (const auto& row : rows)
    {
        PassFixture f (2);
        f.modes.mode[1] = BinMode::gliding;
        f.held.rotation[1] = std::polar (1.0f, (float) row.offset);
        const int notExact = glideBack (f.tables(), f.track, f.modes, f.held, f.numBins, fftSize);
        EXPECT_EQ (notExact, 1) << row.name;
        EXPECT_EQ (f.modes.mode[1] == BinMode::exact, row.exactNow) << row.name;
        EXPECT_NEAR (std::arg (f.held.rotation[1]), row.expectedOffset, 1.0e-5) << row.name;
    }
}

TEST (MotionPasses, HeldBinsFeedBackThroughTheLoopOnlyWhereItReachesTheirFrames)
{
    // A held bin has a fraction of a frame to carry. With feedback, it takes
    // the time-domain loop where it plays at least `overlap` whole frames (the
    // loop completes a memory frame overlap - 1 frames after writing it), and
    // the spectral loop unrotated below that. Still bins split alike.
    struct Row
    {
        const char* name;
        int frames;
        float feedback;
        bool loop;
    };
    const std::vector<Row> rows {
        { "30 frames", 30, 0.5f, true },
        { "4 frames", 4, 0.5f, true },
        { "3 frames", 3, 0.5f, false },
        { "1 frame", 1, 0.5f, false },
        { "30 frames, no feedback", 30, 0.0f, false },
    };
    for (const auto& row : rows)
    {
        PassFixture f (2, row.frames, 37.0);
        f.feedback.assign (2, row.feedback);
        f.held.plays[1] = 1;
        f.held.loopCorrection[1] = 1.25f;
        const bool changed = playHeld (f.tables(), f.track, f.held, f.exact, f.numBins);
        EXPECT_FALSE (changed) << row.name;
        EXPECT_EQ (f.loop[1] != 0.0f, row.loop) << row.name;
        EXPECT_EQ (f.numLoopBins, row.loop ? 1 : 0) << row.name;
        EXPECT_FLOAT_EQ (f.loopFeedback[1], row.loop ? row.feedback * 1.25f : 0.0f) << row.name;
        EXPECT_FLOAT_EQ (f.spectralFeedback[1], row.loop ? 0.0f : row.feedback) << row.name;

        // The still engine's tables for the same delay take the same side:
        // two bands, both at that delay, across the bins of the size.
        BinDelayTables still;
        still.prepare();
        constexpr int bins = fftSize / 2 + 1;
        const std::vector<float> cutWeight ((size_t) bins, 1.0f), feedback ((size_t) bins, row.feedback);
        BandMap bands;
        bands.update (2, bins, 48000.0, fftSize);
        const float ms = (float) ((row.frames * hop + 37.0) / 48.0);
        const float values[] = { ms, ms, 0.0f, ms, ms, 0.0f };
        still.update (bands, values, kindDelayL, 0.0f, cutWeight.data(), feedback.data(), { 48000.0, fftSize, hop, bins, 400 });
        ASSERT_EQ (still.wholeFrames()[100], row.frames) << row.name;
        EXPECT_EQ (still.timeDomainMask()[100] != 0.0f, row.loop) << row.name << ", still";
    }
}

TEST (MotionPasses, SyncForgetsEveryHoldAndMeasurement)
{
    // A sweep held for a while, over a memory of noise: then the size changes
    // (sync). No bin may be held, mid-step or measured from before.
    PassFixture f (64);
    MotionHold motion;
    motion.prepare (f.numBins);
    motion.sync (f.tables(), f.numBins);
    for (size_t i = 0; i < f.memory.size(); ++i)
        f.memory[i] = (float) std::sin (0.37 * (double) (i * i % 1013));
    for (int k = 0; k < 12; ++k)
    {
        for (auto& r : f.remainder)
            r += 9.0;
        motion.apply (f.tables(), f.view(), f.numBins, fftSize);
        ++f.frame;
    }
    ASSERT_TRUE (motion.active());
    int measured = 0;
    for (int b = 0; b < f.numBins; ++b)
        measured += motion.inspect().powers.measured[(size_t) b];
    ASSERT_GT (measured, 0) << "the sweep measured no power (the fixture shows nothing)";

    motion.sync (f.tables(), f.numBins);
    const auto v = motion.inspect();
    EXPECT_FALSE (motion.active());
    for (int b = 0; b < f.numBins; ++b)
    {
        const auto i = (size_t) b;
        EXPECT_EQ (v.modes.mode[i], BinMode::exact) << "bin " << b;
        EXPECT_EQ (v.powers.measured[i], 0) << "bin " << b;
        EXPECT_EQ (v.modes.late[i], 0) << "bin " << b;
        EXPECT_EQ (v.modes.transient[i], 0) << "bin " << b;
        EXPECT_EQ (v.track.playedFrames[i], f.frames[i]) << "bin " << b;
        EXPECT_EQ (v.track.exactRemainder[i], (float) f.remainder[i]) << "bin " << b;
    }
}
