/*
 * Defines the plug-in's parameters as one table of rows (ID, name, type, range, default, version)
 * and the lists that its choices index into. parameterTable() has buildTable() fill the table on
 * first use, from the name lists, the ID builders and the limits in rules. The remaining functions
 * go from a parameter's value back to its meaning: choiceIndex() makes a raw float a valid index,
 * bandCountForIndex() and fftSizeForIndex() look such an index up, and rangeFor() gives the
 * mapping between a row's values and 0 to 1. Since choices are held as indices, the order of the
 * lists is part of what a setting means.
 */
#include "engine/Parameters.h"
#include "engine/ProductRules.h"
#include <cmath>

namespace forkline
{
const std::array<const char*, maxBands> bandLabels { "31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };
// Index 0 is 10 bands, not the smallest count. Reordering would change what an index already set
// stands for.
const std::array<int, numBandCounts> bandCountTable { 10, 4, 2 };
const std::array<int, numFftSizes> fftSizeTable { 512, 1024, 2048, 4096 };
// bandValue() looks these up by k, so their order must agree with kindDelayL, kindDelayR and
// kindFeedback, which buildTable() passes.
const std::array<const char*, 3> bandParamSuffixes { "delayL", "delayR", "feedback" };
// Runs parallel to lfoTargetNames: buildTable() takes the ID and the displayed name of an LFO from
// the same index.
const std::array<const char*, numLfos> lfoIds { "lfoDelayL", "lfoDelayR", "lfoFeedback", "lfoMix", "lfoLowCut", "lfoHighCut" };
const std::array<const char*, numLfos> lfoTargetNames { "L Delay", "R Delay", "Feedback", "Mix", "Low Cut", "High Cut" };
// Same order as lfoRate to lfoAmount, the indices that buildTable() hands to ids::lfo().
const std::array<const char*, numLfoParams> lfoParamSuffixes { "rate", "sync", "div", "offset", "jitter", "smooth", "amount" };

// Lengths are fractions of a whole note: T takes two thirds of the plain value (1/16T = 1/24) and
// D one and a half times it (1/16D = 3/32). The list is not sorted by length, as 1/16D (0.094)
// comes before 1/8T (0.083), so a search must not assume that.
const std::array<Division, numBandDivisions> bandDivisionTable { {
    { "1/64", 1.0 / 64.0 }, { "1/32", 1.0 / 32.0 }, { "1/16T", 1.0 / 24.0 }, { "1/16", 1.0 / 16.0 },
    { "1/16D", 3.0 / 32.0 }, { "1/8T", 1.0 / 12.0 }, { "1/8", 1.0 / 8.0 }, { "1/8D", 3.0 / 16.0 },
    { "1/4T", 1.0 / 6.0 }, { "1/4", 1.0 / 4.0 }, { "1/4D", 3.0 / 8.0 }, { "1/2", 1.0 / 2.0 }, { "1/1", 1.0 } } };

// Indices are not interchangeable with bandDivisionTable's: "1/4" is 7 here and 9 there.
const std::array<Division, numLfoDivisions> lfoDivisionTable { {
    { "1/16T", 1.0 / 24.0 }, { "1/16", 1.0 / 16.0 }, { "1/16D", 3.0 / 32.0 }, { "1/8T", 1.0 / 12.0 },
    { "1/8", 1.0 / 8.0 }, { "1/8D", 3.0 / 16.0 }, { "1/4T", 1.0 / 6.0 }, { "1/4", 1.0 / 4.0 },
    { "1/4D", 3.0 / 8.0 }, { "1/2T", 1.0 / 3.0 }, { "1/2", 1.0 / 2.0 }, { "1/2D", 3.0 / 4.0 },
    { "1/1T", 2.0 / 3.0 }, { "1/1", 1.0 }, { "1/1D", 3.0 / 2.0 }, { "2/1T", 4.0 / 3.0 },
    { "2/1", 2.0 }, { "2/1D", 3.0 }, { "4/1T", 8.0 / 3.0 }, { "4/1", 4.0 } } };

const std::array<const char*, numFreezeModes> freezeModeNames { "Hold", "Onsets", "Tempo" };

namespace ids
{
    // Bands count from 0, so the one labelled 31 is "band0_delayL". Neither index is checked here.
    juce::String bandValue (int band, int k) { return "band" + juce::String (band) + "_" + bandParamSuffixes[(size_t) k]; }
    juce::String bandDivision (int band, int side) { return "band" + juce::String (band) + (side == 0 ? "_divL" : "_divR"); }
    juce::String sync (int side) { return side == 0 ? "syncL" : "syncR"; }
    juce::String lfo (int lfoIndex, int suffix) { return juce::String (lfoIds[(size_t) lfoIndex]) + "_" + lfoParamSuffixes[(size_t) suffix]; }
} // namespace ids

int bandCountForIndex (int index) noexcept
{
    // Negative indices are caught before the cast to size_t, which would make them huge. Too large
    // an index gives the last entry: 7 gives 2 bands.
    if (index < 0)
        return bandCountTable[0];
    return bandCountTable[(size_t) juce::jmin (index, numBandCounts - 1)];
}

int fftSizeForIndex (int index) noexcept
{
    if (index < 0)
        return fftSizeTable[0];
    return fftSizeTable[(size_t) juce::jmin (index, numFftSizes - 1)];
}

int choiceIndex (float rawValue, int numChoices) noexcept
{
    // NaN compares false and so gives 0, as minus infinity does; plus infinity gives the last
    // choice.
    if (! std::isfinite (rawValue))
        return rawValue > 0.0f ? numChoices - 1 : 0;
    // Limited before the conversion to int, which is undefined for a float outside int's range.
    // The limits reach one past either end, and the second jlimit brings the result back inside:
    // with 4 choices, 1e20 becomes 4 and then 3. In the default rounding mode a half goes to the
    // even neighbour, so 2.5 gives 2.
    const auto rounded = std::nearbyint (juce::jlimit (-1.0f, (float) numChoices, rawValue));
    return juce::jlimit (0, numChoices - 1, (int) rounded);
}

// Takes a pointer and a count because the two division tables are arrays of different sizes, and
// so of different types.
static juce::StringArray divisionNames (const Division* table, size_t count)
{
    juce::StringArray names;
    for (size_t i = 0; i < count; ++i)
        names.add (table[i].name);
    return names;
}

template <size_t count>
static juce::StringArray numberNames (const std::array<int, count>& table)
{
    juce::StringArray names;
    for (const auto value : table)
        names.add (juce::String (value));
    return names;
}

// The last argument of each row builder is the row's version. Versions do not follow the row
// order: FFT Size has 3 and stands ahead of Sync L with 2.
static std::vector<ParameterInfo> buildTable()
{
    std::vector<ParameterInfo> table;
    const auto stepped = [] (juce::String id, juce::String name, rules::Range range, float step, juce::String label, int version)
    {
        return ParameterInfo { std::move (id), std::move (name), ParamType::floatStepped, range.min, range.max, step, range.defaultValue, {}, std::move (label), version };
    };
    const auto logarithmic = [] (juce::String id, juce::String name, rules::Range range, juce::String label, int version)
    {
        // The step of 0 means that a logarithmic parameter has no grid.
        return ParameterInfo { std::move (id), std::move (name), ParamType::floatLog, range.min, range.max, 0.0f, range.defaultValue, {}, std::move (label), version };
    };
    const auto choice = [] (juce::String id, juce::String name, juce::StringArray choices, int def, int version)
    {
        // The size is read before the list is moved from; a braced list is evaluated left to
        // right, so this order must stay. The range is that of the indices: 13 names give 0 to 12.
        return ParameterInfo { std::move (id), std::move (name), ParamType::choice, 0.0f, (float) (choices.size() - 1), 1.0f, (float) def, std::move (choices), {}, version };
    };
    const auto boolean = [] (juce::String id, juce::String name, int version)
    {
        return ParameterInfo { std::move (id), std::move (name), ParamType::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {}, {}, version };
    };

    // Rows exist for all maxBands bands, whichever count the Bands parameter selects.
    for (int b = 0; b < maxBands; ++b)
    {
        const auto prefix = juce::String (bandLabels[(size_t) b]) + " Hz ";
        table.push_back (stepped (ids::bandValue (b, kindDelayL), prefix + "Delay L", rules::delayMs, 1.0f, "ms", 1));
        table.push_back (stepped (ids::bandValue (b, kindDelayR), prefix + "Delay R", rules::delayMs, 1.0f, "ms", 1));
        table.push_back (stepped (ids::bandValue (b, kindFeedback), prefix + "Feedback", rules::feedbackPercent, 0.1f, "%", 1));
    }

    table.push_back (logarithmic (ids::lowCut, "Low Cut", rules::lowCutHz, "Hz", 1));
    table.push_back (logarithmic (ids::highCut, "High Cut", rules::highCutHz, "Hz", 1));
    table.push_back (stepped (ids::mix, "Mix", rules::mixPercent, 0.1f, "%", 1));
    table.push_back (choice (ids::bands, "Bands", numberNames (bandCountTable), rules::defaultBandCountIndex, 1));
    table.push_back (choice (ids::fftSize, "FFT Size", numberNames (fftSizeTable), rules::defaultFftSizeIndex, 3));
    table.push_back (boolean (ids::sync (0), "Sync L", 2));
    table.push_back (boolean (ids::sync (1), "Sync R", 2));

    // Built once and copied into each row: choice() takes its list by value, so moving from its
    // own copy leaves this one whole for the next band.
    const auto bandDivisions = divisionNames (bandDivisionTable.data(), bandDivisionTable.size());
    for (int b = 0; b < maxBands; ++b)
    {
        const auto prefix = juce::String (bandLabels[(size_t) b]) + " Hz ";
        table.push_back (choice (ids::bandDivision (b, 0), prefix + "Rate L", bandDivisions, rules::defaultBandDivisionIndex, 2));
        table.push_back (choice (ids::bandDivision (b, 1), prefix + "Rate R", bandDivisions, rules::defaultBandDivisionIndex, 2));
    }

    const auto lfoDivisions = divisionNames (lfoDivisionTable.data(), lfoDivisionTable.size());
    for (int t = 0; t < numLfos; ++t)
    {
        const auto prefix = "LFO " + juce::String (lfoTargetNames[(size_t) t]) + " ";
        table.push_back (logarithmic (ids::lfo (t, lfoRate), prefix + "Rate", rules::lfoRateHz, "Hz", 4));
        table.push_back (boolean (ids::lfo (t, lfoSync), prefix + "Sync", 4));
        table.push_back (choice (ids::lfo (t, lfoDiv), prefix + "Division", lfoDivisions, rules::defaultLfoDivisionIndex, 4));
        table.push_back (stepped (ids::lfo (t, lfoOffset), prefix + "Offset", rules::lfoOffsetPercent, 0.1f, "%", 4));
        table.push_back (stepped (ids::lfo (t, lfoJitter), prefix + "Jitter", rules::lfoJitterPercent, 0.1f, "%", 4));
        table.push_back (stepped (ids::lfo (t, lfoSmooth), prefix + "Smooth", rules::lfoSmoothPercent, 0.1f, "%", 4));
        table.push_back (stepped (ids::lfo (t, lfoAmount), prefix + "Amount", rules::lfoAmountPercent, 0.1f, "%", 4));
    }

    juce::StringArray freezeModes;
    for (const auto* name : freezeModeNames)
        freezeModes.add (name);
    table.push_back (boolean (ids::freeze, "Freeze", 5));
    table.push_back (choice (ids::freezeMode, "Freeze Mode", freezeModes, rules::defaultFreezeModeIndex, 5));
    // Shares the LFOs' divisions, so its index belongs to lfoDivisionTable and not to
    // bandDivisionTable.
    table.push_back (choice (ids::freezeDiv, "Freeze Rate", lfoDivisions, rules::defaultFreezeDivisionIndex, 5));
    table.push_back (stepped (ids::freezeFade, "Freeze Fade", rules::freezeFadeMs, 1.0f, "ms", 5));
    table.push_back (stepped (ids::shift, "Shift", rules::shiftSemitones, 0.01f, "st", 5));
    table.push_back (stepped (ids::spray, "Spray", rules::sprayMs, 1.0f, "ms", 5));

    table.push_back (boolean (ids::zeroLatency, "Zero Latency", 6));
    table.push_back (stepped (ids::duck, "Duck", rules::duckPercent, 0.1f, "%", 6));
    table.push_back (stepped (ids::duckRelease, "Duck Release", rules::duckReleaseMs, 1.0f, "ms", 6));
    table.push_back (boolean (ids::pingPong, "Ping-Pong", 6));
    return table;
}

const std::vector<ParameterInfo>& parameterTable()
{
    // Built on the first call, which allocates, and constant from then on, so references and
    // pointers to its rows stay valid.
    static const std::vector<ParameterInfo> table = buildTable();
    return table;
}

juce::NormalisableRange<float> rangeFor (const ParameterInfo& info)
{
    if (info.type == ParamType::floatLog)
    {
        // Equal ratios take equal travel: in a range of 20 to 20000, 0.5 gives 20 * 1000^0.5,
        // about 632, and the second function takes 632 back to 0.5. Both ends must be above zero
        // and differ, or the logarithms and the division break down.
        const auto start = info.minValue, end = info.maxValue;
        return { start, end,
                 [] (float lo, float hi, float v) { return lo * std::pow (hi / lo, v); },
                 [] (float lo, float hi, float x) { return std::log (x / lo) / std::log (hi / lo); } };
    }
    if (info.type == ParamType::floatStepped)
        return { info.minValue, info.maxValue, info.step, 1.0f, false };
    // Choices and switches move in whole steps: with 13 choices, index 9 sits at 9 / 12 = 0.75.
    return { info.minValue, info.maxValue, 1.0f };
}
} // namespace forkline
