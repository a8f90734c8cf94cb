/*
 * Keeps named sounds as files in a folder, each a binary state whose root element also carries the
 * preset's name and description. The folder is the only record: save and rename list it again
 * before they choose a file. Listing passes each file through read, which turns away unusable ones
 * with a message that becomes a notice. Saving and renaming check the name first and end in
 * writePreset. Functions that return a message return an empty string for success.
 */
#include "processor/UserPresets.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/StateKeys.h"
#include <algorithm>

namespace forkline::userPresets
{
namespace
{
// Limits the stem only; the extension, a number such as " (2)" and the underscore for reserved
// names are added after the cut.
constexpr int maxFileNameLength = 64;
constexpr int maxNameLength = 80;

juce::String displayNameFromFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension().trim();
}

// The state of a preset file as the processor would take it, or null.
std::unique_ptr<juce::XmlElement> stateOf (const juce::MemoryBlock& blob)
{
    return ForklineAudioProcessor::readStateXml (blob.getData(), (int) blob.getSize());
}

bool writeAtomically (const juce::File& file, const juce::MemoryBlock& data)
{
    // The new data goes to a temporary file next to the target, which it replaces only once fully
    // written, so a failed write leaves the old preset as it was.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithData (data.getData(), data.getSize()) && temporary.overwriteTargetFileWithTemporary();
}

// A file of its own for a new preset: "Name", else "Name (2)" and on.
juce::File freeFileFor (const juce::File& folder, const juce::String& name)
{
    const auto base = safeFileName (name);
    // The test is against the disk, not the listing, so a damaged file that list skips still keeps
    // its name and is not overwritten. With "Pad" and "Pad (2)" taken, the result is "Pad (3)".
    auto file = folder.getChildFile (base + fileExtension);
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + " (" + juce::String (n) + ")" + fileExtension);
    return file;
}

juce::String writePreset (const juce::File& file, const juce::String& name, const juce::String& description, const juce::MemoryBlock& state)
{
    auto xml = stateOf (state);
    if (xml == nullptr)
        return "The current state could not be read back";
    // A preset is one sound: no program of its own besides itself, no second slot.
    xml->removeAttribute (stateKeys::program);
    xml->removeAttribute (stateKeys::programModified);
    // readProgramFromState takes this name only where no program is named, so it depends on the
    // removal above.
    xml->setAttribute (stateKeys::userPreset, name);
    if (description.isNotEmpty())
        xml->setAttribute (stateKeys::presetDescription, description);
    else
        xml->removeAttribute (stateKeys::presetDescription);
    xml->deleteAllChildElementsWithTagName (stateKeys::otherSlot.toString());
    xml->removeAttribute (stateKeys::shownSlot);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    // createDirectory also succeeds for a folder that exists, so the first save makes the folder
    // and later ones pass straight through.
    if (! file.getParentDirectory().createDirectory().wasOk() || ! writeAtomically (file, blob))
        return "Could not write " + file.getFullPathName();
    return {};
}

// Line breaks and runs of white space become one space.
juce::String oneLine (const juce::String& text, int maxLength)
{
    auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
    words.removeEmptyStrings();
    // Trimmed again because the cut can fall just after a word: "Warm pad" cut to 5 characters is
    // "Warm " and becomes "Warm".
    return words.joinIntoString (" ").substring (0, maxLength).trim();
}
} // namespace

juce::String folderPath (bool windows, const juce::String& xdgDataHome, const juce::String& home, const juce::String& appData)
{
    if (windows)
        return appData.trimCharactersAtEnd ("\\/") + "\\Forkline\\Presets";
    // A value that is not an absolute path, an unset one included, is ignored: home "/home/u/"
    // then gives "/home/u/.local/share/Forkline/Presets".
    const auto data = xdgDataHome.startsWithChar ('/') ? xdgDataHome.trimCharactersAtEnd ("/")
                                                        : home.trimCharactersAtEnd ("/") + "/.local/share";
    return data + "/Forkline/Presets";
}

juce::File defaultFolder()
{
#if JUCE_WINDOWS
    return juce::File (folderPath (true, {}, {}, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()));
#else
    return juce::File (folderPath (false, juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}),
                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(), {}));
#endif
}

juce::String safeFileName (const juce::String& displayName)
{
    juce::String out;
    for (auto c : displayName)
        out << (c < 32 || c == 127 || juce::String ("/\\:*?\"<>|").containsChar (c) ? juce::juce_wchar (' ') : c);
    out = out.trimCharactersAtStart (" .").trimCharactersAtEnd (" .");
    while (out.contains ("  "))
        out = out.replace ("  ", " ");
    // Trimmed once more, since the cut can leave a space or dot at the end.
    out = out.substring (0, maxFileNameLength).trimCharactersAtEnd (" .");
    static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                              "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
                                              "LPT8", "LPT9" };
    // Windows reserves these device names in any case and even with an extension, so only the part
    // before the first dot is compared: "con.v2" becomes "_con.v2".
    if (reserved.contains (out.upToFirstOccurrenceOf (".", false, false), true))
        out = "_" + out;
    return out;
}

