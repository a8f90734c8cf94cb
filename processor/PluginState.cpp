// Saving and loading the plug-in state: the parameter tree as XML in the
// framework's binary envelope.
#include "processor/PluginProcessor.h"
#include <cmath>

using namespace forkline;

namespace
{
// The framework's XML reader recurses once per nesting level, so a blob of
// a few hundred thousand nested elements would overflow the stack. Our own
// state nests three levels deep; anything past this limit is not ours.
constexpr int maxXmlNesting = 256;

bool nestsTooDeeply (const char* text, size_t length) noexcept
{
    int depth = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] == '<' && i + 1 < length)
        {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > maxXmlNesting)
                return true;
        }
        else if (text[i] == '/' && i + 1 < length && text[i + 1] == '>')
        {
            --depth;
        }
    }
    return false;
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

    const auto declaredLength = (int32_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (declaredLength > 0
        && nestsTooDeeply (static_cast<const char*> (data) + 8, (size_t) std::min (sizeInBytes - 8, (int) declaredLength)))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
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
