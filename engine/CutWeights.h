#pragma once

#include <vector>

namespace forkline
{
// How much of the effect every bin keeps under the low and high cuts: a third
// of an octave fade from 0 to 1 below the low cut and from 1 to 0 above the
// high cut. Rebuilt only where a cut moved.
class CutWeights
{
public:
    CutWeights();

    // The weights are rebuilt at the next update whatever the cuts (the bins moved).
    void invalidate() noexcept { valid = false; }
    void update (float lowCut, float highCut, int numBins, double sampleRate, int fftSize) noexcept;

    const float* weights() const noexcept { return binCutWeight.data(); }

private:
    std::vector<float> binLowWeight, binHighWeight, binCutWeight;
    float weightsLowCut = -1.0f, weightsHighCut = -1.0f;
    bool valid = false;
};
} // namespace forkline
