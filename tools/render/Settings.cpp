/*
 * Turns --set text into settings and writes the parameter table back in the same notation.
 * parseSetting finds where the ID ends and leaves the value to parseParameterAssignment;
 * checkBandCount looks through the settings for a band that does not exist. parameterList sends
 * single parameters and band families through one helper, so both get the same columns.
 */
#include "Settings.h"
#include "TextValues.h"

namespace forkline::render
{
namespace
{
juce::String listLine (const ParameterInfo& info, const juce::String& id, const juce::String& name)
{
    juce::String minimum, maximum, fallback, choices;
    switch (info.type)
    {
        case ParamType::choice:
            // A choice keeps its default as an index into its names.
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
    // Empty columns keep their tabs, so the default is in the sixth column for a choice too.
    return juce::StringArray { id, name, info.label, minimum, maximum, fallback, choices }.joinIntoString ("\t") + "\n";
}
} // namespace

juce::String parseSetting (const juce::String& assignment, std::vector<Setting>& settings)
{
    const auto eq = assignment.indexOfChar ('=');
    // A missing '=' gives -1 and an empty ID gives 0.
    if (eq <= 0)
        return "--set expects ID=VALUE, got " + quoted (assignment);
    return parseParameterAssignment (assignment, eq, settings);
}

juce::String checkBandCount (const std::vector<Setting>& settings, int numBands, const juce::String& option)
{
    // Bands count from 0: with 8 bands, band 7 passes and band 8 is reported.
    for (const auto& s : settings)
        if (s.band >= numBands)
            return option + " " + s.id + " is for band " + juce::String (s.band) + ", outside the " + juce::String (numBands) + " bands (0 to "
                   + juce::String (numBands - 1) + ")";
    return {};
}

juce::String parameterList()
{
    juce::String out;
    for (const auto& info : parameterTable())
        out << listLine (info, info.id, info.name);
    // The band's label leads each per-band name ("31 Hz Delay L").
    const auto firstLabel = juce::String (bandLabels[0]) + " Hz ";
    for (const auto& family : bandFamilies())
    {
        const auto& info = *findParameter (family.idFor (0));
        // "31 Hz Delay L" becomes "All Bands Delay L"; a name without that label would leave
        // nothing after the prefix.
        out << listLine (info, allBandsPrefix + family.suffix, "All Bands " + info.name.fromFirstOccurrenceOf (firstLabel, false, false));
    }
    return out;
}
} // namespace forkline::render
