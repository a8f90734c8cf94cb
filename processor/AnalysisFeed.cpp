// Publishes the mixed-down input to the band view through a lock-free queue.
#include "processor/PluginProcessor.h"

void ForklineAudioProcessor::writeAnalysis (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The free space may wrap round the end of the ring, hence two runs. When the reader has
    // fallen behind, they add up to less than the block, and the rest of the block is dropped.
    analysisFifo.prepareToWrite (buffer.getNumSamples(), start1, size1, start2, size2);
    const float g = 1.0f / (float) numChannels;

    const auto mixDown = [&] (int destStart, int count, int sourceOffset)
    {
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += buffer.getReadPointer (c)[sourceOffset + i];
            analysisBuffer[destStart + i] = g * sum;
        }
    };

    mixDown (start1, size1, 0);
    // The second run goes on in the source at sample size1, where the first one stopped.
    mixDown (start2, size2, size1);
    analysisFifo.finishedWrite (size1 + size2);
}
