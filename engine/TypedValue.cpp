/*
 * Turns typed text into a number in the knob's unit, or into an index in a list of names. parse
 * deals with the word "off" first, then has numberAndUnit cut the text in two and accepts the
 * number if what follows is a unit that fits. Failure is an empty optional, and no state is kept
 * between calls.
 */
#include "engine/TypedValue.h"

namespace forkline::typed
{
namespace
{
// Splits "1.2 kHz" into 1.2 and "khz"; nothing if there is no number first.
std::optional<std::pair<double, juce::String>> numberAndUnit (const juce::String& text)
{
    // Inner spaces go too, so "1 200 Hz" becomes "1200hz"; the unit tests in parse rely on the
    // lower case.
    const auto t = text.trim().toLowerCase().removeCharacters (" ");
    int i = 0;
    if (i < t.length() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const int digitsStart = i;
    bool seenDigit = false, seenPoint = false;
    // A second point or comma ends the number: "1,200.5" leaves ".5" as the suffix, which parse
    // refuses as a unit.
    for (; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (juce::CharacterFunctions::isDigit (c))
            seenDigit = true;
        else if ((c == '.' || c == ',') && ! seenPoint)
            seenPoint = true;
        else
            break;
    }
    if (! seenDigit || i == digitsStart)
        return std::nullopt;
    const auto number = t.substring (0, i).replaceCharacter (',', '.').getDoubleValue();
    return std::make_pair (number, t.substring (i));
}
} // namespace

std::optional<double> parse (const juce::String& text, Unit unit, double offValue)
{
    // For the other units "off" has no digits and so gives nothing.
    const bool isCut = unit == Unit::lowCut || unit == Unit::highCut;
    if (isCut && text.trim().equalsIgnoreCase ("off"))
        return offValue;

    const auto parsed = numberAndUnit (text);
    if (! parsed)
        return std::nullopt;
    const auto [value, suffix] = *parsed;
    if (! std::isfinite (value))
        return std::nullopt;

    switch (unit)
    {
        case Unit::milliseconds:
            if (suffix.isEmpty() || suffix == "ms")
                return value;
            if (suffix == "s")
                return value * 1000.0;
            return std::nullopt;
        case Unit::percent:
            return (suffix.isEmpty() || suffix == "%") ? std::optional<double> (value) : std::nullopt;
        case Unit::hertz:
        case Unit::lowCut:
        case Unit::highCut:
            // "1.2k" arrives as 1.2 and "k" and returns 1200.
            if (suffix.isEmpty() || suffix == "hz")
                return value;
            if (suffix == "k" || suffix == "khz")
                return value * 1000.0;
            return std::nullopt;
        case Unit::semitones:
            return (suffix.isEmpty() || suffix == "st" || suffix == "semitones") ? std::optional<double> (value) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> parseName (const juce::String& text, const juce::StringArray& names)
{
    // Names get the same treatment, so "1/8 d" finds "1/8D"; the first match wins.
    const auto wanted = text.removeCharacters (" ").toLowerCase();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].removeCharacters (" ").toLowerCase() == wanted)
            return i;
    return std::nullopt;
}
} // namespace forkline::typed
