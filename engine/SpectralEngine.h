#pragma once

#include "engine/FftEngine.h"
#include "engine/Modulation.h"
#include <complex>
#include <memory>
#include <vector>

namespace forkline
{
// The multiband spectral delay: a short-time Fourier transform whose bins are
// delayed by whole frames plus a phase rotation for the remainder, with
// feedback, cuts, solo and mix. It reads the parameters through the view it
// is given and talks to the message thread only through the shared state.
class SpectralEngine
{
public:
    // Consecutive bins [begin, end) that share one whole-frame delay, so that
    // the per-bin pass reads the delay memory in contiguous stretches.
    struct DelayRun
    {
        int begin = 0, end = 0, delay = 0;
    };

    struct ChannelState
    {
        std::vector<float> inputRing, outputRing;
        int ringPos = 0;
        // Frame-major: frame slot s holds numBins interleaved complex values at s * numBins.
        std::vector<std::complex<float>> delayMemory;
        int64_t frameCounter = 0;
        std::vector<int> binDelayFrames;
        std::vector<std::complex<float>> binRotation;
        std::vector<float> binCorrection;
        std::vector<DelayRun> delayRuns;
        int numDelayRuns = 0;

        // Feedback of a fraction of a frame goes round through the time domain
        // (see processChannelFrame); the spectral loop carries only whole frames.
        // Per bin: the gains of the spectral loop (unrotated, rotated) and of the
        // time-domain one (correction included), and 1 where a bin takes the latter.
        std::vector<float> binSpectralFeedback, binRotatedFeedback, binLoopFeedback, binLoop;
        int numLoopBins = 0;
        // Overlap-add accumulator of the fed-back frames: 2N samples, frame f at (f mod 8) hops.
        std::vector<float> feedbackRing;
        // binLoop and numLoopBins of the last four frames, slot f mod 4.
        std::vector<float> loopHistory;
        std::array<int, 4> loopHistoryCounts {};
        int loopFramesLeft = 0;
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
    int getLatencySamples() const noexcept { return pendingLatency.load(); }
    double getTailLengthSeconds() const noexcept { return lfos.values().getTailLengthSeconds(); }
    // The band values as the parameters and the LFOs make them; any thread may read them.
    const BandValues& bandValues() const noexcept { return lfos.values(); }

    // What the engine has built, read-only: for tests and diagnostics.
    struct View
    {
        const std::vector<ChannelState>& channels;
        const std::vector<int>& binBand;
        const std::vector<float>& binFrac;
        const std::vector<float>& binFeedback;
        const std::vector<float>& binGainTarget;
        const std::vector<float>& binGain;
        const std::array<LfoBank::LfoState, numLfos>& lfoStates;
        const std::array<float, numBandTargets>& modulatedValues;
        float effectiveLowCut, effectiveHighCut;
        int fftSize, hopSize, numBins, maxDelayFrames;
        uint64_t delayMemorySize;
    };
    View inspect() const noexcept;

private:
    void setFftSize (int choiceIndex);
    void updateBandMap (int numBands);
    void updateSoloGains (uint32_t mask);
    void updateBinTables();
    void runFrame (int sampleIndex, int numActiveChannels, const Transport&);
    void processChannelFrame (ChannelState& state);
    void runFeedbackLoop (ChannelState& state, int64_t frame);
    void updateCutWeights();
    void updateChannelTables (ChannelState& state, int side);
    void copyChannelTables (const ChannelState& from, ChannelState& to);
    void updateDelayRuns (ChannelState& state);

    const EngineParameters& params;
    SharedState& shared;
    LfoBank lfos;

    // STFT configuration and engine
    int fftSizeIndex = 2, fftSize = 2048, hopSize = 512, numBins = 1025;
    std::array<std::unique_ptr<FftEngine>, numFftSizes> ffts;
    std::array<std::vector<float>, numFftSizes> windows;
    std::array<float, numFftSizes> windowGains {};
    // The synthesis window times the overlap gain and 1 / N (the transforms do not scale).
    std::array<std::vector<float>, numFftSizes> synthesisWindows;
    // The synthesis window of the feedback loop: sin^3 instead of sin, times 2/3
    // and 1 / N, so that with the analysis window it still overlaps to 1.
    std::array<std::vector<float>, numFftSizes> loopSynthesisWindows;
    // The loop's gain correction against |remainder| / N from 0 to 1/8, sampled evenly.
    std::vector<double> loopCorrectionTable;
    std::vector<ChannelState> channels;
    uint64_t delayMemorySize = 0;
    std::atomic<int> pendingLatency { 2048 };
    int hopCounter = 0;
    double sampleRate = 44100.0;
    std::vector<int> binBand;
    std::vector<float> binFrac, binFeedback, binGainTarget, binGain;
    float gainSmoothingCoeff = 0.0f;
    int maxDelayFrames = 0, delayFrames = 1;

    // Caches for the table rebuilds, which run every frame while anything moves:
    // the first bin of each band, the cut weight of each bin for the cut
    // frequencies it was computed at, and scratch rows of the per-bin work.
    std::array<int, maxBands + 1> bandFirstBin {};
    std::vector<float> binLowWeight, binHighWeight, binCutWeight;
    float weightsLowCut = -1.0f, weightsHighCut = -1.0f;
    bool cutWeightsValid = false;
    std::vector<float> scratchDelayMs, scratchTurns, scratchHalfTurns;
    std::vector<double> scratchRemainder, scratchPhase;
    // The fed-back spectrum of the time-domain loop, built during the per-bin pass.
    std::vector<float> loopSpectrum;
    std::vector<int> scratchQuadrant;
    std::vector<float> mixScratch;
    // Set once a fade pass changed no gain: later passes cannot change any until the targets do.
    bool gainsSettled = false;

    float mixLfoValue = 0.0f, mixLfoStep = 0.0f;
    juce::SmoothedValue<float> mixSmoother;
    int lastNumBands = 10;
    uint32_t lastSoloMask = 0;

    JUCE_DECLARE_NON_COPYABLE (SpectralEngine)
};
} // namespace forkline
