/*
 * Builds repeatable test signals and measures single channels of them. Most generators fill the
 * channels that makeSignal lays out, while pinkNoise returns one channel by itself. The
 * measurements that take a range include its first index, exclude its last and cut it to the
 * signal's length.
 */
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
    // One generator runs on through the channels, so each gets its own stretch of the sequence,
    // and the same seed repeats the whole signal.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    auto s = makeSignal (channels, samples);
    for (auto& ch : s)
        for (auto& x : ch)
            x = dist (rng);
    return s;
}

std::vector<float> pinkNoise (int samples, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> white (0.0f, 1.0f);
    std::vector<float> x ((size_t) samples);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& v : x)
    {
        const double w = white (rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = (float) (0.05 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        // This term is the previous white sample, scaled, so it must be set after v has used the
        // old value.
        b6 = w * 0.115926;
    }
    return x;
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

std::vector<double> windowedPower (const std::vector<float>& x, int window)
{
    // sum[i] holds the energy of the first i samples. The energy of a window is then one
    // subtraction, however long the window is.
    std::vector<double> sum (x.size() + 1, 0.0), p (x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        sum[i + 1] = sum[i] + (double) x[i] * x[i];
    for (size_t i = 0; i < x.size(); ++i)
    {
        // With 10 samples and a window of 4, index 5 averages samples 3 to 6, index 1 samples 0 to
        // 3 and index 9 samples 7 to 9. The window must be at least 1, or a and b would be equal
        // and the division would be by zero.
        const size_t a = i >= (size_t) window / 2 ? i - (size_t) window / 2 : 0;
        const size_t b = std::min (x.size(), a + (size_t) window);
        p[i] = (sum[b] - sum[a]) / (double) (b - a);
    }
    return p;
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
    // The strict comparison keeps the first of equal peaks, and an empty range returns from
    // itself.
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace forkline::test
