// The six LFO shapes on the message thread: pencil edits and their mirror in the tree.
#include "processor/PluginProcessor.h"
#include "processor/StateKeys.h"
#include <cmath>

using namespace forkline;

namespace
{
std::array<float, LfoShape::numPoints> sineTable()
{
    std::array<float, LfoShape::numPoints> table {};
    for (int k = 0; k < LfoShape::numPoints; ++k)
        table[(size_t) k] = sineShapePoint (k);
    return table;
}

// Returns a handle to the entry in the tree, not a copy, so changes to it reach the tree; an
// invalid tree means there is none. Comparing as var also lets the number 2 match a property
// stored as the text "2".
juce::ValueTree findShapeEntry (const juce::ValueTree& shapes, int lfoIndex)
{
    const juce::var wanted (lfoIndex);
    for (const auto& child : shapes)
        if (child.getProperty (stateKeys::shapeLfo) == wanted)
            return child;
    return {};
}

// Four decimals, '.' whatever the locale, no exponent, rounded to nearest.
void appendFixed4 (juce::String& out, float value)
{
    if (value < 0.0f)
        out << '-';
    // Rounds before splitting, so that a carry reaches the whole part: 0.99996 becomes 10000 and
    // prints as 1.0000.
    const auto scaled = (long long) std::llround (std::abs ((double) value) * 10000.0);
    const auto whole = scaled / 10000;
    const auto frac = (int) (scaled % 10000);
    char digits[8];
    // The padding keeps leading zeros: 0.03 gives 300, which must print as "0300" and not as "3"
    // tenths.
    std::snprintf (digits, sizeof (digits), "%04d", frac);
    out << juce::String (whole) << '.' << digits;
}
} // namespace

// Clamps each point to -1 to 1, infinities included. Pass `persist` as false when the values come
// from the tree, so that loading does not write it again.
void ForklineAudioProcessor::setShape (int lfoIndex, const float* values, bool persist)
{
    if (lfoIndex < 0 || lfoIndex >= numLfos || values == nullptr)
        return;

    auto& shape = shared.controls.lfoShapes[(size_t) lfoIndex];
    for (int k = 0; k < LfoShape::numPoints; ++k)
    {
        const float v = values[k];
        // A value that is not a number keeps the point it would replace.
        if (std::isnan (v))
            continue;
        shape.points[(size_t) k].store (v < -1.0f ? -1.0f : std::min (1.0f, v));
    }

    if (persist)
        writeShapeToState (lfoIndex);
}

// Rewrites the whole entry, so the tree holds the flag together with the points now in force.
void ForklineAudioProcessor::setShapeDrawn (int lfoIndex, bool drawn)
{
    if (lfoIndex < 0 || lfoIndex >= numLfos)
        return;
    shared.controls.lfoShapes[(size_t) lfoIndex].drawn.exchange (drawn);
    writeShapeToState (lfoIndex);
}

void ForklineAudioProcessor::copyShape (int lfoIndex, float* dest) const noexcept
{
    if (lfoIndex < 0 || lfoIndex >= numLfos || dest == nullptr)
        return;
    for (int k = 0; k < LfoShape::numPoints; ++k)
        dest[k] = shared.controls.lfoShapes[(size_t) lfoIndex].points[(size_t) k].load();
}

juce::String ForklineAudioProcessor::formatShapePoints (const float* values)
{
    juce::String text;
    // Eight bytes cover the longest point in range, "-1.0000", and its separating space.
    text.preallocateBytes (LfoShape::numPoints * 8);
    for (int k = 0; k < LfoShape::numPoints; ++k)
    {
        if (k > 0)
            text << ' ';
        appendFixed4 (text, values[k]);
    }
    return text;
}

void ForklineAudioProcessor::writeShapeToState (int lfoIndex)
{
    if (lfoIndex < 0 || lfoIndex >= numLfos)
        return;

    // A ValueTree is a handle to shared data, so edits through this local reach the processor's
    // state. The null undo manager keeps them out of any undo history.
    auto root = parameters.state;
    auto shapes = root.getChildWithName (stateKeys::shapes);
    if (! shapes.isValid())
    {
        shapes = juce::ValueTree (stateKeys::shapes);
        root.appendChild (shapes, nullptr);
    }

    auto entry = findShapeEntry (shapes, lfoIndex);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (stateKeys::shape);
        entry.setProperty (stateKeys::shapeLfo, lfoIndex, nullptr);
        shapes.appendChild (entry, nullptr);
    }

    std::array<float, LfoShape::numPoints> values {};
    copyShape (lfoIndex, values.data());
    entry.setProperty (stateKeys::shapeDrawn, shared.controls.lfoShapes[(size_t) lfoIndex].drawn.load(), nullptr);
    entry.setProperty (stateKeys::shapePoints, formatShapePoints (values.data()), nullptr);
}

// Makes the live shapes follow the tree. An LFO with no entry, or with the wrong number of points,
// gets the full sine instead of keeping its former shape.
void ForklineAudioProcessor::loadShapesFromState()
{
    const auto shapes = parameters.state.getChildWithName (stateKeys::shapes);
    const auto sine = sineTable();

    for (int t = 0; t < numLfos; ++t)
    {
        const auto entry = shapes.isValid() ? findShapeEntry (shapes, t) : juce::ValueTree();
        auto table = sine;
        const auto text = entry.isValid() ? entry.getProperty (stateKeys::shapePoints).toString() : juce::String();

        juce::StringArray tokens;
        tokens.addTokens (text, " ", "");
        if (tokens.size() == LfoShape::numPoints)
        {
            for (int k = 0; k < LfoShape::numPoints; ++k)
            {
                const float v = tokens[k].getFloatValue();
                // The sine replaces a NaN here because setShape would skip it and leave a point of
                // the former shape behind.
                table[(size_t) k] = std::isnan (v) ? sine[(size_t) k] : v;
            }
        }

        setShape (t, table.data(), false);
        shared.controls.lfoShapes[(size_t) t].drawn.store (entry.isValid() && (bool) entry.getProperty (stateKeys::shapeDrawn, false));
    }

    // Raised once, after the loop, so that whoever sees the new number finds all the shapes
    // already stored.
    shared.controls.shapeVersion.fetch_add (1);
}

void ForklineAudioProcessor::setDelayLink (bool linked)
{
    shared.controls.delayLink.exchange (linked);
    parameters.state.setProperty (stateKeys::delayLink, linked, nullptr);
}
