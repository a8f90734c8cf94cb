#pragma once

#include "engine/DelayMemoryView.h"
#include "engine/DspMath.h"
#include "engine/MotionState.h"

// The passes MotionHold::apply() runs over a channel's bins, in this order,
// each over the state it names (engine/MotionState.h). Audio thread: none
// allocates.
namespace forkline::motion
{
// The turn in one hop beyond which a moving bin's rotation may be held (and
// beyond twice which it is): below it the overlapping frames of a partial lose
// less than half a decibel.
constexpr double holdThreshold = dsp::pi / 8.0;
// Frames a delay must have been still for before its rotation glides back.
constexpr uint8_t settleFrames = 4;
// The most the rotation moves per hop while gliding back (a slow enough bend not to be heard as one).
constexpr double glideStep = dsp::pi / 8.0;
// Onsets are looked for in groups of this many bins: a single noise bin's
// power swings too widely to tell an onset from chance, eight bins together do not.
constexpr int onsetGroup = 8;
// An onset: the group's power above this many times its recent high (4.8 dB;
// at N = 4096 clicks a quarter of a second apart rise by less than 6 dB over
// what is left of the one before).
constexpr float onsetRatio = 3.0f;
// Frames an onset's group keeps its whole frames for: the four frames a
// transient spans, and the one it was seen ahead in.
constexpr uint8_t transientFrames = 5;
// An onset's group is anchored to the delay this many hops ahead of the one in
// force when it is seen: the output frames that carry the transient follow
// over the next four hops, and a moving delay moves on meanwhile. (Clicks on
// a +-10 ms, 0.5 Hz sweep land at most 0.61 ms off with 1.5 hops at any N;
// 1.46 ms at N = 4096 anchored to the delay of the moment, 0.66 with 2 hops.)
constexpr double onsetLead = 1.5;
// When a moving delay's whole frames step, the bins take the step in blocks of
// staggerBins, a hop apart over staggerSlots hops, and not all at once. A noise
// bin that steps meets its overlapping neighbours as another stretch of noise
// for the three hops a frame overlaps; with every bin of a band stepping in the
// same hop, the band dips by 2.4 dB there at N = 4096 (1-8 kHz of pink noise,
// +-10 ms at 0.5 Hz), 3.6 dB through a 200 to 400 ms jump. Spread over eight
// hops the dip is 1.0 and 1.3 dB. Blocks, and not single bins in turn: bins
// a step apart in a repeating pattern alias a frame's sound to its edges.
constexpr int staggerBins = 32;
constexpr int staggerSlots = 8;
// The power each bin is compared with falls by this much a hop from its last
// high: the leakage of two partials between them beats, and would pass for onsets
// against a mean.
constexpr float powerDecay = 0.7f;
// A partial's phase advance per hop changes by less than this from one hop to
// the next over steadyHops hops in a row; noise's wanders (5 % of a pink
// noise's peaks pass, every peak of a resolved partial does).
constexpr double steadyTurn = dsp::pi / 8.0;
constexpr int steadyHops = 3;

// The hop (in blocks of staggerBins) in which a bin takes a step of its whole frames.
inline uint8_t staggerSlotOf (int bin) noexcept
{
    return (uint8_t) ((bin / staggerBins) % staggerSlots);
}

// The channel's per-bin tables, as the engine has just built them (exact),
// and which the passes override where a bin holds.
struct Tables
{
    int* frames;             // whole frames of delay (held ones kept while a transient passes)
    const double* remainder; // the rest, in samples
    const float* feedback;   // the bin's feedback gain
    float* rotation;         // interleaved complex
    float* correction;
    float* spectralFeedback;
    float* rotatedFeedback;
    float* loopFeedback;
    float* loop;
    int* numLoopBins;
    // Whether the time-domain loop makes up for a remainder's loss (not under
    // spray, whose bins share no frame shift: see BinDelayTables).
    bool loopMakesUpRemainders = true;
};

// A held bin's values, set from a remainder or from the tables.
// Holding a remainder sets the output's correction and the time-domain loop's gain alike.
void hold (HeldValues&, size_t bin, float remainder, int fftSize) noexcept;
// Back to the exact rotation and remainder, whose output correction the tables already hold.
void anchor (HeldValues&, size_t bin, const Tables&) noexcept;

// 1. Which bins that play the exact rotation start holding this frame: every
// bin's Turn in `modes.turn` (from how far its exact delay moved from the one
// it played), then placeMeetings() settles the bins in between (large where
// they start holding, small where not). classifyTurns() is true if some bin
// lies in between.
bool classifyTurns (const Tables&, const DelayTrack&, BinModes&, int numBins, int fftSize) noexcept;
void placeMeetings (BinModes&, const BinPowers&, int numBins) noexcept;

// 2. Follows each bin's exact delay: the modes move on (a bin starts
// holding, follows the exact rotation, glides back, or plays the exact values
// again), and the bins that step their whole frames take the step in their
// turn. False if no bin holds, follows or glides.
bool followDelays (const Tables&, DelayTrack&, BinModes&, BinPowers&, HeldValues&, int numBins, int fftSize) noexcept;

// 3. The power each moving bin reads now; an onset in its group (looking a
// frame ahead where the memory has it) anchors the group's held bins to the
// exact delay ahead, and keeps every moving bin's whole frames while the
// transient passes. True if some held bin's whole frames step this frame.
bool watchOnsets (const Tables&, const DelayMemoryView&, DelayTrack&, BinModes&, BinPowers&, HeldValues&, int numBins,
                  int fftSize) noexcept;

// 4. Where the whole frames stepped, the held rotation advances by what the
// region's partial advances in a hop, times the frames stepped.
void advanceHeldRotations (const Tables&, const DelayMemoryView&, const DelayTrack&, const BinModes&, const BinPowers&,
                           PeakAdvances&, HeldValues&, int numBins) noexcept;

// 5. Which bins play held values, the exact delay of the bins that follow it
// (with the whole frames kept back), and the gliding bins' turn back towards
// the exact rotation. Returns the number of bins not yet exact.
int glideBack (const Tables&, const DelayTrack&, BinModes&, HeldValues&, int numBins, int fftSize) noexcept;

// 6. The time-domain loop's gain for each newly held remainder (bins of a band hold the same one).
void findLoopCorrections (const Tables&, const BinModes&, HeldValues&, int numBins, int fftSize) noexcept;

// 7. Plays the held values where `held.plays` says so in place of the tables'
// exact ones, which are kept aside, and counts the bins that take the
// time-domain loop. True if some bin's whole frames differ from the tables'.
bool playHeld (const Tables&, const DelayTrack&, HeldValues&, ExactTableValues&, int numBins) noexcept;
} // namespace forkline::motion
