#pragma once

#include "editor/PluginEditor.h"

namespace forkline::test
{
// The tests' one way into the editor: the controls they drive as a user
// would, read-only views of its selection, layout and flags, and the few steps
// the editor's timer and buttons take, to run them at a chosen moment.
struct EditorProbe
{
    explicit EditorProbe (ForklineAudioProcessorEditor& e) : editor (e) {}

    ForklineAudioProcessorEditor& editor;

    // Controls.
    LabelledKnob& delayLKnob = editor.delayLKnob;
    LabelledKnob& delayRKnob = editor.delayRKnob;
    LabelledKnob& feedbackKnob = editor.feedbackKnob;
    LabelledKnob& lowCutKnob = editor.lowCutKnob;
    LabelledKnob& highCutKnob = editor.highCutKnob;
    LabelledKnob& mixKnob = editor.mixKnob;
    LabelledKnob& lfoRateKnob = editor.lfoRateKnob;
    LabelledKnob& lfoAmountKnob = editor.lfoAmountKnob;
    PillToggleButton& linkButton = editor.linkButton;
    std::array<SegmentSwitch, 2>& syncSwitches = editor.syncSwitches;
    SegmentSwitch& lfoSyncSwitch = editor.lfoSyncSwitch;
    std::array<juce::TextButton, 3>& bandCountButtons = editor.bandCountButtons;
    std::array<juce::TextButton, 4>& fftSizeButtons = editor.fftSizeButtons;
    juce::TextButton& randomButton = editor.randomButton;
    juce::TextButton& resetButton = editor.resetButton;
    juce::ShapeButton& undoButton = editor.undoButton;
    juce::ShapeButton& redoButton = editor.redoButton;
    juce::ShapeButton& pencilButton = editor.pencilButton;
    PresetChooser& presetChooser = editor.presetChooser;
    UserPresetActions& userPresetActions = editor.userPresetActions;
    CompareButtons& compareButtons = editor.compareButtons;
    BandSpectrumComponent& bandSpectrum = editor.bandSpectrum;
    ShapeDisplay& shapeDisplay = editor.shapeDisplay;
    BrandBadge& brandBadge = editor.brandBadge;
    const juce::Label& titleLabel = editor.titleLabel;
    const juce::Label& bandsLabel = editor.bandsLabel;
    const juce::Label& resolutionLabel = editor.resolutionLabel;
    // The TIME panel's pages and the PLAY page's controls.
    PageTabs& timePageTabs = editor.timePageTabs;
    const int& timePage = editor.timePage;
    PillToggleButton& freezeButton = editor.freezeButton;
    SegmentSwitch& freezeModeSwitch = editor.freezeModeSwitch;
    LabelledKnob& freezeRateKnob = editor.freezeRateKnob;
    LabelledKnob& freezeFadeKnob = editor.freezeFadeKnob;
    LabelledKnob& shiftKnob = editor.shiftKnob;
    LabelledKnob& sprayKnob = editor.sprayKnob;
    LabelledKnob& duckKnob = editor.duckKnob;
    LabelledKnob& duckReleaseKnob = editor.duckReleaseKnob;
    PillToggleButton& zeroLatencyButton = editor.zeroLatencyButton;
    PillToggleButton& pingPongButton = editor.pingPongButton;
    std::vector<juce::Component*> timePageComponents() const { return editor.timePageComponents(); }
    std::vector<juce::Component*> playPageComponents() const { return editor.playPageComponents(); }
    void showTimePage (int page) const { editor.showTimePage (page); }
    // RANDOM's generator, for a test to seed.
    juce::Random& random = editor.random;

    // Selection and flags.
    const int& selectedBand = editor.selectedBand;
    const int& selectedLfo = editor.selectedLfo;
    const int& numBands = editor.numBands;
    const bool& linked = editor.linked;
    const bool& lfoSynced = editor.lfoSynced;
    const std::array<bool, 2>& syncOn = editor.syncOn;
    const std::array<bool, 2>& syncTooLong = editor.syncTooLong;
    const std::vector<juce::RangedAudioParameter*>& gestureParameters = editor.gestureParameters;

    // Layout, in design units, and the scale to window pixels.
    const float& uiScale = editor.uiScale;
    const juce::Rectangle<int>& timePanel = editor.timePanel;
    const juce::Rectangle<int>& shaperPanel = editor.shaperPanel;
    const juce::Rectangle<int>& bandBarPanel = editor.bandBarPanel;
    const juce::Rectangle<int>& spectrumPanel = editor.spectrumPanel;
    const juce::Rectangle<int>& shapeArea = editor.shapeArea;
    const juce::Rectangle<int>& lfoHeaderArea = editor.lfoHeaderArea;
    const juce::Rectangle<int>& delayLCard = editor.delayLCard;
    const juce::Rectangle<int>& delayRCard = editor.delayRCard;
    const juce::Rectangle<int>& feedbackCard = editor.feedbackCard;
    const int& bandsDividerX = editor.bandsDividerX;
    const int& actionsDividerX = editor.actionsDividerX;

    // What a click on a band, the link pill, an LFO's knob, RANDOM, RESET, undo or redo runs.
    void selectBand (int band) const { editor.selectBand (band); }
    void setLinked (bool on) const { editor.setLinked (on); }
    void selectLfo (int lfoIndex) const { editor.selectLfo (lfoIndex); }
    void randomise() const { editor.randomise(); }
    void resetAll() const { editor.resetAll(); }
    void undoLast() const { editor.undoLast(); }
    void redoLast() const { editor.redoLast(); }
    // What choosing a program from the chooser's list runs.
    void choosePreset (int program) const { editor.choosePreset (program); }
    // The user's part of the chooser's list, and choosing from it.
    PresetChooser::UserPresets userPresetMenu() const { return editor.userPresetMenu(); }
    void chooseUserPreset (int index) const { editor.chooseUserPreset (index); }

    // Steps of the tick: the tick at a time, the views' whole refresh, or only its parts.
    static constexpr int ticksPerModifiedCheck = ForklineAudioProcessorEditor::ticksPerModifiedCheck;
    void tick (double nowMs) const { editor.tick (nowMs); }
    void onVBlank() const { editor.onVBlank(); }
    void timerCallback() const { editor.timerCallback(); }
    int timerInterval() const { return editor.getTimerInterval(); }
    static constexpr int blankWatchMs = ForklineAudioProcessorEditor::blankWatchMs;
    bool refreshViews() const { return editor.refreshViews(); }
    const TickPacer& tickPacer = editor.tickPacer;
    // The tooltips: there while the pointer moved lately; what a pointer event in the window runs.
    const std::unique_ptr<juce::TooltipWindow>& tooltipWindow = editor.tooltipWindow;
    static constexpr double tooltipsIdleMs = ForklineAudioProcessorEditor::tooltipsIdleMs;
    void pointerMoved() const { editor.pointerMoved(); }
    void updateSyncWarnings() const { editor.updateSyncWarnings(); }
    std::vector<juce::Rectangle<int>> takeModulationRepaintAreas() const { return editor.takeModulationRepaintAreas(); }
};
} // namespace forkline::test
