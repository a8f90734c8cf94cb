#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <optional>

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

// The app's own tempo (for synced delays and LFOs; a plug-in follows its host)
// is kept in the settings under this key.
inline constexpr const char* tempoKey = "tempoBpm";

// The preset last chosen from the app's Presets menu, by name: indices move
// when presets are added.
inline constexpr const char* presetKey = "lastPreset";

// The program the app chooses as it starts: the preset last chosen from its
// Presets menu, but only when the settings hold no state to restore (a state
// keeps its own values, chosen preset or not). Nothing for "Default" or a
// name that is no longer a preset.
std::optional<int> programAtStart (const juce::PropertySet& settings);

// A state saved from the app's Options menu is a file with this extension.
inline constexpr const char* stateFileExtension = ".forkline";

// The file the save dialog proposes: the last state saved or loaded if there
// was one, else "Forkline state.forkline" in the given folder.
juce::File proposedStateFile (const juce::String& lastStateFile, const juce::File& defaultFolder);

// The chosen file with the state extension added when it has none.
juce::File withStateExtension (const juce::File& chosen);
} // namespace forkline::standalone
