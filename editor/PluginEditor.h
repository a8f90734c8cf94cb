#pragma once

#include "components/BandSpectrumComponent.h"
#include "components/BrandBadge.h"
#include "components/GravetoneLookAndFeel.h"
#include "components/Palette.h"
#include "components/PillToggleButton.h"
#include "components/ShowingWatcher.h"
#include "components/TickPacer.h"
#include "editor/CompareButtons.h"
#include "editor/KnobControls.h"
#include "editor/OnScreenConstrainer.h"
#include "editor/PageTabs.h"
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
namespace forkline::bench
{
struct EditorSteps;
}

// The editor window: every control of the interface, laid out in a fixed
// 900 by 720 design space and drawn through one scale transform, so the window
// can be resized at 5:4 without any change of layout. It only polls the
// processor; the processor never calls it. One tick refreshes every view (the
// editor's own, the band view, the badge's and the pill's animations). It
// rides the window's vertical blank, which the framework delivers anyway,
// only while the editor is on screen, and a TickPacer says at each blank what
// is due: every 33 ms while something changes, a look every 100 ms while
// nothing does, at once after a parameter change, sound arriving or the start
// of an animation. A timer only watches, twice a second, that blanks keep
// coming; where a window gets none (no display to sync with), it ticks at the
// pacer's periods instead.
class ForklineAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer,
                                     private juce::ComponentPeer::VBlankListener,
                                     private juce::AudioProcessorParameter::Listener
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
    // Ctrl+Z (Cmd+Z on a Mac) undoes, Ctrl+Shift+Z and Ctrl+Y redo.
    bool keyPressed (const juce::KeyPress&) override;
    // Whether the tick runs (the editor is on screen, in a window).
    bool isTicking() const noexcept { return tickPeer != nullptr; }

    //==========================================================================
    // Value texts of the knobs.
    static juce::String formatDelay (double value, bool synced);
    static juce::String formatPercent (double value);
    static juce::String formatSignedPercent (double value);
    static juce::String formatLowCut (double value);
    static juce::String formatHighCut (double value);
    static juce::String formatFrequency (double value);
    static juce::String formatLfoRate (double value, bool synced);
    // "+7 st", "-12 st", "+0.50 st", "0 st".
    static juce::String formatSemitones (double value);

    // Header texts painted by the editor.
    static juce::String bandHeaderText (int band, int numBands);
    static juce::String shaperTitleText (bool isLinked, int lfoIndex);

    // Length of a band division at a tempo, in milliseconds.
    static double divisionLengthMs (int divisionIndex, double bpm);
    // RANDOM draws delays up to this and feedback up to randomFeedbackLimitPercent.
    static constexpr float randomDelayLimitMs = 800.0f, randomFeedbackLimitPercent = 60.0f;
    // The longest band division RANDOM may pick at a tempo (at most randomDelayLimitMs).
    static int largestRandomDivision (double bpm);
    // Where a modulated synced delay sits on the division knob's scale, 0..1.
    static float syncedKnobProportion (double knobValue, float lfoOutput, double bpm);
    // Whether an LFO amount (percent) counts as modulating its target.
    static bool amountIsActive (float amountPercent) noexcept;

    // The TIME panel's pages.
    enum TimePage { timePageTime = 0, timePagePlay = 1 };

    // The corner resizer is the one child drawn without the scale transform.
    juce::Component* getResizableCorner() const noexcept { return resizableCorner.get(); }

