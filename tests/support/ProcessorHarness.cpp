/*
 * Plays the host for one processor: parameters, layout, preparation, rendering in blocks and state
 * all go through the processor's own public calls. The rate given to prepare also moves the play
 * head during render, so prepare comes before rendering. The play head's position carries on from
 * one render to the next. A separate helper runs another program and gathers its output and exit
 * code.
 */
#include "ProcessorHarness.h"

namespace forkline::test
{
Harness::Harness()
{
    // Only the address is handed over, so the harness must stay where it was built.
    processor->setPlayHead (&playHead);
}

void Harness::set (const juce::String& id, float value)
{
    auto* param = processor->parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float Harness::get (const juce::String& id) const
{
    return processor->parameters.getRawParameterValue (id)->load();
}

void Harness::setAllBands (int kind, float value)
{
    for (int b = 0; b < maxBands; ++b)
        set (ids::bandValue (b, kind), value);
}

bool Harness::setLayout (int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    return processor->setBusesLayout (layout);
}

void Harness::prepare (double fs, int blockSize)
{
    sampleRate = fs;
    // prepareToPlay does not store these two values itself, so they are set first for processor
    // code that asks for them.
    processor->setRateAndBufferSizeDetails (fs, blockSize);
    processor->prepareToPlay (fs, blockSize);
}

Signal Harness::render (const Signal& input, int blockSize)
{
    return render (input, std::vector<int> { blockSize });
}

Signal Harness::render (const Signal& input, const std::vector<int>& blockSizes)
{
    const int numChannels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    const int total = input.empty() ? 0 : (int) input[0].size();
    auto output = makeSignal ((int) input.size(), total);
    juce::AudioBuffer<float> buffer (numChannels, 8192);
    juce::MidiBuffer midi;

    size_t blockIndex = 0;
    for (int pos = 0; pos < total;)
    {
        // The sizes are used in rotation and the last block is cut to what is left: 200 samples
        // with sizes 64 and 100 give blocks of 64, 100 and 36. The list must not be empty and its
        // sizes must be positive, or pos would not advance.
        const int n = std::min (blockSizes[blockIndex++ % blockSizes.size()], total - pos);
        buffer.setSize (numChannels, n, false, false, true);
        // Channels beyond those of the input start silent instead of holding the last block's
        // sound.
        buffer.clear();
        for (int c = 0; c < std::min (numChannels, (int) input.size()); ++c)
            std::copy_n (input[(size_t) c].begin() + pos, n, buffer.getWritePointer (c));
        processor->processBlock (buffer, midi);
        for (int c = 0; c < std::min (numChannels, (int) input.size()); ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + pos);
        // A block of 480 samples at 48000 Hz lasts 0.01 s, so at 120 bpm ppq grows by 0.02.
        if (playHead.ppq && playHead.playing)
            *playHead.ppq += n / sampleRate * playHead.bpm.value_or (120.0) / 60.0;
        pos += n;
    }
    return output;
}

juce::MemoryBlock Harness::saveState()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

void Harness::loadState (const juce::MemoryBlock& block)
{
    processor->setStateInformation (block.getData(), (int) block.getSize());
}

ProgramResult runProgram (const juce::String& program, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command { program };
    command.addArray (args);
    juce::ChildProcess child;
    ProgramResult r;
    // Under Wine a start now and then fails for no reason of the program's (a
    // run saw one of a table's renders not start, and the same table pass three
    // times after): a missing or broken program still fails every try.
    bool started = false;
    for (int attempt = 0; attempt < 3 && ! started; ++attempt)
    {
        started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        if (! started)
            juce::Thread::sleep (200);
    }
    if (! started)
        return r;
    // Reading comes before waiting, since a child stuck on a full pipe would not exit. The timeout
    // covers just the wait after the output has ended.
    r.output = child.readAllProcessOutput();
    r.finished = child.waitForProcessToFinish (timeoutMs);
    r.exitCode = (int) child.getExitCode();
    return r;
}
} // namespace forkline::test
