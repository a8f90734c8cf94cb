/*
 * Builds the host's parameter list from parameterTable(), choosing for each row the JUCE parameter
 * class that fits its type.
 */
#include "processor/ParameterLayout.h"

namespace forkline
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : parameterTable())
    {
        const juce::ParameterID pid { info.id, info.version };
        switch (info.type)
        {
            // Both float types become the same class, so any difference between their scales has
            // to come from rangeFor.
            case ParamType::floatStepped:
            case ParamType::floatLog:
                layout.add (std::make_unique<juce::AudioParameterFloat> (pid, info.name, rangeFor (info), info.defaultValue,
                                                                         juce::AudioParameterFloatAttributes().withLabel (info.label)));
                break;
            case ParamType::choice:
                // The table keeps defaults as floats; for a choice that is the index of the entry,
                // for a boolean anything from 0.5 up means on.
                layout.add (std::make_unique<juce::AudioParameterChoice> (pid, info.name, info.choices, (int) info.defaultValue));
                break;
            case ParamType::boolean:
                layout.add (std::make_unique<juce::AudioParameterBool> (pid, info.name, info.defaultValue >= 0.5f));
                break;
        }
    }
    return layout;
}
} // namespace forkline
