#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// What a user types into a knob's value box, read back as a value in the
// knob's own unit: the forms the read-outs show ("400 ms", "1.2 kHz", "35 %",
// "OFF", "1/8D", "+7 st") and the obvious variations (no unit, "2 s", "800hz", "-20%").
namespace forkline::typed
{
enum class Unit
{
    milliseconds, // delays: ms, or s
    percent,      // 0..100 and the signed LFO amount
    hertz,        // LFO rate: Hz or kHz
    lowCut,       // Hz or kHz, or "off" for the bottom of the range
    highCut,      // Hz or kHz, or "off" for the top of the range
    semitones     // pitch: st, or no unit
};

// The value, or nothing when the text is not a number in that unit (or
// carries another unit). Not clamped: the knob's range does that.
std::optional<double> parse (const juce::String& text, Unit unit, double offValue = 0.0);

// The index of a name among names (case and spaces ignored), or nothing.
std::optional<int> parseName (const juce::String& text, const juce::StringArray& names);
} // namespace forkline::typed
