#pragma once

#include "processor/PluginProcessor.h"
#include <functional>
#include <optional>

// Offline rendering of audio files through the processor, as a host would run
// it: prepared once, fed in blocks, with a play head at a fixed tempo.
namespace forkline::render
{
struct Options
{
    juce::File input, output;
    std::optional<juce::File> stateFile;
    juce::StringArray settings; // "ID=VALUE", applied in order after the state
    double tempo = 120.0;
    int blockSize = 512;
    bool tail = false;
    bool help = false;
};

constexpr int maxBlockSize = 65536;

// Reads the command line (without the program name). On failure the error
// is one line naming the problem.
struct ParsedArguments
{
    Options options;
    juce::String error;
};
ParsedArguments parseArguments (const juce::StringArray& args);

juce::String usage();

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
};

// Renders options.input into options.output. The output appears only when the
// whole render succeeded (it is written to a temporary file next to it and
// then moved into place). progress is called with the fraction done.
// Returns an error line, or an empty string on success.
juce::String renderFile (const Options&, const std::function<void (double)>& progress = {}, Summary* summary = nullptr);
} // namespace forkline::render
