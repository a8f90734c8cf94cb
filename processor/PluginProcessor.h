#pragma once

#include "engine/AnalysisFeed.h"
#include "engine/BypassFade.h"
#include "engine/SpectralEngine.h"
#include "processor/EditHistory.h"
#include "processor/MessageThreadPause.h"
#include "processor/FactoryPresets.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst
{
class IComponentHandler;
}

// The plug-in shell around the spectral engine: buses, the host's parameters
// and saved state, the host transport, the analysis feed for the band view and
// the latency report. The engine and the state it shares with the editor are
// owned here.
class ForklineAudioProcessor : public juce::AudioProcessor,
                               public juce::VST3ClientExtensions,
                               private juce::Timer
{
public:
    ForklineAudioProcessor();
    ~ForklineAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // A VST3 host calls this from setupProcessing and reads the latency right
    // after it, before prepareToPlay; see PluginProcessor.cpp.
    void setNonRealtime (bool isNonRealtime) noexcept override;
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
    // Program 0, "Default", is every control at its starting value; programs 1
    // and on are the factory presets. Choosing one sets every parameter (as a
    // host's change would, so hosts and the editor follow) and the LFO shapes.
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    // The VST3 host's component handler, through which a program the host
    // chooses from its own thread is told to it on that thread; see Programs.cpp.
    void setIComponentHandler (Steinberg::FUnknown* handler) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    juce::String getProgramDescription (int index) const;
    // Whether a parameter or shape differs from the chosen program (or the
    // state loaded said it did); on the message thread.
    bool isProgramModified() const;
    // The chosen program and the changed mark a loaded state gave it: what an
    // undo of a choice puts back, together with the values it had.
    struct ProgramChoice
    {
        int index = 0;
        bool markedModified = false;
        // A user preset chosen instead of a program (index is then 0), and the
        // values it set, which "changed" compares with.
        juce::String userPreset;
        std::shared_ptr<const forkline::presets::ProgramValues> userValues;
    };
    ProgramChoice getProgramChoice() const { return { currentProgram, modifiedWhenLoaded, userPresetName, userPresetValues }; }
    void restoreProgramChoice (ProgramChoice);
    // A user preset (a state read from its file, see UserPresets.h) chosen as
    // a program is: everything it holds is set, and the chooser shows its
    // name. Hosts keep seeing program 0. False when the blob is not a state.
    bool chooseUserPreset (const juce::MemoryBlock& state);
    // Loads a sound (a state blob) in place of the one shown, keeping what
    // belongs to the session rather than the sound: the editor's size and
    // selection, and the A/B slots (SoundSlots.h).
    bool loadSound (const void* data, int sizeInBytes);
    // What the chooser shows: the user preset's name, else the program's.
    juce::String getChosenProgramName();
    // The state in a blob as the loader takes it, after every check that it
    // is safe to read and ours; null when it is not.
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // What setStateInformation does, telling whether the blob was a state this
    // processor takes; when it was not, nothing has changed.
    bool loadState (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // LFO shapes, on the message thread.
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
    // The band count and the band values as the parameters, tempo and LFOs make them; any thread.
    const forkline::BandValues& getBandValues() const noexcept { return bandValues; }
    // The mixed-down input for the band view.
    forkline::AnalysisFeed& getAnalysisFeed() noexcept { return analysisFeed; }

    // The tempo used when the host's play head gives none (the desktop app's
    // own tempo setting); any thread. Out-of-range values are clamped, and a
    // value that is not a number gives the default.
    static constexpr double minFallbackTempo = 20.0, maxFallbackTempo = 300.0, defaultFallbackTempo = 120.0;
    void setFallbackTempo (double bpm) noexcept;
    double getFallbackTempo() const noexcept { return fallbackBpm.load (std::memory_order_relaxed); }

    // The undo and redo history of the editor's edits: it outlives any editor
    // and is not saved; a state the host loads empties it. Message thread only.
    EditHistory& getEditHistory() noexcept { return *editHistory; }

    //==========================================================================
private:
    // Before every other member, so it is let go after all of them.
    MessageThreadPause pauseWhileDestroyed;

public:
    juce::AudioProcessorValueTreeState parameters;

private:
    void timerCallback() override;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void processStretch (float* const* channels, int numChannels, int numSamples, const forkline::Transport&) noexcept;
    forkline::Transport readTransport() const noexcept;
    void sanitiseParameters();
    void alignHostValuesWithState();
    void announceParameterValuesToLv2Host();
    void readProgramFromState();
    // Program-change and latency notices go to the host from the message
    // thread only: at once when the change is made there, otherwise from the
    // timer (a host loading state on a worker thread may destroy the instance
    // before a notice sent from that thread has been delivered).
    void announceProgramChange();
    void publishLatency();
    // The FFT size chosen by the parameter as a latency in samples (0 with Zero Latency on).
    int chosenLatency() const noexcept;

    int currentProgram = 0;
    bool modifiedWhenLoaded = false;
    // Tells the VST3 host, on the thread it chose the program from, every
    // value the program set.
    void tellHostTheProgramValues();
    struct ReleaseHostHandler
    {
        void operator() (Steinberg::Vst::IComponentHandler*) const noexcept;
    };
    // Set as the VST3 wrapper connects its two halves, on the host's thread.
    std::unique_ptr<Steinberg::Vst::IComponentHandler, ReleaseHostHandler> hostHandler;
    juce::String userPresetName;
    std::shared_ptr<const forkline::presets::ProgramValues> userPresetValues;
    // Every parameter and shape as they are now, in a program's form.
    std::shared_ptr<const forkline::presets::ProgramValues> captureValues() const;

    forkline::SharedState shared;
    std::atomic<double> fallbackBpm { defaultFallbackTempo };
    const forkline::EngineParameters engineParameters;
    const forkline::BandValues bandValues { engineParameters, shared };
    forkline::SpectralEngine engine { engineParameters, shared };
    forkline::AnalysisFeed analysisFeed;
    forkline::BypassFade bypass;
    // The latency the host is to compensate: while prepared, as the audio
    // thread last saw it; before prepareToPlay (or after releaseResources), the
    // FFT size chosen, which the engine takes when it is prepared.
    std::atomic<int> latencyInForce { 2048 };
    std::atomic<bool> prepared { false };
    std::atomic<bool> programChangePending { false };
    const std::unique_ptr<EditHistory::Target> editTarget { makeEditTarget (*this) };
    const std::unique_ptr<EditHistory> editHistory { std::make_unique<EditHistory> (*editTarget) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForklineAudioProcessor)
};
