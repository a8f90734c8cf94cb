#pragma once

#include <cstddef>
#include <cstdint>

namespace forkline
{
// The spectral delay line's memory, read-only: a ring of numFrames slots,
// each a row of numBins interleaved complex values; frame f lives in slot
// f % numFrames. The one place that turns a frame into its row.
struct DelayMemoryView
{
    const float* rows = nullptr;
    int numFrames = 1, numBins = 0;
    int64_t frame = 0; // the frame about to be processed (not written yet)
    int64_t slot = 0;  // its slot, frame % numFrames

    static DelayMemoryView of (const float* rows, int numFrames, int numBins, int64_t frame) noexcept
    {
        return { rows, numFrames, numBins, frame, frame % numFrames };
    }

    // Whether the ring holds frame f: written already, and not overwritten since.
    bool holds (int64_t f) const noexcept { return f >= 0 && f < frame && frame - f < numFrames; }

    // The slot of a frame no older than the ring holds: the newest slot less
    // the age (a division per frame, not per row).
    size_t slotOf (int64_t f) const noexcept
    {
        auto s = slot - (frame - f);
        s += s < 0 ? numFrames : 0;
        return (size_t) s;
    }

    const float* row (int64_t f) const noexcept { return rows + slotOf (f) * (size_t) (2 * numBins); }
};
} // namespace forkline
