#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"

using namespace forkline;

ForklineAudioProcessor::ForklineAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    analysisBuffer.allocate ((size_t) analysisFifoSize, true);

    for (int b = 0; b < maxBands; ++b)
        for (int k = 0; k < 3; ++k)
            bandParams[(size_t) (b * 3 + k)] = parameters.getRawParameterValue (ids::bandValue (b, k));
    lowCutParam = parameters.getRawParameterValue (ids::lowCut);
    highCutParam = parameters.getRawParameterValue (ids::highCut);
    mixParam = parameters.getRawParameterValue (ids::mix);
    bandsParam = parameters.getRawParameterValue (ids::bands);
    fftSizeParam = parameters.getRawParameterValue (ids::fftSize);
    for (int side = 0; side < 2; ++side)
        syncParams[(size_t) side] = parameters.getRawParameterValue (ids::sync (side));
    for (int b = 0; b < maxBands; ++b)
        for (int side = 0; side < 2; ++side)
            divisionParams[(size_t) (b * 2 + side)] = parameters.getRawParameterValue (ids::bandDivision (b, side));
    for (int t = 0; t < numLfos; ++t)
        for (int s = 0; s < numLfoParams; ++s)
            lfoParams[(size_t) t][(size_t) s] = parameters.getRawParameterValue (ids::lfo (t, s));

    for (auto& shape : lfoShapes)
    {
        for (int k = 0; k < LfoShape::numPoints; ++k)
            shape.points[(size_t) k].store ((float) std::sin ((double) k * (1.0 / 128.0) * 6.283185307179586));
        shape.drawn.store (false);
    }

    for (auto& state : lfoStates)
        state = LfoState {};
    for (int t = 0; t < numLfos; ++t)
    {
        lfoOutputs[(size_t) t].store (0.0f);
        lfoPhases[(size_t) t].store (0.0);
    }

    initialiseConfiguration();
    startTimer (50);
}

ForklineAudioProcessor::~ForklineAudioProcessor()
{
    stopTimer();
}

const juce::String ForklineAudioProcessor::getName() const
{
    return "Forkline";
}

void ForklineAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* ForklineAudioProcessor::createEditor()
{
    return new ForklineAudioProcessorEditor (*this);
}

bool ForklineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void ForklineAudioProcessor::timerCallback()
{
    const auto latency = pendingLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
float ForklineAudioProcessor::readFloat (const std::atomic<float>* p, float lo, float hi, float fallback) const noexcept
{
    const auto v = p->load (std::memory_order_relaxed);
    if (! std::isfinite (v))
        return fallback;
    return juce::jlimit (lo, hi, v);
}

bool ForklineAudioProcessor::readBool (const std::atomic<float>* p) const noexcept
{
    return p->load (std::memory_order_relaxed) >= 0.5f;
}

int ForklineAudioProcessor::readChoice (const std::atomic<float>* p, int numChoices) const noexcept
{
    return choiceIndex (p->load (std::memory_order_relaxed), numChoices);
}

int ForklineAudioProcessor::getNumBands() const noexcept
{
    return bandCountForIndex (readChoice (bandsParam, 3));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ForklineAudioProcessor();
}
