// The LFO shapes: evaluation, edits, and their text form in the parameter tree.
#include "ProcessorHarness.h"
#include "engine/DspMath.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Gives an invalid tree as long as nothing has been persisted, so isValid() on the result tells
// whether the processor has written any shape. A valid result shares its data with the state and
// shows later writes.
juce::ValueTree shapesNode (ForklineAudioProcessor& p) { return p.parameters.state.getChildWithName ("LFO_SHAPES"); }

// Point k sits at phase k / 128, so the peak is token 32 and the trough token 96. The text comes
// from the processor's own formatter, so comparing with it checks the table's values;
// PointsAreWrittenWithFourDecimals checks the format against literals.
juce::String sineText()
{
    std::array<float, 128> sine;
    for (int k = 0; k < 128; ++k)
        sine[(size_t) k] = (float) std::sin (k * (1.0 / 128.0) * dsp::twoPi);
    return ForklineAudioProcessor::formatShapePoints (sine.data());
}

juce::String repeatedText (const juce::String& token, int count, const juce::String& separator = " ")
{
    juce::StringArray tokens;
    for (int i = 0; i < count; ++i)
        tokens.add (token);
    // The separator goes between tokens only, so the text does not end in a space. The loading
    // test adds one itself to make a damaged table.
    return tokens.joinIntoString (separator);
}

void installShapes (ForklineAudioProcessor& p, std::initializer_list<juce::ValueTree> entries)
{
    auto root = p.parameters.state;
    // The old node has to go first: getChildWithName returns the first match, so a second
    // LFO_SHAPES node would stay hidden behind it. With no old node this does nothing. The caller
    // must still run loadShapesFromState for the entries to take effect.
    root.removeChild (root.getChildWithName ("LFO_SHAPES"), nullptr);
    juce::ValueTree shapes ("LFO_SHAPES");
    for (auto e : entries)
        shapes.appendChild (e, nullptr);
    root.appendChild (shapes, nullptr);
}

// Takes vars so that a test can pass either text ("3", "1"), as a reloaded state holds, or typed
// values (1, true).
juce::ValueTree entry (const juce::var& lfo, const juce::var& drawn, const juce::String& points)
{
    juce::ValueTree e ("SHAPE");
    e.setProperty ("lfo", lfo, nullptr);
    e.setProperty ("drawn", drawn, nullptr);
    e.setProperty ("points", points, nullptr);
    return e;
}
} // namespace

TEST (Shapes, NewProcessorPlaysTheSine)
{
    ForklineAudioProcessor p;
    for (int t = 0; t < numLfos; ++t)
    {
        EXPECT_FALSE (p.getSharedState().controls.lfoShapes[(size_t) t].drawn.load());
        EXPECT_FLOAT_EQ (p.getSharedState().shapeValueAt (t, 0.25), 1.0f);
        EXPECT_FLOAT_EQ (p.getSharedState().shapeValueAt (t, 0.0), 0.0f);
        // Phase 0.1 falls at 12.8 table points. Straight lines between 128 points would be off by
        // about 1e-4 there, so the 1e-7 tolerance passes only if an undrawn shape is computed as a
        // true sine.
        EXPECT_NEAR (p.getSharedState().shapeValueAt (t, 0.1), std::sin (0.2 * juce::MathConstants<double>::pi), 1e-7);
    }
    EXPECT_EQ (p.getSharedState().controls.shapeVersion.load(), 0);
    EXPECT_FALSE (shapesNode (p).isValid());
}

TEST (Shapes, DrawnTableInterpolatesAndWraps)
{
    ForklineAudioProcessor p;
    // Setting the flag alone switches this LFO from the computed sine to its table, which still
    // holds sine points.
    p.setShapeDrawn (2, true);
    EXPECT_EQ (p.getSharedState().shapeValueAt (2, 0.25), 1.0f) << "exactly point 32 of the stored sine";
    std::array<float, 128> table;
    for (int k = 0; k < 128; ++k)
        table[(size_t) k] = (float) k / 127.0f;
    p.setShape (2, table.data(), false);
    struct Row { double phase; float expected; };
    // With point k at k / 127, phase 10.25 / 128 lies a quarter of the way from point 10 to point
    // 11, giving 10.25 / 127. Phase 127.5 / 128 lies halfway between point 127 (1.0) and point 0
    // (0.0), giving 0.5, which proves the wrap.
    for (const auto& row : std::vector<Row> { { 0.0, 0.0f }, { 10.0 / 128.0, 10.0f / 127.0f }, { 10.25 / 128.0, 10.25f / 127.0f },
                                               { 127.5 / 128.0, 0.5f }, { 127.0 / 128.0, 1.0f } })
        EXPECT_NEAR (p.getSharedState().shapeValueAt (2, row.phase), row.expected, 1e-6) << row.phase;
    EXPECT_NEAR (p.getSharedState().shapeValueAt (3, 0.1), std::sin (0.2 * juce::MathConstants<double>::pi), 1e-7) << "other LFOs untouched";
}

