// The engine is built for speed (its own FFT engine, tables computed in bulk,
// the per-bin pass over stretches of equal delay). These tests hold it to a
// plain, slow rendering of the same algorithm: the transforms against JUCE's,
// the per-bin tables against the formulas evaluated bin by bin, and the output
// against a straightforward STFT delay running on JUCE's FFT. The plain engine
// also renders the first form of the algorithm (a rotation proportional to
// frequency, applied again on every pass of a purely spectral feedback loop),
// which the engine must still match wherever the two agree by design: whole
// numbers of hops, and the first echo of one delay for every bin.
#include "EngineHarness.h"
#include "engine/DspMath.h"
#include "engine/StftFraming.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>

using namespace forkline;
using namespace forkline::test;

namespace
{
using dsp::pi;

//==============================================================================
// The per-bin tables, computed the plain way from the same inputs.
enum class Algorithm
{
    first,   // rotation -2 pi f r / fs, fed back rotated through the spectral loop
    current, // rotation from the integral of the delay; fractions fed back through the time domain
};

// Per-bin results for one set of inputs. The outer index is the side (0 for the first channel, 1
// for the second), the inner one the bin; feedback has no side because both sides share one value
// per band. Under Algorithm::current at most one of spectralFeedback, rotatedFeedback and
// loopFeedback is above zero for a given side and bin, so a bin's repeats take a single route.
struct Tables
{
    std::vector<float> feedback;
    // Whole hops of delay per bin; 0 means the bin passes without touching the delay memory.
    std::array<std::vector<int>, 2> frames;
    std::array<std::vector<std::complex<double>>, 2> rotation;
    // Output gain that makes up for what the sine windows lose when a frame's content is rotated
    // by the remainder r: 1 / cos (pi r / N), which is 1 for no remainder and about 1.08 at r = N
    // / 8.
    std::array<std::vector<double>, 2> correction;
    // The gains of the spectral loop and of the time-domain loop (0 where a bin does not take it).
    std::array<std::vector<double>, 2> spectralFeedback, rotatedFeedback, loopFeedback;
};

// The share of a frame's sound that a rotation by r samples keeps at the right
// time through the loop's windows (sin^3 for synthesis after sin for
// analysis), against no rotation: summed sample by sample.
double loopGain (double r, int N)
{
    // Zero outside the frame, so sound shifted past the frame's edge counts as lost instead of
    // wrapping round.
    const auto w = [N] (double t) { return t < 0.0 || t >= N ? 0.0 : std::sin (pi * t / N); };
    double shifted = 0.0, straight = 0.0;
    constexpr int steps = 8192;
    for (int i = 0; i < steps; ++i)
    {
        // Takes the midpoints of 8192 equal strips whatever N is, so the result depends on r / N
        // alone. The window is symmetric, which is why the sign of r can be dropped. At r = N / 8
        // the share is about 0.924, and a feedback of 0.6 divided by it becomes about 0.649.
        const double t = (i + 0.5) * N / steps;
        const double s3 = std::pow (w (t), 3.0);
        shifted += s3 * w (t - std::abs (r));
        straight += s3 * w (t);
    }
    return shifted / straight;
}

// Everything plainTables reads. Both inputsOf and the PlainEngine constructor fill it as an
// aggregate, so the order of the fields must stay in step with those two lists.
struct TableInputs
{
    double fs;
    int N;
    int maxFrames;
    // Lower of the two bands a bin lies between. The band above it is read as well, so this may be
    // at most the band count less 2; frac is the way from the lower (0) to the upper (1).
    std::vector<int> band;
    std::vector<float> frac;
    // Three values per band, in the order left delay (ms), right delay (ms), feedback (%), so band
    // k starts at 3 * k and its upper neighbour at 3 * k + 3.
    std::array<float, numBandTargets> v;
    float lowCut, highCut;
};

// Works in passes that build on each other: first each bin by itself (cuts, feedback, delay split
// into frames and remainder), then, for Algorithm::current only, the loop gains limited by
// neighbouring bins, and last the rotations replaced by ones that follow the delay across
// frequency. The later passes need the unrounded delays of the whole spectrum, so they cannot be
// folded into the first.
Tables plainTables (const TableInputs& in, Algorithm algorithm = Algorithm::current)
{
    const int bins = in.N / 2 + 1, hop = in.N / overlap;
    const float third = 1.0f / 3.0f;
    Tables t;
    t.feedback.resize ((size_t) bins);
    for (int s = 0; s < 2; ++s)
    {
        t.frames[(size_t) s].resize ((size_t) bins);
        t.rotation[(size_t) s].resize ((size_t) bins);
        t.correction[(size_t) s].resize ((size_t) bins);
        t.spectralFeedback[(size_t) s].resize ((size_t) bins);
        t.rotatedFeedback[(size_t) s].resize ((size_t) bins);
        t.loopFeedback[(size_t) s].resize ((size_t) bins);
    }
    std::array<std::vector<double>, 2> delay { std::vector<double> ((size_t) bins), std::vector<double> ((size_t) bins) };
    for (int b = 0; b < bins; ++b)
    {
        const double f = b * in.fs / in.N;
        const auto g = (float) f;
        float low = 1.0f, high = 1.0f;
        // The cut fades over a third of an octave below its frequency: at 120 Hz it is 1 from 120
        // Hz up, 0.5 near 107 Hz and 0 from about 95 Hz down. At 20 Hz or less it is off and even
        // DC keeps 1; when on, DC is set to 0 without taking the logarithm of zero.
        if (in.lowCut > 20.0f)
            low = g <= 0.0f ? 0.0f : std::clamp ((std::log2 (g / in.lowCut) + third) / third, 0.0f, 1.0f);
        // Mirror image of the low cut, fading above its frequency: at 6000 Hz the value is still 1
        // there and reaches 0 at about 7560 Hz. DC is left at 1.
        if (! (in.highCut >= 20000.0f || g <= 0.0f))
            high = std::clamp ((third - std::log2 (g / in.highCut)) / third, 0.0f, 1.0f);
        // The product scales the delay as well as the feedback, so a bin beyond the cuts ends up
        // with no delay and no repeats: its sound passes straight through and is not muted.
        const float c = low * high;
        const auto k = (size_t) in.band[(size_t) b];
        const float tt = in.frac[(size_t) b];
        // Between two equal band values every bin takes that value exactly.
        const auto between = [tt] (float lower, float upper) { return lower == upper ? lower : (1.0f - tt) * lower + tt * upper; };
        // Percent to gain. The ceiling of 0.95 is applied after the cuts and keeps each pass
        // quieter than the one before.
        t.feedback[(size_t) b] = std::clamp (between (in.v[3 * k + 2], in.v[3 * k + 5]) * 0.01f * c, 0.0f, 0.95f);
        for (size_t s = 0; s < 2; ++s)
        {
            const float d = std::clamp (between (in.v[3 * k + s], in.v[3 * k + 3 + s]), 0.0f, 2000.0f);
            const double frames = d * 0.001 * c * in.fs / hop;
            const int n = (int) std::min ((long long) in.maxFrames, std::llround (frames));
            // Rounding to the nearest frame leaves a remainder of either sign, at most half a hop
            // while maxFrames does not cut in. With overlap 4 at 48 kHz, 333 ms and N 2048 give
            // 15984 / 512 = 31.22 frames, so n = 31 and r = 112 samples; 20 ms and N 4096 give 960
            // / 1024 = 0.94, so n = 1 and r = -64.
            const double r = (frames - n) * hop;
            // A delay of r samples is a phase falling in proportion to frequency. For
            // Algorithm::first this is the final rotation; for the current one the last pass
            // overwrites it.
            const double theta = -2.0 * pi * f * r / in.fs;
            t.frames[s][(size_t) b] = n;
            t.rotation[s][(size_t) b] = { std::cos (theta), std::sin (theta) };
            t.correction[s][(size_t) b] = 1.0 / std::cos (pi * r / in.N);
            delay[s][(size_t) b] = n * (double) hop + r;
            // A remainder within the rounding of the interpolated delay counts as none.
            const bool whole = std::abs (r) <= 1e-6 * std::max (std::abs (delay[s][(size_t) b]), std::abs (n * (double) hop));
            // The time-domain loop completes a memory frame only at the end of the third frame
            // call after it, and a call reads the memory before that step. A delay of 3 frames
            // would therefore read a frame whose feedback is still to come; from 4 frames on it is
            // there.
            const bool timeDomain = algorithm == Algorithm::current && t.feedback[(size_t) b] > 0.0f && n >= 4 && ! whole;
            // Feeding the memory's content back unrotated keeps the remainder from adding up: with
            // n = 2 and r = 100 the echoes fall at 2 hops + 100 samples, then 4 hops + 100,
            // because the rotation is applied only on the way out.
            t.spectralFeedback[s][(size_t) b] = whole || timeDomain ? 0.0 : t.feedback[(size_t) b];
            t.rotatedFeedback[s][(size_t) b] = whole || algorithm == Algorithm::first ? t.feedback[(size_t) b] : 0.0;
            // In this loop each pass is windowed again with its content shifted by r, so the gain
            // is raised by what the windows take away; otherwise the repeats would die out faster
            // than the feedback setting says.
            t.loopFeedback[s][(size_t) b] = timeDomain ? t.feedback[(size_t) b] / loopGain (r, in.N) : 0.0;
        }
    }
    if (algorithm == Algorithm::first)
        return t;

    // The loop corrects a partial between two bins for the mean of their
    // remainders where the bins read different whole frames, and the DC bin
    // (never rotated) for the mean of its remainder and bin 1's.
    for (size_t s = 0; s < 2; ++s)
    {
        auto& loop = t.loopFeedback[s];
        const auto remainder = [&] (int b) { return delay[s][(size_t) b] - t.frames[s][(size_t) b] * (double) hop; };
        // Recomputes the gain from the plain feedback for another remainder and keeps the smaller
        // one, so a gain can only go down here. Since each call starts from t.feedback and not
        // from the gain already lowered, a bin with two such neighbours gets the minimum of both,
        // in whatever order they come.
        const auto limit = [&] (int b, double r)
        {
            if (loop[(size_t) b] > 0.0)
                loop[(size_t) b] = std::min (loop[(size_t) b], t.feedback[(size_t) b] / loopGain (r, in.N));
        };
        // Covers only a DC bin that reads the same frame as bin 1; where the two differ, the loop
        // below handles the pair.
        if (bins > 1 && loop[0] > 0.0 && loop[1] > 0.0 && t.frames[s][0] == t.frames[s][1])
            limit (0, 0.5 * (remainder (0) + remainder (1)));
        for (int b = 0; b + 1 < bins; ++b)
        {
            if (t.frames[s][(size_t) b] == t.frames[s][(size_t) b + 1] || loop[(size_t) b] <= 0.0 || loop[(size_t) b + 1] <= 0.0)
                continue;
            // Neighbours on either side of a rounding step have remainders of opposite sign. With
            // 250 and -240 samples the mean is 5, the windows lose almost nothing at that shift,
            // and both gains drop nearly to the plain feedback.
            const double mean = 0.5 * (remainder (b) + remainder (b + 1));
            limit (b, mean);
            limit (b + 1, mean);
        }
    }

    // A bin's own phase is -2 pi b r / N. Over a stretch of bins delayed by at
    // least a frame, each change of delay from bin j - 1 to j (beyond rounding)
    // adds 2 pi (j - 1/2) times the change / N to every bin from j on: the
    // phase is then the integral of the delay over frequency, less the whole
    // frames. Bins without a whole frame keep their own phase, and a stretch
    // that runs into them is closed onto it by a linear ramp over the stretch.
    for (size_t s = 0; s < 2; ++s)
    {
        const auto& n = t.frames[s];
        const auto& D = delay[s];
        std::vector<double> theta ((size_t) bins, 0.0);
        // Removes whole turns, leaving an angle within half a turn of zero.
        const auto wrap = [] (double x) { return x - 2.0 * pi * std::round (x / (2.0 * pi)); };
        // Adding these steps to a bin's own phase yields the trapezoidal sum of the delay over the
        // bins, because j D[j] - (j - 1) D[j - 1] - (j - 1/2)(D[j] - D[j - 1]) is the mean of D[j]
        // and D[j - 1]. For N 2048, a delay 10 samples longer at bin 100 than at bin 99 adds 2 pi
        // * 99.5 * 10 / 2048, about 3.05 radians.
        const auto change = [&] (int b)
        {
            // Bin 1 is compared with itself and so adds nothing: the DC bin's delay stays out of
            // the sum.
            const double a = D[(size_t) std::max (1, b - 1)], d = D[(size_t) b];
            return std::abs (d - a) > 1e-6 * std::max (std::abs (a), std::abs (d)) ? 2.0 * pi * (b - 0.5) * (d - a) / in.N : 0.0;
        };
        // Phase gathered so far in the current stretch, and the stretch's first bin (-1 while
        // outside one).
        double added = 0.0;
        int start = -1;
        for (int b = 1; b < bins; ++b)
        {
            const double own = -2.0 * pi * b * (D[(size_t) b] - n[(size_t) b] * (double) hop) / in.N;
            if (n[(size_t) b] >= 1)
            {
                added += change (b);
                theta[(size_t) b] = own + added;
                if (start < 0)
                    start = b;
                continue;
            }
            theta[(size_t) b] = own;
            if (start >= 0)
            {
                // What the running sum would give bin b beyond its own phase. Whole turns make no
                // difference there, so only the wrapped rest, at most half a turn, has to be
                // spread.
                const double error = wrap (added + change (b));
                // For a stretch from bin 10 up to an undelayed bin 14, bins 10 to 13 give up 1/4,
                // 2/4, 3/4 and all of the error, so the last one meets bin 14 without a jump. A
                // stretch that reaches the top bin has nothing to meet and is left as it is.
                for (int k = start; k < b; ++k)
                    theta[(size_t) k] -= error * (k - start + 1) / (double) (b - start);
            }
            // The next stretch must start from its own phase, not from the sum of the one just
            // closed.
            added = 0.0;
            start = -1;
        }
        // The DC entry of theta was never written and is 0, which gives a rotation of exactly 1.
        for (int b = 0; b < bins; ++b)
            t.rotation[s][(size_t) b] = { std::cos (theta[(size_t) b]), std::sin (theta[(size_t) b]) };
    }
    return t;
}

// Call this after rendering: it takes the modulated values and effective cuts as the engine holds
// them at that moment, so moving controls can be compared too. The band map is also the engine's
// own, so a comparison built on this does not check the map; PlainEngine computes its own.
TableInputs inputsOf (const EngineHarness& h)
{
    const auto v = h.view();
    TableInputs in { h.sampleRate, v.fftSize, v.maxDelayFrames, {}, {}, {}, v.effectiveLowCut, v.effectiveHighCut };
    in.band.assign (v.bandMap.binBand.begin(), v.bandMap.binBand.begin() + v.numBins);
    in.frac.assign (v.bandMap.binFrac.begin(), v.bandMap.binFrac.begin() + v.numBins);
    for (int i = 0; i < numBandTargets; ++i)
        in.v[(size_t) i] = v.modulatedValues[(size_t) i];
    return in;
}

// Sets one kind of value in all maxBands bands, including those above the number in use; the
// function receives the band's index.
void setBands (EngineHarness& h, int kind, const std::function<float (int)>& value)
{
    for (int b = 0; b < maxBands; ++b)
        h.set (ids::bandValue (b, kind), value (b));
}

//==============================================================================
// The Part's engine written the obvious way: per sample rings, per frame a
// windowed JUCE FFT, std::complex bins and the delay memory indexed per bin.
struct PlainEngine
{
    double fs;
    // These are initialised in the order declared, and each is computed from earlier ones, so the
    // order matters. The memory has one frame more than the longest delay: reading maxFrames back
    // then never lands on the frame being written. At 48 kHz and N 2048 that is 188 frames of
    // delay and 189 of memory.
    int N, hop, bins, maxFrames, frames;
    juce::dsp::FFT fft;
    std::vector<float> window, loopWindow, buffer, gain;
    float windowGain;
    Algorithm algorithm;
    Tables tables;
    struct Channel
    {
        // Rings of N samples that share the position pos. An input sample is overwritten, and an
        // output sample read, N samples after its place was last used.
        std::vector<float> in, out;
        // Spectra of the last frames, row by row: frame f sits in row f % frames, with bins
        // entries to a row.
        std::vector<std::complex<float>> memory;
        int64_t frame = 0;
        // The time-domain feedback: fed-back frames overlap-added at their own
        // time (frame f from sample f * hop), and which bins took it, per frame.
        std::vector<float> feedback;
        // Four rows suffice, since the entry of frame f - 3 is read during frame f and overwritten
        // only in the next one.
        std::vector<std::vector<bool>> tookLoop;
    };
    std::vector<Channel> channels;
    int pos = 0, hopCount = 0;

