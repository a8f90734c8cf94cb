// Saving and loading the plug-in state: the envelope, the blobs that must be
// ignored, round trips and the shapes inside the tree.
#include "StateTestSupport.h"
#include "engine/DspMath.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Goes through the same call a host makes. The processor also writes its parameter values into its
// tree here, so a save has a side effect that tests comparing trees must allow for.
juce::MemoryBlock save (ForklineAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// The call returns nothing, so a test can't ask whether the blob was taken. It has to look at the
// shape counter, which moves by one for an accepted blob and stays put for an ignored one.
void load (ForklineAudioProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// The table expected wherever a stored shape can't be used. Point k is the sine at k/128 of a
// cycle, so point 32 is the peak, 1. It goes through the processor's own formatter so that tests
// compare text against text, at the same four decimals.
std::string sineText()
{
    float sine[LfoShape::numPoints];
    for (int k = 0; k < LfoShape::numPoints; ++k)
        sine[k] = (float) std::sin ((double) k * (1.0 / 128.0) * dsp::twoPi);
    return ForklineAudioProcessor::formatShapePoints (sine).toStdString();
}

// The arguments are pasted in without escaping, so they must not contain quotes or markup. The
// index isn't checked either, which lets a test name an LFO that doesn't exist.
juce::String shapeEntry (int lfo, const juce::String& drawn, const juce::String& points)
{
    return "<SHAPE lfo=\"" + juce::String (lfo) + "\" drawn=\"" + drawn + "\" points=\"" + points + "\"/>";
}

// 128 tokens "0.5000" except that token k is replaced.
juce::String flatPoints (const juce::String& value = "0.5000")
{
    // Every token gets the same value. A test that needs a single odd token swaps it in
    // afterwards, as numberText does for token 0.
    juce::StringArray tokens;
    for (int k = 0; k < LfoShape::numPoints; ++k)
        tokens.add (value);
    return tokens.joinIntoString (" ");
}

// Looks at the text that was really written instead of the live tree. An entry without an index
// reads as -1 and so matches no LFO, and the first matching entry wins.
juce::String pointsAttribute (const juce::MemoryBlock& blob, int lfo)
{
    auto xml = juce::parseXML (juce::String (blobText (blob)));
    if (auto* shapes = xml->getChildByName ("LFO_SHAPES"))
        for (auto* e : shapes->getChildIterator())
            if (e->getIntAttribute ("lfo", -1) == lfo)
                return e->getStringAttribute ("points");
    // Not an empty string, because an entry whose points are empty is a valid result in the
    // damaged-points test and must differ from having no entry at all.
    return "<missing>";
}
} // namespace

// Pins the layout byte by byte without using stateMagic, so a change to the format shows up here
// even if the helpers were changed along with it.
TEST (PluginState, FreshProcessorSavesTheBareEnvelope)
{
    ForklineAudioProcessor p;
    const auto blob = save (p);
    ASSERT_GT (blob.getSize(), 9u);

    // The magic 0x21324356 is stored lowest byte first, which gives 56 43 32 21 whatever machine
    // writes it.
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is assembled by hand, lowest byte first, so the check doesn't depend on the byte
    // order of the machine running it.
    const auto length = (uint32_t) bytes[4] | (uint32_t) bytes[5] << 8 | (uint32_t) bytes[6] << 16 | (uint32_t) bytes[7] << 24;
    // Nine bytes are not text: four of magic, four of length and the trailing zero, which the
    // length field leaves out.
    EXPECT_EQ ((size_t) length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = blobText (blob);
    EXPECT_EQ (text.size(), (size_t) length);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the text begins with the declaration.
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u) << text.substr (0, 60);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "the document must be on one line";
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    // Link, view settings and shapes are absent until something sets them, while parameters are
    // all written even at their defaults.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getChildByName ("LFO_SHAPES"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), (int) parameterTable().size());
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getTagName(), "PARAM");
}

// The block starts three times too large and full of 0xAB. Appending to it, or overwriting only
// its front, would leave a wrong size or stray bytes, and the comparison covers both.
TEST (PluginState, SaveReplacesEarlierContentsOfTheBlock)
{
    ForklineAudioProcessor p;
    const auto expected = save (p);
    juce::MemoryBlock dest (expected.getSize() * 3, true);
    dest.fillWith (0xAB);
    p.getStateInformation (dest);
    EXPECT_EQ (dest, expected);
}

