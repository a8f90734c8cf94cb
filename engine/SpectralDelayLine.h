#pragma once

#include "engine/BinDelayTables.h"
#include "engine/DelayMemoryView.h"
#include <complex>
#include <vector>

namespace forkline
{
// Each channel's memory of past spectra, frame-major: frame slot s holds
// numBins interleaved complex values at s * numBins. The per-bin pass reads
// every bin from its whole-frame delay back, rotates and corrects it into the
// output, and writes the new frame with the spectral loop's feedback.
class SpectralDelayLine
{
public:
    // The longest delay a bin can have (band delay and spray), in whole frames of a hop.
    static int maxDelayFrames (double sampleRate, int hop) noexcept;
    // The memory for the longest delay at any FFT size at this rate, in complex values.
    static uint64_t memorySizeFor (double sampleRate) noexcept;

    // Allocates the memory.
    void prepare (uint64_t memorySize);
    // Silence in the whole memory and the frame count back at 0. Allocates nothing.
    void reset() noexcept;
    // A new FFT size: frames of numBins, memoryFrames of them in use. The
    // memory needs no clearing: with the frame count back at 0 a frame is only
    // ever read after it has been written again.
    void restart (int memoryFrames, int numBins) noexcept;

    // The per-bin pass over one frame's spectrum, which becomes the wet
    // output; timeDomainFeedback receives the spectrum that the time-domain
    // loop feeds back. With an outputAdvance of n frames the output reads every
    // bin n frames less far back than its delay (and at least the frame just
    // written, unrotated there), while the memory is fed back at the delay
    // itself. Returns the frame's number.
    int64_t process (float* spectrum, const BinDelayTables&, const float* soloGain, float* timeDomainFeedback,
                     int outputAdvance = 0) noexcept;

    // Adds mask * spectrum into a frame already written, bin by bin.
    void addToFrame (int64_t frame, const float* spectrum, const float* mask) noexcept;
    // Adds gain * spectrum into a frame already written.
    void addToFrame (int64_t frame, const float* spectrum, float gain) noexcept;
    // The frame the last process() wrote, writable (after one process() at least).
    float* newestRow() noexcept { return row (memoryView(), frameCounter - 1); }

    // The memory as it stands before the next frame is processed, read-only.
    DelayMemoryView memoryView() const noexcept
    {
        return DelayMemoryView::of (reinterpret_cast<const float*> (memory.data()), frames, bins, frameCounter);
    }

    struct View
    {
        const std::vector<std::complex<float>>& memory;
        int64_t frameCounter;
        int memoryFrames;
    };
    View inspect() const noexcept { return { memory, frameCounter, frames }; }

private:
    // The row of a frame the ring holds, or of the frame about to be written, writable.
    float* row (const DelayMemoryView&, int64_t frame) noexcept;
    void advancedOutput (float* spectrum, const BinDelayTables::DelayRun&, const DelayMemoryView&, int64_t frame,
                         const float* writeRow, const BinDelayTables&, const float* soloGain, const float* timeDomain,
                         int outputAdvance) noexcept;

    std::vector<std::complex<float>> memory;
    int64_t frameCounter = 0;
    int frames = 1, bins = 0;
};
} // namespace forkline
