// The user's presets: the folder on each system, safe file names, saving,
// listing, renaming and deleting in a folder of the test's own, files that are
// not presets, and choosing one on the processor.
#include "ProcessorHarness.h"
#include "processor/FactoryPresets.h"
#include "processor/StateKeys.h"
#include "processor/UserPresets.h"
#include <gtest/gtest.h>

using namespace forkline;

namespace
{
// A folder of the test's own under a unique temporary name. The member order matters, because
// folder is initialised from directory. The destructor empties the folder before the TemporaryFile
// member goes, since deleting a plain file path does not remove a directory that still has files
// in it.
struct PresetFolder
{
    juce::TemporaryFile directory { "presets" };
    juce::File folder = directory.getFile();

    PresetFolder() { folder.createDirectory(); }
    ~PresetFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

// The processor's full saved state. The tests use it both as the sound handed to userPresets::save
// and as the block a fresh processor restores.
juce::MemoryBlock stateOf (ForklineAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// Takes the value in the parameter's own units, such as 33 for mix, and converts it to the 0 to 1
// range that hosts use. The ID must exist, as getParameter returns null for an unknown one.
void set (ForklineAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads back in the same units that set takes, so a test can compare the two directly. The ID must
// exist here too.
float get (ForklineAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Keeps the listing's order, so comparing the result with expected names checks the sorting as
// well.
juce::StringArray names (const userPresets::Listing& listing)
{
    juce::StringArray out;
    for (const auto& preset : listing.presets)
        out.add (preset.name);
    return out;
}
} // namespace

TEST (UserPresetFolder, PathOnEachSystem)
{
    struct Row
    {
        const char* name;
        // The system is an argument rather than a compile-time choice, so both sets of rules are
        // tested wherever the tests run.
        bool windows;
        const char *xdg, *home, *appData, *expected;
    };
    const std::vector<Row> rows {
        { "Linux, XDG_DATA_HOME set", false, "/data/me", "/home/me", "", "/data/me/Forkline/Presets" },
        { "Linux, XDG_DATA_HOME with a trailing slash", false, "/data/me/", "/home/me", "", "/data/me/Forkline/Presets" },
        { "Linux, XDG_DATA_HOME unset", false, "", "/home/me", "", "/home/me/.local/share/Forkline/Presets" },
        { "Linux, XDG_DATA_HOME relative (ignored as the standard says)", false, "data", "/home/me", "", "/home/me/.local/share/Forkline/Presets" },
        { "Windows", true, "", "", "C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Roaming\\Forkline\\Presets" },
        { "Windows, trailing backslash", true, "/ignored", "", "C:\\Users\\me\\AppData\\Roaming\\", "C:\\Users\\me\\AppData\\Roaming\\Forkline\\Presets" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (userPresets::folderPath (row.windows, row.xdg, row.home, row.appData), juce::String (row.expected)) << row.name;
}

#if ! JUCE_WINDOWS
TEST (UserPresetFolder, DefaultFolderFollowsXdgDataHome)
{
    // The variable belongs to the whole process, so it is read first and put back afterwards, or
    // later tests would see the changed folder. An empty value is restored by unsetting it.
    const auto before = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    setenv ("XDG_DATA_HOME", "/tmp/forkline-xdg-test", 1);
    EXPECT_EQ (userPresets::defaultFolder().getFullPathName(), "/tmp/forkline-xdg-test/Forkline/Presets");
    if (before.isEmpty())
        unsetenv ("XDG_DATA_HOME");
    else
        setenv ("XDG_DATA_HOME", before.toRawUTF8(), 1);
}
#endif

TEST (UserPresetNames, FileNamesStayInTheFolder)
{
    struct Row
    {
        const char *typed, *expected;
    };
    // Separators, forbidden characters and control characters act as spaces, runs of them shrink
    // to one, and dots and spaces at the ends go, while inner dots stay: "..\..\Windows\win.ini"
    // becomes "Windows win.ini". Windows reserves device names such as CON even with an extension,
    // hence the underscore. A name made only of such characters comes out empty.
    const std::vector<Row> rows {
        { "Warm Tail", "Warm Tail" },
        { "../../etc/passwd", "etc passwd" },
        { "..\\..\\Windows\\win.ini", "Windows win.ini" },
        { "C:\\temp\\x", "C temp x" },
        { "a/b", "a b" },
        { "what? <yes> \"no\" *|*", "what yes no" },
        { "  .hidden.  ", "hidden" },
        { "tab\tand\nnewline", "tab and newline" },
        { "CON", "_CON" },
        { "com1.txt", "_com1.txt" },
        { "Ünïcode ♪", "Ünïcode ♪" },
        { "/", "" },
        { "...", "" },
        { "", "" },
    };
    for (const auto& row : rows)
    {
        // The bytes are wrapped as UTF-8 because a juce::String built from a plain char pointer
        // expects ASCII, which would spoil the "Ünïcode ♪" row.
        const auto safe = userPresets::safeFileName (juce::CharPointer_UTF8 (row.typed));
        EXPECT_EQ (safe, juce::String (juce::CharPointer_UTF8 (row.expected))) << row.typed;
        EXPECT_FALSE (safe.containsAnyOf ("/\\:*?\"<>|")) << row.typed;
    }
    // Long names are cut, not refused: 200 characters become 64.
    EXPECT_EQ (userPresets::safeFileName (juce::String::repeatedString ("x", 200)).length(), 64);
}

TEST (UserPresetNames, NamesRefused)
{
    struct Row
    {
        const char* name;
        juce::String typed;
        bool accepted;
    };
    // Default and the factory names are matched without regard to case. "//" is not empty as
    // typed, but nothing of it would remain as a file name.
    const std::vector<Row> rows {
        { "an ordinary name", "My Sweep", true },
        { "empty", "", false },
        { "only spaces", "   ", false },
        { "only separators", "//", false },
        { "Default", "default", false },
        { "a factory preset's name, in other case", presets::get (0).name.toUpperCase(), false },
        { "too long", juce::String::repeatedString ("y", 81), false },
    };
    // checkName returns an empty string for a name it accepts and the reason for one it refuses.
    for (const auto& row : rows)
        EXPECT_EQ (userPresets::checkName (row.typed).isEmpty(), row.accepted) << row.name << ": " << userPresets::checkName (row.typed);
}

// Save, list, overwrite (only when asked), rename and delete, each step on
// the folder as the chooser sees it after it.
TEST (UserPresets, SaveListRenameDelete)
{
    PresetFolder dir;
    ForklineAudioProcessor p;
    // The two states differ in mix, 33 against 77, so the value loaded at the end tells which one
    // the file holds.
    set (p, "mix", 33.0f);
    const auto first = stateOf (p);
    set (p, "mix", 77.0f);
    const auto second = stateOf (p);

    struct Step
    {
        const char* name;
        // Each step is a function so that it runs only when its turn comes. The rename and delete
        // steps call list inside it and need the folder as the steps before left it.
        std::function<juce::String()> run;
        juce::String expectedError; // the start of it
        juce::StringArray expectedNames;
    };
    // The steps build on each other and must keep this order. Index 1 is the Warm Tail preset
    // because the list is sorted with "a/b" first. Overwriting "Warm Tail" as "warm tail" also
    // takes over the new spelling, whereas a refused step leaves the names as they were.
    const std::vector<Step> steps {
        { "save", [&] { return userPresets::save (dir.folder, "Warm Tail", "Long and dark", first, false); }, "", { "Warm Tail" } },
        { "save a second", [&] { return userPresets::save (dir.folder, "a/b", "", second, false); }, "", { "a/b", "Warm Tail" } },
        { "save under a taken name", [&] { return userPresets::save (dir.folder, "warm tail", "", second, false); },
          userPresets::alreadyExists, { "a/b", "Warm Tail" } },
        { "overwrite when asked", [&] { return userPresets::save (dir.folder, "warm tail", "Now bright", second, true); }, "", { "a/b", "warm tail" } },
        { "save a factory name", [&] { return userPresets::save (dir.folder, presets::get (1).name, "", first, false); },
          presets::get (1).name.quoted(), { "a/b", "warm tail" } },
        { "rename", [&] { return userPresets::rename (dir.folder, userPresets::list (dir.folder).presets[1], "Cold Tail"); }, "",
          { "a/b", "Cold Tail" } },
        { "rename onto another's name", [&] { return userPresets::rename (dir.folder, userPresets::list (dir.folder).presets[1], "A/B"); },
          userPresets::alreadyExists, { "a/b", "Cold Tail" } },
        { "rename to its own name in other case", [&] { return userPresets::rename (dir.folder, userPresets::list (dir.folder).presets[1], "cold tail"); },
          "", { "a/b", "cold tail" } },
        { "delete", [&] { return userPresets::remove (userPresets::list (dir.folder).presets[0]) ? juce::String() : juce::String ("not deleted"); },
          "", { "cold tail" } },
    };
    for (const auto& step : steps)
    {
        const auto error = step.run();
        if (step.expectedError.isEmpty())
            EXPECT_EQ (error, "") << step.name;
        else
            EXPECT_TRUE (error.contains (step.expectedError)) << step.name << ": " << error;
        const auto listing = userPresets::list (dir.folder);
        // "a/b" is listed with its slash although a file name cannot hold one, so the shown name
        // is read from inside the file.
        EXPECT_EQ (names (listing), step.expectedNames) << step.name;
        EXPECT_TRUE (listing.notices.isEmpty()) << step.name << ": " << listing.notices.joinIntoString ("; ");
        // Every file in the folder, and only there.
        EXPECT_EQ (dir.folder.getNumberOfChildFiles (juce::File::findFiles), step.expectedNames.size()) << step.name;
    }

    // What is left holds the overwritten sound, its description and its file name.
    const auto listing = userPresets::list (dir.folder);
    // Stops the test here if the count is wrong, because the lines below index the first preset.
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].description, "Now bright");
    EXPECT_EQ (listing.presets[0].file.getFileName(), juce::String ("cold tail") + userPresets::fileExtension);
    userPresets::Preset preset;
    juce::MemoryBlock blob;
    // read returns an empty string on success and fills both the preset's details and the state
    // block, which is all chooseUserPreset needs.
    ASSERT_EQ (userPresets::read (listing.presets[0].file, preset, blob), "");
    ForklineAudioProcessor loaded;
    ASSERT_TRUE (loaded.chooseUserPreset (blob));
    EXPECT_FLOAT_EQ (get (loaded, "mix"), 77.0f);
}

// Whatever lies in the folder, the list is the presets that read, with one
// line for each file skipped.
TEST (UserPresets, FilesThatAreNotPresetsAreSkippedWithANotice)
{
    PresetFolder dir;
    ForklineAudioProcessor p;
    // This preset stays in the folder through every row, to show that a bad neighbour does not
    // hide it.
    ASSERT_EQ (userPresets::save (dir.folder, "Good", "", stateOf (p), false), "");
    const auto good = dir.file (juce::String ("Good") + userPresets::fileExtension);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    struct Row
    {
        const char* name;
        const char* fileName;
        std::function<juce::MemoryBlock()> bytes;
        const char* notice; // empty: the file lists
    };
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    // Cutting a real preset in half leaves its header intact, so the file is recognised as a
    // preset and reported as damaged rather than as something else.
    const auto cut = [&] (size_t n) { return juce::MemoryBlock (goodBytes.getData(), juce::jmin (n, goodBytes.getSize())); };
    // The framework's envelope around any text: magic, length, text, zero.
    const auto wrapped = [] (const juce::String& xml)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // The length counts the closing zero, which the write below includes. "<Parameters/>" has
        // 13 bytes, so the field holds 14 and the block is 22 bytes with its two 4-byte integers.
        out.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
        return out.getMemoryBlock();
    };
    // The notice depends on how far reading gets. Without the envelope the file is not a Forkline
    // preset; with it, but with XML that is broken, foreign or nested too deeply, it is damaged. A
    // file with another extension is passed over without a notice.
    const std::vector<Row> rows {
        { "empty file", "empty.forklinepreset", [] { return juce::MemoryBlock(); }, "is not a Forkline preset" },
        { "plain text", "text.forklinepreset", [&] { return text ("hello, this is not a preset"); }, "is not a Forkline preset" },
        { "cut short", "short.forklinepreset", [&] { return cut (goodBytes.getSize() / 2); }, "is damaged" },
        { "another program's XML in our envelope", "foreign.forklinepreset", [&] { return wrapped ("<OtherSynth volume=\"3\"/>"); }, "is damaged" },
        { "nested past the limit", "deep.forklinepreset",
          [&] { return wrapped ("<Parameters>" + juce::String::repeatedString ("<a>", 400) + juce::String::repeatedString ("</a>", 400) + "</Parameters>"); }, "is damaged" },
        { "text after the root, cut off", "cut.forklinepreset", [&] { return wrapped ("<Parameters mix=\"3"); }, "is damaged" },
        { "a saved state without a name", "Plain State.forklinepreset", [&] { return wrapped ("<Parameters/>"); }, "" },
        { "another extension", "notes.txt", [&] { return text ("not even looked at"); }, "" },
    };
    for (const auto& row : rows)
    {
        const auto file = dir.file (row.fileName);
        const auto bytes = row.bytes();
        // (an empty block would delete the file instead of writing it)
        ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize())) << row.name;
        const auto listing = userPresets::list (dir.folder);
        EXPECT_GE (listing.indexOf ("Good"), 0) << row.name;
        if (juce::String (row.notice).isEmpty())
        {
            EXPECT_TRUE (listing.notices.isEmpty()) << row.name << ": " << listing.notices.joinIntoString ("; ");
        }
        else
        {
            ASSERT_EQ (listing.notices.size(), 1) << row.name;
            EXPECT_TRUE (listing.notices[0].startsWith (row.fileName)) << row.name << ": " << listing.notices[0];
            EXPECT_TRUE (listing.notices[0].contains (row.notice)) << row.name << ": " << listing.notices[0];
            // One skipped file must take one line, so its notice may not contain a line break.
            EXPECT_EQ (listing.notices[0].indexOfChar ('\n'), -1) << row.name;
        }
        // Choosing a file that is not a preset changes nothing.
        userPresets::Preset preset;
        juce::MemoryBlock blob;
        const auto error = userPresets::read (file, preset, blob);
        // The block left by a failed read is offered to a processor anyway. It must be refused
        // before any parameter changes, which the mix of 12 shows.
        if (error.isNotEmpty())
        {
            ForklineAudioProcessor q;
            set (q, "mix", 12.0f);
            EXPECT_FALSE (q.chooseUserPreset (blob)) << row.name;
            EXPECT_FLOAT_EQ (get (q, "mix"), 12.0f) << row.name;
        }
        // Removed before the next row, which expects at most one notice.
        file.deleteFile();
    }
    // A nameless state lists under its file's name.
    const auto plain = dir.file ("Plain State.forklinepreset");
    const auto bytes = wrapped ("<Parameters/>");
    plain.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_GE (userPresets::list (dir.folder).indexOf ("Plain State"), 0);
}

// A preset file written on one system loads on the other: it is the state's
// bytes, with no path or line ending in its text (the binary header before the
// text is a length, whose bytes may be anything).
TEST (UserPresets, FileHoldsNoPathOrLineEnding)
{
    PresetFolder dir;
    ForklineAudioProcessor p;
    // The description is typed with a line break, which saving turns into a space, as the last
    // check of the test shows.
    ASSERT_EQ (userPresets::save (dir.folder, "Line Test", "one line\r\nonly", stateOf (p), false), "");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (dir.file (juce::String ("Line Test") + userPresets::fileExtension).loadFileAsData (bytes));
    constexpr size_t headerBytes = 8;
    // Must hold before the subtraction below, as an unsigned size smaller than the header would
    // wrap to a huge number.
    ASSERT_GT (bytes.getSize(), headerBytes);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + headerBytes,
                                              (int) (bytes.getSize() - headerBytes));
    EXPECT_TRUE (text.startsWith ("<?xml")) << text.substring (0, 40);
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.contains (dir.folder.getFullPathName()));
    EXPECT_EQ (userPresets::list (dir.folder).presets[0].description, "one line only");
}