    // Needs at least two bands, because the spacing divides by numBands - 1. The values, cuts and
    // mask are turned into tables once, here, so this engine renders fixed settings only.
    PlainEngine (double sampleRate, int fftIndex, int numChannels, int numBands, const std::array<float, numBandTargets>& v,
                 float lowCut, float highCut, uint32_t mask, Algorithm algo = Algorithm::current)
        : fs (sampleRate), N (fftSizeTable[(size_t) fftIndex]), hop (N / overlap), bins (N / 2 + 1),
          maxFrames ((int) std::round (2.0 * fs / hop)), frames (maxFrames + 1), fft (9 + fftIndex), algorithm (algo)
    {
        window.resize ((size_t) N);
        loopWindow.resize ((size_t) N);
        for (int i = 0; i < N; ++i)
        {
            window[(size_t) i] = (float) std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * i / N));
            // Together with the sine window that analyses the feedback this makes 2/3 sin^4. Four
            // such windows a quarter frame apart sum to 2/3 * 1.5 = 1, so the loop adds no gain of
            // its own.
            loopWindow[(size_t) i] = (float) (2.0 / 3.0 * std::pow (std::sin (pi * i / N), 3.0));
        }
        // The window is applied before and after the transform, so its squares overlap. Spaced by
        // a hop they add up to the same sum at every sample; with overlap 4 that is 0 + 0.5 + 1 +
        // 0.5 = 2, hence a gain of 0.5.
        double sum = 0.0;
        for (int k = 0; k < overlap; ++k)
            sum += (double) window[(size_t) (k * hop)] * window[(size_t) (k * hop)];
        windowGain = (float) (1.0 / sum);
        buffer.assign ((size_t) (2 * N), 0.0f);

