#pragma once

#include "engine/DelayMemoryView.h"
#include "engine/MotionPasses.h"
#include "engine/MotionState.h"
#include <complex>
#include <cstdint>

namespace forkline
{
// Keeps a moving delay's sound whole. A delay that changes by dD per hop gives
// overlapping output frames rotations 2 pi f dD apart, and where that nears
// pi they cancel in the overlap-add. While a bin's delay moves, this holds its
// rotation where it was and lets whole frames carry the delay; when the whole
// frames step, the held rotation advances by what the region's strongest
// partial advances in a hop, so the repeated or skipped frame joins its
// neighbours in phase (all bins of a partial alike, so it stays one partial).
// An onset in a region re-anchors it to the exact rotation, so transients land
// on time. Once the delay has been still for a few frames the rotation glides
// back to the exact one, and from then on the bin is the engine's own again.
// Where held bins meet exact ones, the meeting is put in a valley of the
// spectrum, so that no partial is held in part.
// A moving bin whose rotation turns little in a hop plays the exact rotation
// throughout, but it too keeps its whole frames while a transient passes
// (a step then would repeat or drop part of it), the rotation carrying the
// exact delay from there.
//
// One per channel. It works on the channel's tables right after they were
// built from the parameters, overriding the bins it holds; while any bin is
// held, the tables must be rebuilt every frame (for the exact values to glide
// back to). The work is a sequence of passes (engine/MotionPasses.h) over the
// state of engine/MotionState.h. Audio thread: apply() allocates nothing.
class MotionHold
{
public:
    using Tables = motion::Tables;

    // Sizes every row for numBins bins at most. Allocates.
    void prepare (int maxBins);
    // Forgets every hold and measurement and takes the tables as they are now
    // (after a reset or a change of size).
    void sync (const Tables&, int numBins) noexcept;
    // True while some bin is held or gliding back.
    bool active() const noexcept { return numHeld > 0; }
    // One frame: follows the delays' motion bin by bin and overrides the held
    // bins. True if it kept some bin's whole frames off the tables' (the runs
    // of equal delay need building again).
    bool apply (const Tables&, const DelayMemoryView&, int numBins, int fftSize) noexcept;

    // What the tables held for a bin before apply() overrode it (for tests and diagnostics).
    struct ExactValues
    {
        std::complex<float> rotation;
        float correction, spectralFeedback, rotatedFeedback, loopFeedback, loop;
    };
    bool holds (int bin) const noexcept
    {
        return modes.mode[(size_t) bin] != motion::BinMode::exact && held.plays[(size_t) bin] != 0;
    }
    int exactFramesOf (int bin) const noexcept { return track.exactFrames[(size_t) bin]; }
    ExactValues exactValuesOf (int bin) const noexcept
    {
        const auto i = (size_t) bin;
        return { exact.rotation[i], exact.correction[i], exact.spectralFeedback[i], exact.rotatedFeedback[i],
                 exact.loopFeedback[i], exact.loop[i] };
    }

    struct View
    {
        const motion::DelayTrack& track;
        const motion::BinModes& modes;
        const motion::BinPowers& powers;
        const motion::HeldValues& held;
        int numHeld;
    };
    View inspect() const noexcept { return { track, modes, powers, held, numHeld }; }

private:
    motion::DelayTrack track;
    motion::BinModes modes;
    motion::BinPowers powers;
    motion::HeldValues held;
    motion::ExactTableValues exact;
    motion::PeakAdvances peaks;
    int numHeld = 0;
};
} // namespace forkline