TEST (Shapes, SetShapeClampsAndNeverStoresNaN)
{
    ForklineAudioProcessor p;
    std::array<float, 128> table;
    table.fill (0.25f);
    table[0] = 1.5f;
    table[1] = -3.0f;
    // A NaN compares false with both limits, so clamping cannot repair it and the point must be
    // left as it was, here the sine's. Infinities do compare, and clamp to 1 and -1.
    table[2] = std::nanf ("");
    table[3] = INFINITY;
    table[4] = -INFINITY;
    p.setShape (4, table.data(), false);
    std::array<float, 128> out;
    p.copyShape (4, out.data());
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], -1.0f);
    EXPECT_FLOAT_EQ (out[2], (float) std::sin (2.0 * dsp::twoPi / 128.0)) << "a NaN keeps the previous point";
    EXPECT_EQ (out[3], 1.0f);
    EXPECT_EQ (out[4], -1.0f);
    EXPECT_EQ (out[5], 0.25f);
    EXPECT_FALSE (shapesNode (p).isValid()) << "no tree write without persist";

    p.setShape (4, table.data(), true);
    EXPECT_TRUE (shapesNode (p).getChild (0).isValid());
}

TEST (Shapes, PointsAreWrittenWithFourDecimals)
{
    EXPECT_TRUE (sineText().startsWith ("0.0000 0.0491 0.0980 0.1467 "));
    juce::StringArray tokens;
    tokens.addTokens (sineText(), " ", "");
    // Splitting at single spaces turns a doubled space into an empty token, so the count also
    // proves that the separators are single.
    ASSERT_EQ (tokens.size(), 128);
    EXPECT_EQ (tokens[96], "-1.0000");
    EXPECT_EQ (tokens[32], "1.0000");
    EXPECT_FALSE (sineText().endsWith (" "));

    struct Row { float value; const char* text; };
    // 0.12345f is stored slightly above 0.12345 and so rounds up to 0.1235. 0.99996 rounds up to a
    // full 1.0000, and a tiny negative value keeps its sign as -0.0000.
    for (const auto& row : std::vector<Row> { { 0.12345f, "0.1235" }, { -0.5f, "-0.5000" }, { 0.99996f, "1.0000" }, { -0.00004f, "-0.0000" } })
    {
        std::array<float, 128> table;
        table.fill (row.value);
        // The space after the number makes the match fail if a fifth decimal were written.
        EXPECT_TRUE (ForklineAudioProcessor::formatShapePoints (table.data()).startsWith (juce::String (row.text) + " ")) << row.value;
    }
}

TEST (Shapes, WritingMirrorsIntoTheTree)
{
    ForklineAudioProcessor p;
    p.setShapeDrawn (3, true);
    // The flag is already false here, yet the call still adds an entry. Entries stand in the order
    // of their first write, so LFO 3 comes before LFO 0.
    p.setShapeDrawn (0, false);
    auto shapes = shapesNode (p);
    ASSERT_EQ (shapes.getNumChildren(), 2);
    const auto first = shapes.getChild (0);
    EXPECT_EQ (first.getType().toString(), "SHAPE");
    EXPECT_EQ ((int) first.getProperty ("lfo"), 3);
    EXPECT_TRUE ((bool) first.getProperty ("drawn"));
    EXPECT_EQ (first.getProperty ("points").toString(), sineText());
    EXPECT_EQ (first.getPropertyName (0).toString(), "lfo");
    EXPECT_EQ (first.getPropertyName (1).toString(), "drawn");
    EXPECT_EQ (first.getPropertyName (2).toString(), "points");
    EXPECT_FALSE ((bool) shapes.getChild (1).getProperty ("drawn"));

    std::array<float, 128> table;
    table.fill (-0.5f);
    // Both shapes and first refer to the live tree, so the checks below see this write without
    // fetching the node again.
    p.setShape (3, table.data(), true);
    EXPECT_EQ (shapes.getNumChildren(), 2) << "an existing entry is updated";
    EXPECT_TRUE (first.getProperty ("points").toString().startsWith ("-0.5000 -0.5000"));

    p.setDelayLink (true);
    EXPECT_TRUE (p.getSharedState().controls.delayLink.load());
    EXPECT_TRUE ((bool) p.parameters.state.getProperty ("delayLink"));
    p.setDelayLink (false);
    EXPECT_FALSE ((bool) p.parameters.state.getProperty ("delayLink"));
}

