/*
 * Takes saved state apart and puts it together again, so tests can start from a valid document and
 * damage it in one place. Text for a blob comes from a fresh processor's save, is unwrapped,
 * edited as XML, and can then be wrapped again in an envelope with any header. Two further helpers
 * work on a live processor: one gives it known unusual values, the other copies what it holds so
 * that two moments can be compared.
 */
#include "StateTestSupport.h"

namespace forkline::test
{
// Nothing is checked, so header and text may contradict each other. Both integers are written
// little-endian, and the default length leaves out the trailing zero.
juce::MemoryBlock makeBlob (const std::string& text, std::optional<uint32_t> lengthField, uint32_t magic, bool trailingZero)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) lengthField.value_or ((uint32_t) text.size()));
    out.write (text.data(), text.size());
    if (trailingZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// The 9 bytes are the 8 of the header and the final zero. The length field is ignored, and a blob
// made without the zero would lose its last character.
std::string blobText (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 9)
        return {};
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

Snapshot snapshot (ForklineAudioProcessor& p)
{
    Snapshot s;
    for (const auto& info : parameterTable())
        s.parameters.push_back (p.parameters.getRawParameterValue (info.id)->load());
    for (int t = 0; t < numLfos; ++t)
    {
        float table[LfoShape::numPoints];
        p.copyShape (t, table);
        s.points.insert (s.points.end(), table, table + LfoShape::numPoints);
        s.drawn.push_back (p.getSharedState().controls.lfoShapes[(size_t) t].drawn.load());
    }
    s.delayLink = p.getSharedState().controls.delayLink.load();
    s.shapeVersion = p.getSharedState().controls.shapeVersion.load();
    s.tree = p.parameters.state.toXmlString (juce::XmlElement::TextFormat().singleLine());
    return s;
}

void makeNonDefault (ForklineAudioProcessor& p)
{
    const auto setReal = [&p] (const juce::String& id, float value)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };
    setReal (ids::mix, 37.0f);
    setReal (ids::lowCut, 250.0f);
    setReal (ids::fftSize, 1.0f);
    setReal (ids::bandValue (3, kindDelayL), 640.0f);
    setReal (ids::bandValue (7, kindFeedback), 80.0f);
    setReal (ids::lfo (2, lfoAmount), -40.0f);

    float table[LfoShape::numPoints];
    // Runs from -1 to 1 in steps of 0.125 and starts over at k = 17, so four decimals hold each
    // value exactly.
    for (int k = 0; k < LfoShape::numPoints; ++k)
        table[k] = (float) (k % 17) / 8.0f - 1.0f;
    p.setShape (1, table, true);
    p.setShapeDrawn (1, true);
    p.setShapeDrawn (4, true);
    p.setDelayLink (true);
    p.parameters.state.setProperty ("selectedBand", 3, nullptr);
    p.parameters.state.setProperty ("selectedLfo", 2, nullptr);
    p.parameters.state.setProperty ("editorWidth", 1100, nullptr);
}

std::string documentWith (const juce::String& rootAttributes, const juce::String& extraChildren, const juce::String& rootTag)
{
    ForklineAudioProcessor fresh;
    juce::MemoryBlock blob;
    fresh.getStateInformation (blob);
    auto xml = juce::parseXML (juce::String (blobText (blob)));
    // Both arguments must be well-formed XML, since they are parsed inside a throwaway element.
    auto extra = juce::parseXML ("<X " + rootAttributes + ">" + extraChildren + "</X>");
    for (int i = 0; i < extra->getNumAttributes(); ++i)
        xml->setAttribute (extra->getAttributeName (i), extra->getAttributeValue (i));
    // The new parent takes ownership, hence the copies.
    for (auto* child : extra->getChildIterator())
        xml->addChildElement (new juce::XmlElement (*child));
    xml->setTagName (rootTag);
    return xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}
} // namespace forkline::test
