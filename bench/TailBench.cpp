// Cost of a decaying feedback tail: the engine processes silence while a tail
// at 95 % feedback dies away. Values pass through the subnormal range after
// about 35 s here; with flush-to-zero in force the cost per hop at 30 s and
// 90 s must match the cost at the start.
#include "processor/PluginProcessor.h"
#include <benchmark/benchmark.h>
#include <random>

using namespace forkline;

namespace
{
void tailDecay (benchmark::State& state)
{
    constexpr double fs = 48000.0;
    constexpr int hop = 512;
    ForklineAudioProcessor p;
    for (int b = 0; b < maxBands; ++b)
        for (const auto& [k, v] : { std::pair { kindFeedback, 95.0f }, { kindDelayL, 20.0f }, { kindDelayR, 20.0f } })
        {
            auto* param = p.parameters.getParameter (ids::bandValue (b, k));
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        }
    p.setRateAndBufferSizeDetails (fs, hop);
    p.prepareToPlay (fs, hop);

    juce::AudioBuffer<float> buffer (2, hop);
    juce::MidiBuffer midi;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < (int) fs / hop; ++i)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < hop; ++s)
                buffer.setSample (c, s, noise (rng));
        p.processBlock (buffer, midi);
    }
    // Let the tail age to the requested number of seconds, untimed.
    const auto ageHops = (int) (state.range (0) * fs / hop);
    for (int i = 0; i < ageHops; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    for (auto _ : state)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("tail aged " + std::to_string (state.range (0)) + " s");
}
} // namespace

BENCHMARK (tailDecay)->Arg (0)->Arg (30)->Arg (90)->Unit (benchmark::kMicrosecond)->Iterations (2000);
