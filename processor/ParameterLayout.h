#pragma once

#include "engine/Parameters.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace forkline
{
// The host's parameters, one per row of parameterTable(), in its order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace forkline