        TableInputs in { fs, N, maxFrames, std::vector<int> ((size_t) bins), std::vector<float> ((size_t) bins), v, lowCut, highCut };
        gain.assign ((size_t) bins, 1.0f);
        // Starts at bin 1 because DC has no logarithm; it keeps band 0 and fraction 0.
        for (int i = 1; i < bins; ++i)
        {
            // Bands are evenly spaced in octaves from 31.25 Hz to 16 kHz, nine octaves in all.
            // 1000 Hz is five octaves up: with 10 bands x is 5, with 4 bands it is 5 / 3, so band
            // 1 with a fraction of 0.67. Bins outside the range take the value of the end band.
            const double x = std::clamp (std::log2 ((i * fs / N) / 31.25) / (9.0 / (numBands - 1)), 0.0, (double) (numBands - 1));
            // At the top x equals numBands - 1, which has no band above it; the last pair with a
            // fraction of 1 gives the same value and stays in range.
            const int band = std::min (numBands - 2, (int) std::floor (x));
            in.band[(size_t) i] = band;
            in.frac[(size_t) i] = (float) (x - band);
        }
        // An empty mask means no solo, and every gain stays 1. With 0x18, bands 3 and 4 are on:
        // bins between them get 1, and a bin halfway from band 2 to band 3 gets 0.5.
        if (mask != 0)
            for (int i = 0; i < bins; ++i)
            {
                const auto band = (uint32_t) in.band[(size_t) i];
                const float t = in.frac[(size_t) i];
                gain[(size_t) i] = (1.0f - t) * (float) ((mask >> band) & 1u) + t * (float) ((mask >> (band + 1)) & 1u);
            }
        tables = plainTables (in, algorithm);
        channels.resize ((size_t) numChannels);
        for (auto& c : channels)
        {
            c.in.assign ((size_t) N, 0.0f);
            c.out.assign ((size_t) N, 0.0f);
            c.memory.assign ((size_t) (frames * bins), {});
            c.feedback.assign ((size_t) (2 * N), 0.0f);
            c.tookLoop.assign (4, std::vector<bool> ((size_t) bins, false));
        }
    }

    // Renders one frame of one channel. The order is fixed: read the delayed frame, store the new
    // one with its feedback, add the output, and only then run the time-domain loop, which adds to
    // a frame stored three calls earlier.
    void frame (Channel& c, size_t side)
    {
        // render has already moved pos on, so pos is the oldest sample in the ring and the frame
        // runs from there to the newest.
        for (int i = 0; i < N; ++i)
            buffer[(size_t) i] = window[(size_t) i] * c.in[(size_t) ((pos + i) % N)];
        std::fill (buffer.begin() + N, buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        auto* X = reinterpret_cast<std::complex<float>*> (buffer.data());
        const int64_t f = c.frame++;
        auto* write = c.memory.data() + (size_t) (f % frames) * (size_t) bins;
        std::vector<std::complex<float>> fedBack ((size_t) bins);
        auto& took = c.tookLoop[(size_t) (f % 4)];
        for (int b = 0; b < bins; ++b)
        {
            const int d = tables.frames[side][(size_t) b];
            const std::complex<float> rot ((float) tables.rotation[side][(size_t) b].real(), (float) tables.rotation[side][(size_t) b].imag());
            std::complex<float> s = X[b];
            // Before d frames have passed there is nothing to repeat, and the index would be
            // negative. A bin without a whole frame of delay takes the current spectrum instead of
            // the memory.
            if (d >= 1)
                s = f - d < 0 ? std::complex<float> {} : c.memory[(size_t) ((f - d) % frames) * (size_t) bins + (size_t) b];
            const auto y = s * rot;
            // An undelayed bin stores its input alone, so feedback has no effect on it however
            // high it is set.
            write[b] = d < 1 ? X[b]
                             : X[b] + (float) tables.spectralFeedback[side][(size_t) b] * s + (float) tables.rotatedFeedback[side][(size_t) b] * y;
            took[(size_t) b] = tables.loopFeedback[side][(size_t) b] > 0.0;
            if (d >= 1)
                fedBack[(size_t) b] = (float) tables.loopFeedback[side][(size_t) b] * y;
            // The window correction and the solo gain touch the output only. Neither reaches the
            // memory, so they do not build up from repeat to repeat.
            X[b] = y * ((float) tables.correction[side][(size_t) b] * gain[(size_t) b]);
        }
        fft.performRealOnlyInverseTransform (buffer.data());
        for (int i = 0; i < N; ++i)
            c.out[(size_t) ((pos + i) % N)] += windowGain * window[(size_t) i] * buffer[(size_t) i];

        if (algorithm == Algorithm::first)
            return;
        // The fed-back frame joins the feedback signal at its own time; the
        // window of frame f - 3 is then complete and goes back into the memory.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::copy (fedBack.begin(), fedBack.end(), reinterpret_cast<std::complex<float>*> (buffer.data()));
        fft.performRealOnlyInverseTransform (buffer.data());
        // Place of sample i of a frame in the 2 N feedback ring. Frames f - 3 to f span 7 hops of
        // the ring's 8 at overlap 4, so the window being completed and the one being added do not
        // collide.
        const auto at = [this] (int64_t frame, int i) { return (size_t) ((frame * hop + i) % (2 * N)); };
        for (int i = 0; i < N; ++i)
            c.feedback[at (f, i)] += loopWindow[(size_t) i] * buffer[(size_t) i];
        // The window of frame f - 3 ends exactly where frame f + 1 begins, so no later frame can
        // still add to it. In the first three calls no window has got that far.
        if (f < 3)
            return;
        for (int i = 0; i < N; ++i)
            buffer[(size_t) i] = window[(size_t) i] * c.feedback[at (f - 3, i)];
        std::fill (buffer.begin() + N, buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        auto* completed = c.memory.data() + (size_t) ((f - 3) % frames) * (size_t) bins;
        // The new analysis spreads a little into neighbouring bins. Only bins that sent their
        // feedback this way take it back; the others already had theirs through the spectral loop
        // and would otherwise get more.
        for (int b = 0; b < bins; ++b)
            if (c.tookLoop[(size_t) ((f - 3) % 4)][(size_t) b])
                completed[b] += X[b];
        // Frame f - 2 starts one hop later, so these samples are finished with. They must be zero
        // before the ring comes round, because new feedback is added to what is there.
        for (int i = 0; i < hop; ++i)
            c.feedback[at (f - 3, i)] = 0.0f;
    }

    // Goes sample by sample, with mix from 0 (dry) to 1 (wet). Ring positions and memory carry
    // over, so a second call continues the sound; every channel needs at least as many samples as
    // the first.
    Signal render (const Signal& input, float mix)
    {
        auto output = input;
        for (size_t j = 0; j < input[0].size(); ++j)
        {
            for (size_t ch = 0; ch < channels.size(); ++ch)
            {
                auto& c = channels[ch];
                // Read before it is overwritten, this is the input from N samples ago, which lines
                // the dry sound up with the wet, itself N samples late.
                const float dry = c.in[(size_t) pos];
                c.in[(size_t) pos] = input[ch][j];
                const float wet = c.out[(size_t) pos];
                // Cleared once played, since the frames to come add into this place.
                c.out[(size_t) pos] = 0.0f;
                output[ch][j] = (1.0f - mix) * dry + mix * wet;
            }
            pos = (pos + 1) % N;
            if (++hopCount == hop)
            {
                hopCount = 0;
                // Runs after every channel has stored its sample and pos has moved on. The first
                // channel takes the left tables, so a mono engine uses the left delays.
                for (size_t ch = 0; ch < channels.size(); ++ch)
                    frame (channels[ch], ch == 0 ? 0 : 1);
            }
        }
        return output;
    }
};
} // namespace

