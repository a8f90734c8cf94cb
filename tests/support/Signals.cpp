#include "Signals.h"
#include <algorithm>
#include <cmath>
#include <random>

namespace forkline::test
{
Signal makeSignal (int channels, int samples, float value)
{
    return Signal ((size_t) channels, std::vector<float> ((size_t) samples, value));
}

Signal impulse (int channels, int samples, int position, float amplitude)
{
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        ch[(size_t) position] = amplitude;
    return s;
}

Signal sine (int channels, int samples, double frequency, double fs, float amplitude)
{
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / fs);
    return s;
}

Signal noise (int channels, int samples, uint32_t seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        for (auto& x : ch)
            x = dist (rng);
    return s;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

float maxAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace forkline::test
