#pragma once

#include <juce_core/juce_core.h>
#include <cmath>
#include <cstdlib>
#include <optional>

// How the renderer reads and writes values on the command line and in its
// messages.
namespace forkline::render
{
// Numbers on the command line must be numbers: no trailing text, no "abc" read as 0.
inline std::optional<double> parseNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return {};
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    if (end != s.c_str() + s.size() || ! std::isfinite (v))
        return {};
    return v;
}

inline juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

inline juce::String formatNumber (float v)
{
    // Three decimals leave a '.' that stops the trimming of zeros.
    return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// "a, b or c".
inline juce::String listWithOr (const juce::StringArray& items)
{
    if (items.size() < 2)
        return items.joinIntoString ("");
    return juce::StringArray (items.begin(), items.size() - 1).joinIntoString (", ") + " or " + items[items.size() - 1];
}
} // namespace forkline::render