TEST (FastEngine, TransformsMatchJuceRealOnlyFormat)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // Sizes 512 to 4096, the ones PlainEngine builds from fftIndex 0 to 3.
    for (int order = 9; order <= 12; ++order)
    {
        const int n = 1 << order, bins = n / 2 + 1;
        FftEngine engine (n);
        juce::dsp::FFT reference (order);
        ASSERT_EQ (engine.getSize(), n);

        std::vector<float> signal ((size_t) n), ours ((size_t) (2 * bins)), theirs ((size_t) (2 * n), 0.0f);
        for (auto& x : signal)
            x = dist (rng);
        engine.forward (signal.data(), ours.data());
        std::copy (signal.begin(), signal.end(), theirs.begin());
        reference.performRealOnlyForwardTransform (theirs.data(), true);
        // Compared float by float, real and imaginary parts in turn, with the error judged against
        // the spectrum's largest value.
        float peak = 0.0f, error = 0.0f;
        for (int i = 0; i < 2 * bins; ++i)
        {
            peak = std::max (peak, std::abs (theirs[(size_t) i]));
            error = std::max (error, std::abs (ours[(size_t) i] - theirs[(size_t) i]));
        }
        EXPECT_LT (error, 2e-6f * peak) << "forward, N " << n;

        // A spectrum with imaginary parts at DC and at the top bin, which a
        // real signal cannot have: both transforms must ignore them alike.
        std::vector<float> spectrum ((size_t) (2 * bins)), back ((size_t) n);
        for (auto& x : spectrum)
            x = dist (rng);
        std::fill (theirs.begin(), theirs.end(), 0.0f);
        std::copy (spectrum.begin(), spectrum.end(), theirs.begin());
        engine.inverseScaled (spectrum.data(), back.data());
        reference.performRealOnlyInverseTransform (theirs.data());
        peak = 0.0f;
        error = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            peak = std::max (peak, std::abs (theirs[(size_t) i]));
            error = std::max (error, std::abs (back[(size_t) i] - theirs[(size_t) i]));
        }
        EXPECT_LT (error, 2e-6f * peak) << "inverse, N " << n;

        engine.forward (signal.data(), ours.data());
        engine.inverseScaled (ours.data(), back.data());
        error = 0.0f;
        for (int i = 0; i < n; ++i)
            error = std::max (error, std::abs (back[(size_t) i] - signal[(size_t) i]));
        EXPECT_LT (error, 1e-6f) << "round trip, N " << n;
    }
}

