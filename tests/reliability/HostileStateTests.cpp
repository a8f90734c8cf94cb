// State blobs built to hurt: lying length fields, deep or enormous XML,
// thousands of shape entries, parameter values that are not numbers.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
// The text is wrapped as two 32-bit words, the UTF-8 bytes and a closing zero byte. Leaving
// lengthField out writes the true byte count; passing a value lets the field lie while the text
// behind it stays whole.
juce::MemoryBlock envelope (const juce::String& xmlText, std::optional<int32_t> lengthField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or ((int32_t) xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // Flushing trims the block to the bytes written; until then it may carry spare capacity, which
    // getSize() would count as part of the blob.
    out.flush();
    return block;
}

juce::String savedXml (ForklineAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    // Undoes envelope(): 8 bytes of header are skipped and 9 taken off the size, for that header
    // and the closing zero. A 109-byte block gives 100 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
}

void expectEverythingInRange (ForklineAudioProcessor& p, const std::string& label)
{
    for (const auto& info : parameterTable())
    {
        const float v = p.parameters.getRawParameterValue (info.id)->load();
        EXPECT_TRUE (std::isfinite (v) && v >= info.minValue && v <= info.maxValue) << label << ": " << info.id << " = " << v;
    }
    for (int t = 0; t < numLfos; ++t)
        for (int k = 0; k < LfoShape::numPoints; ++k)
        {
            const float v = p.getSharedState().controls.lfoShapes[(size_t) t].points[(size_t) k].load();
            // ASSERT leaves this helper at the first bad point, so a broken shape does not flood
            // the log; the parameters above use EXPECT, so each bad one is reported.
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << label << ": shape " << t << " point " << k;
        }
}
} // namespace

TEST (HostileState, BlobsBuiltToHurtLoadSafely)
{
    ForklineAudioProcessor reference;
    const auto valid = savedXml (reference);
    const auto body = valid.fromFirstOccurrenceOf ("<Parameters", true, false);
    const auto declaration = valid.upToFirstOccurrenceOf ("<Parameters", false, false);

    std::string shapes = "<LFO_SHAPES>";
    for (int i = 0; i < 10000; ++i)
        shapes += "<SHAPE lfo=\"" + std::to_string (i % 7) + "\" drawn=\"1\" points=\"0.5 0.5\"/>";
    shapes += "</LFO_SHAPES>";
    const juce::String manyShapes (shapes);

    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    const juce::String deep (nested);

    const juce::String hugeAttribute ("<Parameters big=\"" + std::string (20 * 1024 * 1024, 'x') + "\"/>");

    // These replacements match the saved text of particular values, so they change nothing if that
    // text is written differently. The check on nanValues below confirms that the "nan" one took
    // hold.
    auto nanValues = body.replace ("value=\"150.0\"", "value=\"nan\"").replace ("value=\"20000.0\"", "value=\"1e30\"")
                         .replace ("value=\"100.0\"", "value=\"-inf\"");

    struct Row { const char* name; juce::MemoryBlock blob; bool accepted; };
    const std::vector<Row> rows {
        { "length field of 2^31-1", envelope (valid, 0x7fffffff), true },
        { "length field of -1", envelope (valid, -1), false },
        { "200000 nested elements", envelope (declaration + "<Parameters>" + deep), false },
        { "20 MB attribute", envelope (hugeAttribute), true },
        { "10000 shape entries", envelope (body.replace ("</Parameters>", manyShapes + "</Parameters>")), true },
        { "NaN, infinity and 1e30 values", envelope (nanValues), true },
    };
    ASSERT_TRUE (nanValues.contains ("nan")) << "the fixture must carry the bad values";

    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        const int versionBefore = p.getSharedState().controls.shapeVersion.load();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        p.setStateInformation (row.blob.getData(), (int) row.blob.getSize());
        std::cout << row.name << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms" << std::endl;
        // Acceptance is read off shapeVersion: an accepted blob must move it and a refused one
        // must leave it alone. The range check that follows runs for both kinds.
        EXPECT_EQ (p.getSharedState().controls.shapeVersion.load() != versionBefore, row.accepted) << row.name;
        expectEverythingInRange (p, row.name);
    }
}
