/*
 * Feeds parameters and audio to a bare engine for the tests. Values go in through set() or
 * setAllBands(), prepare() fixes the sample rate and channel count, and render() then cuts a
 * signal into blocks and processes a copy in place. Engine and transport keep their state between
 * renders, so a second call carries on where the first stopped.
 */
#include "EngineHarness.h"
#include <stdexcept>

namespace forkline::test
{
void EngineHarness::set (const juce::String& id, float value)
{
    for (const auto& info : parameterTable())
    {
        if (info.id != id)
            continue;
        const auto range = rangeFor (info);
        const float normalised = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (value)));
        values.set (id, range.snapToLegalValue (range.convertFrom0to1 (normalised)));
        return;
    }
    throw std::runtime_error (("no parameter " + id).toStdString());
}

void EngineHarness::setAllBands (int kind, float value)
{
    for (int b = 0; b < maxBands; ++b)
        set (ids::bandValue (b, kind), value);
}

void EngineHarness::prepare (double fs, int blockSize)
{
    sampleRate = fs;
    engine.prepare (fs, blockSize, channels);
}

Signal EngineHarness::render (const Signal& input, int blockSize)
{
    return render (input, std::vector<int> { blockSize });
}

Signal EngineHarness::render (const Signal& input, const std::vector<int>& blockSizes)
{
    const int total = input.empty() ? 0 : (int) input[0].size();
    auto output = input;
    output.resize ((size_t) channels, std::vector<float> ((size_t) total, 0.0f));
    std::vector<float*> pointers;

    size_t blockIndex = 0;
    for (int pos = 0; pos < total;)
    {
        // Sizes are used in turn and start again at the end of the list. A size of 0 makes an
        // empty process() call without moving on, so the list needs at least one positive size.
        const int n = std::min (blockSizes[blockIndex++ % blockSizes.size()], total - pos);
        pointers.clear();
        for (auto& ch : output)
            pointers.push_back (ch.data() + pos);
        engine.process (pointers.data(), channels, n, transport);
        if (transport.ppqValid && transport.playing)
            transport.ppqPosition += n / sampleRate * transport.bpm / 60.0;
        pos += n;
    }
    // Channels beyond the engine's come back silent, as from a host buffer.
    output.resize (input.size(), std::vector<float> ((size_t) total, 0.0f));
    return output;
}
} // namespace forkline::test