TEST (FastEngine, TablesFollowTheFormulasBinByBin)
{
    // moving turns on LFOs for the delays, the feedback and both cuts; sameSides gives the right
    // side the left side's delays.
    struct Row
    {
        const char* name;
        double fs;
        int fftIndex, bandsIndex;
        float lowCut, highCut;
        bool moving, linked, sameSides;
        int changeFftIndexTo; // -1: keep
    };
    const std::vector<Row> rows {
        { "defaults, 48 kHz, 2048", 48000.0, 2, 0, 20.0f, 20000.0f, false, false, false, -1 },
        { "both cuts inside, 48 kHz, 2048", 48000.0, 2, 0, 300.0f, 3000.0f, false, false, false, -1 },
        { "moving cuts and delays, 44.1 kHz, 512, 4 bands", 44100.0, 0, 1, 120.0f, 5000.0f, true, false, false, -1 },
        { "moving, linked, equal sides, 48 kHz, 1024", 48000.0, 1, 0, 200.0f, 8000.0f, true, true, true, -1 },
        { "moving, linked, different sides, 96 kHz, 4096", 96000.0, 3, 0, 80.0f, 12000.0f, true, true, false, -1 },
        { "long delays, 192 kHz, 4096, 2 bands", 192000.0, 3, 2, 20.0f, 20000.0f, false, false, false, -1 },
        { "size changed while moving, 48 kHz, 2048 to 512", 48000.0, 2, 0, 150.0f, 6000.0f, true, false, false, 0 },
    };

    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("bands", (float) row.bandsIndex);
        h.set ("lowCut", row.lowCut);
        h.set ("highCut", row.highCut);
        // Left delays climb with the band while the right ones fall unless sameSides is set, so
        // the two sides round to different frames at different bins and a mix-up of sides would
        // show.
        setBands (h, kindDelayL, [] (int b) { return 37.0f + 213.0f * (float) b; });
        setBands (h, kindDelayR, [&] (int b) { return row.sameSides ? 37.0f + 213.0f * (float) b : 1999.0f - 97.0f * (float) b; });
        setBands (h, kindFeedback, [] (int b) { return 10.0f + 9.0f * (float) b; });
        if (row.moving)
            for (const int t : { (int) targetDelayL, (int) targetDelayR, (int) targetFeedback, (int) targetLowCut, (int) targetHighCut })
            {
                h.set (ids::lfo (t, lfoAmount), 40.0f);
                h.set (ids::lfo (t, lfoRate), 3.0f + (float) t);
            }
        h.shared.controls.delayLink.store (row.linked);
        h.prepare (row.fs, 512);

        // One more second lets the LFOs carry the values away from where they started; the uneven
        // block sizes put block edges away from hop edges.
        const int seconds = row.moving ? 1 : 0;
        h.render (noise (2, (int) row.fs * seconds + 4096, 5), { 500, 37, 1024 });
        if (row.changeFftIndexTo >= 0)
        {
            h.set ("fftSize", (float) row.changeFftIndexTo);
            h.render (noise (2, 30000, 6), 256);
        }

        const auto in = inputsOf (h);
        const auto plain = plainTables (in);
        const auto& states = h.view().channels;
        ASSERT_EQ (states.size(), (size_t) 2) << row.name;
        const int bins = h.view().numBins;
        int worstBin = -1;
        double worstRotation = 0.0, worstCorrection = 0.0, worstFeedback = 0.0, worstSplit = 0.0;
        for (int b = 0; b < bins; ++b)
        {
            const double fbRef = plain.feedback[(size_t) b];
            // Relative error with a floor of 1e-6 under the divisor, since the feedback is zero in
            // bins beyond the cuts.
            const double fbError = std::abs (h.view().binFeedback[(size_t) b] - fbRef) / std::max (fbRef, 1e-6);
            worstFeedback = std::max (worstFeedback, fbError);
            for (size_t s = 0; s < 2; ++s)
            {
                // Where a moving delay's rotation is held, the tables play the held
                // values; the exact ones they were built with are kept beside them.
                const auto t = states[s].tables.inspect();
                const auto& motion = states[s].motion;
                const bool held = motion.holds (b);
                const auto exact = motion.exactValuesOf (b);
                const int frames = held ? motion.exactFramesOf (b) : t.binDelayFrames[(size_t) b];
                ASSERT_EQ (frames, plain.frames[s][(size_t) b]) << row.name << ", side " << s << ", bin " << b;
                const std::complex<double> rot (held ? exact.rotation : t.binRotation[(size_t) b]);
                const double rotError = std::abs (rot - plain.rotation[s][(size_t) b]);
                if (rotError > worstRotation)
                {
                    worstRotation = rotError;
                    worstBin = b;
                }
                const double ref = plain.correction[s][(size_t) b];
                const float correction = held ? exact.correction : t.binCorrection[(size_t) b];
                worstCorrection = std::max (worstCorrection, std::abs (correction - ref) / ref);
                const double spectral = plain.spectralFeedback[s][(size_t) b], rotated = plain.rotatedFeedback[s][(size_t) b],
                             loop = plain.loopFeedback[s][(size_t) b];
                const float spectralGain = held ? exact.spectralFeedback : t.binUnrotatedFeedback[(size_t) b];
                const float rotatedGain = held ? exact.rotatedFeedback : t.binRotatedFeedback[(size_t) b];
                const float loopGain = held ? exact.loopFeedback : t.binTimeDomainFeedback[(size_t) b];
                worstSplit = std::max ({ worstSplit, std::abs (spectralGain - spectral) / std::max (spectral, 1e-6),
                                         std::abs (rotatedGain - rotated) / std::max (rotated, 1e-6),
                                         std::abs (loopGain - loop) / std::max (loop, 1e-6) });
                // Besides the gain, the flag that sends a bin through the time-domain loop must
                // agree: nonzero exactly where the plain loop gain is above zero.
                ASSERT_EQ ((held ? exact.loop : t.binTakesTimeDomainLoop[(size_t) b]) != 0.0f, loop > 0.0)
                    << row.name << ", side " << s << ", bin " << b;
            }
        }
        EXPECT_LT (worstRotation, 1e-6) << row.name << ", worst at bin " << worstBin;
        EXPECT_LT (worstCorrection, 1e-6) << row.name;
        EXPECT_LT (worstFeedback, 1e-6) << row.name;
        EXPECT_LT (worstSplit, 1e-5) << row.name;

        // The stretches of equal delay that the per-bin pass walks must cover
        // every bin once, in order, with the bin's own delay (the one it plays).
        for (size_t s = 0; s < 2; ++s)
        {
            // The bin at which the next stretch has to begin; a gap, an overlap or an empty
            // stretch fails straight away, and the end must equal the number of bins.
            int next = 0;
            for (int r = 0; r < states[s].tables.inspect().numDelayRuns; ++r)
            {
                const auto& run = states[s].tables.inspect().delayRuns[(size_t) r];
                ASSERT_EQ (run.begin, next) << row.name << ", side " << s << ", run " << r;
                ASSERT_GT (run.end, run.begin) << row.name << ", side " << s << ", run " << r;
                for (int b = run.begin; b < run.end; ++b)
                    ASSERT_EQ (run.delay, states[s].motion.holds (b) ? states[s].tables.inspect().binDelayFrames[(size_t) b]
                                                                     : plain.frames[s][(size_t) b])
                        << row.name << ", side " << s << ", bin " << b;
                next = run.end;
            }
            EXPECT_EQ (next, bins) << row.name << ", side " << s;
        }
    }
}