// Choosing a preset sets its sound and shows its name; a change marks it, and
// the state keeps both, which a fresh processor reads back.
TEST (UserPresets, ChoosingMarksTheChooserAndTheStateKeepsIt)
{
    PresetFolder dir;
    ForklineAudioProcessor source;
    // One parameter and one plain state property are changed, so the checks cover both kinds of
    // setting a preset carries.
    set (source, "band2_delayL", 640.0f);
    source.setDelayLink (true);
    ASSERT_EQ (userPresets::save (dir.folder, "Mine", "", stateOf (source), false), "");

    ForklineAudioProcessor p;
    // Starting from a factory program makes the later check for program 0 a real change.
    p.setCurrentProgram (2);
    // The width lives in the same tree as the sound, so choosing a preset has to carry it over
    // from the current state.
    p.parameters.state.setProperty (stateKeys::editorWidth, 1100, nullptr);
    userPresets::Preset preset;
    juce::MemoryBlock blob;
    ASSERT_EQ (userPresets::read (userPresets::list (dir.folder).presets[0].file, preset, blob), "");
    ASSERT_TRUE (p.chooseUserPreset (blob));

    EXPECT_EQ (p.getChosenProgramName(), "Mine");
    EXPECT_EQ (p.getCurrentProgram(), 0) << "hosts see no program of the user's";
    // Program 0 and the factory presets are all that hosts can count; choosing a user preset adds
    // none.
    EXPECT_EQ (p.getNumPrograms(), 1 + presets::count());
    EXPECT_FALSE (p.isProgramModified());
    EXPECT_FLOAT_EQ (get (p, "band2_delayL"), 640.0f);
    EXPECT_TRUE (p.getSharedState().controls.delayLink.load());
    EXPECT_EQ ((int) p.parameters.state.getProperty (stateKeys::editorWidth), 1100) << "the window keeps its size";

    struct Row
    {
        const char* name;
        bool change;
    };
    // Both rows use the same processor, so the unchanged one must come first.
    for (const auto& row : std::vector<Row> { { "unchanged", false }, { "changed", true } })
    {
        if (row.change)
            set (p, "mix", 12.0f);
        EXPECT_EQ (p.isProgramModified(), row.change) << row.name;
        ForklineAudioProcessor restored;
        // Taken after the possible change, so the restored processor has to get the modified mark
        // from the state itself.
        const auto state = stateOf (p);
        ASSERT_TRUE (restored.loadState (state.getData(), (int) state.getSize())) << row.name;
        EXPECT_EQ (restored.getChosenProgramName(), "Mine") << row.name;
        EXPECT_EQ (restored.isProgramModified(), row.change) << row.name;
    }

    // A factory program chosen after it is shown as before.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getChosenProgramName(), p.getProgramName (1));
}
