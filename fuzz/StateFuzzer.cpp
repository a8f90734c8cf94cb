// Feeds arbitrary bytes to setStateInformation. Any blob must either be
// ignored without a trace or be loaded into a usable, self-consistent state.
#include "StateInvariants.h"
#include <cstdio>
#include <cstdlib>

namespace
{
// Created once and never destroyed: libFuzzer leaves through exit(), after
// the framework's own static objects may already be gone.
juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
ForklineAudioProcessor* target = nullptr;
ForklineAudioProcessor* scratch = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    target = new ForklineAudioProcessor();
    scratch = new ForklineAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Start every input from the same place, so a finding replays on its own.
    static const juce::MemoryBlock baseline = forkline::test::savedState (*target);
    target->setStateInformation (baseline.getData(), (int) baseline.getSize());
    scratch->setStateInformation (baseline.getData(), (int) baseline.getSize());

    const auto problem = forkline::test::checkStateLoad (*target, *scratch, data, size);
    if (! problem.empty())
    {
        std::fprintf (stderr, "state fault: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
