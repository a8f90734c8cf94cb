#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

// The parameter set: the lookup tables that give the choices their meaning, the
// ID builders, and one table that declares every parameter (the processor turns
// it into the host's parameters).
namespace forkline
{
constexpr int maxBands = 10;
constexpr int numLfos = 6;
constexpr int numLfoParams = 7;
constexpr int numBandTargets = maxBands * 3;
constexpr int numBandDivisions = 13;
constexpr int numLfoDivisions = 20;
constexpr int numBandCounts = 3;
constexpr int numFftSizes = 4;
constexpr int maxFftSize = 4096;
constexpr int maxNumBins = maxFftSize / 2 + 1;
constexpr float maxDelayMs = 2000.0f;
constexpr float maxFeedbackPercent = 95.0f;

struct Division
{
    const char* name;
    double wholeNotes;
};

extern const std::array<const char*, maxBands> bandLabels;
extern const std::array<int, numBandCounts> bandCountTable;
extern const std::array<int, numFftSizes> fftSizeTable;
extern const std::array<const char*, 3> bandParamSuffixes;
extern const std::array<const char*, numLfos> lfoIds;
extern const std::array<const char*, numLfos> lfoTargetNames;
extern const std::array<const char*, numLfoParams> lfoParamSuffixes;
extern const std::array<Division, numBandDivisions> bandDivisionTable;
extern const std::array<Division, numLfoDivisions> lfoDivisionTable;
// What starts a new capture while Freeze is on.
constexpr int numFreezeModes = 3;
enum FreezeMode { freezeHold = 0, freezeOnsets, freezeTempo };
extern const std::array<const char*, numFreezeModes> freezeModeNames;

// Per-band target kinds (k of the index band * 3 + k) and LFO suffix indices.
enum BandKind { kindDelayL = 0, kindDelayR = 1, kindFeedback = 2 };
enum TargetKind { targetDelayL = 0, targetDelayR, targetFeedback, targetMix, targetLowCut, targetHighCut };
enum LfoParam { lfoRate = 0, lfoSync, lfoDiv, lfoOffset, lfoJitter, lfoSmooth, lfoAmount };

namespace ids
{
    inline const juce::String lowCut { "lowCut" };
    inline const juce::String highCut { "highCut" };
    inline const juce::String mix { "mix" };
    inline const juce::String bands { "bands" };
    inline const juce::String fftSize { "fftSize" };
    inline const juce::String freeze { "freeze" };
    inline const juce::String freezeMode { "freezeMode" };
    inline const juce::String freezeDiv { "freezeDiv" };
    inline const juce::String freezeFade { "freezeFade" };
    inline const juce::String shift { "shift" };
    inline const juce::String spray { "spray" };
    inline const juce::String zeroLatency { "zeroLatency" };
    inline const juce::String duck { "duck" };
    inline const juce::String duckRelease { "duckRelease" };
    inline const juce::String pingPong { "pingPong" };

    juce::String bandValue (int band, int k);
    juce::String bandDivision (int band, int side);
    juce::String sync (int side);
    juce::String lfo (int lfoIndex, int suffix);
} // namespace ids

// Index conversions: out-of-range indices give the documented end values.
int bandCountForIndex (int choiceIndex) noexcept;
int fftSizeForIndex (int choiceIndex) noexcept;

// A choice parameter's raw value as a table index: rounded to nearest (ties to
// even) and clamped; a value that is not a number gives the lowest index.
int choiceIndex (float rawValue, int numChoices) noexcept;

enum class ParamType { floatStepped, floatLog, choice, boolean };

struct ParameterInfo
{
    juce::String id;
    juce::String name;
    ParamType type = ParamType::floatStepped;
    float minValue = 0.0f, maxValue = 1.0f, step = 0.0f, defaultValue = 0.0f;
    juce::StringArray choices;
    juce::String label;
    int version = 1;
};

// Every parameter, in the order the host sees them (109 rows).
const std::vector<ParameterInfo>& parameterTable();

juce::NormalisableRange<float> rangeFor (const ParameterInfo&);
} // namespace forkline
