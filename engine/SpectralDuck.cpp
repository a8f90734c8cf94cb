#include "engine/SpectralDuck.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"
#include <algorithm>
#include <cmath>

namespace forkline
{
namespace
{
// Below this a reduction counts as none, so that the wet spectrum is left untouched again.
constexpr float negligibleDb = 1.0e-3f;
constexpr double attackSeconds = 0.01;
// 10^(-r / 20) is exp (-r nepersPerDb).
constexpr float nepersPerDb = 0.05f * 2.30258509f;
// The onset level as a mean square.
const float onsetMeanSquare = std::pow (10.0f, 0.1f * SpectralDuck::onsetDb);

// Over a stretch of bins between two bands: the power of every bin summed,
// and summed with the bins' shares of the upper band (frac). Eight sums each,
// so that the additions need not wait on one another.
FORKLINE_VECTORISED (void, stretchPower, (const float* __restrict spectrum, const float* __restrict frac, int count,
                                          float* __restrict sums),
                     (spectrum, frac, count, sums))
{
    float total[8] {}, upper[8] {};
    int b = 0;
    for (; b + 8 <= count; b += 8)
        for (int j = 0; j < 8; ++j)
        {
            const float re = spectrum[2 * (b + j)], im = spectrum[2 * (b + j) + 1];
            const float p = re * re + im * im;
            total[j] += p;
            upper[j] += frac[b + j] * p;
        }
    for (; b < count; ++b)
    {
        const float p = spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1];
        total[0] += p;
        upper[0] += frac[b] * p;
    }
    sums[0] = sums[1] = 0.0f;
    for (int j = 0; j < 8; ++j)
    {
        sums[0] += total[j];
        sums[1] += upper[j];
    }
}

// Over a stretch of bins between two bands: each bin scaled by the band
// gains either side, interpolated by its share of the upper one.
FORKLINE_VECTORISED (void, scaleStretch, (float* __restrict spectrum, const float* __restrict frac, float lower,
                                          float upper, int count),
                     (spectrum, frac, lower, upper, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float g = (1.0f - frac[b]) * lower + frac[b] * upper;
        spectrum[2 * b] *= g;
        spectrum[2 * b + 1] *= g;
    }
}

} // namespace

void SpectralDuck::findStretches (const BandMap& map, int numBins) noexcept
{
    // The layout changes only with the band count or the FFT size, or on a reset.
    if (numBins == stretchBins && map.numBands() == stretchBands)
        return;
    stretchBins = numBins;
    stretchBands = map.numBands();
    // Bins of stretch k lie between bands k and k + 1; the band below a bin never decreases with the bin.
    const int* binBand = map.inspect().binBand.data();
    for (int k = 0; k < stretchBands; ++k)
        stretchFirst[(size_t) k] = k == 0 ? 0 : (int) (std::lower_bound (binBand, binBand + numBins, k) - binBand);
}

void SpectralDuck::reset() noexcept
{
    stretchBins = stretchBands = -1;
    for (auto& channel : reduction)
        channel.fill (0.0f);
    reducing.fill (false);
    depth = 0.0f;
}

void SpectralDuck::beginFrame (float depth01, float releaseMs, double sampleRate, int fftSize) noexcept
{
    depth = juce::jlimit (0.0f, 1.0f, depth01);
    const double hopSeconds = (double) (fftSize / overlap) / sampleRate;
    if (! running() || (hopSeconds == coefficientsHop && releaseMs == coefficientsRelease))
        return;
    coefficientsHop = hopSeconds;
    coefficientsRelease = releaseMs;
    attackCoeff = (float) (1.0 - std::exp (-hopSeconds / attackSeconds));
    // exp (-3) is about a twentieth: the reduction is down to that after the release time.
    releaseCoeff = (float) (1.0 - std::exp (-3.0 * hopSeconds / (std::max (1.0f, releaseMs) * 0.001)));
    // With the analysis window (sqrt of hann, mean square 1/2) and the unscaled
    // transform, a band's mean square over the frame is 4 / N^2 times its power
    // in the bins up to Nyquist.
    powerScale = 4.0f / ((float) fftSize * (float) fftSize);
}

void SpectralDuck::detect (int channel, const float* spectrum, const BandMap& map, int numBins) noexcept
{
    if (! running())
        return;
    const int bands = map.numBands();
    const float* frac = map.inspect().binFrac.data();
    findStretches (map, numBins);
    const auto& first = stretchFirst;
    bandPower.fill (0.0f);
    for (int k = 0; k + 1 < bands; ++k)
    {
        const int end = first[(size_t) k + 1];
        float sums[2];
        stretchPower (spectrum + 2 * first[(size_t) k], frac + first[(size_t) k], end - first[(size_t) k], sums);
        bandPower[(size_t) k] += sums[0] - sums[1];
        bandPower[(size_t) k + 1] += sums[1];
    }

    auto& r = reduction[(size_t) channel];
    bool any = false;
    for (int k = 0; k < bands; ++k)
    {
        // Below the onset (or with no depth) the logarithm is not needed.
        const float meanSquare = bandPower[(size_t) k] * powerScale;
        const float amount = depth > 0.0f && meanSquare > onsetMeanSquare
                                 ? juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (meanSquare) - onsetDb) / (fullDepthDb - onsetDb))
                                 : 0.0f;
        const float target = depth * maxReductionDb * amount;
        float& now = r[(size_t) k];
        now += (target - now) * (target > now ? attackCoeff : releaseCoeff);
        if (now < negligibleDb && target == 0.0f)
            now = 0.0f;
        any = any || now > 0.0f;
    }
    for (int k = bands; k < maxBands; ++k)
        r[(size_t) k] = 0.0f;
    reducing[(size_t) channel] = any;
}

void SpectralDuck::apply (int channel, float* spectrum, const BandMap& map, int numBins) noexcept
{
    const auto& r = reduction[(size_t) channel];
    const int bands = map.numBands();
    bool any = false;
    std::array<float, maxBands> gains {};
    for (int k = 0; k < bands; ++k)
    {
        gains[(size_t) k] = r[(size_t) k] > 0.0f ? std::exp (-nepersPerDb * r[(size_t) k]) : 1.0f;
        any = any || r[(size_t) k] > 0.0f;
    }
    if (! any)
        return;
    const float* frac = map.inspect().binFrac.data();
    findStretches (map, numBins);
    const auto& first = stretchFirst;
    for (int k = 0; k + 1 < bands; ++k)
    {
        const int end = first[(size_t) k + 1];
        if (gains[(size_t) k] != 1.0f || gains[(size_t) k + 1] != 1.0f)
            scaleStretch (spectrum + 2 * first[(size_t) k], frac + first[(size_t) k], gains[(size_t) k],
                          gains[(size_t) k + 1], end - first[(size_t) k]);
    }
}
} // namespace forkline
