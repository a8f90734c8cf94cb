#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// What MotionHold knows of each bin of one channel, in a few structs by what
// they hold. Each is a structure of arrays, one entry per bin, so that the
// passes that run over every bin (engine/MotionPasses.h) vectorise.
namespace forkline::motion
{
// What a bin plays. exact: the tables' own values. held: a rotation held
// where it was while the whole frames carry the delay. gliding: a held
// rotation moving back to the exact one. follows: the exact rotation, with
// the whole frames kept while a transient passes.
enum class BinMode : uint8_t
{
    exact,
    held,
    gliding,
    follows
};

// How far a bin that plays the exact rotation turns in this hop: by at most
// the hold threshold (it keeps playing the exact rotation), by more than
// twice it (it starts holding), or in between (it lies where held bins may
// meet exact ones, and the meeting decides). Each value is the number of
// those two thresholds the turn exceeds.
enum class Turn : uint8_t
{
    small = 0,
    between = 1,
    large = 2
};

// The tables' delay as the bin followed it, and the delay it plays.
struct DelayTrack
{
    std::vector<int> exactFrames;     // the tables' whole frames, as of the last frame followed
    std::vector<float> exactRemainder; // the tables' remainder, as of the last frame followed
    std::vector<int> playedFrames;    // the whole frames the bin plays
    std::vector<float> velocity;      // samples the exact delay moved in the last hop
    std::vector<int> steps;           // whole frames the played delay stepped this frame

    void prepare (size_t bins);
};

// Each bin's mode and the counts that move it from one mode to another.
struct BinModes
{
    std::vector<BinMode> mode;
    std::vector<uint8_t> stillFrames; // frames the exact delay has been still, up to settleFrames
    std::vector<uint8_t> late;        // hops a bin's step has waited for its turn
    std::vector<uint8_t> transient;   // frames left of a transient passing
    std::vector<Turn> turn;           // this frame's turn of the bins that play the exact rotation
    std::vector<uint8_t> caseByCase;  // this frame's bins that followDelays() follows one by one

    void prepare (size_t bins);
};

// The power each moving bin reads in the delay memory, for onsets and for
// finding partials' peaks. A bin that has just started moving has not been
// measured yet.
struct BinPowers
{
    std::vector<float> smoothed; // its recent high, falling by powerDecay a hop
    std::vector<float> now;      // this frame's (the larger of now and a frame ahead)
    std::vector<uint8_t> measured;
    std::vector<int> framesRead; // this frame's: the frames back the power was read at (-1: not read)
    std::vector<uint8_t> calm;   // this frame's: 1 where the bin's group saw no onset
    // This frame's, per whole onset group: the power now and the recent high of its moving bins, and whether any moves.
    std::vector<float> groupAhead, groupHigh;
    std::vector<uint8_t> groupMoving;

    void prepare (size_t bins);
};

// What a held bin plays in place of the tables' values.
struct HeldValues
{
    std::vector<std::complex<float>> rotation; // held, or the exact one of the last frame
    std::vector<float> remainder;              // the remainder the rotation stands for
    std::vector<float> correction;             // the output correction for that remainder
    // The time-domain loop's gain for that remainder, worked out when the loop
    // first needs it (known = 0 until then).
    std::vector<float> loopCorrection;
    std::vector<uint8_t> loopCorrectionKnown;
    std::vector<float> loopFeedback; // feedback times loopCorrection, this frame
    // 1 where the bin plays held values this frame (as wide as the values it
    // chooses between, so that the loop that plays them runs eight bins at a time)
    std::vector<uint32_t> plays;

    void prepare (size_t bins);
};

// The tables' exact values of the last frame, where the held ones were played.
struct ExactTableValues
{
    std::vector<std::complex<float>> rotation;
    std::vector<float> correction, spectralFeedback, rotatedFeedback, loopFeedback, loop;

    void prepare (size_t bins);
};

// Per peak bin: the memory frame its phase advance was last measured at, and
// the advance (so that the bins of one partial measure it once).
struct PeakAdvances
{
    std::vector<int64_t> source;
    std::vector<uint8_t> measured;
    std::vector<std::complex<float>> advance;

    void prepare (size_t bins);
};
} // namespace forkline::motion
