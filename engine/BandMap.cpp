/*
 * Places each spectrum bin between two neighbouring bands and derives from that a gain per bin for
 * soloing bands. update() has to run before setSolo(), which reads the positions; fadeSoloGains()
 * then moves the gains towards their targets step by step, or snapSoloGains() sets them at once.
 */
#include "engine/BandMap.h"
#include "engine/ProductRules.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
// One step of the solo fade; true if any gain moved.
FORKLINE_VECTORISED (bool, fadeGains, (float* __restrict gain, const float* __restrict target, float coeff,
                                       int count),
                     (gain, target, coeff, count))
{
    int moved = 0;
    for (int i = 0; i < count; ++i)
    {
        // From 1 to 0 with a coeff of 0.25 the gain goes 0.75, 0.5625 and so on, until a step no
        // longer changes it.
        const float next = gain[i] + (target[i] - gain[i]) * coeff;
        moved |= next != gain[i] ? 1 : 0;
        gain[i] = next;
    }
    return moved != 0;
}
} // namespace

BandMap::BandMap()
{
    reset();
}

void BandMap::reset() noexcept
{
    // Sized for the largest case, so update() must not be given more than maxNumBins bins.
    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);
}

void BandMap::update (int numBandsToUse, int numBinsToUse, double sampleRate, int fftSize) noexcept
{
    bands = numBandsToUse;
    numBins = numBinsToUse;
    binBand[0] = 0;
    binFrac[0] = 0.0f;
    for (int i = 1; i < numBins; ++i)
    {
        auto x = rules::bandPositionOf (i * sampleRate / fftSize, bands);
        x = juce::jlimit (0.0, (double) (bands - 1), x);
        // The top position belongs to the last pair: with 8 bands, 7.0 becomes band 6 with a
        // fraction of 1. This needs at least two bands.
        const int band = std::min (bands - 2, (int) std::floor (x));
        binBand[(size_t) i] = band;
        binFrac[(size_t) i] = (float) (x - band);
    }

    // Relies on the bands rising with the bins. A band without bins starts where the next one
    // does, or at numBins.
    int bin = 0;
    for (int k = 0; k <= maxBands; ++k)
    {
        while (bin < numBins && binBand[(size_t) bin] < k)
            ++bin;
        bandFirstBin[(size_t) k] = bin;
    }
}

void BandMap::setSolo (uint32_t mask) noexcept
{
    for (int i = 0; i < numBins; ++i)
    {
        if (mask == 0)
        {
            binGainTarget[(size_t) i] = 1.0f;
            continue;
        }
        const auto band = (uint32_t) binBand[(size_t) i];
        const auto t = binFrac[(size_t) i];
        const auto lower = (float) ((mask >> band) & 1u);
        const auto upper = (float) ((mask >> (band + 1)) & 1u);
        // With only band 3 soloed, a bin at 3.25 gets 0.75 and one at 2.5 gets 0.5.
        binGainTarget[(size_t) i] = (1.0f - t) * lower + t * upper;
    }
    gainsSettled = false;
}

void BandMap::fadeSoloGains (float coeff) noexcept
{
    // Once no gain moves, the loop is skipped until setSolo() is called again.
    if (! gainsSettled)
        gainsSettled = ! fadeGains (binGain.data(), binGainTarget.data(), coeff, numBins);
}

void BandMap::snapSoloGains() noexcept
{
    std::copy_n (binGainTarget.begin(), numBins, binGain.begin());
}
} // namespace forkline
