#include "engine/SpectralDuck.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"
#include <cmath>

namespace forkline
{
namespace
{
// Below this a reduction counts as none, so that the wet spectrum is left untouched again.
constexpr float negligibleDb = 1.0e-3f;
constexpr double attackSeconds = 0.01;

FORKLINE_VECTORISED (void, scaleBins, (float* __restrict spectrum, const float* __restrict gain, int count),
                     (spectrum, gain, count))
{
    for (int b = 0; b < count; ++b)
    {
        spectrum[2 * b] *= gain[b];
        spectrum[2 * b + 1] *= gain[b];
    }
}
} // namespace

void SpectralDuck::prepare()
{
    binGain.assign (maxNumBins, 1.0f);
    reset();
}

void SpectralDuck::reset() noexcept
{
    for (auto& channel : reduction)
        channel.fill (0.0f);
    reducing.fill (false);
    depth = 0.0f;
}

void SpectralDuck::beginFrame (float depth01, float releaseMs, double sampleRate, int fftSize) noexcept
{
    depth = juce::jlimit (0.0f, 1.0f, depth01);
    const double hopSeconds = (double) (fftSize / overlap) / sampleRate;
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
    const auto view = map.inspect();
    const int* binBand = view.binBand.data();
    const float* frac = view.binFrac.data();
    bandPower.fill (0.0f);
    for (int b = 0; b < numBins; ++b)
    {
        const float p = spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1];
        const int k = binBand[b];
        bandPower[(size_t) k] += (1.0f - frac[b]) * p;
        if (k + 1 < bands)
            bandPower[(size_t) k + 1] += frac[b] * p;
    }

    auto& r = reduction[(size_t) channel];
    bool any = false;
    for (int k = 0; k < bands; ++k)
    {
        const float levelDb = 10.0f * std::log10 (bandPower[(size_t) k] * powerScale + 1.0e-12f);
        const float amount = juce::jlimit (0.0f, 1.0f, (levelDb - onsetDb) / (fullDepthDb - onsetDb));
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
    for (int k = 0; k < bands; ++k)
    {
        bandGains[(size_t) (3 * k)] = std::pow (10.0f, -0.05f * r[(size_t) k]);
        any = any || r[(size_t) k] > 0.0f;
    }
    if (! any)
        return;
    map.interpolate (bandGains.data(), 0, binGain.data(), [] (int, float g) { return g; });
    scaleBins (spectrum, binGain.data(), numBins);
}
} // namespace forkline