int Listing::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.equalsIgnoreCase (name.trim()))
            return (int) i;
    return -1;
}

// On success state holds the file's bytes unchanged, for rename to write again. The preset is
// filled in only after all the tests have passed, but state may hold data after a failure.
juce::String read (const juce::File& file, Preset& preset, juce::MemoryBlock& state)
{
    const auto shown = file.getFileName();
    // Our presets are a few kilobytes; anything far larger is not one.
    if (file.getSize() > 4 * 1024 * 1024)
        return shown + " is not a Forkline preset (too large); skipped";
    if (! file.loadFileAsData (state))
        return shown + " could not be read; skipped";
    // The size is tested first so that the four-byte read stays inside the block.
    if (state.getSize() < 8 || juce::ByteOrder::littleEndianInt (state.getData()) != 0x21324356)
        return shown + " is not a Forkline preset; skipped";
    const auto xml = stateOf (state);
    if (xml == nullptr)
        return shown + " is damaged; skipped";
    preset.file = file;
    preset.name = oneLine (xml->getStringAttribute (stateKeys::userPreset), maxNameLength);
    // A stored name that is blank or belongs to a factory preset gives way to the file's own name.
    if (preset.name.isEmpty() || checkName (preset.name).isNotEmpty())
        preset.name = displayNameFromFile (file);
    preset.description = oneLine (xml->getStringAttribute (stateKeys::presetDescription), 200);
    return {};
}

Listing list (const juce::File& folder)
{
    Listing listing;
    if (! folder.isDirectory())
        return listing;
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension);
    // Sorted by file first, so that of two presets with the same name the same one wins each time.
    files.sort();
    for (const auto& file : files)
    {
        Preset preset;
        juce::MemoryBlock state;
        if (auto error = read (file, preset, state); error.isNotEmpty())
            listing.notices.add (error);
        else if (listing.indexOf (preset.name) >= 0)
            listing.notices.add (file.getFileName() + " repeats the name " + preset.name.quoted() + "; skipped");
        else
            listing.presets.push_back (std::move (preset));
    }
    std::stable_sort (listing.presets.begin(), listing.presets.end(),
                      [] (const Preset& a, const Preset& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return listing;
}

juce::String checkName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || safeFileName (trimmed).isEmpty())
        return "A preset needs a name with a letter or digit in it";
    if (trimmed.length() > maxNameLength)
        return "A preset's name has at most " + juce::String (maxNameLength) + " characters";
    // "Default" is program 0 and stands outside the factory list, so it is compared separately.
    if (trimmed.equalsIgnoreCase ("Default") || presets::indexOf (trimmed) >= 0)
        return trimmed.quoted() + " is the name of a factory preset";
    return {};
}

juce::String save (const juce::File& folder, const juce::String& name, const juce::String& description,
                   const juce::MemoryBlock& state, bool overwrite)
{
    const auto trimmed = name.trim();
    if (auto error = checkName (trimmed); error.isNotEmpty())
        return error;
    const auto existing = list (folder);
    const int index = existing.indexOf (trimmed);
    if (index >= 0 && ! overwrite)
        return alreadyExists + existing.presets[(size_t) index].name.quoted();
    // An overwritten preset keeps its file, even if the new spelling differs in case.
    const auto file = index >= 0 ? existing.presets[(size_t) index].file : freeFileFor (folder, trimmed);
    return writePreset (file, trimmed, oneLine (description, 200), state);
}

juce::String rename (const juce::File& folder, const Preset& preset, const juce::String& newName)
{
    const auto trimmed = newName.trim();
    if (auto error = checkName (trimmed); error.isNotEmpty())
        return error;
    const auto existing = list (folder);
    // A match with the preset's own file is allowed, so "pad" can become "Pad".
    if (const int index = existing.indexOf (trimmed); index >= 0 && existing.presets[(size_t) index].file != preset.file)
        return alreadyExists + existing.presets[(size_t) index].name.quoted();
    Preset current;
    juce::MemoryBlock state;
    if (auto error = read (preset.file, current, state); error.isNotEmpty())
        return error;
    // Names that differ only in characters a file cannot have share a stem: "Pad" renamed to
    // "Pad?" is rewritten in place.
    const auto target = safeFileName (trimmed) == preset.file.getFileNameWithoutExtension() ? preset.file : freeFileFor (folder, trimmed);
    if (auto error = writePreset (target, trimmed, current.description, state); error.isNotEmpty())
        return error;
    // The old file goes last, so a failed write loses nothing.
    if (target != preset.file)
        preset.file.deleteFile();
    return {};
}

bool remove (const Preset& preset)
{
    // deleteFile also reports success for a missing file; the test before it makes that case
    // false.
    return preset.file.existsAsFile() && preset.file.deleteFile();
}
} // namespace forkline::userPresets
