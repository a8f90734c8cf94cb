#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What every control of the editor does, its range and its gestures: shown as
// its tooltip and given to screen readers as its title and description.
namespace forkline::help
{
struct Text
{
    juce::String title, description;

    // "TITLE: description", the tooltip.
    juce::String tooltip() const { return title + ": " + description; }
};

// The help of a control by its key: a knob's caption ("L DELAY", "RATE", ...)
// or one of "LINK", "DELAY MODE", "LFO MODE", "BANDS", "RESOLUTION", "RANDOM",
// "RESET", "UNDO", "PRESET", "PENCIL", "SHAPE", "BAND VIEW", "PAGES", "FREEZE",
// "FREEZE MODE", "FREEZE RATE", "FREEZE FADE", "ZERO LATENCY", "PING-PONG".
// Empty for an unknown key.
Text forControl (const juce::String& key);

// Sets the tooltip (where the component takes one), the accessible title and description.
void apply (juce::Component&, const juce::String& key);
} // namespace forkline::help
