#pragma once

#include <complex>
#include <cstdint>
#include <vector>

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
// back to). Audio thread: apply() allocates nothing.
class MotionHold
{
public:
    // The channel's per-bin tables, as the engine has just built them (exact),
    // and which apply() overrides where it holds.
    struct Tables
    {
        int* frames;                // whole frames of delay (held ones kept while a transient passes)
        const double* remainder;    // the rest, in samples
        const float* feedback;      // the bin's feedback gain
        float* rotation;            // interleaved complex
        float* correction;
        float* spectralFeedback;
        float* rotatedFeedback;
        float* loopFeedback;
        float* loop;
        int* numLoopBins;
    };

    // The delay memory: frame-major rows of numBins interleaved complex values.
    struct Memory
    {
        const float* rows;
        int numFrames;   // slots in the ring
        int64_t frame;   // the frame about to be processed (not written yet)
        int64_t slot;    // frame % numFrames
    };

    // Sizes every row for numBins bins at most. Allocates.
    void prepare (int maxBins);
    // Forgets every hold and takes the tables as they are now (after a reset or a change of size).
    void sync (const Tables&, int numBins) noexcept;
    // True while some bin is held or gliding back.
    bool active() const noexcept { return numHeld > 0; }
    // One frame: follows the delays' motion bin by bin and overrides the held
    // bins. True if it kept some bin's whole frames off the tables' (the runs
    // of equal delay need building again).
    bool apply (const Tables&, const Memory&, int numBins, int fftSize) noexcept;

    // What the tables held for a bin before apply() overrode it (for tests and diagnostics).
    struct ExactValues
    {
        std::complex<float> rotation;
        float correction, spectralFeedback, rotatedFeedback, loopFeedback, loop;
    };
    bool holds (int bin) const noexcept { return mode[(size_t) bin] != exact && plays[(size_t) bin] != 0; }
    int exactFramesOf (int bin) const noexcept { return exactFrames[(size_t) bin]; }
    ExactValues exactValuesOf (int bin) const noexcept
    {
        const auto i = (size_t) bin;
        return { exactRotation[i], exactCorrection[i], exactSpectralFeedback[i], exactRotatedFeedback[i], exactLoopFeedback[i], exactLoop[i] };
    }

private:
    // A bin plays the exact rotation, a held one, one gliding back to the exact,
    // or the exact one with its whole frames kept while a transient passes.
    enum Mode : uint8_t { exact = 0, held = 1, gliding = 2, follows = 3 };

    void findStarts (const Tables&, int numBins, int fftSize) noexcept;
    void hold (size_t bin, float remainder, int fftSize) noexcept;
    void anchor (size_t bin, const Tables&, int b) noexcept;
    void anchorAhead (size_t bin, const Tables&, int b, int maxFrames, int fftSize) noexcept;

    std::vector<std::complex<float>> rotation;  // held, or the exact one of the last frame
    std::vector<float> heldRemainder, heldCorrection, heldLoopCorrection, heldLoopFeedback, lastRemainder, velocity, power;
    std::vector<int> exactFrames, usedFrames, steps;
    std::vector<float> now;
    std::vector<uint8_t> mode, stillFrames, transient;
    std::vector<uint8_t> late; // hops a bin's step has waited for its turn
    std::vector<uint8_t> plays; // 1 where the bin plays held values this frame
    std::vector<uint8_t> starts; // 2 where a bin that plays the exact rotation starts holding this frame
    // The tables' exact values of the last frame, where apply() played held ones.
    std::vector<std::complex<float>> exactRotation;
    std::vector<float> exactCorrection, exactSpectralFeedback, exactRotatedFeedback, exactLoopFeedback, exactLoop;
    // Per peak bin, this frame: the source frame its advance was measured at, and the advance.
    std::vector<int64_t> peakSource;
    std::vector<std::complex<float>> peakAdvance;
    int numHeld = 0;
};
} // namespace forkline