private:
    // The tests drive the controls through it, and read the state and layout.
    friend struct forkline::test::EditorProbe;
    // The benchmark runs the timer's steps at moments of its choosing.
    friend struct forkline::bench::EditorSteps;

    // At each vertical blank: the tick at that time.
    void onVBlank() override;
    // Watches that blanks come, or ticks where they do not.
    void timerCallback() override;
    static constexpr int blankWatchMs = 500;
    double lastBlankMs = 0.0;
    // The one tick: whatever the pacer says is due at nowMs (the views'
    // refresh, the animations' steps); between refreshes it only takes the
    // sound that arrived, and wakes the refresh if it was not silence.
    void tick (double nowMs);
    // The editor's part of a tick, polling the processor, and the band
    // view's; true if anything on screen changed.
    bool refreshViews();
    // Something changed between ticks: the refresh (or the animations'
    // steps) is due at the next blank.
    void wakeTicks (bool animation);
    // Any thread (a host may set parameters from its audio thread): marks
    // the change, which the next blank finds.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    //==========================================================================
    // Control logic.
    void selectBand (int band);
    void selectLfo (int lfoIndex);
    // Shows and applies the link, wherever it was changed.
    void setLinked (bool on);
    // The user switched LINK: switched on, the right side is made the left's.
    void linkSwitched (bool on);
    void attachBandKnobs();
    void refreshAllBandsKnobs();
    std::vector<juce::RangedAudioParameter*> parametersFor (int kind) const;
    void setParameter (juce::RangedAudioParameter* parameter, float normalisedValue);
    void beginGestures (int kind);
    void endGestures();
    void bandKnobChanged (LabelledKnob& knob, int kind);
    void attachLfoKnobs();
    void updateSyncWarnings();
    // Shows a page of the TIME panel (TIME or PLAY) and hides the other's controls.
    void showTimePage (int page);
    std::vector<juce::Component*> timePageComponents();
    std::vector<juce::Component*> playPageComponents();
    void setupPlayPage();
    void layOutPlayPage();
    // The Freeze button lit while the sound is frozen (or fading), the rate dimmed outside Tempo.
    bool refreshPlayPage();
    void freezeModeChanged (float value);
    void randomise();
    void resetAll();
    // Take back or do again the last step of the processor's edit history.
    void undoLast();
    void redoLast();
    // The link, pencil and chooser after the history set the sound; the arrows greyed or not.
    void historyApplied();
    void updateHistoryButtons();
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
    void copySound();
    // The chooser shows the current program; whether it is changed is asked
    // only when checkModified is set or the program differs from the one shown.
    void refreshPresetChooser (bool checkModified);

    // The parameter a band knob of a kind edits for a band (the division while its side is synced).
    juce::RangedAudioParameter* bandParameter (int band, int kind) const;
    juce::RangedAudioParameter* lfoParameter (int suffix) const;
    void updateValueText (LabelledKnob& knob);

    // The editor areas (window pixels) that the tick repaints for the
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
    int shownProgram = -1;
    bool shownModified = false;
    TickPacer tickPacer;
    // The window whose blanks drive the tick, while the editor is on screen.
    juce::ComponentPeer* tickPeer = nullptr;
    // Set by any parameter change, taken by the next tick.
    std::atomic<bool> parametersMoved { false };

    // Whether the program was changed compares every parameter and every
    // shape point with it: the tick asks every few refreshes, not every one.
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
    juce::ShapeButton redoButton { "redo", juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                                   juce::Colours::transparentBlack };
    std::unique_ptr<juce::ParameterAttachment> bandsAttachment, fftSizeAttachment;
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
    // What the editor shows when the state names no band or LFO: the 1 kHz
    // band (of ten) and the L delay's LFO.
    static constexpr int firstShownBand = 5, firstShownLfo = 0;
    bool bandKnobsReady = false;
    bool linked = false;

    // The TIME panel's header chooses its page; the PLAY page's controls.
    PageTabs timePageTabs { juce::StringArray { "TIME", "PLAY" } };
    int timePage = timePageTime;
    PillToggleButton freezeButton { "FREEZE", Palette::ink, Palette::plum, juce::Colour (0xFFFFFFFFu) };
    SegmentSwitch freezeModeSwitch { juce::StringArray { "Hold", "Onsets", "Tempo" } };
    juce::Label freezeModeCaption;
    LabelledKnob freezeRateKnob, freezeFadeKnob, shiftKnob, sprayKnob, duckKnob, duckReleaseKnob;
    PillToggleButton zeroLatencyButton { "ZERO LATENCY", Palette::ink, Palette::plum, juce::Colour (0xFFFFFFFFu) };
    PillToggleButton pingPongButton { "PING-PONG", Palette::ink, Palette::plum, juce::Colour (0xFFFFFFFFu) };
    std::unique_ptr<juce::ParameterAttachment> freezeAttachment, freezeModeAttachment, zeroLatencyAttachment, pingPongAttachment;
    int freezeMode = 0;
    // The horizontal rules between the PLAY page's rows, at these heights.
    std::array<int, 2> playDividerY {};

    juce::Rectangle<int> timePanel, shaperPanel, bandBarPanel, spectrumPanel;
    juce::Rectangle<int> shapeArea, lfoHeaderArea;
    int bandsDividerX = 0, actionsDividerX = 0;
    juce::Rectangle<int> delayLCard, delayRCard, feedbackCard;
    float uiScale = 1.0f;
    OnScreenConstrainer constrainer { *this };
    // Shown over the editor at the window's own scale (not the design
    // transform). It asks where the pointer is several times a second for as
    // long as it exists, so it exists only while the pointer has moved in the
    // window (the editor's or the app's around it) within the last
    // tooltipsIdleMs, or while it shows a tip; the next move brings it back.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    static constexpr int tooltipDelayMs = 700;
    static constexpr double tooltipsIdleMs = 2000.0;
    double lastPointerActivityMs = 0.0;
    struct PointerActivity : juce::MouseListener
    {
        std::function<void()> onActivity;
        void mouseMove (const juce::MouseEvent&) override { onActivity(); }
        void mouseEnter (const juce::MouseEvent&) override { onActivity(); }
        void mouseExit (const juce::MouseEvent&) override { onActivity(); }
        void mouseDown (const juce::MouseEvent&) override { onActivity(); }
        void mouseDrag (const juce::MouseEvent&) override { onActivity(); }
        void mouseUp (const juce::MouseEvent&) override { onActivity(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { onActivity(); }
    };
    PointerActivity pointerActivity;
    // The top-level component whose pointer events bring the tooltips back.
    juce::Component::SafePointer<juce::Component> pointerWatched;
    void pointerMoved();
    void retireIdleTooltips (double nowMs);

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
