/*
 * Ties parameter IDs to the atomics that hold their values. bind() asks a lookup for each ID once
 * and keeps the pointers, so later reads need no string search. ParameterValues owns such atomics
 * in parameterTable() order and passes its own find() as the lookup, so it must outlive what it
 * binds.
 */
#include "engine/EngineParameters.h"

namespace forkline
{
EngineParameters EngineParameters::bind (const std::function<RawValue (const juce::String&)>& rawValueFor)
{
    EngineParameters p;
    // Band 2, kind 1 lands at 2 * 3 + 1 = 7.
    for (int b = 0; b < maxBands; ++b)
        for (int k = 0; k < 3; ++k)
            p.bandValues[(size_t) (b * 3 + k)] = rawValueFor (ids::bandValue (b, k));
    p.lowCut = rawValueFor (ids::lowCut);
    p.highCut = rawValueFor (ids::highCut);
    p.mix = rawValueFor (ids::mix);
    p.bands = rawValueFor (ids::bands);
    p.fftSize = rawValueFor (ids::fftSize);
    for (int side = 0; side < 2; ++side)
        p.sync[(size_t) side] = rawValueFor (ids::sync (side));
    // Two sides a band: band 2, side 1 lands at 5.
    for (int b = 0; b < maxBands; ++b)
        for (int side = 0; side < 2; ++side)
            p.divisions[(size_t) (b * 2 + side)] = rawValueFor (ids::bandDivision (b, side));
    for (int t = 0; t < numLfos; ++t)
        for (int s = 0; s < numLfoParams; ++s)
            p.lfos[(size_t) t][(size_t) s] = rawValueFor (ids::lfo (t, s));
    p.freeze = rawValueFor (ids::freeze);
    p.freezeMode = rawValueFor (ids::freezeMode);
    p.freezeDiv = rawValueFor (ids::freezeDiv);
    p.freezeFade = rawValueFor (ids::freezeFade);
    p.shift = rawValueFor (ids::shift);
    p.spray = rawValueFor (ids::spray);
    p.zeroLatency = rawValueFor (ids::zeroLatency);
    p.duck = rawValueFor (ids::duck);
    p.duckRelease = rawValueFor (ids::duckRelease);
    p.pingPong = rawValueFor (ids::pingPong);
    return p;
}

//==============================================================================
ParameterValues::ParameterValues() : values (parameterTable().size())
{
    // The vector gets its full size in the initialiser and is never resized, which keeps the
    // pointers from find() valid.
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        values[i].store (table[i].defaultValue);
}

// A linear string search; the index fits both the table and values, and -1 means an unknown ID.
int ParameterValues::indexOf (const juce::String& id) const noexcept
{
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return (int) i;
    return -1;
}

std::atomic<float>* ParameterValues::find (const juce::String& id) noexcept
{
    const int i = indexOf (id);
    return i < 0 ? nullptr : &values[(size_t) i];
}

// Nothing is clamped here; the sanitising reads do that. An unknown ID asserts in debug builds and
// is otherwise ignored.
void ParameterValues::set (const juce::String& id, float value)
{
    auto* v = find (id);
    jassert (v != nullptr);
    if (v != nullptr)
        v->store (value);
}

// An unknown ID reads as 0, just like a stored 0.
float ParameterValues::get (const juce::String& id) const
{
    const int i = indexOf (id);
    return i < 0 ? 0.0f : values[(size_t) i].load();
}

EngineParameters ParameterValues::bind()
{
    return EngineParameters::bind ([this] (const juce::String& id) -> EngineParameters::RawValue { return find (id); });
}
} // namespace forkline
