#pragma once

#include "Settings.h"
#include "engine/SharedState.h"
#include "processor/UserPresets.h"
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// The renderer's command line, read into a plain description of the job.
namespace forkline::render
{
// The output's sample format; automatic picks the container's usual one.
enum class SampleFormat { automatic, int16, int24, float32 };

// One --shape: an LFO's drawn table (a stock shape or points, as the factory
// presets write them; "sine" is the undrawn sine again).
struct ShapeSetting
{
    int lfo = 0;
    std::array<float, LfoShape::numPoints> points {};
    bool drawn = false;
};

// One --at: a setting that applies from a time in the input on, as a host's
// automation would set it.
struct TimedSetting
{
    double seconds = 0.0;
    juce::String time; // as written, for messages
    Setting setting;
};

struct Options
{
    juce::File input, output;
    bool inputFromStdin = false, outputToStdout = false; // "-" on the command line
    int preset = -1; // a factory preset, applied before the state; -1 for none
    std::optional<juce::File> userPreset; // or a user preset's file, applied the same way
    // One line for each file of the user's preset folder that was skipped.
    juce::StringArray notices;
    std::optional<juce::File> stateFile;
    std::vector<Setting> settings; // applied in order after the state
    // Applied in time order (those at one time in the order given), each
    // before the block that starts at its time; the blocks are split there.
    std::vector<TimedSetting> automation;
    std::optional<bool> link;        // the delays' LINK switch, after the state
    std::vector<ShapeSetting> shapes; // applied in order after the state
    std::vector<int> soloBands;     // band indices, as in the parameter IDs
    SampleFormat sampleFormat = SampleFormat::automatic;
    bool normalize = false;
    double tempo = 120.0;
    int blockSize = 512;
    bool tail = false;
    bool stereo = false; // a mono input rendered through the mono-in, stereo-out layout
    bool help = false, version = false, listParams = false, listPresets = false;
};

constexpr int maxBlockSize = 65536;
constexpr double maxTempo = 1000.0;

// Reads the command line (without the program name). On failure the error
// is one line naming the problem.
struct ParsedArguments
{
    Options options;
    juce::String error;
};
// --preset looks for a user preset in `userPresetFolder` when no factory
// preset has the name.
ParsedArguments parseArguments (const juce::StringArray& args, const juce::File& userPresetFolder = userPresets::defaultFolder());

juce::String usage();
// Every factory preset, one per line: its name, a tab, its description; then
// every user preset the same way, with a tab and "user" after it. The files
// skipped are added to `notices`.
juce::String presetList (const juce::File& userPresetFolder = userPresets::defaultFolder(), juce::StringArray* notices = nullptr);
juce::String versionText();
} // namespace forkline::render