// Writes all the openings first and then all the closings: depth 2 with <a> gives <a><a></a></a>.
// An empty close leaves every element open.
static std::string nested (int depth, const std::string& open, const std::string& close)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

// The names a0, a1 and so on are all different, so a blob made from this is judged by the number
// of attributes and not as a duplicate. The text ends in the two characters "/>", which
// AcceptedBlobs cuts off to go on with more attributes.
static std::string manyAttributes (int count)
{
    std::string s = "<Parameters";
    for (int i = 0; i < count; ++i)
        s += " a" + std::to_string (i) + "=\"1\"";
    return s + "/>";
}

// Every blob here must leave the processor exactly as it was.
TEST (PluginState, IgnoredBlobsChangeNothing)
{
    // The link is off here but on in the processor under test, so a blob that was applied only in
    // part would show in the flag as well.
    const auto good = documentWith ("delayLink=\"0\"", {});
    const auto goodBlob = makeBlob (good);

    struct Row
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // The rows go from the envelope (size, magic, length field) to text that doesn't parse, wrong
    // roots, and then documents too deep or too wide. The limits are tested right at the edge: 257
    // attributes are refused here and 256 are accepted in the next test. Cutting 13 characters
    // removes exactly "</Parameters>", so the deep nest lands inside an otherwise valid state.
    std::vector<Row> rows {
        { "empty", {} },
        { "one byte", juce::MemoryBlock ("V", 1) },
        { "exactly 8 bytes", juce::MemoryBlock (goodBlob.getData(), 8) },
        { "magic only", juce::MemoryBlock (goodBlob.getData(), 4) },
        { "wrong magic", makeBlob (good, {}, 0x21324357) },
        { "magic in big-endian order", makeBlob (good, {}, 0x56433221) },
        { "length 0", makeBlob (good, 0u) },
        { "length -1", makeBlob (good, 0xffffffffu) },
        { "length most negative", makeBlob (good, 0x80000000u) },
        { "text that is not XML", makeBlob ("this is not a document") },
        { "binary garbage", makeBlob (std::string ("\x01\xff\xfe\x80\x00\x7f", 6)) },
        { "declaration only", makeBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") },
        { "document cut in half", makeBlob (good.substr (0, good.size() / 2)) },
        { "unclosed root", makeBlob ("<Parameters delayLink=\"0\">") },
        { "another root tag", makeBlob (documentWith ({}, {}, "Params")) },
        { "root tag with a suffix", makeBlob (documentWith ({}, {}, "ParametersX")) },
        { "root tag PARAM", makeBlob ("<PARAM id=\"mix\" value=\"10\"/>") },
        { "nested 100000 deep", makeBlob (nested (100000, "<a>", "</a>")) },
        { "nested 100000 deep with '/>' hidden in quotes", makeBlob (nested (100000, "<a b=\"/>\">", "")) },
        { "nested 100000 deep inside a valid state", makeBlob (good.substr (0, good.size() - 13) + nested (100000, "<a>", "</a>") + "</Parameters>") },
        { "nested one level past the limit", makeBlob (nested (257, "<Parameters>", "</Parameters>")) },
        { "100000 attributes on the root", makeBlob (manyAttributes (100000)) },
        { "257 attributes on the root", makeBlob (manyAttributes (257)) },
        { "broken UTF-8 inside a DOCTYPE", makeBlob ("<?xml version=\"1.0\"?> <!DOCTYPE\xbe\xbe\xbe x [<!ENTITY a \"b\">]><Parameters/>") },
        { "broken UTF-8 in an attribute", [&] {
              // Eleven characters cover delayLink=" so the byte replaced is the digit itself. The
              // byte 0xff can't occur in valid UTF-8, while the markup around it stays intact.
              auto bad = good;
              bad.replace (bad.find ("delayLink=\"0\"") + 11, 1, "\xff");
              return makeBlob (bad);
          }() },
        { "processing instruction followed by text inside the root", makeBlob ("<Parameters><?x?>text</Parameters>") },
        { "processing instruction deep inside a valid state", makeBlob (juce::String (good).replace ("<PARAM id=\"mix\"", "<?pi?> <PARAM id=\"mix\"").toStdString()) },
        { "document type declaration with an entity", makeBlob ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY e \"<a><?x?>t</a>\">]><Parameters>&e;</Parameters>") },
        { "an attribute given twice", makeBlob (juce::String (good).replace ("<PARAM id=\"fftSize\" value=\"2.0\"", "<PARAM id=\"fftSize\" value=\"2.0\" value=\"1.0\"").toStdString()) },
        { "root tag LFO_SHAPES", makeBlob ("<LFO_SHAPES>" + shapeEntry (0, "1", flatPoints()).toStdString() + "</LFO_SHAPES>") },
    };

    // Each row gets its own processor, so a blob that does slip through can't disturb the rows
    // after it.
    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        makeNonDefault (p);
        const auto savedBefore = save (p); // also writes the parameter values into the tree
        const auto before = snapshot (p);
        load (p, row.blob);
        EXPECT_TRUE (snapshot (p) == before) << row.name;
        // The snapshot sees the live values and the tree as they stand; a second save also shows
        // anything that would only reach the tree on the next save.
        EXPECT_EQ (save (p), savedBefore) << row.name;
    }

    // A null pointer with a size of 100 can't be expressed as a block in the table, so these calls
    // are made directly.
    ForklineAudioProcessor p;
    makeNonDefault (p);
    save (p);
    const auto before = snapshot (p);
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (snapshot (p) == before) << "null data";
}

