#pragma once

#include "engine/BandMap.h"
#include "engine/BinDelayTables.h"
#include "engine/CutWeights.h"
#include "engine/DryWetMix.h"
#include "engine/FeedbackRouting.h"
#include "engine/Modulation.h"
#include "engine/SpectralDelayLine.h"
#include "engine/SpectralDuck.h"
#include "engine/SpectralFreeze.h"
#include "engine/StftFraming.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include <vector>

namespace forkline
{
// The multiband spectral delay: a short-time Fourier transform whose bins are
// delayed by whole frames plus a phase rotation for the remainder, with
// feedback, cuts, solo and mix. It reads the parameters through the view it
// is given and talks to the message thread only through the shared state.
// Each job is a class of its own; this one runs them block by block and frame by frame.
class SpectralEngine
{
public:
    // Everything one channel keeps: its rings, its side's bin tables, its delay
    // line and its time-domain feedback loop.
    struct ChannelState
    {
        DryWetMix::Rings rings;
        BinDelayTables tables;
        SpectralDelayLine delayLine;
        TimeDomainFeedbackLoop feedbackLoop;
        // Holds the rotations of the bins whose delays move (see MotionHold).
        MotionHold motion;

        void prepare (uint64_t delayMemorySize);
        void reset() noexcept;
    };

    // Plans the transforms of every size and builds their windows (allocates; not on the audio thread).
    SpectralEngine (const EngineParameters&, SharedState&);
    ~SpectralEngine();

    // Sizes the delay memory for the sample rate and the channels, then reset(). Allocates.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    // Silence in every ring and the delay memory, the LFOs back at phase 0, the
    // tables rebuilt for the current parameters. Allocates nothing.
    void reset() noexcept;
    // Whether the two channels given to process() carry one input copied to
    // both (Ping-Pong then feeds it to the left side only). Audio thread.
    void setMonoInput (bool isMono) noexcept { routing.setMonoInput (isMono); }
    // Runs the first min (numChannels, prepared channels, 2) channels in place.
    void process (float* const* channels, int numChannels, int numSamples, const Transport&) noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    // The latency in samples: the FFT size in force, or 0 while Zero Latency
    // is on; may be read from any thread.
    int getLatencySamples() const noexcept { return zeroLatencyInForce.load() ? 0 : fftSizeInForce.load(); }
    // The echoes' tail (BandValues) plus the spread of the analysis windows
    // around each echo, with the FFT size chosen or in force, whichever is
    // larger; one FFT length less at zero latency while no band is held at it.
    // Infinite while Freeze is on or its sound is still fading out.
    double getTailLengthSeconds() const noexcept;
    // The echoes' tail alone, whether or not a frozen sound goes on under them.
    double getEchoTailLengthSeconds() const noexcept;
    // The band values as the parameters and the LFOs make them; any thread may read them.
    const BandValues& bandValues() const noexcept { return lfos.values(); }

    // What the engine has built, read-only: for tests and diagnostics.
    struct View
    {
        const std::vector<ChannelState>& channels;
        BandMap::View bandMap;
        const std::vector<float>& binFeedback;
        const std::array<LfoBank::LfoState, numLfos>& lfoStates;
        const std::array<float, numBandTargets>& modulatedValues;
        float effectiveLowCut, effectiveHighCut;
        int fftSize, hopSize, numBins, maxDelayFrames;
        uint64_t delayMemorySize;
        SpectralFreeze::View freeze;
    };
    View inspect() const noexcept;

private:
    void setFftSize (int choiceIndex) noexcept;
    void updateBinTables() noexcept;
    void runFrame (int sampleIndex, int numActiveChannels, const Transport&) noexcept;
    void processChannelFrame (int channelIndex) noexcept;
    void applyMotionHold (ChannelState&) noexcept;
    uint32_t soloMask (int numBands) const noexcept;
    void setZeroLatency (bool on, bool crossfade) noexcept;
    void publishBandsHeldToFftLength() noexcept;

    const EngineParameters& params;
    SharedState& shared;
    LfoBank lfos;

    StftFraming framing;
    FrameGeometry geometry;
    BandMap bandMap;
    CutWeights cutWeights;
    DryWetMix mix;
    SpectralDuck duck;
    std::vector<ChannelState> channels;
    // Shift and Ping-Pong on the way back into the delay memory.
    FeedbackRouting routing;
    // What enters the delay lines while Freeze is on (or fading).
    SpectralFreeze freeze;
    bool freezeActive = false;
    // Every bin's feedback (0 to 0.95), interpolated across the bands and cut: shared by both sides.
    std::vector<float> binFeedback;
    // The spray in force (ms), gliding to the parameter over 0.1 s of frames.
    juce::SmoothedValue<float> spraySmoother;
    float sprayMs = 0.0f;

    uint64_t delayMemorySize = 0;
    std::atomic<int> fftSizeInForce { 2048 };
    std::atomic<double> preparedSampleRate { 48000.0 };
    std::atomic<bool> zeroLatencyInForce { false };
    // Frames less far back than its delay the output reads each bin: overlap (one FFT length) at zero latency, else 0.
    int outputAdvance = 0;
    int hopCounter = 0;
    float soloFadeCoeff = 0.0f;
    int lastNumBands = maxBands;
    uint32_t lastSoloMask = 0;

    JUCE_DECLARE_NON_COPYABLE (SpectralEngine)
};
} // namespace forkline
