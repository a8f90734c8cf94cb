#pragma once

// What must hold after any blob at all was handed to setStateInformation. The
// state tests replay stored blobs through it and the fuzzer checks every input
// with it, so both agree on what counts as a fault.
#include "processor/PluginProcessor.h"
#include <cmath>
#include <string>

namespace forkline::test
{
inline juce::MemoryBlock savedState (ForklineAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Where two blobs part, with a little of each around that place.
inline std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto* x = static_cast<const char*> (a.getData());
    const auto* y = static_cast<const char*> (b.getData());
    size_t i = 0;
    while (i < a.getSize() && i < b.getSize() && x[i] == y[i])
        ++i;
    const auto from = i > 40 ? i - 40 : 0;
    const auto excerpt = [from] (const char* d, size_t size) { return std::string (d + from, std::min (size, from + 100) - from); };
    return "at byte " + std::to_string (i) + ": [" + excerpt (x, a.getSize()) + "] then [" + excerpt (y, b.getSize()) + "]";
}

// Returns an empty string when all is well, otherwise what went wrong. The
// scratch processor receives the save of whatever p accepted.
inline std::string checkStateLoad (ForklineAudioProcessor& p, ForklineAudioProcessor& scratch, const void* data, size_t size)
{
    const auto before = savedState (p);
    const bool linkBefore = p.getSharedState().controls.delayLink.load();
    const int versionBefore = p.getSharedState().controls.shapeVersion.load();

    p.setStateInformation (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));

    const int versionAfter = p.getSharedState().controls.shapeVersion.load();
    if (versionAfter == versionBefore)
    {
        if (savedState (p) != before)
            return "an ignored blob changed the saved state";
        if (p.getSharedState().controls.delayLink.load() != linkBefore)
            return "an ignored blob changed the link flag";
        return {};
    }
    if (versionAfter != versionBefore + 1)
        return "the shape counter moved by more than one";

    for (const auto& info : parameterTable())
    {
        const float v = p.parameters.getRawParameterValue (info.id)->load();
        if (! std::isfinite (v) || v < info.minValue || v > info.maxValue)
            return "parameter " + info.id.toStdString() + " holds " + std::to_string (v);
    }
    for (int t = 0; t < numLfos; ++t)
    {
        for (int k = 0; k < LfoShape::numPoints; ++k)
        {
            const float v = p.getSharedState().controls.lfoShapes[(size_t) t].points[(size_t) k].load();
            if (! std::isfinite (v) || v < -1.0f || v > 1.0f)
                return "shape " + std::to_string (t) + " point " + std::to_string (k) + " holds " + std::to_string (v);
        }
        for (double phase : { 0.0, 0.37, 0.999 })
            if (const float v = p.getSharedState().shapeValueAt (t, phase); ! std::isfinite (v) || std::abs (v) > 1.0f)
                return "shape " + std::to_string (t) + " evaluates to " + std::to_string (v);
    }

    // What was accepted comes back from its own save with the same values.
    // (The text of a value the framework did not have to change is kept as
    // loaded, so the bytes settle only after one round through a save.)
    const auto first = savedState (p);
    const int scratchVersion = scratch.getSharedState().controls.shapeVersion.load();
    scratch.setStateInformation (first.getData(), (int) first.getSize());
    if (scratch.getSharedState().controls.shapeVersion.load() != scratchVersion + 1)
        return "the processor's own save of an accepted blob is ignored";
    for (const auto& info : parameterTable())
    {
        const float a = p.parameters.getRawParameterValue (info.id)->load();
        const float b = scratch.parameters.getRawParameterValue (info.id)->load();
        if (a != b)
            return "parameter " + info.id.toStdString() + " reloads as " + std::to_string (b) + " instead of " + std::to_string (a);
    }
    for (int t = 0; t < numLfos; ++t)
    {
        if (p.getSharedState().controls.lfoShapes[(size_t) t].drawn.load() != scratch.getSharedState().controls.lfoShapes[(size_t) t].drawn.load())
            return "shape " + std::to_string (t) + " reloads with another drawn flag";
        for (int k = 0; k < LfoShape::numPoints; ++k)
            if (p.getSharedState().controls.lfoShapes[(size_t) t].points[(size_t) k].load() != scratch.getSharedState().controls.lfoShapes[(size_t) t].points[(size_t) k].load())
                return "shape " + std::to_string (t) + " point " + std::to_string (k) + " reloads differently";
    }
    if (p.getSharedState().controls.delayLink.load() != scratch.getSharedState().controls.delayLink.load())
        return "the link flag reloads differently";

    const auto second = savedState (scratch);
    scratch.setStateInformation (second.getData(), (int) second.getSize());
    if (const auto third = savedState (scratch); third != second)
        return "save, load, save does not settle: " + firstDifference (second, third);
    return {};
}
} // namespace forkline::test
