#pragma once

#include "engine/Parameters.h"
#include "engine/ProductRules.h"
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace forkline
{
// The raw parameter values the engine reads, as pointers looked up once, and
// the sanitising reads every use goes through: the values are written by other
// threads and by saved states, so a read never trusts what it finds.
struct EngineParameters
{
    using RawValue = const std::atomic<float>*;

    std::array<RawValue, numBandTargets> bandValues {}; // band * 3 + BandKind
    RawValue lowCut = nullptr, highCut = nullptr, mix = nullptr, bands = nullptr, fftSize = nullptr;
    std::array<RawValue, 2> sync {};
    std::array<RawValue, maxBands * 2> divisions {}; // band * 2 + side
    std::array<std::array<RawValue, numLfoParams>, numLfos> lfos {};
    RawValue freeze = nullptr, freezeMode = nullptr, freezeDiv = nullptr, freezeFade = nullptr;
    RawValue shift = nullptr, spray = nullptr;
    RawValue zeroLatency = nullptr, duck = nullptr, duckRelease = nullptr, pingPong = nullptr;

    // Looks every pointer up by parameter ID; rawValueFor must know every row of parameterTable().
    static EngineParameters bind (const std::function<RawValue (const juce::String& id)>& rawValueFor);

    // Not a number gives the rule's default; anything else is clamped to its range.
    static float read (RawValue p, const rules::Range& range) noexcept
    {
        const auto v = p->load (std::memory_order_relaxed);
        if (! std::isfinite (v))
            return range.defaultValue;
        return juce::jlimit (range.min, range.max, v);
    }

    static bool readBool (RawValue p) noexcept { return p->load (std::memory_order_relaxed) >= 0.5f; }

    static int readChoice (RawValue p, int numChoices) noexcept
    {
        return choiceIndex (p->load (std::memory_order_relaxed), numChoices);
    }

    int numBands() const noexcept { return bandCountForIndex (readChoice (bands, numBandCounts)); }
};

// A plain array of raw values in parameterTable() order, starting at the
// defaults: what tests and benchmarks run the engine from without a host.
class ParameterValues
{
public:
    ParameterValues();

    // Stores the value as given (real units; choices by index, switches as 0 or 1).
    void set (const juce::String& id, float value);
    float get (const juce::String& id) const;
    std::atomic<float>* find (const juce::String& id) noexcept;

    EngineParameters bind();

private:
    int indexOf (const juce::String& id) const noexcept;

    std::vector<std::atomic<float>> values;
};
} // namespace forkline
