#pragma once

#include "engine/BypassFade.h"
#include "engine/SpectralEngine.h"
#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in shell around the spectral engine: buses, the host's parameters
// and saved state, the host transport, the analysis feed for the band view and
// the latency report. The engine and the state it shares with the editor are
// owned here.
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
    // The host's bypass switch (VST3 and LV2 wrappers provide it): the input
    // delayed by the latency, reached and left through a short crossfade.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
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
    int getNumBands() const noexcept { return bandValues.getNumBands(); }
    float getBandBaseValue (int targetIndex) const noexcept { return bandValues.getBandBaseValue (targetIndex); }
    float getModulatedBandValue (int targetIndex) const noexcept { return bandValues.getModulatedBandValue (targetIndex); }
    float getMaxModulatedBandValue (int band, int kind) const noexcept { return bandValues.getMaxModulatedBandValue (band, kind); }
    static float modulateTarget (int kind, float base, float mod) noexcept { return forkline::BandValues::modulateTarget (kind, base, mod); }
    static float getSyncedDelayMs (int divisionIndex, double bpm) noexcept { return forkline::BandValues::getSyncedDelayMs (divisionIndex, bpm); }
    static float getBandCentreFrequency (int band, int numBands) noexcept { return forkline::BandValues::getBandCentreFrequency (band, numBands); }

    // LFO shapes (message thread, except shapeValueAt which runs on the audio thread).
    float shapeValueAt (int lfoIndex, double phase) const noexcept { return shared.shapeValueAt (lfoIndex, phase); }
    void setShape (int lfoIndex, const float* values, bool persist);
    void setShapeDrawn (int lfoIndex, bool drawn);
    void copyShape (int lfoIndex, float* dest) const noexcept;
    void writeShapeToState (int lfoIndex);
    void loadShapesFromState();
    void setDelayLink (bool linked);

    // Text form of a 128-point table as stored in the tree ("0.0000 0.0491 ...").
    static juce::String formatShapePoints (const float* values);

    // The shapes, link and solo mask going to the audio thread; tempo and LFOs coming back.
    forkline::SharedState& getSharedState() noexcept { return shared; }
    const forkline::SharedState& getSharedState() const noexcept { return shared; }
    const forkline::SpectralEngine& getEngine() const noexcept { return engine; }

    //==========================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Mixed-down input for the band view: single producer (audio thread),
    // single consumer (the view's timer).
    static constexpr int analysisFifoSize = 32768;
    juce::AbstractFifo analysisFifo { analysisFifoSize };
    juce::HeapBlock<float, true> analysisBuffer;

private:
    void timerCallback() override;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void processStretch (float* const* channels, int numChannels, int numSamples, const forkline::Transport&) noexcept;
    void writeAnalysis (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    forkline::Transport readTransport() const noexcept;
    void sanitiseParameters();
    void announceParameterValuesToLv2Host();

    forkline::SharedState shared;
    const forkline::EngineParameters engineParameters;
    const forkline::BandValues bandValues { engineParameters, shared };
    forkline::SpectralEngine engine { engineParameters, shared };
    forkline::BypassFade bypass;
    // The latency the host is to compensate, as the audio thread last saw it.
    std::atomic<int> latencyInForce { 2048 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForklineAudioProcessor)
};
