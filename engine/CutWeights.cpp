/*
 * Each cut has its own weight table, refilled when its frequency changes, and the product of the
 * two is what callers read. The comparison sees the cut frequencies only, so a new FFT size or
 * sample rate needs `invalidate` before the next `update`.
 */
#include "engine/CutWeights.h"
#include "engine/Parameters.h"
#include "engine/ProductRules.h"

namespace forkline
{
CutWeights::CutWeights()
{
    binLowWeight.assign (maxNumBins, 1.0f);
    binHighWeight.assign (maxNumBins, 1.0f);
    binCutWeight.assign (maxNumBins, 1.0f);
}

// Away from the cut frequencies a weight is exactly 0 or 1; only the bins
// within a third of an octave of a cut (plus a margin far larger than any
// rounding) need the logarithm.
void CutWeights::update (float lowCut, float highCut, int numBins, double sampleRate, int fftSize) noexcept
{
    const bool lowChanged = ! valid || lowCut != weightsLowCut;
    const bool highChanged = ! valid || highCut != weightsHighCut;
    if (! lowChanged && ! highChanged)
        return;

    constexpr float third = 1.0f / 3.0f;
    const double binsPerHz = fftSize / sampleRate;
    // The result is limited to 0 to `numBins`, so the fills and loops below stay inside the bins
    // in use even for a cut above the top bin.
    const auto binAt = [numBins, binsPerHz] (double hz, bool roundUp)
    {
        const double bin = hz * binsPerHz;
        return (int) juce::jlimit (0.0, (double) numBins, roundUp ? std::ceil (bin) + 1.0 : std::floor (bin));
    };
    const auto frequencyOf = [sampleRate, fftSize] (int b) { return (float) (b * sampleRate / fftSize); };

    if (lowChanged)
    {
        float* w = binLowWeight.data();
        // At its minimum the low cut is off and even the DC bin keeps full weight.
        if (lowCut <= rules::lowCutHz.min)
        {
            std::fill (w, w + numBins, 1.0f);
        }
        else
        {
            // The factor is 2^(-1/3), a third of an octave down. With a 200 Hz cut, 48 kHz and
            // 2048 points, `from` is 6 and `to` is 10; bin 7 (164 Hz) gets about 0.14.
            const int from = binAt (0.99 * lowCut * 0.7937005259840998, false);
            const int to = binAt (1.01 * lowCut, true);
            std::fill (w, w + from, 0.0f);
            for (int b = from; b < to; ++b)
            {
                const float g = frequencyOf (b);
                // The weight is 1 at the cut, 0.5 a sixth of an octave below and 0 a third below.
                // Bin 0 has no logarithm, so it is set directly.
                w[b] = g <= 0.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, (std::log2 (g / lowCut) + third) / third);
            }
            std::fill (w + to, w + numBins, 1.0f);
        }
    }

    if (highChanged)
    {
        float* w = binHighWeight.data();
        if (highCut >= rules::highCutHz.max)
        {
            std::fill (w, w + numBins, 1.0f);
        }
        else
        {
            const int from = binAt (0.99 * highCut, false);
            const int to = binAt (1.01 * highCut * 1.2599210498948732, true);
            std::fill (w, w + from, 1.0f);
            for (int b = from; b < to; ++b)
            {
                const float g = frequencyOf (b);
                // Mirrored: 1 at the cut, falling to 0 a third of an octave above.
                w[b] = g <= 0.0f ? 1.0f : juce::jlimit (0.0f, 1.0f, (third - std::log2 (g / highCut)) / third);
            }
            std::fill (w + to, w + numBins, 0.0f);
        }
    }

    const float* low = binLowWeight.data();
    const float* high = binHighWeight.data();
    float* c = binCutWeight.data();
    // Both tables hold valid weights here, since a cut that did not move keeps its earlier one.
    for (int b = 0; b < numBins; ++b)
        c[b] = low[b] * high[b];

    weightsLowCut = lowCut;
    weightsHighCut = highCut;
    valid = true;
}
} // namespace forkline
