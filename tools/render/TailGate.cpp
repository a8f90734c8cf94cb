/*
 * Splits rendered output into what is written at once and what waits in a buffer. push sends
 * everything up to the input's end to the sink, then holds quiet samples until a loud one releases
 * them. Blocks must follow each other without gaps, and pushing must stop once finished() is true;
 * flush comes last.
 */
#include "TailGate.h"
#include "engine/ProductRules.h"
#include <cmath>

namespace forkline::render
{
// held is sized from quietNeeded, so quietNeeded must stay declared before it. An unfinished tail
// holds fewer than quietNeeded samples, which leaves room for one more block of up to blockSize.
TailGate::TailGate (int channels, juce::int64 inputLength, int fftSize, double sampleRate, int blockSize)
    : inputEnd (inputLength), keep (fftSize),
      quietNeeded ((juce::int64) std::ceil (rules::maxBinDelayMs / 1000.0 * sampleRate) + 2 * (juce::int64) fftSize),
      held (channels, (int) quietNeeded + blockSize)
{
}

bool TailGate::push (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position, const BlockSink& sink)
{
    // Up to the input's end everything is written as it comes.
    const int direct = (int) juce::jlimit<juce::int64> (0, count, inputEnd - position);
    if (direct > 0 && ! sink (block, start, direct))
        return false;
    noteLoud (block, start, direct, position);
    if (direct == count)
        return true;

    const int from = start + direct, n = count - direct;
    const auto before = lastLoud;
    noteLoud (block, from, n, position + direct);
    if (lastLoud != before)
    {
        // A new echo: everything held back belongs to the file.
        if (heldCount > 0 && ! sink (held, 0, heldCount))
            return false;
        // With the rest starting at 1000 and lastLoud at 1009 this is 10, so the loud sample
        // itself is written.
        const int loudEnd = (int) (lastLoud + 1 - (position + direct));
        if (! sink (block, from, loudEnd))
            return false;
        // hold appends at heldCount, so the reset has to come first.
        heldCount = 0;
        hold (block, from + loudEnd, n - loudEnd);
    }
    else
    {
        hold (block, from, n);
    }
    return true;
}

bool TailGate::flush (const BlockSink& sink)
{
    // If the input ends at 1000, the last loud sample is 899 and keep is 512, then 900 + 512 -
    // 1000 = 412 held samples are written.
    const int count = finished() ? (int) juce::jlimit<juce::int64> (0, heldCount, lastLoud + 1 + keep - heldFrom()) : heldCount;
    return count <= 0 || sink (held, 0, count);
}

void TailGate::noteLoud (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* x = block.getReadPointer (c, start);
        // Going backwards, the first hit is the channel's latest; stopping at lastLoud keeps the
        // maximum over all channels.
        for (int i = count - 1; i >= 0 && position + i > lastLoud; --i)
            if (std::abs (x[i]) >= quietLevel)
            {
                lastLoud = position + i;
                break;
            }
    }
}

void TailGate::hold (const juce::AudioBuffer<float>& block, int start, int count)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        held.copyFrom (c, heldCount, block, c, start, count);
    heldCount += count;
}
} // namespace forkline::render