// Blobs that are unusual but valid: each must be taken, which shows in the
// shape counter, the mix value and the link flag.
TEST (PluginState, AcceptedBlobs)
{
    // Produces a document that differs from a new processor in two visible ways, link on and mix
    // at 12, so that a load which did nothing can't pass.
    const auto withMix = [] (const juce::String& tag)
    {
        auto doc = juce::String (documentWith ("delayLink=\"1\"", {}, tag));
        return doc.replace ("id=\"mix\" value=\"100.0\"", "id=\"mix\" value=\"12.0\"").toStdString();
    };
    const auto plain = withMix ("Parameters");
    // A replace that finds nothing returns the text unchanged. Without this stop, a change in how
    // the default mix is written would look like every row failing to load.
    ASSERT_NE (plain.find ("value=\"12.0\""), std::string::npos) << "fixture no longer finds the mix entry";

    struct Row
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // A length field beyond the data must be held to what is there, and one that is shorter must
    // be obeyed. Cutting five characters leaves "</Parame" at the end. The attribute row adds 255
    // to the one delayLink already on the root, which makes exactly 256.
    const std::vector<Row> rows {
        { "as saved", makeBlob (plain) },
        { "lower-case root tag", makeBlob (withMix ("parameters")) },
        { "upper-case root tag", makeBlob (withMix ("PARAMETERS")) },
        { "length field larger than the data", makeBlob (plain, (uint32_t) plain.size() + 1000) },
        { "length field at the largest positive value", makeBlob (plain, 0x7fffffffu) },
        { "no trailing zero", makeBlob (plain, {}, stateMagic, false) },
        { "length field cuts off only the trailing zero", makeBlob (plain, (uint32_t) plain.size()) },
        { "no declaration", makeBlob (plain.substr (plain.find ("<Parameters"))) },
        // The framework's reader closes an element at any "</", so a document
        // whose last closing tag was cut short still reads in full.
        { "closing tag cut short", makeBlob (plain, (uint32_t) plain.size() - 5) },
        { "unknown children nested 250 deep", makeBlob (juce::String (plain).replace ("</Parameters>", nested (250, "<x a=\">\">", "</x>") + "</Parameters>").toStdString()) },
        { "256 attributes on one element", makeBlob (juce::String (plain).replace ("<Parameters ", manyAttributes (255).substr (0, manyAttributes (255).size() - 2) + " ").toStdString()) },
        { "bytes after the length field ends", [&] {
              // The length field is filled in before the extra bytes are appended, so it still
              // marks the end of the real text and the reader has to stop there.
              auto b = makeBlob (plain);
              b.append ("<garbage", 8);
              return b;
          }() },
    };

    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        // Makes sure that a link found on after the load came from the blob.
        EXPECT_FALSE (p.getSharedState().controls.delayLink.load());
        load (p, row.blob);
        // The counter of a new processor is 0, so 1 means the blob was taken exactly once.
        EXPECT_EQ (p.getSharedState().controls.shapeVersion.load(), 1) << row.name;
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (ids::mix)->load(), 12.0f) << row.name;
        EXPECT_TRUE (p.getSharedState().controls.delayLink.load()) << row.name;
    }
}