TEST (FastEngine, OutputMatchesAPlainRendering)
{
    struct Row
    {
        const char* name;
        double fs;
        int fftIndex, channels, bandsIndex;
        float lowCut, highCut, mix;
        uint32_t mask;
        bool sameSides;
        std::vector<int> blocks;
    };
    const std::vector<Row> rows {
        { "48 kHz, 2048, stereo, cuts and feedback", 48000.0, 2, 2, 0, 150.0f, 6000.0f, 100.0f, 0, false, { 512 } },
        { "44.1 kHz, 512, mono, 4 bands, 70 % mix", 44100.0, 0, 1, 1, 20.0f, 20000.0f, 70.0f, 0, false, { 1, 17, 333, 4096 } },
        { "48 kHz, 1024, stereo, two bands soloed", 48000.0, 1, 2, 0, 20.0f, 20000.0f, 30.0f, 0x18u, false, { 255, 257 } },
        { "96 kHz, 4096, stereo, 2 bands, equal sides", 96000.0, 3, 2, 2, 300.0f, 12000.0f, 100.0f, 0, true, { 4000, 96 } },
    };

    for (const auto& row : rows)
    {
        EngineHarness h;
        h.channels = row.channels;
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("bands", (float) row.bandsIndex);
        h.set ("lowCut", row.lowCut);
        h.set ("highCut", row.highCut);
        h.set ("mix", row.mix);
        std::array<float, numBandTargets> v {};
        for (int b = 0; b < maxBands; ++b)
        {
            // The same layout as in TableInputs: left delay, right delay, feedback. The inner loop
            // relies on the kinds being numbered 0, 1, 2 in that order.
            v[(size_t) (3 * b)] = 40.0f + 53.0f * (float) b;
            v[(size_t) (3 * b + 1)] = row.sameSides ? v[(size_t) (3 * b)] : 420.0f - 31.0f * (float) b;
            v[(size_t) (3 * b + 2)] = 20.0f + 6.0f * (float) b;
            for (int k = 0; k < 3; ++k)
                h.set (ids::bandValue (b, k), v[(size_t) (3 * b + k)]);
        }
        h.shared.controls.bandSoloMask.store (row.mask);
        h.prepare (row.fs, 512);

        // The values as the parameters hold them (their ranges may round what was set).
        for (int i = 0; i < numBandTargets; ++i)
            v[(size_t) i] = h.get (ids::bandValue (i / 3, i % 3));
        const int numBands = bandCountTable[(size_t) row.bandsIndex];
        // Mask bits above the bands in use are dropped, so a solo on a band that is not there
        // counts as no solo.
        PlainEngine plain (row.fs, row.fftIndex, row.channels, numBands, v, h.get ("lowCut"), h.get ("highCut"),
                           row.mask & ((1u << numBands) - 1u));
        const auto input = noise (row.channels, (int) (row.fs * 0.8), 9);
        const auto ours = h.render (input, row.blocks);
        // With a solo the expected output is fully wet whatever the mix is, as the row with 30 %
        // mix checks. The block sizes go to the engine alone; the plain one has no blocks.
        const auto theirs = plain.render (input, row.mask != 0 ? 1.0f : h.get ("mix") * 0.01f);

        for (int c = 0; c < row.channels; ++c)
        {
            const auto& a = ours[(size_t) c];
            const auto& b = theirs[(size_t) c];
            const float peak = maxAbs (b, 0, b.size());
            // Without this, two silent outputs would pass the comparison.
            ASSERT_GT (peak, 0.05f) << row.name;
            const auto worst = largestDifference (a, b, 0, a.size());
            EXPECT_LT (worst.largest, 2e-6f * peak) << row.name << ", channel " << c << ", sample " << worst.at;
        }
    }
}

