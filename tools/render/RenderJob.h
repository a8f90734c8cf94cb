#pragma once

#include "processor/PluginProcessor.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <optional>
#include <vector>

// Offline rendering of audio files through the processor, as a host would run
// it: prepared once, fed in blocks, with a play head at a fixed tempo.
namespace forkline::render
{
// The output's sample format; automatic picks the container's usual one.
enum class SampleFormat { automatic, int16, int24, float32 };

struct Options
{
    juce::File input, output;
    bool inputFromStdin = false, outputToStdout = false; // "-" on the command line
    std::optional<juce::File> stateFile;
    juce::StringArray settings; // "ID=VALUE", applied in order after the state
    std::vector<int> soloBands;  // band indices, as in the parameter IDs
    SampleFormat sampleFormat = SampleFormat::automatic;
    bool normalize = false;
    double tempo = 120.0;
    int blockSize = 512;
    bool tail = false;
    bool help = false, version = false, listParams = false;
};

constexpr int maxBlockSize = 65536;

// The tail ends once the output has stayed below this level (-100 dBFS).
constexpr float quietLevel = 1.0e-5f;
// --normalize puts the highest peak here (-1 dBFS).
constexpr float normalizedPeak = 0.89125094f;

// Reads the command line (without the program name). On failure the error
// is one line naming the problem.
struct ParsedArguments
{
    Options options;
    juce::String error;
};
ParsedArguments parseArguments (const juce::StringArray& args);

juce::String usage();
juce::String versionText();

// Every parameter as one tab-separated line: ID, name, unit, minimum, maximum,
// default and choices, with values written as --set accepts them.
juce::String parameterList();

// Sets one parameter from text in its real unit: a number for continuous
// parameters, a name or an index for choices, on/off/true/false/1/0 for
// switches. Returns an error, or an empty string.
juce::String applySetting (ForklineAudioProcessor&, const juce::String& assignment);

struct Summary
{
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 inputSamples = 0, outputSamples = 0;
    int latencySamples = 0;
    juce::String formatName;
    int bits = 0;
    bool integerSamples = false;
    float peak = 0.0f;             // highest absolute sample written (after --normalize)
    juce::int64 clippedSamples = 0; // samples beyond full scale in an integer output
};

// The one warning a render can give: how much an integer output clipped.
// Empty when nothing clipped.
juce::String clipWarning (const Summary&);

// Renders options.input into options.output. The output appears only when the
// whole render succeeded (it is written to a temporary file and then moved into
// place, or copied to standard output). progress is called with the fraction
// done. Returns an error line, or an empty string on success.
juce::String renderFile (const Options&, const std::function<void (double)>& progress = {}, Summary* summary = nullptr);
} // namespace forkline::render
