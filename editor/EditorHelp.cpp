// What the editor tells about its controls: tooltips and screen-reader texts,
// and the typed values every knob takes.
#include "editor/ControlHelp.h"
#include "editor/PluginEditor.h"
#include "engine/TypedValue.h"
#include "engine/ProductRules.h"

namespace
{
// The names keep the table's order, so a name's position in the list is the index of its division.
// The parsers below return that position as the knob's value, which holds only while the order is
// untouched.
template <typename Table>
juce::StringArray divisionNames (const Table& table)
{
    juce::StringArray names;
    for (const auto& division : table)
        names.add (division.name);
    return names;
}
} // namespace

// Pairs each knob with a parser for typed text, then hands out the help by key. A row without a
// helpKey is looked up by its caption, so the captions must be set before this runs.
void ForklineAudioProcessorEditor::explainControls()
{
    using forkline::typed::Unit;
    namespace help = forkline::help;
    namespace typed = forkline::typed;

    // offValue goes to the parser along with the unit. The two cut filters pass an end of their
    // range: the minimum for the low cut, the maximum for the high cut.
    const auto inUnit = [] (Unit unit, double offValue = 0.0)
    {
        return [unit, offValue] (const juce::String& text) { return typed::parse (text, unit, offValue); };
    };
    // A knob that shows a division while synced takes a division's name then.
    const auto syncable = [] (const bool& synced, juce::StringArray names, Unit unit)
    {
        // The flag is captured by reference so that one parser follows every later mode switch. It
        // must therefore be a variable that outlives the parser, such as a member of the editor;
        // the names and the unit are copied.
        return [&synced, names, unit] (const juce::String& text) -> std::optional<double>
        {
            if (! synced)
                return typed::parse (text, unit);
            // A synced knob holds a division's index, not a time, so the third name in the list
            // gives 2.0. Text that matches no name gives nullopt.
            if (const auto index = typed::parseName (text, names))
                return (double) *index;
            return std::nullopt;
        };
    };

    const auto bandDivisions = divisionNames (forkline::bandDivisionTable);
    struct KnobRow
    {
        LabelledKnob& knob;
        std::function<std::optional<double> (const juce::String&)> textToValue;
        // The help's key where the caption is not one of its own ("RATE" twice).
        juce::String helpKey = {};
    };
    const auto divisionName = [] (juce::StringArray names)
    {
        // For a knob that has no free-running mode: only a division's name is accepted, with no
        // sync flag to check.
        return [names] (const juce::String& text) -> std::optional<double>
        {
            if (const auto index = typed::parseName (text, names))
                return (double) *index;
            return std::nullopt;
        };
    };
    const auto lfoDivisions = divisionNames (forkline::lfoDivisionTable);
    const std::vector<KnobRow> knobs {
        { delayLKnob, syncable (syncOn[0], bandDivisions, Unit::milliseconds) },
        { delayRKnob, syncable (syncOn[1], bandDivisions, Unit::milliseconds) },
        { feedbackKnob, inUnit (Unit::percent) },
        { lowCutKnob, inUnit (Unit::lowCut, forkline::rules::lowCutHz.min) },
        { highCutKnob, inUnit (Unit::highCut, forkline::rules::highCutHz.max) },
        { mixKnob, inUnit (Unit::percent) },
        { lfoRateKnob, syncable (lfoSynced, lfoDivisions, Unit::hertz) },
        { lfoOffsetKnob, inUnit (Unit::percent) },
        { lfoJitterKnob, inUnit (Unit::percent) },
        { lfoSmoothKnob, inUnit (Unit::percent) },
        { lfoAmountKnob, inUnit (Unit::percent) },
        { freezeRateKnob, divisionName (lfoDivisions), "FREEZE RATE" },
        { freezeFadeKnob, inUnit (Unit::milliseconds), "FREEZE FADE" },
        { shiftKnob, inUnit (Unit::semitones) },
        { sprayKnob, inUnit (Unit::milliseconds) },
        { duckKnob, inUnit (Unit::percent) },
        { duckReleaseKnob, inUnit (Unit::milliseconds) },
    };
    for (const auto& row : knobs)
    {
        // The rate of the freeze would otherwise share the key "RATE" with the LFO's knob, so its
        // row brings its own key, which wins over the caption.
        const auto key = row.helpKey.isNotEmpty() ? row.helpKey : row.knob.captionLabel.getText();
        help::apply (row.knob.slider, key);
        enableTypedEntry (row.knob, row.textToValue);
    }

    help::apply (linkButton, "LINK");
    // Both sides share one text, as do all the buttons of each group below.
    for (auto& sw : syncSwitches)
        help::apply (sw, "DELAY MODE");
    help::apply (lfoSyncSwitch, "LFO MODE");
    for (auto& button : bandCountButtons)
        help::apply (button, "BANDS");
    for (auto& button : fftSizeButtons)
        help::apply (button, "RESOLUTION");
    help::apply (randomButton, "RANDOM");
    help::apply (resetButton, "RESET");
    help::apply (undoButton, "UNDO");
    help::apply (redoButton, "REDO");
    help::apply (presetChooser, "PRESET");
    help::apply (pencilButton, "PENCIL");
    help::apply (shapeDisplay, "SHAPE");
    help::apply (bandSpectrum, "BAND VIEW");
    help::apply (timePageTabs, "PAGES");
    help::apply (freezeButton, "FREEZE");
    help::apply (freezeModeSwitch, "FREEZE MODE");
    help::apply (zeroLatencyButton, "ZERO LATENCY");
    help::apply (pingPongButton, "PING-PONG");
}
