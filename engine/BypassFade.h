#pragma once

#include <vector>

namespace forkline
{
// The bypass switch as a musician expects it on a plug-in with latency: while
// bypassed the output is the input delayed by exactly the latency the host
// compensates, and each switch is a short equal-gain crossfade between the
// effect's output and that delayed input, so nothing clicks or jumps in time.
//
// It also tells its owner when the effect may sleep (fully bypassed) and when
// it must wake: the effect then starts from silence, primed with the input
// history this class keeps, so that nothing from before the bypass returns.
class BypassFade
{
public:
    static constexpr double fadeSeconds = 0.02;

    // Sizes the delay line for latencies up to maxLatency and blocks up to
    // maxBlockSize (longer blocks must be split by the caller), then reset().
    // Allocates.
    void prepare (double sampleRate, int initialLatency, int maxLatency, int maxBlockSize, int numChannels);
    // Silence in the delay line; the switch keeps its position and ends any fade.
    void reset() noexcept;

    // The latency in force; taken over only while the effect is fully active,
    // so the bypassed output keeps the delay the host was compensating.
    void setLatency (int samples) noexcept;
    int getLatency() const noexcept { return latency; }

    // The host's switch for the coming block.
    void setBypassed (bool shouldBeBypassed) noexcept;
    bool isBypassed() const noexcept { return bypassed; }

    // Whether the effect has to run for the coming block.
    bool effectNeeded() const noexcept { return ! bypassed || fadePosition > 0; }
    // Whether the effect has been asleep and has to start again from silence.
    bool effectAsleep() const noexcept { return asleep; }
    // The input of the last latency plus one fade length before the coming
    // block, one contiguous copy per channel, the first fade length rising
    // from silence: run through the effect once it has been reset, it lines
    // the effect's dry path up with the delay line, and the echoes of the
    // input that was playing start with a fade instead of a step.
    float* const* historyForPriming (int latencySamples) noexcept;
    int primingLength (int latencySamples) const noexcept { return latencySamples + fadeLength; }
    void effectWoken() noexcept { asleep = false; }

    // Stores the block's input. Call before the effect overwrites it.
    void pushInput (const float* const* input, int numChannels, int numSamples) noexcept;
    // Turns the effect's output (or, while it sleeps, whatever is in the
    // buffer) into the block's output. Leaves the buffer untouched while the
    // effect is fully active.
    void process (float* const* io, int numChannels, int numSamples) noexcept;

    int getMaxBlockSize() const noexcept { return maxBlock; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    std::vector<std::vector<float>> rings, history;
    std::vector<float*> historyPointers;
    std::vector<float> fadeTable; // the effect's gain at each fade position, 0 to 1
    int ringMask = 0, writePos = 0, maxBlock = 0, latency = 0, latencyLimit = 0, fadeLength = 1;
    int fadePosition = 0; // 0: fully bypassed, fadeLength: fully active
    bool bypassed = false, asleep = false;
};
} // namespace forkline