// A save must be a fixed point: loading it into another processor and saving there gives the same
// bytes. This covers the order of entries and the text of values, which a comparison of parameters
// alone would miss.
TEST (PluginState, SaveLoadSaveGivesIdenticalBytes)
{
    struct Row
    {
        const char* name;
        std::function<void (ForklineAudioProcessor&)> prepare;
    };
    const std::vector<Row> rows {
        { "new processor", [] (ForklineAudioProcessor&) {} },
        { "edited parameters, shapes, link and view settings", makeNonDefault },
        { "loaded blob with a damaged shape and a text lfo index", [] (ForklineAudioProcessor& p) {
              // The double space makes the points text unusable as a table, yet it has to travel
              // through both saves untouched.
              load (p, makeBlob (documentWith ("selectedBand=\"-1\" delayLink=\"1\"",
                                               "<LFO_SHAPES>" + shapeEntry (3, "1", "0.1  0.2") + "</LFO_SHAPES>")));
          } },
        { "lower-case root loaded", [] (ForklineAudioProcessor& p) { load (p, makeBlob (documentWith ({}, {}, "parameters"))); } },
        { "every shape drawn", [] (ForklineAudioProcessor& p) {
              for (int t = 0; t < numLfos; ++t)
                  p.setShapeDrawn (t, true);
          } },
    };

    for (const auto& row : rows)
    {
        ForklineAudioProcessor a;
        row.prepare (a);
        const auto first = save (a);
        // Saving writes into the tree, so a second save could differ from the first if that step
        // weren't repeatable.
        EXPECT_EQ (save (a), first) << row.name << ": saving twice";

        ForklineAudioProcessor b;
        load (b, first);
        EXPECT_EQ (b.getSharedState().controls.shapeVersion.load(), 1) << row.name;
        const auto second = save (b);
        // Compared as text first because a failure then prints something readable; the whole blob
        // is compared after it to include the header.
        EXPECT_EQ (blobText (second), blobText (first)) << row.name;
        EXPECT_EQ (second, first) << row.name;

        // And loading into the same processor again changes nothing either.
        load (b, second);
        EXPECT_EQ (save (b), first) << row.name << ": reload into the same processor";
    }
}

// Things missing from a state must be reset and not left over from before. The saved defaults
// mention no shapes, link or view settings, so all of those have to disappear from a processor
// that had them.
TEST (PluginState, StateOfANewProcessorRestoresTheDefaults)
{
    ForklineAudioProcessor fresh;
    const auto defaults = snapshot (fresh);
    const auto blob = save (fresh);

    ForklineAudioProcessor p;
    makeNonDefault (p);
    load (p, blob);
    const auto after = snapshot (p);

    // Compared field by field because the snapshots can't be equal as a whole: the load itself
    // moves the shape counter from 0 to 1.
    EXPECT_EQ (after.parameters, defaults.parameters);
    EXPECT_EQ (after.points, defaults.points);
    EXPECT_EQ (after.drawn, defaults.drawn);
    EXPECT_FALSE (after.delayLink);
    EXPECT_EQ (after.shapeVersion, 1);
    // The entries must be gone from the tree, not merely hold default values, or the save below
    // would no longer match the original bytes.
    EXPECT_FALSE (p.parameters.state.getChildWithName ("LFO_SHAPES").isValid());
    EXPECT_FALSE (p.parameters.state.hasProperty ("selectedBand"));
    EXPECT_FALSE (p.parameters.state.hasProperty ("editorWidth"));
    EXPECT_EQ (save (p), blob);
}

TEST (PluginState, ParametersSurviveARoundTrip)
{
    ForklineAudioProcessor a;
    makeNonDefault (a);
    ForklineAudioProcessor b;
    load (b, save (a));
    const auto sa = snapshot (a), sb = snapshot (b);
    // Stops here on a mismatch, since the loop indexes both lists and the parameter table with the
    // same i.
    ASSERT_EQ (sa.parameters.size(), sb.parameters.size());
    for (size_t i = 0; i < sa.parameters.size(); ++i)
        EXPECT_FLOAT_EQ (sb.parameters[i], sa.parameters[i]) << parameterTable()[i].id;
    EXPECT_EQ (sb.drawn, sa.drawn);
    EXPECT_TRUE (b.getSharedState().controls.delayLink.load());
    // Properties read from XML are text, so the cast turns "3" into 3. The two numbers are what
    // makeNonDefault sets.
    EXPECT_EQ ((int) b.parameters.state.getProperty ("selectedBand"), 3);
    EXPECT_EQ ((int) b.parameters.state.getProperty ("editorWidth"), 1100);
}

