#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace forkline
{
// The mixed-down input on its way from the audio thread to the band view: a
// lock-free queue with one producer (push, on the audio thread) and one
// consumer (drain and skipStale, on the message thread). A full queue keeps
// the oldest samples and drops the rest of a block.
class AnalysisFeed
{
public:
    // The queue holds one sample fewer than this.
    static constexpr int capacity = 32768;

    AnalysisFeed();

    // Audio thread: appends the plain average of the first numChannels
    // channels. Allocates nothing.
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The rate of the samples pushed, 0 until one is set (prepare time).
    void setSampleRate (double rate) noexcept { sampleRate.store (rate); }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    // Message thread: hands up to maxSamples waiting samples, oldest first,
    // to take (const float*, int) in at most two runs; returns how many.
    template <typename Take>
    int drain (Take&& take, int maxSamples = capacity)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (juce::jmin (maxSamples, fifo.getNumReady()), start1, size1, start2, size2);
        take (samples.get() + start1, size1);
        take (samples.get() + start2, size2);
        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    // Message thread: drops whatever waits (samples nobody could see are stale).
    void skipStale() noexcept { fifo.finishedRead (fifo.getNumReady()); }

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

private:
    juce::AbstractFifo fifo { capacity };
    juce::HeapBlock<float, true> samples;
    std::atomic<double> sampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (AnalysisFeed)
};
} // namespace forkline
