/*
 * Reads one "ID=VALUE" string into settings, with parameterTable() deciding which IDs, types and
 * ranges exist. parseParameterAssignment() splits the string and finds the row, then parseValue()
 * turns the text into a float by the row's type; the all_ form repeats that one result over the
 * bands of a family. Errors travel back as text, an empty string meaning success. Settings are
 * appended only once the value has been accepted, so a failed call leaves the list as it was.
 */
#include "engine/ParameterText.h"
#include "engine/TypedValue.h"
#include <algorithm>

namespace forkline
{
namespace
{
// The band that a per-band ID names, or -1.
int bandOf (const juce::String& id)
{
    // Compares with the IDs the builders make instead of picking digits out of the text, so a near
    // miss such as "band3_delay" names no band.
    for (const auto& family : bandFamilies())
        for (int b = 0; b < maxBands; ++b)
            if (family.idFor (b) == id)
                return b;
    return -1;
}

// Band counts and FFT sizes are named by numbers: "1" read as an index would
// mean something other than what it says.
bool namesAreNumbers (const juce::StringArray& names)
{
    // "10", "4" and "2" all parse, so Bands takes no index; "1/4" has text left after the 1, so
    // the division lists do.
    return std::all_of (names.begin(), names.end(), [] (const juce::String& n) { return parseNumber (n).has_value(); });
}

// A continuous parameter's value as the editor's value box reads it ("400 ms",
// "1.2 kHz", "35 %", "off" for a cut), for the units the table gives.
std::optional<double> typedValue (const ParameterInfo& info, const juce::String& text)
{
    using typed::Unit;
    if (info.label == "ms")
        return typed::parse (text, Unit::milliseconds);
    if (info.label == "%")
        return typed::parse (text, Unit::percent);
    // The cuts are matched by ID ahead of the general Hz case: their rows carry that label too,
    // and would otherwise be read as plain hertz, without the range end handed over here.
    if (info.id == ids::lowCut)
        return typed::parse (text, Unit::lowCut, info.minValue);
    if (info.id == ids::highCut)
        return typed::parse (text, Unit::highCut, info.maxValue);
    if (info.label == "Hz")
        return typed::parse (text, Unit::hertz);
    if (info.label == "st") // "+7 st"
        return typed::parse (text, Unit::semitones);
    return std::nullopt;
}

juce::String parseValue (const ParameterInfo& info, const juce::String& id, const juce::String& text, float& value)
{
    const auto valueFor = "value " + quoted (text) + " for " + id;
    switch (info.type)
    {
        case ParamType::choice:
        {
            const int named = typed::parseName (text, info.choices).value_or (-1);
            const bool indexAllowed = ! namesAreNumbers (info.choices);
            const auto index = parseNumber (text);
            // A name wins over an index. As indices into the 13 band divisions, "12" is the last
            // one, while "13", "-1" and "2.5" are errors.
            if (named >= 0)
                value = (float) named;
            else if (indexAllowed && index && *index == std::floor (*index) && *index >= 0 && *index < info.choices.size())
                value = (float) *index;
            else
                return valueFor + " is not one of " + info.choices.joinIntoString (", ")
                       + (indexAllowed ? " (or an index 0 to " + juce::String (info.choices.size() - 1) + ")" : juce::String());
            return {};
        }
        case ParamType::boolean:
        {
            const auto t = text.toLowerCase();
            if (t == "on" || t == "true" || t == "yes" || t == "1")
                value = 1.0f;
            else if (t == "off" || t == "false" || t == "no" || t == "0")
                value = 0.0f;
            else
                return valueFor + " is not on or off";
            return {};
        }
        case ParamType::floatStepped:
        case ParamType::floatLog:
        {
            // A plain number first, as the presets are written; then the forms
            // the editor's value box takes.
            auto v = parseNumber (text);
            if (! v)
                v = typedValue (info, text);
            if (! v)
                return valueFor + " is not a number";
            // Compared as the parameter stores it, so that a range end written in
            // decimals (0.05) is inside the range it names.
            if ((float) *v < info.minValue || (float) *v > info.maxValue)
                return valueFor + " is out of range (" + formatNumber (info.minValue) + " to " + formatNumber (info.maxValue)
                       + (info.label.isNotEmpty() ? " " + info.label : juce::String()) + ")";
            // Kept as typed: nothing here rounds it to the row's step.
            value = (float) *v;
            return {};
        }
    }
    return {};
}
} // namespace

// The match is exact, case included. The pointer leads into the table that parameterTable() keeps
// for the whole run, so callers may hold on to it.
const ParameterInfo* findParameter (const juce::String& id)
{
    const auto& table = parameterTable();
    const auto found = std::find_if (table.begin(), table.end(), [&] (const ParameterInfo& p) { return p.id == id; });
    return found == table.end() ? nullptr : &*found;
}

const std::vector<BandFamily>& bandFamilies()
{
    static const auto families = []
    {
        std::vector<BandFamily> list;
        // k is captured by value because the function outlives this loop.
        for (int k = 0; k < (int) bandParamSuffixes.size(); ++k)
            list.push_back ({ [k] (int b) { return ids::bandValue (b, k); }, {} });
        for (int side = 0; side < 2; ++side)
            list.push_back ({ [side] (int b) { return ids::bandDivision (b, side); }, {} });
        // Taken from a built ID so that the two cannot drift apart: "band0_delayL" gives "delayL".
        for (auto& family : list)
            family.suffix = family.idFor (0).fromFirstOccurrenceOf ("_", false, false);
        return list;
    }();
    return families;
}

juce::String parseParameterAssignment (const juce::String& assignment, int eq, std::vector<ParameterSetting>& settings)
{
    // Trimming both sides lets "band0_delayL = 400 ms" read like the form without spaces. A second
    // '=' would stay in the value.
    const auto id = assignment.substring (0, eq).trim();
    const auto text = assignment.substring (eq + 1).trim();

    if (id.startsWith (allBandsPrefix))
    {
        const auto suffix = id.substring (allBandsPrefix.length());
        const auto family = std::find_if (bandFamilies().begin(), bandFamilies().end(), [&] (const BandFamily& f) { return f.suffix == suffix; });
        if (family == bandFamilies().end())
            return "unknown parameter ID " + quoted (id);
        float value = 0.0f;
        // Band 0's row stands for the whole family, since buildTable() gives a family's rows the
        // same range or choices. The lookup is dereferenced unchecked, so a family added to
        // bandFamilies() needs its rows in the table as well.
        if (auto error = parseValue (*findParameter (family->idFor (0)), id, text, value); error.isNotEmpty())
            return error;
        for (int b = 0; b < maxBands; ++b)
            settings.push_back ({ family->idFor (b), value, -1 });
        return {};
    }

    const auto* info = findParameter (id);
    if (info == nullptr)
        return "unknown parameter ID " + quoted (id);
    float value = 0.0f;
    if (auto error = parseValue (*info, id, text, value); error.isNotEmpty())
        return error;
    settings.push_back ({ id, value, bandOf (id) });
    return {};
}
} // namespace forkline
