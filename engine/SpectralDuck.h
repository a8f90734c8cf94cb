#pragma once

#include "engine/BandMap.h"
#include <array>

namespace forkline
{
// Lowers each band's wet sound while the dry input in that band is loud. Every
// frame, the input spectrum's power is summed per band (each bin shared
// between the two bands either side of it as BandMap shares band values), as
// the mean square the band carries over the frame; from 30 dB below full
// scale up the band is ducked by Duck's share of maxReductionDb, fading to
// nothing at 60 dB below. The reduction rises within about 10 ms and falls back
// to a twentieth of itself over Duck Release; the band gains are interpolated
// across the bins and applied to the wet spectrum only, after the per-bin pass,
// so the delay memory and its feedback never see them.
class SpectralDuck
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float maxReductionDb = 24.0f;
    static constexpr float fullDepthDb = -30.0f, onsetDb = -60.0f;

    // No reduction in any band. Allocates nothing (there is nothing to allocate).
    void reset() noexcept;

    // Once a frame, before the channels: the depth (0 to 1), the release in ms
    // and the frame geometry the coefficients follow.
    void beginFrame (float depth01, float releaseMs, double sampleRate, int fftSize) noexcept;
    // Whether anything is to be detected or applied this frame; while false
    // neither call below does anything.
    bool running() const noexcept { return depth > 0.0f || reducing[0] || reducing[1]; }

    // Measures the band levels of one channel's input spectrum (numBins interleaved complex values).
    void detect (int channel, const float* spectrum, const BandMap&, int numBins) noexcept;
    // Applies the channel's band reductions to its wet spectrum.
    void apply (int channel, float* spectrum, const BandMap&, int numBins) noexcept;

    // The reduction of a band in dB (0 to maxReductionDb), for tests and diagnostics.
    float reductionDb (int channel, int band) const noexcept { return reduction[(size_t) channel][(size_t) band]; }

private:
    // Where each stretch of bins between two bands starts, worked out again when the layout changed.
    void findStretches (const BandMap&, int numBins) noexcept;

    float depth = 0.0f, attackCoeff = 1.0f, releaseCoeff = 1.0f, powerScale = 1.0f;
    // The hop (in seconds) and the release the coefficients were worked out for.
    double coefficientsHop = 0.0;
    float coefficientsRelease = 0.0f;
    // Whether a channel's bands were still ducked after its last frame.
    std::array<bool, maxChannels> reducing {};
    std::array<std::array<float, maxBands>, maxChannels> reduction {};
    std::array<float, maxBands> bandPower {};
    std::array<int, maxBands> stretchFirst {};
    int stretchBins = -1, stretchBands = -1;
};
} // namespace forkline
