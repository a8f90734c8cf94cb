// Saving and loading the plug-in state: the parameter tree as XML in the
// framework's binary envelope.
#include "processor/PluginProcessor.h"
#include <cmath>
#include <cstring>
#include <vector>

using namespace forkline;

namespace
{
// Our own state nests three levels deep with at most four attributes per
// element. The framework's XML reader and tree conversion recurse once per
// nesting level, and rebuild an element's attribute list in quadratic time,
// so a blob nested a few hundred thousand deep overflows the stack and one
// with a hundred thousand attributes stalls the host for minutes. Anything
// past these limits is not ours and is ignored before it reaches the framework.
constexpr int maxXmlNesting = 256;
constexpr int maxAttributesPerElement = 256;

// Nesting depth of an XML text as the framework's reader would see it: any
// "</" closes an element, "/>" ends an empty one, and comments, CDATA,
// declarations and quoted attribute values hold no elements. Counting stops
// once the limit is passed.
int nestingDepth (const char* text, size_t size) noexcept
{
    const auto startsWith = [&] (size_t i, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return i + n <= size && std::memcmp (text + i, prefix, n) == 0;
    };
    const auto skipPast = [&] (size_t i, const char* terminator)
    {
        const auto n = std::strlen (terminator);
        for (; i + n <= size; ++i)
            if (std::memcmp (text + i, terminator, n) == 0)
                return i + n;
        return size;
    };

    int depth = 0, deepest = 0;
    for (size_t i = 0; i < size && deepest <= maxXmlNesting;)
    {
        if (text[i] != '<')
            ++i;
        else if (startsWith (i, "<!--"))
            i = skipPast (i + 4, "-->");
        else if (startsWith (i, "<![CDATA["))
            i = skipPast (i + 9, "]]>");
        else if (startsWith (i, "<?"))
            i = skipPast (i + 2, "?>");
        else if (startsWith (i, "<!"))
            i = skipPast (i + 2, ">");
        else if (startsWith (i, "</"))
        {
            depth = std::max (0, depth - 1);
            i = skipPast (i + 2, ">");
        }
        else
        {
            deepest = std::max (deepest, ++depth);
            char quote = 0;
            for (++i; i < size; ++i)
            {
                const char c = text[i];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    if (text[i - 1] == '/')
                        --depth;
                    ++i;
                    break;
                }
            }
        }
    }
    return deepest;
}

bool attributesWithinLimit (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        if (e->getNumAttributes() > maxAttributesPerElement)
            return false;
        for (const auto* child : e->getChildIterator())
            pending.push_back (child);
    }
    return true;
}

// The text the framework's reader takes from an envelope: the length field
// cut to the data present, ending at the first zero byte.
std::pair<const char*, size_t> envelopeText (const void* data, int sizeInBytes) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return { nullptr, 0 };
    const auto available = std::min ((size_t) length, (size_t) sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return { text, zero != nullptr ? (size_t) (zero - text) : available };
}
} // namespace

void ForklineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto copy = parameters.copyState();
    if (! copy.isValid())
        return;
    if (const auto xml = copy.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

void ForklineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    if (const auto [text, textSize] = envelopeText (data, sizeInBytes);
        text != nullptr && nestingDepth (text, textSize) > maxXmlNesting)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;
    if (! attributesWithinLimit (*xml))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    parameters.replaceState (tree);
    sanitiseParameters();
    loadShapesFromState();
    delayLink.exchange ((bool) parameters.state.getProperty ("delayLink", false));
}

// A stored value that is not a number, or lies outside its range, must not
// reach the engine or the host: such a parameter goes back to its default.
void ForklineAudioProcessor::sanitiseParameters()
{
    for (const auto& spec : parameterTable())
    {
        auto* param = parameters.getParameter (spec.id);
        auto* raw = parameters.getRawParameterValue (spec.id);
        if (param == nullptr || raw == nullptr)
            continue;
        const float v = raw->load();
        if (std::isfinite (v) && v >= spec.minValue && v <= spec.maxValue)
            continue;
        const float replacement = std::isfinite (v) ? juce::jlimit (spec.minValue, spec.maxValue, v) : spec.defaultValue;
        param->setValueNotifyingHost (param->convertTo0to1 (replacement));
    }
}
