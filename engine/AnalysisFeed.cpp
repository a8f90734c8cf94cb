/*
 * Averages the channels of each block into one and queues the result for the band view. The buffer
 * is allocated once, in the constructor, so push only writes into it.
 */
#include "engine/AnalysisFeed.h"

namespace forkline
{
AnalysisFeed::AnalysisFeed()
{
    samples.allocate ((size_t) capacity, true);
}

void AnalysisFeed::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The space may come in two runs where the buffer wraps: 100 samples from position 32700
    // become 68 there and 32 at the start.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const float g = 1.0f / (float) numChannels;

    const auto mixDown = [&] (int destStart, int count, int sourceOffset)
    {
        float* __restrict out = samples.get() + destStart;
        if (numChannels == 2)
        {
            // The usual case in a loop of its own, which vectorises: the same sums, in the same order.
            const float* __restrict left = channels[0] + sourceOffset;
            const float* __restrict right = channels[1] + sourceOffset;
            for (int i = 0; i < count; ++i)
                out[i] = g * ((0.0f + left[i]) + right[i]);
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += channels[c][sourceOffset + i];
            out[i] = g * sum;
        }
    };

    mixDown (start1, size1, 0);
    mixDown (start2, size2, size1);
    // Publishes the samples only after both runs are written, so the reader does not see
    // unfinished ones.
    fifo.finishedWrite (size1 + size2);
}
} // namespace forkline