// Text with four decimals is the only form in which points are saved, so this fixes both the
// rounding and the limits of -1 and 1.
TEST (PluginState, ShapesSurviveToFourDecimals)
{
    struct Row
    {
        const char* name;
        float value;
        float expected;
    };
    const std::vector<Row> rows {
        { "rounds up", 0.12345f, 0.1235f },
        { "rounds down", 0.12344f, 0.1234f },
        { "negative", -0.98766f, -0.9877f },
        { "tiny negative", -0.00004f, 0.0f },
        { "exact one", 1.0f, 1.0f },
        { "exact minus one", -1.0f, -1.0f },
        { "clamped above", 1.7f, 1.0f },
        { "clamped below", -2.5f, -1.0f },
    };

    ForklineAudioProcessor a;
    for (int t = 0; t < numLfos; ++t)
    {
        float table[LfoShape::numPoints];
        // Shifting the rows by t gives neighbouring LFOs different tables: point 0 is 0.12345 for
        // LFO 0 but 0.12344 for LFO 1. Tables stored under the wrong LFO would therefore be
        // noticed.
        for (int k = 0; k < LfoShape::numPoints; ++k)
            table[k] = rows[(size_t) (k + t) % rows.size()].value;
        a.setShape (t, table, true);
        // Only even LFOs end up drawn, which also shows that an undrawn one keeps its table
        // through the save.
        a.setShapeDrawn (t, t % 2 == 0);
    }

    ForklineAudioProcessor b;
    load (b, save (a));
    for (int t = 0; t < numLfos; ++t)
    {
        float table[LfoShape::numPoints];
        b.copyShape (t, table);
        for (int k = 0; k < LfoShape::numPoints; ++k)
        {
            const auto& row = rows[(size_t) (k + t) % rows.size()];
            // The tolerance is a hundredth of the last decimal kept, so 0.1234 can't pass for
            // 0.1235.
            EXPECT_NEAR (table[k], row.expected, 1e-6f) << row.name << ", lfo " << t << " point " << k;
        }
        EXPECT_EQ (b.getSharedState().controls.lfoShapes[(size_t) t].drawn.load(), t % 2 == 0) << "lfo " << t;
    }
}

// A "points" text that does not hold exactly 128 tokens plays the sine, keeps
// its drawn flag, and is saved back exactly as it was loaded.
TEST (PluginState, DamagedPointsLoadAsTheSineAndSaveBackUnchanged)
{
    const auto good = flatPoints();
    juce::StringArray tokens;
    tokens.addTokens (good, " ", "");
    const auto with127 = juce::StringArray (tokens.begin(), 127).joinIntoString (" ");
    const auto with129 = good + " 0.5000";
    // All 128 numbers are still there, but the extra space alone is enough to make the text count
    // as damaged.
    const auto doubled = good.replaceFirstOccurrenceOf (" ", "  ");

    struct Row
    {
        const char* name;
        juce::String points;
    };
    const std::vector<Row> rows {
        { "127 tokens", with127 },
        { "129 tokens", with129 },
        { "two spaces in a row", doubled },
        { "leading space", " " + good },
        { "trailing space", good + " " },
        { "empty text", "" },
        { "one token", "0.5" },
        { "tabs between tokens", good.replace (" ", "\t") },
    };

    const auto sine = sineText();
    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        p.setShapeDrawn (2, true);
        // The table is flat at 0.25 before the load, so a sine found afterwards can't be left over
        // from the processor's start.
        float flat[LfoShape::numPoints];
        std::fill (std::begin (flat), std::end (flat), 0.25f);
        p.setShape (2, flat, false);

        load (p, makeBlob (documentWith ({}, "<LFO_SHAPES>" + shapeEntry (2, "1", row.points) + "</LFO_SHAPES>")));
        float table[LfoShape::numPoints];
        p.copyShape (2, table);
        EXPECT_EQ (ForklineAudioProcessor::formatShapePoints (table).toStdString(), sine) << row.name;
        EXPECT_TRUE (p.getSharedState().controls.lfoShapes[2].drawn.load()) << row.name;
        // A quarter of a cycle is 32 of 128 points, the peak of the sine. This checks the value
        // that is played as well as the stored table.
        EXPECT_FLOAT_EQ (p.getSharedState().shapeValueAt (2, 0.25), 1.0f) << row.name;

        const auto saved = save (p);
        // What is saved is the text that came in, not the sine standing in for it, so loading and
        // saving loses nothing of the user's data.
        EXPECT_EQ (pointsAttribute (saved, 2), row.points) << row.name;

        // Writing that LFO's shape again replaces the damaged text.
        p.setShapeDrawn (2, true);
        // The flag was already true, so even a write that changes nothing replaces the entry with
        // the table now in use.
        EXPECT_EQ (pointsAttribute (save (p), 2).toStdString(), sine) << row.name;
    }
}

