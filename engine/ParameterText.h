#pragma once

#include "engine/Parameters.h"
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

// Parameters written as text, "ID=VALUE": what the renderer's --set takes and
// what the factory presets are written in. One reader for both, so a value
// that one accepts the other accepts too.
namespace forkline
{
// Numbers in settings must be numbers: no trailing text, no "abc" read as 0.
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

// One parameter and the value it is set to, in the parameter's own unit (a
// choice's index for choices, 0 or 1 for switches).
struct ParameterSetting
{
    juce::String id;
    float value = 0.0f;
    int band = -1; // the band that a per-band ID names; -1 for the rest and for the all_ form
};

// The row of parameterTable() with this ID, or nullptr.
const ParameterInfo* findParameter (const juce::String& id);

// A parameter that every band has, as the ID builders make it; its suffix is
// what the all_ form takes ("delayL" for band3_delayL).
struct BandFamily
{
    std::function<juce::String (int band)> idFor;
    juce::String suffix;
};
const std::vector<BandFamily>& bandFamilies();
inline const juce::String allBandsPrefix { "all_" };

// Reads one "ID=VALUE" whose '=' is at `eq`: a number for continuous
// parameters, a name for choices (or an index, where the names are not numbers
// themselves), on/off/true/false/1/0 for switches. "all_SUFFIX=VALUE" sets
// bandN_SUFFIX on every band. Appends what it read to `settings`; returns an
// error line, or an empty string.
juce::String parseParameterAssignment (const juce::String& assignment, int eq, std::vector<ParameterSetting>& settings);
} // namespace forkline
