#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The user's own presets: one file per preset in the user's preset folder,
// each holding a saved state (the blob getStateInformation writes) that also
// keeps the preset's name and description. The folder is passed in, so that
// tests and tools can point it elsewhere.
namespace forkline::userPresets
{
inline constexpr const char* fileExtension = ".forklinepreset";

// Where the presets live: $XDG_DATA_HOME/Forkline/Presets (or
// ~/.local/share/Forkline/Presets when that is unset or not absolute) on
// Linux, %APPDATA%\Forkline\Presets on Windows. The path's text for either
// system, from the variables given, so both forms can be checked anywhere.
juce::String folderPath (bool windows, const juce::String& xdgDataHome, const juce::String& home, const juce::String& appData);
// The folder on this machine.
juce::File defaultFolder();

// A file name for a typed name: no path separators, reserved characters,
// control characters, leading or trailing dots and spaces, or names Windows
// keeps for devices; at most 64 characters. Empty when nothing is left.
juce::String safeFileName (const juce::String& displayName);

struct Preset
{
    juce::String name, description;
    juce::File file;
};

struct Listing
{
    std::vector<Preset> presets; // sorted by name, ignoring case
    // One line for each file in the folder that is not a preset of ours.
    juce::StringArray notices;

    // Case-insensitive; -1 if there is none.
    int indexOf (const juce::String& name) const;
};

// Every preset in the folder; a missing folder is an empty list.
Listing list (const juce::File& folder);

// Reads one preset file: the state to load and its name and description.
// Returns an error line ("... is damaged", "... is not a Forkline preset"),
// empty when the file reads.
juce::String read (const juce::File&, Preset& preset, juce::MemoryBlock& state);

// Why a name cannot be a preset's ("a name is needed", "... is a factory
// preset's name"), or an empty string.
juce::String checkName (const juce::String& name);

// Writes `state` (a getStateInformation blob) as the preset `name`. A preset
// of that name already in the folder is replaced only with `overwrite`;
// otherwise the answer is an error that begins with alreadyExists.
inline constexpr const char* alreadyExists = "There is already a preset called ";
juce::String save (const juce::File& folder, const juce::String& name, const juce::String& description,
                   const juce::MemoryBlock& state, bool overwrite);

// Gives a preset a new name (its file too); an error line, or empty.
juce::String rename (const juce::File& folder, const Preset&, const juce::String& newName);

// Deletes a preset's file; false when it could not be deleted.
bool remove (const Preset&);
} // namespace forkline::userPresets
