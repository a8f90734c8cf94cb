#pragma once

#include "processor/FftEngine.h"
#include "processor/Parameters.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// One cycle of an LFO waveform: the sine, or 128 points drawn with the pencil.
struct LfoShape
{
    static constexpr int numPoints = 128;
    std::array<std::atomic<float>, numPoints> points {};
    std::atomic<bool> drawn { false };
};

class ForklineAudioProcessor : public juce::AudioProcessor,
                               private juce::Timer
{
public:
    ForklineAudioProcessor();
    ~ForklineAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts list the one program by this name; format validators refuse a blank one.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // Band layout and values shown by the editor; callable from any thread.
    int getNumBands() const noexcept;
    float getBandBaseValue (int targetIndex) const noexcept;
    static float modulateTarget (int kind, float base, float mod) noexcept;
    float getModulatedBandValue (int targetIndex) const noexcept;
    float getMaxModulatedBandValue (int band, int kind) const noexcept;
    static float getSyncedDelayMs (int divisionIndex, double bpm) noexcept;
    static float getBandCentreFrequency (int band, int numBands) noexcept;

    // LFO shapes (message thread, except shapeValueAt which runs on the audio thread).
    float shapeValueAt (int lfoIndex, double phase) const noexcept;
    void setShape (int lfoIndex, const float* values, bool persist);
    void setShapeDrawn (int lfoIndex, bool drawn);
    void copyShape (int lfoIndex, float* dest) const noexcept;
    void writeShapeToState (int lfoIndex);
    void loadShapesFromState();
    void setDelayLink (bool linked);

    // Text form of a 128-point table as stored in the tree ("0.0000 0.0491 ...").
    static juce::String formatShapePoints (const float* values);

    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getNumBins() const noexcept { return numBins; }
    int getMaxDelayFrames() const noexcept { return maxDelayFrames; }

    //==========================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Mixed-down input for the band view: single producer (audio thread),
    // single consumer (the view's timer).
    static constexpr int analysisFifoSize = 32768;
    juce::AbstractFifo analysisFifo { analysisFifoSize };
    juce::HeapBlock<float, true> analysisBuffer;

    std::atomic<double> currentBpm { 120.0 };
    std::array<std::atomic<float>, forkline::numLfos> lfoOutputs {};
    std::array<std::atomic<double>, forkline::numLfos> lfoPhases {};
    std::array<LfoShape, forkline::numLfos> lfoShapes;
    std::atomic<int> shapeVersion { 0 };
    std::atomic<bool> delayLink { false };
    std::atomic<uint32_t> bandSoloMask { 0 };

    //==========================================================================
    // Engine internals, public so the tests can look at exactly what was built.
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
    };

    struct LfoState
    {
        double phase = 0.0;
        float value = 0.0f;
        float jitterTarget = 0.0f;
        int64_t lastCycle = std::numeric_limits<int64_t>::min();
        int64_t seed = 0;
    };

    const std::vector<ChannelState>& getChannelStates() const noexcept { return channels; }
    const std::vector<int>& getBinBand() const noexcept { return binBand; }
    const std::vector<float>& getBinFrac() const noexcept { return binFrac; }
    const std::vector<float>& getBinFeedback() const noexcept { return binFeedback; }
    const std::vector<float>& getBinGainTarget() const noexcept { return binGainTarget; }
    const std::vector<float>& getBinGain() const noexcept { return binGain; }
    const std::array<LfoState, forkline::numLfos>& getLfoStates() const noexcept { return lfoStates; }
    float getModulatedValue (int targetIndex) const noexcept { return modulatedValues[(size_t) targetIndex]; }
    float getEffectiveLowCut() const noexcept { return effectiveLowCut; }
    float getEffectiveHighCut() const noexcept { return effectiveHighCut; }
    uint64_t getDelayMemorySize() const noexcept { return delayMemorySize; }

    // One jitter draw of the LFO generator for a cycle index and seed, in [-1, 1).
    static float jitterValue (int64_t cycle, int64_t seed) noexcept;

private:
    void timerCallback() override;

    void initialiseConfiguration();
    void setFftSize (int choiceIndex);
    void updateBandMap (int numBands);
    void updateSoloGains (uint32_t mask);
    void updateBinTables();
    void runFrame (int sampleIndex, int numActiveChannels);
    void processChannelFrame (ChannelState& state);
    void updateCutWeights();
    void updateChannelTables (ChannelState& state, int side);
    void copyChannelTables (const ChannelState& from, ChannelState& to);
    void updateDelayRuns (ChannelState& state);
    void writeAnalysis (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    void resetLfos() noexcept;
    void advanceLfos (int samplesIntoBlock) noexcept;
    bool updateBandValues() noexcept;
    void resetBandSmoothers() noexcept;
    int lfoKindForTarget (int targetIndex) const noexcept;
    float lfoAmountScale (int lfoIndex) const noexcept;
    void sanitiseParameters();
    void announceParameterValuesToLv2Host();

    // Sanitised reads of the cached raw values.
    float readFloat (const std::atomic<float>* p, float lo, float hi, float fallback) const noexcept;
    bool readBool (const std::atomic<float>* p) const noexcept;
    int readChoice (const std::atomic<float>* p, int numChoices) const noexcept;

    // STFT configuration and engine
    int fftSizeIndex = 2, fftSize = 2048, hopSize = 512, numBins = 1025;
    std::array<std::unique_ptr<FftEngine>, forkline::numFftSizes> ffts;
    std::array<std::vector<float>, forkline::numFftSizes> windows;
    std::array<float, forkline::numFftSizes> windowGains {};
    // The synthesis window times the overlap gain and 1 / N (the transforms do not scale).
    std::array<std::vector<float>, forkline::numFftSizes> synthesisWindows;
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
    std::array<int, forkline::maxBands + 1> bandFirstBin {};
    std::vector<float> binLowWeight, binHighWeight, binCutWeight;
    float weightsLowCut = -1.0f, weightsHighCut = -1.0f;
    bool cutWeightsValid = false;
    std::vector<float> scratchDelayMs, scratchTurns, scratchHalfTurns;
    std::vector<int> scratchQuadrant;
    std::vector<float> mixScratch;
    // Set once a fade pass changed no gain: later passes cannot change any until the targets do.
    bool gainsSettled = false;

    // Cached raw parameter values
    std::array<std::atomic<float>*, forkline::numBandTargets> bandParams {};
    std::atomic<float>* lowCutParam = nullptr;
    std::atomic<float>* highCutParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* bandsParam = nullptr;
    std::atomic<float>* fftSizeParam = nullptr;
    std::array<std::atomic<float>*, 2> syncParams {};
    std::array<std::atomic<float>*, forkline::maxBands * 2> divisionParams {};

    // Host transport as last seen by processBlock
    double ppqPosition = 0.0;
    bool ppqValid = false;
    bool hostPlaying = false;

    std::array<LfoState, forkline::numLfos> lfoStates {};
    std::array<std::array<std::atomic<float>*, forkline::numLfoParams>, forkline::numLfos> lfoParams {};

    float mixLfoValue = 0.0f, mixLfoStep = 0.0f;
    std::array<juce::SmoothedValue<float>, forkline::numBandTargets> bandSmoothers;
    juce::SmoothedValue<float> mixSmoother;
    std::array<float, forkline::numBandTargets> modulatedValues {};
    float effectiveLowCut = -1.0f, effectiveHighCut = -1.0f;
    int lastNumBands = 10;
    uint32_t lastSoloMask = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForklineAudioProcessor)
};
