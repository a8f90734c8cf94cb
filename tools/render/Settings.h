#pragma once

#include "engine/Parameters.h"
#include <vector>

// The parameters as the command line writes them: --set and --list-params.
// Nothing here needs a processor; the job applies the settings to one.
namespace forkline::render
{
// One parameter and the value it is set to, in the parameter's own unit (a
// choice's index for choices, 0 or 1 for switches).
struct Setting
{
    juce::String id;
    float value = 0.0f;
};

// Reads one --set "ID=VALUE": a number for continuous parameters, a name for
// choices or their index, on/off/true/false/1/0 for switches. Appends what it
// read to `settings`; returns an error line, or an empty string.
juce::String parseSetting (const juce::String& assignment, std::vector<Setting>& settings);

// Every parameter as one tab-separated line: ID, name, unit, minimum, maximum,
// default and choices, with values written as --set accepts them.
juce::String parameterList();
} // namespace forkline::render
