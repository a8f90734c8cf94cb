#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "processor/ParameterLayout.h"

using namespace forkline;

ForklineAudioProcessor::ForklineAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      engineParameters (EngineParameters::bind ([this] (const juce::String& id) -> EngineParameters::RawValue { return parameters.getRawParameterValue (id); }))
{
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

void ForklineAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    analysisFeed.setSampleRate (sampleRate);
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()));
    if (getLatencySamples() != engine.getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    // An LV2 host prepares the plug-in once, right after creating it.
    announceParameterValuesToLv2Host();
}

void ForklineAudioProcessor::releaseResources() {}

void ForklineAudioProcessor::setFallbackTempo (double bpm) noexcept
{
    fallbackBpm.store (std::isfinite (bpm) ? juce::jlimit (minFallbackTempo, maxFallbackTempo, bpm) : defaultFallbackTempo,
                       std::memory_order_relaxed);
}

// The host's play head as the engine's transport: the fallback tempo (120 BPM
// unless the desktop app set another) until the host gives a usable tempo, the
// beat position only when it gives one.
Transport ForklineAudioProcessor::readTransport() const noexcept
{
    Transport transport;
    transport.bpm = fallbackBpm.load (std::memory_order_relaxed);
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto hostBpm = position->getBpm(); hostBpm && std::isfinite (*hostBpm) && *hostBpm > 0.0)
                transport.bpm = *hostBpm;
            if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite (*ppq))
            {
                transport.ppqPosition = *ppq;
                transport.ppqValid = true;
            }
            transport.playing = position->getIsPlaying();
        }
    }
    return transport;
}

void ForklineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();

    for (int c = totalIn; c < std::min (totalOut, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    const auto transport = readTransport();
    const int numChannels = std::min ({ engine.getNumChannels(), totalIn, bufferChannels, 2 });
    analysisFeed.push (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    engine.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, transport);
}

double ForklineAudioProcessor::getTailLengthSeconds() const
{
    return engine.getTailLengthSeconds();
}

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
    const auto latency = engine.getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ForklineAudioProcessor();
}