TEST (PluginState, ShapeEntriesAreReadAsStored)
{
    struct Row
    {
        const char* name;
        juce::String children;
        int lfo;
        float expectedPoint0;
        bool expectedDrawn;
    };
    // Keeps everything from the first space on and puts the given token in front. The count stays
    // at 128, so the text is read number by number and not dropped as damaged.
    const auto numberText = [] (const char* first)
    {
        auto p = flatPoints();
        return juce::String (first) + p.fromFirstOccurrenceOf (" ", true, false);
    };
    // The value -1e39 is beyond what a float can hold and still has to end at -1. Where an entry
    // or its points are missing, the expected 0 is the first point of the sine.
    const std::vector<Row> rows {
        { "drawn table", "<LFO_SHAPES>" + shapeEntry (5, "1", flatPoints()) + "</LFO_SHAPES>", 5, 0.5f, true },
        { "table kept while not drawn", "<LFO_SHAPES>" + shapeEntry (5, "0", flatPoints()) + "</LFO_SHAPES>", 5, 0.5f, false },
        { "first of two entries for the same lfo wins",
          "<LFO_SHAPES>" + shapeEntry (0, "1", flatPoints ("0.2500")) + shapeEntry (0, "0", flatPoints()) + "</LFO_SHAPES>", 0, 0.25f, true },
        { "entry type does not matter", "<LFO_SHAPES><OTHER lfo=\"1\" drawn=\"1\" points=\"" + flatPoints() + "\"/></LFO_SHAPES>", 1, 0.5f, true },
        { "token that is not a number reads as 0", "<LFO_SHAPES>" + shapeEntry (3, "1", numberText ("abc")) + "</LFO_SHAPES>", 3, 0.0f, true },
        { "token 'nan' is never stored", "<LFO_SHAPES>" + shapeEntry (3, "1", numberText ("nan")) + "</LFO_SHAPES>", 3, 0.0f, true },
        { "values beyond one are clamped", "<LFO_SHAPES>" + shapeEntry (4, "1", flatPoints ("7.5")) + "</LFO_SHAPES>", 4, 1.0f, true },
        { "huge exponent is clamped", "<LFO_SHAPES>" + shapeEntry (4, "1", flatPoints ("-1e39")) + "</LFO_SHAPES>", 4, -1.0f, true },
        { "missing points property", "<LFO_SHAPES><SHAPE lfo=\"2\" drawn=\"1\"/></LFO_SHAPES>", 2, 0.0f, true },
        { "missing drawn property", "<LFO_SHAPES><SHAPE lfo=\"2\" points=\"" + flatPoints() + "\"/></LFO_SHAPES>", 2, 0.5f, false },
        { "lfo index out of range belongs to nobody", "<LFO_SHAPES>" + shapeEntry (6, "1", flatPoints()) + "</LFO_SHAPES>", 0, 0.0f, false },
        { "second LFO_SHAPES is not read",
          "<LFO_SHAPES/><LFO_SHAPES>" + shapeEntry (0, "1", flatPoints()) + "</LFO_SHAPES>", 0, 0.0f, false },
    };

    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        // Every flag starts out true, so the rows that expect false prove that the load cleared
        // it.
        for (int t = 0; t < numLfos; ++t)
            p.setShapeDrawn (t, true);
        load (p, makeBlob (documentWith ({}, row.children)));
        float table[LfoShape::numPoints];
        p.copyShape (row.lfo, table);
        EXPECT_FLOAT_EQ (table[0], row.expectedPoint0) << row.name;
        // The row names only point 0; this makes sure that no other point is outside the range or
        // not a number.
        for (int k = 0; k < LfoShape::numPoints; ++k)
            ASSERT_TRUE (std::isfinite (table[k]) && table[k] >= -1.0f && table[k] <= 1.0f) << row.name << " point " << k;
        EXPECT_EQ (p.getSharedState().controls.lfoShapes[(size_t) row.lfo].drawn.load(), row.expectedDrawn) << row.name;
        EXPECT_EQ (p.getSharedState().controls.shapeVersion.load(), 1) << row.name;
    }
}

