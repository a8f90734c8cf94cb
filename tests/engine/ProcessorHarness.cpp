/*
 * Runs the audio processor as a host would, and supplies the signals and measurements that tests
 * need around it. A test sets parameters and layout, calls prepare, then renders: the input goes
 * through processBlock in place, block by block, and is collected into an output of the same
 * length. The play head moves on after each block at the sample rate stored by prepare, so prepare
 * has to come before render. Signals are one vector per channel, all of equal length.
 */
#include "ProcessorHarness.h"
#include <cmath>
#include <random>

namespace forkline::test
{
Signal makeSignal (int channels, int samples, float value)
{
    return Signal ((size_t) channels, std::vector<float> ((size_t) samples, value));
}

// position must be below samples, as it is used as an index without a check.
Signal impulse (int channels, int samples, int position, float amplitude)
{
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        ch[(size_t) position] = amplitude;
    return s;
}

Signal sine (int channels, int samples, double frequency, double fs, float amplitude)
{
    auto s = makeSignal (channels, samples);
    // The phase is worked out from the sample index in double, so rounding does not build up over
    // a long signal.
    for (auto& ch : s)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / fs);
    return s;
}

Signal noise (int channels, int samples, uint32_t seed, float amplitude)
{
    // One generator runs through the channels in turn, so they differ from each other, while the
    // same seed and sizes give the same signal again.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        for (auto& x : ch)
            x = dist (rng);
    return s;
}

Harness::Harness()
{
    // The processor keeps only a pointer, so the play head must live as long as the processor can
    // use it.
    processor->setPlayHead (&playHead);
}

void Harness::set (const juce::String& id, float value)
{
    auto* param = processor->parameters.getParameter (id);
    // A mistyped ID stops the test here instead of leaving a default in place unnoticed.
    if (param == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    // value is in the parameter's own units, such as milliseconds; the host interface takes 0 to
    // 1.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float Harness::get (const juce::String& id) const
{
    // Returns the value in the parameter's own units. The ID must exist, as the pointer is read at
    // once.
    return processor->parameters.getRawParameterValue (id)->load();
}

void Harness::setAllBands (int kind, float value)
{
    // Goes through maxBands, so bands beyond the number in use are set as well.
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
    // Rate and block size are set first, so code that asks the processor for them during
    // prepareToPlay gets the new values.
    processor->setRateAndBufferSizeDetails (fs, blockSize);
    processor->prepareToPlay (fs, blockSize);
}

Signal Harness::render (const Signal& input, int blockSize)
{
    return render (input, std::vector<int> { blockSize });
}

Signal Harness::render (const Signal& input, const std::vector<int>& blockSizes)
{
    // Processing is in place, so the buffer needs room for whichever side has more channels.
    const int numChannels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    const int total = input.empty() ? 0 : (int) input[0].size();
    auto output = makeSignal ((int) input.size(), total);
    juce::AudioBuffer<float> buffer (numChannels, 8192);
    juce::MidiBuffer midi;

    size_t blockIndex = 0;
    for (int pos = 0; pos < total;)
    {
        // Sizes are used in rotation and the last block is cut short: 64 and 100 over 200 samples
        // give 64, 100 and 36. The list must not be empty and needs a positive size, or pos would
        // never reach the end.
        const int n = std::min (blockSizes[blockIndex++ % blockSizes.size()], total - pos);
        buffer.setSize (numChannels, n, false, false, true);
        // The buffer still holds the previous block's output; without this, channels that have no
        // input would be fed it again.
        buffer.clear();
        for (int c = 0; c < std::min (numChannels, (int) input.size()); ++c)
            std::copy_n (input[(size_t) c].begin() + pos, n, buffer.getWritePointer (c));
        processor->processBlock (buffer, midi);
        for (int c = 0; c < std::min (numChannels, (int) input.size()); ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + pos);
        // Moved after the block, so the processor sees the position of the block's first sample.
        // At 48 kHz and 120 bpm, 512 samples add 512 / 48000 * 2, about 0.021 beats.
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
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Output is read before waiting, because a child that fills the pipe would otherwise stall and
    // not finish.
    r.output = child.readAllProcessOutput();
    r.finished = child.waitForProcessToFinish (timeoutMs);
    r.exitCode = (int) child.getExitCode();
    return r;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    // to may lie past the end and is cut to the length; an empty range gives 0 and avoids a
    // division by zero.
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

float maxAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    // The strict comparison keeps the first of equal peaks. An empty range returns from itself.
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace forkline::test
