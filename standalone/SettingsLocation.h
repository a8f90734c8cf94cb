#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where the desktop app keeps its settings file (device setup and last state).
namespace forkline::standalone
{
inline constexpr const char* applicationName = "Forkline";
inline constexpr const char* applicationVersion = "1.1";

// The folder that holds "Forkline.settings": on Linux the user's configuration
// folder ($XDG_CONFIG_HOME, or ~/.config when that is unset, empty or relative)
// plus "Forkline"; elsewhere the framework's own application-data folder.
juce::File settingsFolder();

// The options the app's ApplicationProperties are given.
juce::PropertiesFile::Options settingsOptions();
} // namespace forkline::standalone