// After a reload the "lfo" property is text; a later write must still find
// that entry instead of appending a second one.
TEST (PluginState, ReloadedEntryIsUpdatedInPlace)
{
    ForklineAudioProcessor a;
    a.setShapeDrawn (3, true);
    ForklineAudioProcessor b;
    load (b, save (a));
    // Confirms the situation the test is about. If the index came back as a number, the write
    // below would prove nothing about matching text.
    EXPECT_TRUE (b.parameters.state.getChildWithName ("LFO_SHAPES").getChild (0).getProperty ("lfo").isString());

    float table[LfoShape::numPoints];
    std::fill (std::begin (table), std::end (table), -0.5f);
    b.setShape (3, table, true);
    const auto shapes = b.parameters.state.getChildWithName ("LFO_SHAPES");
    // An entry stored under "3" and looked up as the number 3 must be the same one; a second child
    // here would mean the match failed.
    ASSERT_EQ (shapes.getNumChildren(), 1);
    EXPECT_EQ (shapes.getChild (0).getProperty ("points").toString(), flatPoints ("-0.5000"));
}

TEST (PluginState, LinkFlagFollowsTheLoadedState)
{
    struct Row
    {
        const char* name;
        juce::String attributes;
        bool expected;
    };
    const std::vector<Row> rows {
        { "absent resets a set flag", "", false },
        { "one", "delayLink=\"1\"", true },
        { "zero", "delayLink=\"0\"", false },
        { "true as text", "delayLink=\"true\"", true },
        { "other view settings only", "selectedBand=\"2\" editorWidth=\"2000\"", false },
    };

    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        // Set beforehand so that the rows without the attribute show a real reset and not just an
        // untouched default.
        p.setDelayLink (true);
        load (p, makeBlob (documentWith (row.attributes, {})));
        EXPECT_EQ (p.getSharedState().controls.delayLink.load(), row.expected) << row.name;
        // The property exists after the load only if the document had it. Filling in a missing one
        // would change the next save of a state that was merely loaded.
        EXPECT_EQ (p.parameters.state.hasProperty ("delayLink"), row.attributes.contains ("delayLink"))
            << row.name << ": loading must not write the tree";
    }
}

// A stored value the engine cannot use never reaches it: not-a-number goes
// back to the default and values out of range are clamped.
TEST (PluginState, UnusableParameterValuesAreRepaired)
{
    struct Row
    {
        const char* name;
        juce::String id;
        juce::String stored;
        float expected;
    };
    // For mix, 100 is both the default and the top of the range, so the first two rows expect the
    // same number for different reasons.
    const std::vector<Row> rows {
        { "not a number", ids::mix, "nan", 100.0f },
        { "above range", ids::mix, "1e9", 100.0f },
        { "below range", ids::bandValue (2, kindDelayL), "-40", 0.0f },
        { "infinite is clamped to the top", ids::bandValue (2, kindFeedback), "inf", 95.0f },
        { "text", ids::lowCut, "loud", 20.0f },
        { "in range is kept", ids::mix, "33", 33.0f },
    };

    for (const auto& row : rows)
    {
        // Starts from a complete default document and swaps only the text between the quotes after
        // the id, so value="100.0" becomes value="nan" and every other entry stays valid.
        auto doc = juce::String (documentWith ({}, {}));
        const auto key = "id=\"" + row.id + "\" value=\"";
        const auto start = doc.indexOf (key);
        // A missing key gives -1, and the positions computed from it would cut the document in the
        // wrong place.
        ASSERT_GE (start, 0) << row.name;
        const auto valueStart = start + key.length();
        const auto valueEnd = doc.indexOfChar (valueStart, '"');
        doc = doc.substring (0, valueStart) + row.stored + doc.substring (valueEnd);

        ForklineAudioProcessor p;
        load (p, makeBlob (doc.toStdString()));
        const auto v = p.parameters.getRawParameterValue (row.id)->load();
        EXPECT_TRUE (std::isfinite (v)) << row.name;
        EXPECT_NEAR (v, row.expected, 1e-3f) << row.name;
    }
}
