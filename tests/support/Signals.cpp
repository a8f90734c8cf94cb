/*
 * Makes seeded or computed test signals and measures the results. A generator starts from zeroed
 * or filled vectors and a fresh random engine, so within one build the same arguments give the
 * same samples. Measurements take half-open sample ranges, and most cut the end to the vector's
 * length, whereas the dip measurement needs a range that already fits. Windowed power underlies
 * both the envelope and the dip figure, and the sum of squares underlies RMS.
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

// The position is not checked, so it must lie in 0 to samples - 1.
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

// One engine runs on through the channels in turn, so the channels differ from each other, and
// channel 0 equals a mono signal made with the same seed and length.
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

std::vector<float> pinkNoise (int samples, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> white (0.0f, 1.0f);
    std::vector<float> x ((size_t) samples);
    // The filters start at rest. The slowest, with its pole at 0.99886, needs roughly 880 samples
    // to build up by a factor of e, so the lowest frequencies are weaker at the very start.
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
        // Set after the output is formed, so the next sample adds this one's white value: a
        // one-sample delay.
        b6 = w * 0.115926;
    }
    return x;
}

const std::vector<double> sixNoteChordHz { 130.81, 196.00, 261.63, 329.63, 392.00, 523.25 };

// The peaks can add up to hz.size() * amplitude: six notes at 0.1 stay within 0.6.
std::vector<float> chord (int samples, double fs, const std::vector<double>& hz, double amplitude, double phaseStep)
{
    std::vector<float> x ((size_t) samples);
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (size_t k = 0; k < hz.size(); ++k)
            v += amplitude * std::sin (juce::MathConstants<double>::twoPi * hz[k] * (double) i / fs + (double) k * phaseStep);
        x[i] = (float) v;
    }
    return x;
}

std::vector<float> testHit (double fs, double seconds, uint32_t seed, double level)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist;
    std::vector<float> h ((size_t) (seconds * fs));
    for (size_t i = 0; i < h.size(); ++i)
    {
        const double t = (double) i / fs;
        // At 10 ms the decay factor is exp (-5), about 0.007.
        h[i] = (float) (level * (0.5 * dist (rng) + std::sin (juce::MathConstants<double>::twoPi * 200.0 * t)) * std::exp (-t / 0.002));
    }
    return h;
}

size_t countNonFinite (const Signal& s)
{
    size_t n = 0;
    for (const auto& ch : s)
        for (const auto x : ch)
            n += std::isfinite (x) ? 0u : 1u;
    return n;
}

double dB (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-12));
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    // The end is cut before the test, so a range that starts beyond the vector gives 0. Otherwise
    // the unsigned to - from would wrap round.
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    return std::sqrt (energy (x, from, to) / (double) (to - from));
}

Difference largestDifference (const std::vector<float>& x, const std::vector<float>& reference, size_t from, size_t to,
                              size_t delay)
{
    Difference d { 0.0f, from };
    for (size_t i = from; i < std::min (to, x.size()); ++i)
    {
        // With a delay of 2, x[5] is held against reference[3] and x[1] against 0. Past the
        // reference's end the expected value is 0 as well.
        const float want = i >= delay && i - delay < reference.size() ? reference[i - delay] : 0.0f;
        const float e = std::abs (x[i] - want);
        // A NaN fails each > comparison and would go unnoticed below, so it ends the search here.
        if (std::isnan (e))
            return { e, i };
        if (e > d.largest)
            d = { e, i };
    }
    return d;
}

// sum[i] holds the squares of the samples before i, so each window costs one subtraction whatever
// its length. With a window of 4 over 10 samples, i = 5 averages samples 3 to 6, i = 0 averages 0
// to 3 and i = 9 the last three. The window must be at least 1, and a NaN in x spoils each later
// sum.
std::vector<double> windowedPower (const std::vector<float>& x, int window)
{
    std::vector<double> sum (x.size() + 1, 0.0), p (x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        sum[i + 1] = sum[i] + (double) x[i] * x[i];
    for (size_t i = 0; i < x.size(); ++i)
    {
        const size_t a = i >= (size_t) window / 2 ? i - (size_t) window / 2 : 0;
        const size_t b = std::min (x.size(), a + (size_t) window);
        p[i] = (sum[b] - sum[a]) / (double) (b - a);
    }
    return p;
}

std::vector<double> envelope (const std::vector<float>& x, int window)
{
    auto env = windowedPower (x, window);
    for (auto& v : env)
        v = std::sqrt (v);
    return env;
}

// Both vectors must reach to, and from must not exceed it, since the slices are taken unchecked. A
// positive period must round to at least one sample.
double deepestDip (const std::vector<float>& x, const std::vector<float>& reference, size_t from, size_t to, double fs,
                   double periodSeconds)
{
    const int window = (int) (0.05 * fs);
    auto px = windowedPower (x, window), pr = windowedPower (reference, window);
    std::vector<double> m (px.begin() + (std::ptrdiff_t) from, px.begin() + (std::ptrdiff_t) to);
    std::vector<double> s (pr.begin() + (std::ptrdiff_t) from, pr.begin() + (std::ptrdiff_t) to);
    if (periodSeconds > 0.0)
    {
        const auto period = (size_t) std::lround (periodSeconds * fs);
        // Only whole cycles count: 5.2 s at a period of 0.5 s folds 10 cycles and drops the last
        // 0.2 s. A range shorter than one period folds nothing and yields 0 dB.
        const size_t cycles = m.size() / period;
        std::vector<double> fm (period, 0.0), fsum (period, 0.0);
        for (size_t c = 0; c < cycles; ++c)
            for (size_t i = 0; i < period; ++i)
            {
                fm[i] += m[c * period + i];
                fsum[i] += s[c * period + i];
            }
        // The sums are not divided by the number of cycles, which cancels in the ratio below.
        m = fm;
        s = fsum;
    }
    double worst = 0.0;
    // These are powers, hence 10 and not 20 times the logarithm. The floor makes silence against
    // silence 0 dB and keeps the logarithm finite.
    for (size_t i = 0; i < m.size(); ++i)
        worst = std::min (worst, 10.0 * std::log10 (std::max (m[i], 1e-24) / std::max (s[i], 1e-24)));
    return worst;
}

std::vector<float> bandPass (const std::vector<float>& x, double fs, double lowHz, double highHz)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        // The order matters: y needs the old z1, and the new z1 needs the old z2.
        double run (double v)
        {
            const double y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b2 * v - a2 * y;
            return y;
        }
    };
    // Corners must lie between 0 and fs / 2. Above that sin (w) is negative, and so is alpha,
    // which makes the filter unstable.
    const auto make = [fs] (double hz, bool high)
    {
        const double w = juce::MathConstants<double>::twoPi * hz / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * std::sqrt (0.5));
        const double a0 = 1.0 + alpha;
        const double g = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return Biquad { g / a0, (high ? -2.0 * g : 2.0 * g) / a0, g / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    };
    // Each stage is 3 dB down at its corner, so each pair is 6 dB down there.
    Biquad stages[] = { make (lowHz, true), make (lowHz, true), make (highHz, false), make (highHz, false) };
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i];
        for (auto& s : stages)
            v = s.run (v);
        y[i] = (float) v;
    }
    return y;
}

// A NaN loses the comparison inside std::max and is skipped; countNonFinite is what finds it.
float maxAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// Returns the first of equal peaks, and from itself when the range is empty. If x[from] is NaN, no
// later sample can replace it.
size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace forkline::test
