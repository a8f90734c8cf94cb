#pragma once

#include "engine/BandMap.h"
#include "engine/MotionHold.h"
#include "engine/StftFraming.h"
#include <complex>
#include <vector>

namespace forkline
{
// What the per-bin tables are built for: the sample rate, the FFT size and the longest delay in frames.
struct FrameGeometry
{
    double sampleRate = 44100.0;
    int fftSize = 2048, hop = 512, numBins = 1025;
    int maxDelayFrames = 0;
};

// One side's per-bin delay: each bin's delay (in ms, from the bands, plus the
// bin's share of the spray) becomes
// whole frames read from the spectral delay line and a remainder of less than
// half a hop, carried by a phase rotation with its output correction; the bins
// are grouped into runs that share their whole frames; and the bin's feedback
// is split between the spectral loop and the time-domain loop.
class BinDelayTables
{
public:
    // Consecutive bins [begin, end) that share one whole-frame delay, so that
    // the per-bin pass reads the delay memory in contiguous stretches.
    struct DelayRun
    {
        int begin = 0, end = 0, delay = 0;
    };

    // Whether a bin with a fraction of a frame to carry feeds back through the
    // time-domain loop: with feedback, and at least `overlap` whole frames of
    // delay (the loop completes a memory frame overlap - 1 frames after it
    // was written, so a shorter delay would read it before then).
    static bool reachesTimeDomainLoop (float feedback, int wholeFrames) noexcept
    {
        return (feedback > 0.0f) & (wholeFrames >= overlap);
    }

    // Sizes every table for the largest FFT. Allocates.
    void prepare();
    // No delay, no rotation, no feedback. Allocates nothing.
    void reset() noexcept;

    // Rebuilds the tables for the band values (band * 3 + k) of one side
    // (kindDelayL or kindDelayR), the spray (each bin's own extra delay, up to
    // sprayMs), the cut weight and the feedback of every bin.
    void update (const BandMap&, const float* bandValues, int side, float sprayMs, const float* cutWeight,
                 const float* feedback, const FrameGeometry&) noexcept;

    // Where in [0, 1) of the spray a bin's extra delay lies on a side: a fixed
    // pattern from an integer hash of the bin and the side, so that every
    // build on every platform draws the same one.
    static float sprayFraction (int bin, int side) noexcept;
    // The same tables as another side's (both sides have equal delays).
    void copyFrom (const BinDelayTables& other, int numBins) noexcept;

    // Every table writable, for MotionHold to play held values in place of the
    // exact ones; runs must be rebuilt after it changed whole frames.
    MotionHold::Tables forMotion (const float* feedback) noexcept;
    void rebuildRuns (int numBins) noexcept { updateDelayRuns (numBins); }

    const int* wholeFrames() const noexcept { return binDelayFrames.data(); }
    // Each bin's delay less its whole frames, in samples (under half a hop either way).
    const double* remainders() const noexcept { return binRemainder.data(); }
    const float* rotation() const noexcept { return reinterpret_cast<const float*> (binRotation.data()); }
    const float* correction() const noexcept { return binCorrection.data(); }
    const DelayRun* runs() const noexcept { return delayRuns.data(); }
    int numRuns() const noexcept { return numDelayRuns; }

    // Feedback gains: the spectral loop's, unrotated (a fraction of a frame on a
    // delay shorter than the overlap: repeats follow whole frames) and rotated
    // (no fraction to carry); the time-domain loop's (correction included); and
    // 1 where a bin feeds back through the time-domain loop.
    const float* unrotatedFeedback() const noexcept { return binUnrotatedFeedback.data(); }
    const float* rotatedFeedback() const noexcept { return binRotatedFeedback.data(); }
    const float* timeDomainFeedback() const noexcept { return binTimeDomainFeedback.data(); }
    const float* timeDomainMask() const noexcept { return binTakesTimeDomainLoop.data(); }
    int numTimeDomainBins() const noexcept { return timeDomainBins; }

    struct View
    {
        const std::vector<int>& binDelayFrames;
        const std::vector<std::complex<float>>& binRotation;
        const std::vector<float>& binCorrection;
        const std::vector<DelayRun>& delayRuns;
        int numDelayRuns;
        const std::vector<float>& binUnrotatedFeedback;
        const std::vector<float>& binRotatedFeedback;
        const std::vector<float>& binTimeDomainFeedback;
        const std::vector<float>& binTakesTimeDomainLoop;
        int numTimeDomainBins;
    };
    View inspect() const noexcept;

private:
    void updateDelayRuns (int numBins) noexcept;

    std::vector<float> binDelayMs;
    std::vector<int> binDelayFrames;
    // The remainder in samples, the rotation in turns (the step each bin's
    // change of delay adds to it, and the whole rotation, also as whole
    // quarter turns plus the rest), and the remainder as half turns of the frame.
    std::vector<double> binRemainder, binTurnSteps, binPhase;
    std::vector<int> binQuadrant;
    std::vector<float> binTurns, binHalfTurns;
    std::vector<std::complex<float>> binRotation;
    std::vector<float> binCorrection;
    std::vector<DelayRun> delayRuns;
    int numDelayRuns = 0;
    std::vector<float> binUnrotatedFeedback, binRotatedFeedback, binTimeDomainFeedback, binTakesTimeDomainLoop;
    int timeDomainBins = 0;
    bool sprayed = false;
};
} // namespace forkline
