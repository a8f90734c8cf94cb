#pragma once

#include "engine/ParameterText.h"
#include <vector>

// The parameters as the command line writes them: --set and --list-params.
// Nothing here needs a processor; the job applies the settings to one.
namespace forkline::render
{
using Setting = ParameterSetting;

// Reads one --set "ID=VALUE": a number for continuous parameters, a name for
// choices (or an index, where the names are not numbers themselves), on/off/
// true/false/1/0 for switches. "all_SUFFIX=VALUE" sets bandN_SUFFIX on every
// band. Appends what it read to `settings`; returns an error line, or an empty
// string.
juce::String parseSetting (const juce::String& assignment, std::vector<Setting>& settings);

// An error line for the first setting of a band beyond the band count, or an
// empty string; `option` names where the setting came from.
juce::String checkBandCount (const std::vector<Setting>&, int numBands, const juce::String& option = "--set");

// Every parameter as one tab-separated line: ID, name, unit, minimum, maximum,
// default and choices, with values written as --set accepts them, then the
// all_ forms. A choice has no minimum or maximum: its names are its range.
juce::String parameterList();
} // namespace forkline::render
