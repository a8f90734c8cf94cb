// Saving and loading the plug-in state: the parameter tree as XML in the
// framework's binary envelope.
#include "processor/PluginProcessor.h"
#include <cmath>

using namespace forkline;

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