TEST (Shapes, LoadingReadsEveryEntryOrFallsBackToTheSine)
{
    const auto quarter = repeatedText ("0.25", 128);
    struct Row { const char* name; juce::String points; bool loads; };
    // Only a list of exactly 128 tokens is taken; otherwise the whole table is refused, not just
    // the bad part. A doubled or trailing space is enough to refuse 128 good numbers.
    const std::vector<Row> rows {
        { "128 tokens", quarter, true },
        { "127 tokens", repeatedText ("0.25", 127), false },
        { "129 tokens", repeatedText ("0.25", 129), false },
        { "two spaces in a row", quarter.replaceFirstOccurrenceOf (" ", "  "), false },
        { "trailing space", quarter + " ", false },
        { "empty", "", false },
    };
    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        installShapes (p, { entry ("3", "1", row.points) });
        p.loadShapesFromState();
        std::array<float, 128> out;
        p.copyShape (3, out.data());
        // Point 7 tells the two outcomes apart: 0.25 from the text, about 0.337 from the sine.
        EXPECT_EQ (out[7], row.loads ? 0.25f : (float) std::sin (7.0 / 128.0 * dsp::twoPi)) << row.name;
        EXPECT_TRUE (p.getSharedState().controls.lfoShapes[3].drawn.load()) << row.name << ": the flag applies even to a damaged table";
        EXPECT_EQ (p.getSharedState().controls.shapeVersion.load(), 1) << row.name;
        EXPECT_EQ (shapesNode (p).getChild (0).getProperty ("points").toString(), row.points) << row.name << ": the tree is left as loaded";
    }
}

TEST (Shapes, LoadingToleratesBadNumbersAndDuplicates)
{
    ForklineAudioProcessor p;
    auto tokens = juce::StringArray::fromTokens (repeatedText ("0.5", 128), " ", "");
    tokens.set (0, "nan");
    tokens.set (1, "abc");
    tokens.set (2, "7");
    // The second entry differs in both flag and points, so the checks show which of the two was
    // read.
    installShapes (p, { entry (1, true, tokens.joinIntoString (" ")), entry (1, false, repeatedText ("-0.5", 128)) });
    p.loadShapesFromState();
    std::array<float, 128> out;
    p.copyShape (1, out.data());
    EXPECT_TRUE (std::isfinite (out[0])) << "a point that is not a number never reaches the table";
    EXPECT_EQ (out[1], 0.0f) << "an unreadable token reads as 0";
    EXPECT_EQ (out[2], 1.0f) << "clamped";
    EXPECT_EQ (out[3], 0.5f) << "the first of two entries for one LFO wins";
    EXPECT_TRUE (p.getSharedState().controls.lfoShapes[1].drawn.load());

    // After a reload the "lfo" property is text; a later write still finds it.
    p.setShapeDrawn (1, false);
    // The write changed the first entry, the same one that loading uses. The duplicate is neither
    // removed nor altered.
    EXPECT_EQ (shapesNode (p).getNumChildren(), 2);
    EXPECT_FALSE ((bool) shapesNode (p).getChild (0).getProperty ("drawn"));
    EXPECT_EQ (shapesNode (p).getChild (1).getProperty ("points").toString(), repeatedText ("-0.5", 128));
}

TEST (Shapes, LoadingWithoutShapesResetsToTheSine)
{
    ForklineAudioProcessor p;
    std::array<float, 128> table;
    table.fill (0.75f);
    for (int t = 0; t < numLfos; ++t)
    {
        p.setShape (t, table.data(), true);
        p.setShapeDrawn (t, true);
    }
    p.parameters.state.removeChild (shapesNode (p), nullptr);
    p.loadShapesFromState();
    for (int t = 0; t < numLfos; ++t)
    {
        EXPECT_FALSE (p.getSharedState().controls.lfoShapes[(size_t) t].drawn.load()) << t;
        EXPECT_FLOAT_EQ (p.getSharedState().shapeValueAt (t, 0.25), 1.0f) << t;
        // An undrawn LFO is computed without its table, so a leftover 0.75 would go unseen.
        // Raising the flag directly makes the next evaluation read the table.
        p.getSharedState().controls.lfoShapes[(size_t) t].drawn.store (true);
        EXPECT_FLOAT_EQ (p.getSharedState().shapeValueAt (t, 0.25), 1.0f) << "the table itself is the sine again, LFO " << t;
    }
    // The edits above leave the version alone; the single load raises it by one, however many LFOs
    // it resets.
    EXPECT_EQ (p.getSharedState().controls.shapeVersion.load(), 1);
}
