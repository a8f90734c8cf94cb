#include "standalone/SettingsLocation.h"
#include "processor/FactoryPresets.h"

namespace forkline::standalone
{
juce::File settingsFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                              : juce::File ("~/.config");
    return base.getChildFile (applicationName);
   #else
    return settingsOptions().getDefaultFile().getParentDirectory();
   #endif
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
   #if JUCE_LINUX || JUCE_BSD
    // The framework resolves the folder name against the home folder; an
    // absolute name is used as it is.
    options.folderName = settingsFolder().getFullPathName();
   #else
    options.folderName = {};
   #endif
    return options;
}

std::optional<int> programAtStart (const juce::PropertySet& settings)
{
    // The same test the plug-in holder makes before it hands the state over.
    juce::MemoryBlock state;
    if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
        return std::nullopt;
    const auto preset = presets::indexOf (settings.getValue (presetKey));
    if (preset < 0)
        return std::nullopt;
    return preset + 1;
}

juce::File proposedStateFile (const juce::String& lastStateFile, const juce::File& defaultFolder)
{
    if (juce::File::isAbsolutePath (lastStateFile))
    {
        const juce::File last (lastStateFile);
        if (last.getParentDirectory().isDirectory() && ! last.isDirectory())
            return withStateExtension (last);
    }
    return defaultFolder.getChildFile (juce::String ("Forkline state") + stateFileExtension);
}

juce::File withStateExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ({}) ? chosen.withFileExtension (stateFileExtension) : chosen;
}
} // namespace forkline::standalone
