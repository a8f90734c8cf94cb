#pragma once

#include "CommandLine.h"
#include "processor/PluginProcessor.h"
#include <functional>
#include <vector>

// Offline rendering of audio files through the processor, as a host would run
// it: prepared once, fed in blocks, with a play head at a fixed tempo.
namespace forkline::render
{
// --normalize puts the highest peak here (-1 dBFS).
constexpr float normalizedPeak = 0.89125094f;

// Sets parameters as --set read them; the processor announces each change as
// a host would see it.
void applySettings (ForklineAudioProcessor&, const std::vector<Setting>&);
void applySetting (ForklineAudioProcessor&, const Setting&);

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
