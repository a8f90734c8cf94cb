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
    // The latency is right from the start: hosts may read it before they
    // prepare (a VST3 host right after setupProcessing). Nobody listens yet,
    // so this tells no one.
    latencyInForce.store (chosenLatency());
    setLatencySamples (latencyInForce.load());
    editHistory->listenTo (getParameters());
    startTimer (50);
}

ForklineAudioProcessor::~ForklineAudioProcessor()
{
    // Off the message thread, it is held still until the last member is gone
    // (see MessageThreadPause); two seconds is far more than a tick takes.
    pauseWhileDestroyed.begin (std::chrono::seconds (2));
    stopTimer();
}

const juce::String ForklineAudioProcessor::getName() const
{
    return "Forkline";
}

void ForklineAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    analysisFeed.setSampleRate (sampleRate);
    const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, channels);
    bypass.prepare (sampleRate, engine.getLatencySamples(), maxFftSize, std::max (maximumExpectedSamplesPerBlock, maxFftSize), channels);
    latencyInForce.store (engine.getLatencySamples());
    prepared.store (true);
    if (getLatencySamples() != engine.getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    // An LV2 host prepares the plug-in once, right after creating it.
    announceParameterValuesToLv2Host();
}

void ForklineAudioProcessor::releaseResources()
{
    prepared.store (false);
}

// Until prepareToPlay the latency is the FFT size chosen. A state loaded off
// the message thread leaves telling the host to the timer, and the timer tells
// no host about an instance that is not prepared (hosts read the latency when
// they prepare it); a VST3 host reads it right after setupProcessing, which
// calls this before prepareToPlay, so the size chosen is made the latency
// here. Hosts also call this from the audio thread, while prepared: then it
// does nothing more.
void ForklineAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime (isNonRealtime);
    if (prepared.load())
        return;
    latencyInForce.store (chosenLatency());
    if (getLatencySamples() != latencyInForce.load())
        setLatencySamples (latencyInForce.load());
}

int ForklineAudioProcessor::chosenLatency() const noexcept
{
    if (const auto* zeroLatency = parameters.getRawParameterValue (ids::zeroLatency); zeroLatency != nullptr && zeroLatency->load() >= 0.5f)
        return 0;
    const auto* choice = parameters.getRawParameterValue (ids::fftSize);
    return choice != nullptr ? fftSizeForIndex ((int) std::lround (choice->load())) : engine.getLatencySamples();
}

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
    process (buffer, false);
}

void ForklineAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void ForklineAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();

    // A mono input on a stereo output feeds both channels' delay lines, so
    // that different L and R delays spread it across the stereo field.
    const bool monoToStereo = totalIn == 1 && totalOut >= 2 && bufferChannels >= 2;
    if (monoToStereo)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    for (int c = monoToStereo ? 2 : totalIn; c < std::min (totalOut, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    const auto transport = readTransport();
    const int inputChannels = std::min ({ engine.getNumChannels(), totalIn, bufferChannels, 2 });
    analysisFeed.push (buffer.getArrayOfReadPointers(), inputChannels, numSamples);
    const int numChannels = monoToStereo ? std::min (engine.getNumChannels(), 2) : inputChannels;
    engine.setMonoInput (monoToStereo);

    bypass.setBypassed (bypassed);
    // The delay line holds blocks up to the size the host announced (at least
    // 4096); a host going past it is served in pieces.
    auto* const* data = buffer.getArrayOfWritePointers();
    const int maxStretch = bypass.getMaxBlockSize();
    if (numSamples <= maxStretch)
    {
        processStretch (data, numChannels, numSamples, transport);
    }
    else
    {
        for (int start = 0; start < numSamples; start += maxStretch)
        {
            float* stretch[2] = { nullptr, nullptr };
            for (int c = 0; c < numChannels; ++c)
                stretch[c] = data[c] + start;
            processStretch (stretch, numChannels, std::min (maxStretch, numSamples - start), transport);
        }
    }

    // While bypassed the host keeps compensating the delay of the bypassed
    // signal, even if the engine took a new FFT size during the fade.
    latencyInForce.store (bypass.isBypassed() ? bypass.getLatency() : engine.getLatencySamples());
}

void ForklineAudioProcessor::processStretch (float* const* data, int numChannels, int numSamples, const Transport& transport) noexcept
{
    if (bypass.effectNeeded())
    {
        if (bypass.effectAsleep())
        {
            // Back from bypass: the engine starts from silence, so nothing from
            // before the bypass comes back, and runs through the recent input,
            // so that its dry path lines up with the bypassed signal and the
            // echoes of what is playing fade in.
            engine.reset();
            const int latency = engine.getLatencySamples();
            const int history = bypass.primingLength (latency);
            auto before = transport;
            before.ppqPosition -= history / getSampleRate() * transport.bpm / 60.0;
            engine.process (bypass.historyForPriming (latency), numChannels, history, before);
            bypass.effectWoken();
        }
        bypass.pushInput (data, numChannels, numSamples);
        engine.process (data, numChannels, numSamples, transport);
        bypass.setLatency (engine.getLatencySamples());
    }
    else
    {
        bypass.pushInput (data, numChannels, numSamples);
    }
    bypass.process (data, numChannels, numSamples);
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
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (out == juce::AudioChannelSet::mono())
        return in == out;
    if (out == juce::AudioChannelSet::stereo())
        return in == out || in == juce::AudioChannelSet::mono();
    return false;
}

void ForklineAudioProcessor::timerCallback()
{
    // Empties an edit history that a loaded state made stale (and tells the editor).
    editHistory->canUndo();
    if (programChangePending.exchange (false))
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    if (prepared.load())
        publishLatency();
}

void ForklineAudioProcessor::publishLatency()
{
    const auto latency = latencyInForce.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

// A notice of a program chosen off the message thread is sent by the timer.
void ForklineAudioProcessor::announceProgramChange()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        programChangePending.store (false);
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
        return;
    }
    programChangePending.store (true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ForklineAudioProcessor();
}
