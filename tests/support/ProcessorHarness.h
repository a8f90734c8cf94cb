#pragma once

#include "Signals.h"
#include "processor/PluginProcessor.h"
#include <optional>
#include <vector>

// Drives the real processor the way a host does: set parameters through their
// normalised ranges, prepare, feed blocks with a play head, collect output.
namespace forkline::test
{
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    std::optional<double> ppq;
    bool playing = false;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        if (ppq)
            info.setPpqPosition (*ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

struct Harness
{
    std::unique_ptr<ForklineAudioProcessor> processor = std::make_unique<ForklineAudioProcessor>();
    FakePlayHead playHead;
    double sampleRate = 48000.0;

    Harness();

    // Sets a parameter in its real units (choices by index, bools as 0 or 1).
    void set (const juce::String& id, float value);
    float get (const juce::String& id) const;
    // Sets one per-band value (kind 0 delay L, 1 delay R, 2 feedback) on every band.
    void setAllBands (int kind, float value);
    bool setLayout (int inputs, int outputs);
    void prepare (double fs = 48000.0, int blockSize = 512);

    // Renders the input through processBlock in blocks of the given size.
    Signal render (const Signal& input, int blockSize = 512);
    Signal render (const Signal& input, const std::vector<int>& blockSizes);

    juce::MemoryBlock saveState();
    void loadState (const juce::MemoryBlock&);
};

// Runs a command-line program of ours to its end and collects what it printed.
struct ProgramResult
{
    int exitCode = -1;
    bool finished = false;
    juce::String output;
};
ProgramResult runProgram (const juce::String& program, const juce::StringArray& args, int timeoutMs = 120000);
} // namespace forkline::test
