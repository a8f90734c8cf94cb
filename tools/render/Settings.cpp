#include "Settings.h"
#include "TextValues.h"
#include <algorithm>
#include <cmath>

namespace forkline::render
{
namespace
{
const ParameterInfo* findParameter (const juce::String& id)
{
    const auto& table = parameterTable();
    const auto found = std::find_if (table.begin(), table.end(), [&] (const ParameterInfo& p) { return p.id == id; });
    return found == table.end() ? nullptr : &*found;
}

juce::String parseValue (const ParameterInfo& info, const juce::String& id, const juce::String& text, float& value)
{
    const auto valueFor = "value " + quoted (text) + " for " + id;
    switch (info.type)
    {
        case ParamType::choice:
        {
            const int named = info.choices.indexOf (text, true);
            const auto index = parseNumber (text);
            if (named >= 0)
                value = (float) named;
            else if (index && *index == std::floor (*index) && *index >= 0 && *index < info.choices.size())
                value = (float) *index;
            else
                return valueFor + " is not one of " + info.choices.joinIntoString (", ") + " (or an index 0 to "
                       + juce::String (info.choices.size() - 1) + ")";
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
            const auto v = parseNumber (text);
            if (! v)
                return valueFor + " is not a number";
            // Compared as the parameter stores it, so that a range end written in
            // decimals (0.05) is inside the range it names.
            if ((float) *v < info.minValue || (float) *v > info.maxValue)
                return valueFor + " is out of range (" + formatNumber (info.minValue) + " to " + formatNumber (info.maxValue)
                       + (info.label.isNotEmpty() ? " " + info.label : juce::String()) + ")";
            value = (float) *v;
            return {};
        }
    }
    return {};
}

juce::String listLine (const ParameterInfo& info, const juce::String& id, const juce::String& name)
{
    juce::String minimum, maximum, fallback, choices;
    switch (info.type)
    {
        case ParamType::choice:
            minimum = info.choices[0];
            maximum = info.choices[info.choices.size() - 1];
            fallback = info.choices[(int) info.defaultValue];
            choices = info.choices.joinIntoString (",");
            break;
        case ParamType::boolean:
            minimum = "off";
            maximum = "on";
            fallback = info.defaultValue >= 0.5f ? "on" : "off";
            choices = "off,on";
            break;
        case ParamType::floatStepped:
        case ParamType::floatLog:
            minimum = formatNumber (info.minValue);
            maximum = formatNumber (info.maxValue);
            fallback = formatNumber (info.defaultValue);
            break;
    }
    return juce::StringArray { id, name, info.label, minimum, maximum, fallback, choices }.joinIntoString ("\t") + "\n";
}
} // namespace

juce::String parseSetting (const juce::String& assignment, std::vector<Setting>& settings)
{
    const auto eq = assignment.indexOfChar ('=');
    if (eq <= 0)
        return "--set expects ID=VALUE, got " + quoted (assignment);
    const auto id = assignment.substring (0, eq).trim();
    const auto text = assignment.substring (eq + 1).trim();

    const auto* info = findParameter (id);
    if (info == nullptr)
        return "unknown parameter ID " + quoted (id);
    float value = 0.0f;
    if (auto error = parseValue (*info, id, text, value); error.isNotEmpty())
        return error;
    settings.push_back ({ id, value });
    return {};
}

juce::String parameterList()
{
    juce::String out;
    for (const auto& info : parameterTable())
        out << listLine (info, info.id, info.name);
    return out;
}
} // namespace forkline::render
