#pragma once

#include "engine/ParameterText.h"

// How the renderer reads and writes values on the command line and in its
// messages.
namespace forkline::render
{
using forkline::formatNumber;
using forkline::parseNumber;
using forkline::quoted;

// "a, b or c".
inline juce::String listWithOr (const juce::StringArray& items)
{
    if (items.size() < 2)
        return items.joinIntoString ("");
    return juce::StringArray (items.begin(), items.size() - 1).joinIntoString (", ") + " or " + items[items.size() - 1];
}
} // namespace forkline::render
