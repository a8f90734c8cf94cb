#pragma once

#include "engine/SharedState.h"
#include <array>
#include <vector>

class ForklineAudioProcessor;

// The factory presets: one table of named settings written as text, read with
// the parameter table. Program 0 of the processor is every default; program
// i + 1 is preset i.
namespace forkline::presets
{
struct FactoryPreset
{
    juce::String name, description;
    // "ID=VALUE ..." with the IDs the ID builders make and each value as the
    // parameter's text ("1/8D", "on", "250"); what is not named keeps its default.
    juce::String settings;
    // "lfoDelayL=triangle lfoMix=0,1,0.5,-1": a stock shape (sine, triangle,
    // rampUp, rampDown, square) or points spread evenly over one cycle, joined
    // by straight lines; LFOs not named keep the sine.
    juce::String shapes;
};

int count();
const FactoryPreset& get (int index);
// Case-insensitive; -1 if there is none.
int indexOf (const juce::String& name);
// The presets whose names are closest to `name` (fewest edits, a name that
// contains it first), best first.
juce::StringArray nearestNames (const juce::String& name, int maxNames = 3);
// Chooses preset `index` on the processor, as its program index + 1 does.
void apply (int index, ForklineAudioProcessor&);

// Everything a program sets: each parameter's value in its own unit, in the
// order of parameterTable(), and the six LFO shapes.
struct ProgramValues
{
    std::vector<float> values;
    std::array<std::array<float, LfoShape::numPoints>, numLfos> shapes {};
    std::array<bool, numLfos> drawn {};
};

// Every parameter at its default and every shape the undrawn sine.
ProgramValues defaultValues();
// The defaults changed by a preset's text; an error line names the first
// unknown ID, bad value or bad shape, and is empty when the preset reads.
juce::String read (const FactoryPreset&, ProgramValues& out);
} // namespace forkline::presets
