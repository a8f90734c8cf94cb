#pragma once

#include "engine/BandMap.h"
#include "engine/BinDelayTables.h"
#include "engine/CutWeights.h"
#include "engine/DryWetMix.h"
#include "engine/Modulation.h"
#include "engine/SpectralDelayLine.h"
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
    // Runs the first min (numChannels, prepared channels, 2) channels in place.
    void process (float* const* channels, int numChannels, int numSamples, const Transport&) noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    // The FFT size in force (the latency in samples); may be read from any thread.
    int getLatencySamples() const noexcept { return fftSizeInForce.load(); }
    // The echoes' tail (BandValues) plus the spread of the analysis windows
    // around each echo, with the FFT size chosen or in force, whichever is larger.
    double getTailLengthSeconds() const noexcept;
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
    };
    View inspect() const noexcept;

private:
    void setFftSize (int choiceIndex) noexcept;
    void updateBinTables() noexcept;
    void runFrame (int sampleIndex, int numActiveChannels, const Transport&) noexcept;
    void processChannelFrame (ChannelState&) noexcept;
    void applyMotionHold (ChannelState&) noexcept;
    uint32_t soloMask (int numBands) const noexcept;

    const EngineParameters& params;
    SharedState& shared;
    LfoBank lfos;

    StftFraming framing;
    FrameGeometry geometry;
    BandMap bandMap;
    CutWeights cutWeights;
    DryWetMix mix;
    std::vector<ChannelState> channels;
    // Every bin's feedback (0 to 0.95), interpolated across the bands and cut: shared by both sides.
    std::vector<float> binFeedback;
    // The spray in force (ms), gliding to the parameter over 0.1 s of frames.
    juce::SmoothedValue<float> spraySmoother;
    float sprayMs = 0.0f;

    uint64_t delayMemorySize = 0;
    std::atomic<int> fftSizeInForce { 2048 };
    std::atomic<double> preparedSampleRate { 48000.0 };
    int hopCounter = 0;
    float soloFadeCoeff = 0.0f;
    int lastNumBands = maxBands;
    uint32_t lastSoloMask = 0;

    JUCE_DECLARE_NON_COPYABLE (SpectralEngine)
};
} // namespace forkline
