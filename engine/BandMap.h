#pragma once

#include "engine/Parameters.h"
#include <vector>

namespace forkline
{
// Where every bin sits between the bands (the band below it and how far
// towards the next one), the interpolation of a band target across the bins,
// and the per-bin gains of solo with their fade.
class BandMap
{
public:
    BandMap();

    // Every bin in band 0 at gain 1, until update() lays them out.
    void reset() noexcept;

    // Lays the bins of an FFT size out on the bands (octave spaced). Allocates nothing.
    void update (int numBands, int numBins, double sampleRate, int fftSize) noexcept;

    int numBands() const noexcept { return bands; }

    // out[b] = finish (b, the target of kind k interpolated between the bands
    // either side of bin b), for every bin; values hold band * 3 + k.
    template <typename Finish>
    void interpolate (const float* values, int kind, float* out, Finish&& finish) const noexcept
    {
        const float* frac = binFrac.data();
        for (int k = 0; k + 1 < bands; ++k)
        {
            const float lower = values[3 * k + kind], upper = values[3 * k + 3 + kind];
            // Equal neighbours give every bin between them exactly their value: a
            // delay a rounding step off would split into whole frames otherwise
            // than its neighbours' where it sits halfway between two frames.
            if (lower == upper)
                for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
                    out[b] = finish (b, lower);
            else
                for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
                    out[b] = finish (b, (1.0f - frac[b]) * lower + frac[b] * upper);
        }
    }

    // Solo: the bins of the soloed bands (bit b of the mask for band b) fade
    // to 1 and the rest to 0; no band soloed fades every bin to 1.
    void setSolo (uint32_t mask) noexcept;
    // One step of the fade, once a frame; coeff is the step's share of the way.
    void fadeSoloGains (float coeff) noexcept;
    // The gains jump to their targets (on a change of FFT size).
    void snapSoloGains() noexcept;
    const float* soloGains() const noexcept { return binGain.data(); }

    struct View
    {
        const std::vector<int>& binBand;
        const std::vector<float>& binFrac;
        const std::vector<float>& binGainTarget;
        const std::vector<float>& binGain;
    };
    View inspect() const noexcept { return { binBand, binFrac, binGainTarget, binGain }; }

private:
    int bands = maxBands, numBins = 0;
    std::vector<int> binBand;
    std::vector<float> binFrac, binGainTarget, binGain;
    // The first bin of each band: the band never decreases with the bin, so each band is one stretch.
    std::array<int, maxBands + 1> bandFirstBin {};
    // Set once a fade step changed no gain: later steps cannot change any until the targets do.
    bool gainsSettled = false;
};
} // namespace forkline
