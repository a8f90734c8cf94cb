/*
 * Holds the help text of the editor's controls in one table and puts it on components. apply looks
 * a key up through forControl, which searches the rows, and then writes the result as tooltip,
 * title and description. The texts are fixed once built, so they cannot follow a control's current
 * state. The keys tie the callers to the table: renaming one here means renaming it wherever it is
 * passed in.
 */
#include "editor/ControlHelp.h"
#include "engine/ProductRules.h"

namespace forkline::help
{
namespace
{
// Begins with a space because it is appended straight after a sentence's full stop. Only rows for
// controls that are turned like a knob add it; switches, lists and displays describe their own
// gestures.
const juce::String knobGestures = " Drag up or down (Ctrl for fine steps), use the wheel or the arrow keys; "
                                  "double-click resets; right-click types a value.";

// Words a control's limits for use inside a sentence, with no full stop, so that a row can carry
// on after it. For example, 0.05 and 20 with "Hz" give "0.05 to 20 Hz", and 0 and 100 with "%"
// give "0 to 100 %".
juce::String range (float lo, float hi, const juce::String& unit)
{
    // The lower limit gets two decimals only when it is not a whole number, so 0.05 keeps its
    // digits while 20 stays plain. The upper limit is always formatted with a decimal count of 0,
    // so this suits whole upper limits.
    return juce::String (lo, lo == std::floor (lo) ? 0 : 2) + " to " + juce::String (hi, 0) + " " + unit;
}

struct Row
{
    // Only the pointer is kept, so it must point to text that outlives the table, as string
    // literals do.
    const char* key;
    // An owned string, because many descriptions are joined at run time from literals, ranges and
    // knobGestures.
    juce::String description;
};

// Builds the table on the first call and returns the same one afterwards, so the reference stays
// valid for later lookups. Building it reads knobGestures, so the first call must come after this
// file's globals have been initialised, not from another global's constructor.
const std::vector<Row>& rows()
{
    using namespace rules;
    // Limits passed through range come from the rules, so these texts follow when a rule changes.
    // Numbers written out in the sentences do not: the -24 to +24 semitones of SHIFT, the -100 to
    // +100 % of AMOUNT, the band counts and the FFT sizes must be edited here by hand. Keep each
    // key unique, as a lookup stops at the first match.
    static const std::vector<Row> table {
        { "L DELAY", "How long the selected band waits before its echo on the left, " + range (delayMs.min, delayMs.max, "ms")
                         + ", or a note division when set to RATE. The outlined cards follow the band chosen below." + knobGestures },
        { "R DELAY", "How long the selected band waits before its echo on the right, " + range (delayMs.min, delayMs.max, "ms")
                         + ", or a note division when set to RATE. Follows L DELAY while LINK is on." + knobGestures },
        { "FEEDBACK", "How much of the selected band's echo comes back again, " + range (feedbackPercent.min, feedbackPercent.max, "%")
                          + ": more gives longer trails of repeats." + knobGestures },
        { "LOW CUT", "Below this frequency the effect fades out and the sound stays dry, " + range (lowCutHz.min, lowCutHz.max, "Hz")
                         + " (OFF at the bottom)." + knobGestures },
        { "HIGH CUT", "Above this frequency the effect fades out and the sound stays dry, " + range (highCutHz.min, highCutHz.max, "Hz")
                          + " (OFF at the top)." + knobGestures },
        { "MIX", "The balance of dry and delayed sound, " + range (mixPercent.min, mixPercent.max, "%") + " (100 % is echoes only)." + knobGestures },
        { "RATE", "How fast the selected LFO moves its target, " + range (lfoRateHz.min, lfoRateHz.max, "Hz")
                      + ", or a note division when set to RATE." + knobGestures },
        { "OFFSET", "Where in its cycle the LFO starts, 0 to 100 % of a cycle." + knobGestures },
        { "JITTER", "How much each cycle of the LFO varies at random, 0 to 100 %." + knobGestures },
        { "SMOOTH", "How much the LFO's corners are rounded off, 0 to 100 %." + knobGestures },
        { "AMOUNT", "How far and which way the LFO moves its target, -100 to +100 %; 0 switches it off. "
                    "Click any knob with a coloured ring to choose which LFO this panel shows." + knobGestures },
        { "LINK", "Right delays follow the left ones (and the L DELAY LFO moves both). Click to switch." },
        { "DELAY MODE", "ms: delays in milliseconds; RATE: delays as note divisions of the tempo." },
        { "LFO MODE", "Hz: the LFO runs at its own rate; RATE: it follows the tempo in note divisions." },
        { "BANDS", "How many octave bands the spectrum is split into: 10, 4 or 2. Each band has its own delays and feedback." },
        { "RESOLUTION", "The FFT size: 512 reacts fastest and blurs the least in time, 4096 separates pitches best. "
                        "It is also the effect's latency in samples." },
        { "RANDOM", "New random delays and feedback for every band; nothing else changes (Freeze and Zero Latency stay as they are). "
                    "The undo arrow takes it back." },
        { "RESET", "Every control back to its default, on both pages of the TIME panel. The undo arrow takes it back." },
        { "PAGES", "TIME: the band delays, feedback, mix and cuts; PLAY: Freeze, Shift, Spray and the live controls. Click a name "
                   "(or use the arrow keys) to show its page." },
        { "FREEZE", "Holds a moment of the sound as a steady drone that the delays play with; the dry sound stays live. "
                    "Lit while the sound entering the delays is frozen. Click to switch." },
        { "FREEZE MODE", "What captures a new moment while Freeze is on: Hold, only the moment it was switched on; Onsets, "
                         "every new note or hit; Tempo, every RATE of the tempo." },
        { "FREEZE RATE", "How often Freeze captures a new moment in Tempo mode, a note division from 1/16T to 4/1 "
                         "(dimmed in the other modes)." + knobGestures },
        { "FREEZE FADE", "How long each new capture, and switching Freeze on or off, crossfades, " + range (freezeFadeMs.min, freezeFadeMs.max, "ms")
                             + "." + knobGestures },
        { "SHIFT", "Each pass through the delay moves the pitch by this much, -24 to +24 semitones: the first echo by it, "
                   "the next by twice it, and so on." + knobGestures },
        { "SPRAY", "Scatters each frequency's echo by its own extra delay, " + range (sprayMs.min, sprayMs.max, "ms")
                       + ": a sharp echo becomes a cloud." + knobGestures },
        { "ZERO LATENCY", "The dry sound passes with no delay and the plug-in reports no latency; echoes set shorter than "
                          "the FFT size arrive after it instead (their columns are marked). Click to switch." },
        { "DUCK", "Lowers each band's echoes while the dry sound in that band is loud, " + range (duckPercent.min, duckPercent.max, "%")
                      + " (0 is off)." + knobGestures },
        { "DUCK RELEASE", "How fast the ducked echoes come back after the dry sound stops, " + range (duckReleaseMs.min, duckReleaseMs.max, "ms")
                              + "." + knobGestures },
        { "PING-PONG", "Each repeat crosses to the other side: an echo on the left comes back on the right, then the left again. "
                       "Click to switch." },
        { "UNDO", "Takes back the last edit: a turn, drag or stroke, a typed value, a switch, a preset, RANDOM or RESET (also Ctrl+Z)." },
        { "REDO", "Does again the edit the undo arrow took back (also Ctrl+Shift+Z or Ctrl+Y)." },
        { "PRESET", "The program in use: Default or a factory preset, with a * once its controls have been changed. "
                    "Click to choose another from the list, each with what it does; the undo arrow takes a choice back." },
        { "PENCIL", "Draw the LFO's shape: switch on, then drag across the display. Switch off to return to the sine." },
        { "SHAPE", "One cycle of the selected LFO; the line shows where it is now. Draw on it with the pencil." },
        { "BAND VIEW", "The live spectrum with one column a band: drag a column up or down to set its delay, draw across "
                       "columns to set each to where you pass, Shift+drag to move every band's delay together, double-click "
                       "to reset it, click a column (or ALL) to edit it above, click S to solo a band (several can be soloed). FROZEN shows while the "
                       "sound entering the delays is frozen; with Zero Latency on, a marked foot on a column says its delay is "
                       "held to the FFT size." },
    };
    return table;
}
} // namespace

// Compares the whole key, including upper and lower case, so "Mix" does not find "MIX". A key
// without a row gives a default Text rather than an error. The search runs through the rows in
// order, which is cheap for a table this short.
Text forControl (const juce::String& key)
{
    for (const auto& row : rows())
        if (key == row.key)
            return { key, row.description };
    return {};
}

// Title and description serve screen readers, while the tooltip serves the mouse, so the same help
// reaches both. Each call overwrites what the component had before, even when the key has no row.
// Call it after any other code that sets these texts, if the table's version is to stay.
void apply (juce::Component& component, const juce::String& key)
{
    const auto text = forControl (key);
    // A plain juce::Component has no setTooltip; it comes from a second base class that only some
    // components have. The cast gives null for the others, which then still get their title and
    // description below.
    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&component))
        tooltipClient->setTooltip (text.tooltip());
    component.setTitle (text.title);
    component.setDescription (text.description);
}
} // namespace forkline::help
