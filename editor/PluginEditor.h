#pragma once

#include "components/BandSpectrumComponent.h"
#include "components/BrandBadge.h"
#include "components/GravetoneLookAndFeel.h"
#include "components/Palette.h"
#include "components/PillToggleButton.h"
#include "components/ShowingWatcher.h"
#include "editor/CompareButtons.h"
#include "editor/KnobControls.h"
#include "editor/PresetChooser.h"
#include "editor/ShapeDisplay.h"
#include "editor/UserPresetActions.h"
#include "processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace forkline::test
{
struct EditorProbe;
}

// The editor window: every control of the interface, laid out in a fixed
// 900 by 720 design space and drawn through one scale transform, so the window
// can be resized at 5:4 without any change of layout. It only polls the
// processor (a 33 ms timer, running only while the editor is on screen); the
// processor never calls it.
class ForklineAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    static constexpr int designWidth = 900;
    static constexpr int designHeight = 720;
    static constexpr int minWidth = 720;
    static constexpr int maxWidth = 1500;

    explicit ForklineAudioProcessorEditor (ForklineAudioProcessor&);
    ~ForklineAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Ctrl+Z (Cmd+Z on a Mac) undoes what the undo arrow undoes.
    bool keyPressed (const juce::KeyPress&) override;
    using juce::Timer::isTimerRunning;

    //==========================================================================
    // Value texts of the knobs.
    static juce::String formatDelay (double value, bool synced);
    static juce::String formatPercent (double value);
    static juce::String formatSignedPercent (double value);
    static juce::String formatLowCut (double value);
    static juce::String formatHighCut (double value);
    static juce::String formatFrequency (double value);
    static juce::String formatLfoRate (double value, bool synced);

    // Header texts painted by the editor.
    static juce::String bandHeaderText (int band, int numBands);
    static juce::String shaperTitleText (bool isLinked, int lfoIndex);

    // Length of a band division at a tempo, in milliseconds.
    static double divisionLengthMs (int divisionIndex, double bpm);
    // The longest band division RANDOM may pick at a tempo (at most 800 ms).
    static int largestRandomDivision (double bpm);
    // Where a modulated synced delay sits on the division knob's scale, 0..1.
    static float syncedKnobProportion (double knobValue, float lfoOutput, double bpm);
    // Whether an LFO amount (percent) counts as modulating its target.
    static bool amountIsActive (float amountPercent) noexcept;

    // The corner resizer is the one child drawn without the scale transform.
    juce::Component* getResizableCorner() const noexcept { return resizableCorner.get(); }

