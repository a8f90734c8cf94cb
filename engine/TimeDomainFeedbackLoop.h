#pragma once

#include "engine/BinDelayTables.h"
#include "engine/SpectralDelayLine.h"
#include "engine/StftFraming.h"
#include <vector>

namespace forkline
{
class SpectralShift;

// The feedback of a fraction of a frame, one per channel. Rotating a bin again
// on every pass of a spectral loop would shift repeat k by k times the
// fraction inside its frame, and wrap it round the frame; instead, each
// frame's fed-back spectrum (rotated and corrected once) is resynthesised into
// a ring and analysed again on the frame grid, so every pass starts from a
// freshly windowed frame and repeat k arrives k delays later. The loop
// resynthesises with sin^3, which meets the part of a rotated frame that
// wrapped round at a far smaller weight than sin: that part would otherwise
// come back every pass, N samples early, and grow into a flam over a long tail.
class TimeDomainFeedbackLoop
{
public:
    // The loop's gain correction for a bin whose delay has a remainder of r
    // samples (|r| up to half a hop): what the loop's windows lose of a frame rotated by r.
    static double gainCorrection (double remainder, int fftSize) noexcept;

    // Allocates the ring and the history.
    void prepare();
    // Nothing in the ring or the history. Allocates nothing.
    void reset() noexcept;

    // Where the per-bin pass writes the spectrum this loop feeds back (2 * numBins floats).
    float* feedbackSpectrum() noexcept { return spectrum.data(); }

    // Where a completed frame goes besides the channel's own delay line: moved
    // in pitch by shift (after the mask), and crossGain of it added into
    // other's frame instead of the own one's.
    struct Routing
    {
        SpectralShift* shift = nullptr;
        SpectralDelayLine* other = nullptr;
        float crossGain = 0.0f;
    };

    // After the per-bin pass of frame f: resynthesises this frame's fed-back
    // spectrum and adds the completed frame f - (overlap - 1) into the delay
    // line, in the bins that took this loop then (routed, if a routing is given).
    void process (int64_t frame, StftFraming&, const BinDelayTables&, SpectralDelayLine&,
                  const Routing* routing = nullptr) noexcept;

private:
    // Masks the completed frame, shifts it and adds it where the routing says.
    static void addRouted (int64_t done, float* frame, const float* mask, int numBins, SpectralDelayLine&,
                           const Routing&) noexcept;

    // The ring holds two frames' length, 2 * overlap hops: frame f resynthesises at hop slot f mod 2 overlap.
    static constexpr int ringHops = 2 * overlap;

    std::vector<float> ring, spectrum;
    // The time-domain mask and bin count of the last `overlap` frames, slot f mod overlap.
    std::vector<float> maskHistory;
    std::array<int, overlap> binCountHistory {};
    // Frames still to run after the last frame that fed the loop, until the ring is empty.
    int framesLeft = 0;
};
} // namespace forkline
