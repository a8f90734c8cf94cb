#pragma once

#include "Signals.h"
#include "engine/SpectralEngine.h"

// Runs the bare engine the way the plug-in does, with no host: parameters in
// a plain array, the shared state, and a transport given for every block.
namespace forkline::test
{
struct EngineHarness
{
    ParameterValues values;
    EngineParameters params = values.bind();
    SharedState shared;
    SpectralEngine engine { params, shared };
    // The transport of every block; its beat position moves on while playing.
    Transport transport;
    double sampleRate = 48000.0;
    int channels = 2;

    // Sets a parameter in its real units (choices by index, bools as 0 or 1),
    // snapped to its range as a host's normalised value would be.
    void set (const juce::String& id, float value);
    // Stores the raw value as it stands, unchecked.
    void setRaw (const juce::String& id, float value) { values.set (id, value); }
    float get (const juce::String& id) const { return values.get (id); }
    // Sets one per-band value (kind 0 delay L, 1 delay R, 2 feedback) on every band.
    void setAllBands (int kind, float value);
    void prepare (double fs = 48000.0, int blockSize = 512);

    // Renders the input through process() in blocks of the given size.
    Signal render (const Signal& input, int blockSize = 512);
    Signal render (const Signal& input, const std::vector<int>& blockSizes);

    SpectralEngine::View view() const noexcept { return engine.inspect(); }
};
} // namespace forkline::test
