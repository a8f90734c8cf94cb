#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace forkline
{
// The output: every sample goes into a channel's input ring, whose oldest
// sample comes out as the dry signal (delayed by the FFT size, like the wet
// one), and the overlap-added wet output is taken from the output ring; the two
// are mixed by the mix, smoothed over 50 ms, plus the Mix LFO's ramp from one
// frame's value to the next. At zero latency the dry signal is the input
// itself, reached and left through a crossfade of zeroLatencyFadeSeconds.
class DryWetMix
{
public:
    struct Rings
    {
        std::vector<float> input, output;
        int pos = 0;

        void prepare();
        void reset() noexcept;
    };

    // Allocates the scratch row of per-sample mix values.
    void prepare();
    // The mix starts at mix01 (0 to 1) with no ramp. Allocates nothing.
    void reset (double sampleRate, float mix01) noexcept;

    static constexpr double zeroLatencyFadeSeconds = 0.01;

    // Whether the dry signal is the input itself (zero latency) or the ring's
    // oldest sample; crossfade: over zeroLatencyFadeSeconds, or at once.
    void setZeroLatency (bool on, bool crossfade) noexcept;

    void setTarget (float mix01) noexcept { smoother.setTargetValue (mix01); }
    // The Mix LFO's next frame value (in mix units): the ramp reaches it in one hop.
    void setLfoTarget (float lfoOutput, int hop) noexcept { lfoStep = (lfoOutput - lfoValue) / (float) hop; }

    // Works out the mix of the next count samples (at most a hop); while a solo
    // holds the mix at its target, the LFO ramp still advances but adds nothing.
    void advance (int count, bool soloHeld) noexcept;
    // Mixes count samples of one channel in place through its rings (ring length fftSize).
    void apply (float* io, Rings&, int count, int fftSize) noexcept;

private:
    juce::SmoothedValue<float> smoother;
    float lfoValue = 0.0f, lfoStep = 0.0f;
    // The mix of every sample of the stretch being worked on.
    std::vector<float> perSample;
    // The dry signal's share of the undelayed input: now, its target, its step
    // a sample, and every sample of the stretch while it moves.
    float directShare = 0.0f, directTarget = 0.0f, directStep = 1.0f;
    bool crossfading = false;
    std::vector<float> directPerSample;
};
} // namespace forkline
