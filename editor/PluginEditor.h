#pragma once

#include "processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder editor until the full interface lands: JUCE's generic controls.
class ForklineAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit ForklineAudioProcessorEditor (ForklineAudioProcessor& p) : juce::GenericAudioProcessorEditor (p) {}
};