TEST (FastEngine, MatchesTheFirstAlgorithmWhereTheyAgreeByDesign)
{
    // Every delay a whole number of hops (with feedback), or one fractional
    // delay for every bin without feedback (the first echo alone).
    struct Row
    {
        const char* name;
        double fs;
        int fftIndex;
        float delayMs, feedback;
    };
    // With overlap 4, 320 ms at 48 kHz is 15360 samples, or 120, 60 and 30 hops at N 512, 1024 and
    // 2048; 1280 ms at 44.1 kHz is 56448 samples, or 441 hops of 128. A new row must either come
    // out whole like these or have zero feedback.
    const std::vector<Row> rows {
        { "whole hops, 48 kHz, 512, 320 ms, 70 %", 48000.0, 0, 320.0f, 70.0f },
        { "whole hops, 48 kHz, 1024, 320 ms, 90 %", 48000.0, 1, 320.0f, 90.0f },
        { "whole hops, 48 kHz, 2048, 320 ms, 50 %", 48000.0, 2, 320.0f, 50.0f },
        { "whole hops, 48 kHz, 4096, 1280 ms, 80 %", 48000.0, 3, 1280.0f, 80.0f },
        { "whole hops, 44.1 kHz, 512, 1280 ms, 60 %", 44100.0, 0, 1280.0f, 60.0f },
        { "no delay, 44.1 kHz, 2048, 95 %", 44100.0, 2, 0.0f, 95.0f },
        { "first echo, 48 kHz, 2048, 333 ms", 48000.0, 2, 333.0f, 0.0f },
        { "first echo, 44.1 kHz, 512, 250 ms", 44100.0, 0, 250.0f, 0.0f },
        { "first echo, 44.1 kHz, 4096, 1000 ms", 44100.0, 3, 1000.0f, 0.0f },
        { "first echo, 48 kHz, 1024, 77 ms", 48000.0, 1, 77.0f, 0.0f },
        { "first echo, 48 kHz, 4096, 20 ms", 48000.0, 3, 20.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.set ("fftSize", (float) row.fftIndex);
        h.setAllBands (kindDelayL, row.delayMs);
        h.setAllBands (kindDelayR, row.delayMs);
        h.setAllBands (kindFeedback, row.feedback);
        h.prepare (row.fs, 512);
        std::array<float, numBandTargets> v {};
        for (int i = 0; i < numBandTargets; ++i)
            v[(size_t) i] = h.get (ids::bandValue (i / 3, i % 3));
        // Every band holds the same values, so the 10 bands given here do not affect the result;
        // the cuts at 20 Hz and 20 kHz are off.
        PlainEngine first (row.fs, row.fftIndex, 2, 10, v, 20.0f, 20000.0f, 0, Algorithm::first);

        const int N = fftSizeTable[(size_t) row.fftIndex];
        // Long enough for three passes of the delay and a little more, with two frames on top for
        // the engine's own latency.
        const auto input = noise (2, (int) (row.fs * (row.delayMs * 0.003 + 0.2)) + 2 * N, 13);
        const auto ours = h.render (input, 512);
        const auto theirs = first.render (input, 1.0f);
        ASSERT_GT (maxAbs (theirs[0], 0, theirs[0].size()), 0.1f) << row.name;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_LT (largestDifference (ours[(size_t) c], theirs[(size_t) c], 0, input[0].size()).largest, 1e-5f) << row.name << ", channel " << c;
        }
    }
}