private:
    // The tests drive the controls through it, and read the state and layout.
    friend struct forkline::test::EditorProbe;

    void timerCallback() override;

    //==========================================================================
    // Control logic.
    void selectBand (int band);
    void selectLfo (int lfoIndex);
    void setLinked (bool on);
    void attachBandKnobs();
    void refreshAllBandsKnobs();
    std::vector<juce::RangedAudioParameter*> parametersFor (int kind) const;
    void setParameter (juce::RangedAudioParameter* parameter, float normalisedValue);
    void beginGestures (int kind);
    void endGestures();
    void bandKnobChanged (LabelledKnob& knob, int kind);
    void attachLfoKnobs();
    void updateSyncWarnings();
    // A program choice also keeps the shapes, the link and the program itself.
    void takeUndoSnapshot (bool withProgram = false);
    void randomise();
    void resetAll();
    void undoLast();
    void delayModeSwitched (int side, bool on);
    void delayModeChanged (int side, float value);
    void lfoModeChanged (float value);
    void bandCountChanged (float value);
    void resolutionChanged (float value);
    void showPresetMenu();
    void choosePreset (int program);
    // The user's presets in the chooser's list (EditorPresets.cpp), and
    // choosing one, an undoable step as choosing a program is.
    PresetChooser::UserPresets userPresetMenu();
    void chooseUserPreset (int index);
    // A/B: switching is an undoable step (its undo switches back); COPY is not.
    void switchSound();
    void switchSoundBack();
    void copySound();
    // The chooser shows the current program; whether it is changed is asked
    // only when checkModified is set or the program differs from the one shown.
    void refreshPresetChooser (bool checkModified);

    // The parameter a band knob of a kind edits for a band (the division while its side is synced).
    juce::RangedAudioParameter* bandParameter (int band, int kind) const;
    juce::RangedAudioParameter* lfoParameter (int suffix) const;
    void updateValueText (LabelledKnob& knob);

    // The editor areas (window pixels) that the timer repaints for the
    // modulation rings this tick: where a ring appeared, moved or has to be
    // erased; also remembers what each ring showed.
    std::vector<juce::Rectangle<int>> takeModulationRepaintAreas();

    //==========================================================================
    ForklineAudioProcessor& audioProcessor;
    GravetoneLookAndFeel editorLookAndFeel;
    juce::Typeface::Ptr displayTypeface;
    juce::Image grainImage;
    // The background, grain and panels at the current size (see paint).
    juce::Image groundImage;
    juce::Label titleLabel;
    BrandBadge brandBadge { Palette::ink };
    PresetChooser presetChooser;
    UserPresetActions userPresetActions { audioProcessor };
    CompareButtons compareButtons;
    bool undoSwitchesSound = false;
    int shownProgram = -1;
    bool shownModified = false;
    // Whether the program was changed compares every parameter and every
    // shape point with it: the timer asks every few ticks, not every tick.
    static constexpr int ticksPerModifiedCheck = 6;
    int ticksToModifiedCheck = 0;

    LabelledKnob delayLKnob, delayRKnob, feedbackKnob, lowCutKnob, highCutKnob, mixKnob;
    PillToggleButton linkButton { "LINK", Palette::ink, Palette::plum, juce::Colour (0xFFFFFFFFu) };
    std::array<SegmentSwitch, 2> syncSwitches { SegmentSwitch { "ms", "RATE" }, SegmentSwitch { "ms", "RATE" } };
    std::array<std::unique_ptr<juce::ParameterAttachment>, 2> syncAttachments;
    std::array<bool, 2> syncOn { false, false };
    std::array<bool, 2> syncTooLong { false, false };
    std::vector<juce::RangedAudioParameter*> gestureParameters;

    juce::Label bandsLabel, resolutionLabel;
    std::array<juce::TextButton, 3> bandCountButtons;
    std::array<juce::TextButton, 4> fftSizeButtons;
    juce::TextButton randomButton, resetButton;
    juce::ShapeButton undoButton { "undo", juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                                   juce::Colours::transparentBlack };
    std::unique_ptr<juce::ParameterAttachment> bandsAttachment, fftSizeAttachment;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> undoSnapshot;
    struct ProgramSnapshot
    {
        std::array<std::array<float, forkline::LfoShape::numPoints>, forkline::numLfos> shapes {};
        std::array<bool, forkline::numLfos> drawn {};
        bool linked = false;
        ForklineAudioProcessor::ProgramChoice program;
    };
    std::optional<ProgramSnapshot> undoProgram;
    juce::Random random;

    ShapeDisplay shapeDisplay { ShapeSource::of (audioProcessor) };
    juce::ShapeButton pencilButton { "pencil", juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                                     juce::Colours::transparentBlack };
    LabelledKnob lfoRateKnob, lfoOffsetKnob, lfoJitterKnob, lfoSmoothKnob, lfoAmountKnob;
    SegmentSwitch lfoSyncSwitch { "Hz", "RATE" };
    std::unique_ptr<juce::ParameterAttachment> lfoSyncAttachment;
    bool lfoSynced = false;
    int selectedLfo = 0;
    std::array<LabelledKnob*, forkline::numLfos> targetKnobs {};
    std::array<bool, forkline::numLfos> targetWasModulated {};

    // What a modulation ring's drawing depends on besides the knob's bounds.
    struct RingInputs
    {
        int lfoIndex = 0;
        float lfoOutput = 0.0f;
        double knobValue = 0.0;
        double syncedBpm = 0.0; // 0 while the knob is not on the division scale

        bool operator== (const RingInputs&) const noexcept;
        bool operator!= (const RingInputs& other) const noexcept { return ! (*this == other); }
    };
    std::array<RingInputs, forkline::numLfos> shownRingInputs {};

    BandSpectrumComponent bandSpectrum { BandViewSource::of (audioProcessor.getSharedState(), audioProcessor.getBandValues(),
                                                            audioProcessor.getAnalysisFeed(), audioProcessor.parameters) };
    int selectedBand = 0;
    int numBands = 10;
    bool bandKnobsReady = false;
    bool linked = false;

    juce::Rectangle<int> timePanel, shaperPanel, bandBarPanel, spectrumPanel;
    juce::Rectangle<int> shapeArea, lfoHeaderArea;
    int bandsDividerX = 0, actionsDividerX = 0;
    juce::Rectangle<int> delayLCard, delayRCard, feedbackCard;
    float uiScale = 1.0f;
    juce::ComponentBoundsConstrainer constrainer;
    // Shown over the editor at the window's own scale (not the design transform).
    juce::TooltipWindow tooltipWindow { this, 700 };

    void paintGround (juce::Graphics&) const;
    void drawSectionTitle (juce::Graphics&, juce::Rectangle<int> panel, const juce::String& text) const;
    void drawSyncWarning (juce::Graphics&, const LabelledKnob& knob) const;
    void drawModulationRing (juce::Graphics&, int target) const;
    float lfoAmountFor (int target, int& lfoIndex) const noexcept;
    RingInputs ringInputsFor (int target, int lfoIndex) const;
    void showingChanged (bool isShowing);
    // Tooltips and accessible texts on every control, and typed values on every knob.
    void explainControls();

    ShowingWatcher showingWatcher { *this, [this] (bool showing) { showingChanged (showing); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForklineAudioProcessorEditor)
};
