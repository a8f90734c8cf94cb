// The STFT engine: preparation, the per-bin tables and the block and frame work.
#include "engine/SpectralEngine.h"
#include "engine/Vectorise.h"
#include <cmath>

namespace forkline
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float twoPiF = 6.2831853f;
// Steps of the loop's correction table, over remainders from 0 to N / 8 (half a hop).
constexpr int loopCorrectionPoints = 256;

// Rounds to the nearest integer, halves away from zero.
int64_t roundHalfAway (double x) noexcept
{
    return (int64_t) std::round (x);
}

// Input beyond this is clipped, and a sample that is not a number becomes
// silence, so that one bad sample cannot overflow the transforms and poison
// the feedback memory for good.
constexpr float inputLimit = 1.0e6f;

inline float sanitisedInput (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

double sanitisedSampleRate (double fs) noexcept
{
    return (std::isfinite (fs) && fs > 0.0) ? fs : 44100.0;
}

// sin x and cos x for |x| <= pi / 4 (the truncation error is below 1e-8).
inline float sinPoly (float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f)))));
}

inline float cosPoly (float x) noexcept
{
    const float x2 = x * x;
    return 1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f + x2 * (-1.0f / 3628800.0f)))));
}

// 2^52 + 2^51: adding and subtracting it rounds a double to an integer (ties
// to even) for magnitudes below 2^51, in a form that vectorises.
constexpr double roundingShift = 6755399441055744.0;

// Per sample: the input goes into the ring, the ring's oldest sample comes out
// as dry, the overlap-added output as wet, mixed by m (one value, or one per sample).
FORKLINE_VECTORISED (void, mixIntoRings, (float* __restrict io, float* __restrict inputRing,
                                          float* __restrict outputRing, float m, int count),
                     (io, inputRing, outputRing, m, count))
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        const float dry = inputRing[i];
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m) * dry + m * wet;
    }
}

FORKLINE_VECTORISED (void, mixIntoRings, (float* __restrict io, float* __restrict inputRing,
                                          float* __restrict outputRing, const float* __restrict m, int count),
                     (io, inputRing, outputRing, m, count))
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        const float dry = inputRing[i];
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m[i]) * dry + m[i] * wet;
    }
}

// The windowed frame of n samples, oldest sample first: a ring of ringLength
// samples from pos, then from its start.
FORKLINE_VECTORISED (void, windowFrame, (const float* __restrict window, const float* __restrict ring, int pos, int n,
                                         float* __restrict frame, int ringLength),
                     (window, ring, pos, n, frame, ringLength))
{
    const int tail = std::min (n, ringLength - pos);
    for (int i = 0; i < tail; ++i)
        frame[i] = window[i] * ring[pos + i];
    for (int i = tail; i < n; ++i)
        frame[i] = window[i] * ring[i - tail];
}

FORKLINE_VECTORISED (void, overlapAdd, (const float* __restrict window, const float* __restrict frame, int pos, int n,
                                        float* __restrict ring, int ringLength),
                     (window, frame, pos, n, ring, ringLength))
{
    const int tail = std::min (n, ringLength - pos);
    for (int i = 0; i < tail; ++i)
        ring[pos + i] += window[i] * frame[i];
    for (int i = tail; i < n; ++i)
        ring[i - tail] += window[i] * frame[i];
}

// One step of the solo fade; true if any gain moved.
FORKLINE_VECTORISED (bool, fadeGains, (float* __restrict gain, const float* __restrict target, float coeff,
                                       int count),
                     (gain, target, coeff, count))
{
    int moved = 0;
    for (int i = 0; i < count; ++i)
    {
        const float next = gain[i] + (target[i] - gain[i]) * coeff;
        moved |= next != gain[i] ? 1 : 0;
        gain[i] = next;
    }
    return moved != 0;
}

// Whole frames n and the remainder r in samples of every bin's delay, and the
// remainder as half turns of the frame, r / 2N, for the correction 1 / cos (pi r / N).
FORKLINE_VECTORISED (void, framesAndRemainders, (const float* __restrict delayMs, const float* __restrict cutWeight,
                                                 double fs, double hop, int fftSize, int maxFrames, int count,
                                                 int* __restrict frames, double* __restrict remainder,
                                                 float* __restrict halfTurns),
                     (delayMs, cutWeight, fs, hop, fftSize, maxFrames, count, frames, remainder, halfTurns))
{
    const double halfTurnsPerSample = 0.5 / fftSize;
    for (int b = 0; b < count; ++b)
    {
        const double f = delayMs[b] * 0.001 * cutWeight[b] * fs / hop;
        int n = (int) f;
        n += (f - n >= 0.5) ? 1 : 0;
        n = std::min (n, maxFrames);
        frames[b] = n;
        const double r = (f - n) * hop;
        remainder[b] = r;
        halfTurns[b] = (float) (r * halfTurnsPerSample);
    }
}

// Rounds to the nearest whole number (ties to even), for |x| below 2^51.
inline double nearestWhole (double x) noexcept
{
    return (x + roundingShift) - roundingShift;
}

// The rotation of every bin in turns, split into whole quarter turns and the
// rest (at most an eighth of a turn either way).
FORKLINE_VECTORISED (void, quarterTurns, (const double* __restrict phase, int count, int* __restrict quadrant,
                                          float* __restrict turns),
                     (phase, count, quadrant, turns))
{
    for (int b = 0; b < count; ++b)
    {
        const double q = nearestWhole (4.0 * phase[b]);
        quadrant[b] = (int) q;
        turns[b] = (float) (phase[b] - 0.25 * q);
    }
}

// Whether the delay changes between two bins by more than the rounding of the
// per-bin interpolation: changes below that are not followed (a delay of 2 s
// carries a few hundredths of a sample of rounding).
inline bool delayDiffers (double a, double b) noexcept
{
    return std::abs (a - b) > 1.0e-6 * std::max (std::abs (a), std::abs (b));
}

// The rotation of every bin, in turns. A bin's own remainder r gives -b r / N,
// the phase of its delay at its centre frequency; where the delay changes from
// bin to bin that alone would move a partial spanning a few bins by b times
// the change per bin. So, over a stretch of bins delayed by at least a frame,
// the phase follows the integral of the delay over frequency instead, whose
// slope across bins is the delay itself: it adds (b - 1/2) times each change of
// delay to every bin above it (in samples, over N). Bins without a whole frame
// keep -b r / N alone, so that where they meet the dry sound (a partial mix,
// the bins beyond the cuts) nothing cancels; a delayed stretch that runs into
// them closes onto their phase by a linear ramp over the whole stretch (at
// most N / 2 samples, shared by all its bins). A uniform delay gives exactly -b r / N.
void integratedTurns (const int* __restrict frames, const double* __restrict remainder, double hop, int fftSize, int count,
                      double* __restrict phase, int* __restrict quadrant, float* __restrict turns) noexcept
{
    const double binToTurns = 1.0 / fftSize;
    const auto delayOf = [&] (int b) { return frames[b] * hop + remainder[b]; };

    phase[0] = 0.0; // the DC bin is real
    double added = 0.0, previousDelay = count > 1 ? delayOf (1) : 0.0;
    int stretchStart = -1;
    for (int b = 1; b < count; ++b)
    {
        const double delay = delayOf (b);
        double step = 0.0;
        if (delayDiffers (delay, previousDelay))
        {
            step = (b - 0.5) * (delay - previousDelay) * binToTurns;
            step -= nearestWhole (step);
        }
        previousDelay = delay;
        const double own = -(b * binToTurns) * remainder[b];
        if (frames[b] >= 1)
        {
            added += step;
            added -= nearestWhole (added);
            phase[b] = own + added;
            stretchStart = stretchStart < 0 ? b : stretchStart;
            continue;
        }
        phase[b] = own;
        if (stretchStart >= 0)
        {
            double error = added + step;
            error -= nearestWhole (error);
            const double length = b - stretchStart;
            for (int k = stretchStart; k < b; ++k)
                phase[k] -= error * (k - stretchStart + 1) / length;
        }
        added = 0.0;
        stretchStart = -1;
    }
    quarterTurns (phase, count, quadrant, turns);
}

FORKLINE_VECTORISED (void, rotationsAndCorrections, (const int* __restrict quadrant, const float* __restrict turns,
                                                     const float* __restrict halfTurns, int count,
                                                     float* __restrict rotation, float* __restrict correction),
                     (quadrant, turns, halfTurns, count, rotation, correction))
{
    for (int b = 0; b < count; ++b)
    {
        const float x = twoPiF * turns[b];
        const float s = sinPoly (x), co = cosPoly (x);
        const int q = quadrant[b];
        const bool odd = (q & 1) != 0;
        const float sinAbs = odd ? co : s;
        const float cosAbs = odd ? s : co;
        rotation[2 * b] = ((q + 1) & 2) != 0 ? -cosAbs : cosAbs;
        rotation[2 * b + 1] = (q & 2) != 0 ? -sinAbs : sinAbs;
        correction[b] = 1.0f / cosPoly (twoPiF * halfTurns[b]);
    }
}

// The per-bin pass over a stretch of bins that share one whole-frame delay.
// x: the frame's spectrum, replaced by the wet output; source: the memory
// frame that is read; write: the memory frame being written, which takes the
// source back through the spectral loop (unrotated where it carries whole
// frames only, rotated where the remainder is only rounding); loop: the
// fed-back spectrum of the time-domain loop, which carries the rotation.
FORKLINE_VECTORISED (void, delayStretch, (float* __restrict x, const float* __restrict source,
                                          float* __restrict write, const float* __restrict rotation,
                                          const float* __restrict spectralFeedback,
                                          const float* __restrict rotatedFeedback,
                                          const float* __restrict loopFeedback, const float* __restrict correction,
                                          const float* __restrict gain, float* __restrict loop, int count),
                     (x, source, write, rotation, spectralFeedback, rotatedFeedback, loopFeedback, correction, gain, loop, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float sr = source[2 * b], si = source[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        const float yr = sr * rr - si * ri;
        const float yi = sr * ri + si * rr;
        write[2 * b] = xr + spectralFeedback[b] * sr + rotatedFeedback[b] * yr;
        write[2 * b + 1] = xi + spectralFeedback[b] * si + rotatedFeedback[b] * yi;
        loop[2 * b] = loopFeedback[b] * yr;
        loop[2 * b + 1] = loopFeedback[b] * yi;
        const float g = correction[b] * gain[b];
        x[2 * b] = yr * g;
        x[2 * b + 1] = yi * g;
    }
}

// A stretch without delay: the bin itself, rotated, and written back unchanged.
FORKLINE_VECTORISED (void, undelayedStretch, (float* __restrict x, float* __restrict write,
                                              const float* __restrict rotation, const float* __restrict correction,
                                              const float* __restrict gain, float* __restrict loop, int count),
                     (x, write, rotation, correction, gain, loop, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        write[2 * b] = xr;
        write[2 * b + 1] = xi;
        loop[2 * b] = 0.0f;
        loop[2 * b + 1] = 0.0f;
        const float g = correction[b] * gain[b];
        x[2 * b] = (xr * rr - xi * ri) * g;
        x[2 * b + 1] = (xr * ri + xi * rr) * g;
    }
}

// A stretch whose source frame lies before the first frame: it reads silence.
FORKLINE_VECTORISED (void, silentStretch, (float* __restrict x, float* __restrict write, float* __restrict loop,
                                           int count),
                     (x, write, loop, count))
{
    for (int b = 0; b < 2 * count; ++b)
    {
        write[b] = x[b];
        x[b] = 0.0f;
        loop[b] = 0.0f;
    }
}

// How each bin feeds back. With a fraction of a frame to carry and at least
// four whole frames (memory frames are completed three frames late): through
// the time domain, at the feedback times the correction for the remainder.
// With a fraction and fewer frames (delays shorter than about N): through the
// spectral loop unrotated, so the repeats after the first echo follow n hops
// apart. With a remainder that is only rounding: through the spectral loop,
// rotated. Returns the number of time-domain bins.
int splitFeedback (const float* __restrict feedback, const int* __restrict frames, const double* __restrict remainder,
                   const double* __restrict correctionTable, int fftSize, int count, float* __restrict spectralFeedback,
                   float* __restrict rotatedFeedback, float* __restrict loopFeedback, float* __restrict loop) noexcept
{
    const double pointsPerSample = 8.0 * loopCorrectionPoints / fftSize, hop = fftSize / 4;
    int loopBins = 0;
    for (int b = 0; b < count; ++b)
    {
        const double delay = frames[b] * hop + remainder[b];
        const bool whole = ! delayDiffers (delay, frames[b] * hop);
        const bool timeDomain = feedback[b] > 0.0f && frames[b] >= 4 && ! whole;
        spectralFeedback[b] = ! whole && ! timeDomain ? feedback[b] : 0.0f;
        rotatedFeedback[b] = whole ? feedback[b] : 0.0f;
        loopFeedback[b] = 0.0f;
        if (timeDomain)
        {
            const double x = std::min ((double) loopCorrectionPoints, std::abs (remainder[b]) * pointsPerSample);
            const int i = std::min (loopCorrectionPoints - 1, (int) x);
            const double correction = correctionTable[i] + (x - i) * (correctionTable[i + 1] - correctionTable[i]);
            loopFeedback[b] = (float) (feedback[b] * correction);
        }
        loop[b] = timeDomain ? 1.0f : 0.0f;
        loopBins += timeDomain ? 1 : 0;
    }
    return loopBins;
}

// memory += mask * spectrum, bin by bin.
FORKLINE_VECTORISED (void, addMasked, (float* __restrict memory, const float* __restrict spectrum,
                                       const float* __restrict mask, int count),
                     (memory, spectrum, mask, count))
{
    for (int b = 0; b < count; ++b)
    {
        memory[2 * b] += mask[b] * spectrum[2 * b];
        memory[2 * b + 1] += mask[b] * spectrum[2 * b + 1];
    }
}
using P = EngineParameters;
} // namespace

SpectralEngine::SpectralEngine (const EngineParameters& parameterView, SharedState& sharedState)
    : params (parameterView), shared (sharedState), lfos (parameterView, sharedState)
{
    for (int i = 0; i < numFftSizes; ++i)
    {
        const int n = fftSizeTable[(size_t) i];
        ffts[(size_t) i] = std::make_unique<FftEngine> (n);
        auto& w = windows[(size_t) i];
        w.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
            w[(size_t) k] = (float) std::sqrt (0.5 - 0.5 * std::cos (twoPi * k / n));
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += (double) w[(size_t) (k * n / 4)] * w[(size_t) (k * n / 4)];
        windowGains[(size_t) i] = (float) (1.0 / sum);

        // gain * w / N rounds exactly like gain * w followed by 1 / N, a power of two.
        auto& s = synthesisWindows[(size_t) i];
        s.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
            s[(size_t) k] = windowGains[(size_t) i] * w[(size_t) k] / (float) n;

        // sin * sin^3 = hann^2, whose shifts by a quarter of N add up to 3/2.
        auto& l = loopSynthesisWindows[(size_t) i];
        l.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
        {
            const double sine = std::sin (twoPi * 0.5 * k / n);
            l[(size_t) k] = (float) (2.0 / 3.0 * sine * sine * sine / n);
        }
    }

    // A frame rotated by r samples and overlapped through the loop's windows
    // keeps, of the sound it carries at the right time, the overlap of sin^3
    // with sin shifted by r: with phi = pi |r| / N, I (phi) = cos phi (3 (pi - phi) / 8
    // + sin 2 phi / 4 - sin 4 phi / 32) + sin^5 phi / 4, against I (0) = 3 pi / 8.
    // (The output's correction, 1 / cos phi, counts the part that wraps round the
    // frame as well; fed back twenty times over, the difference adds up to a decibel.)
    loopCorrectionTable.resize (loopCorrectionPoints + 1);
    for (int k = 0; k <= loopCorrectionPoints; ++k)
    {
        const double phi = twoPi * 0.5 * 0.125 * k / loopCorrectionPoints;
        const double overlap = std::cos (phi) * (3.0 * (twoPi * 0.5 - phi) / 8.0 + std::sin (2.0 * phi) / 4.0 - std::sin (4.0 * phi) / 32.0)
                               + std::pow (std::sin (phi), 5.0) / 4.0;
        loopCorrectionTable[(size_t) k] = (3.0 * twoPi * 0.5 / 8.0) / overlap;
    }

    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);
    binLowWeight.assign (maxNumBins, 1.0f);
    binHighWeight.assign (maxNumBins, 1.0f);
    binCutWeight.assign (maxNumBins, 1.0f);
    scratchDelayMs.assign (maxNumBins, 0.0f);
    scratchTurns.assign (maxNumBins, 0.0f);
    scratchHalfTurns.assign (maxNumBins, 0.0f);
    scratchQuadrant.assign (maxNumBins, 0);
    scratchRemainder.assign (maxNumBins, 0.0);
    scratchPhase.assign (maxNumBins, 0.0);
    loopSpectrum.assign (2 * maxNumBins, 0.0f);
    mixScratch.assign (maxFftSize / 4, 0.0f);

    sampleRate = 44100.0;
    fftSizeIndex = 2;
    fftSize = fftSizeTable[2];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    delayFrames = maxDelayFrames + 1;
    lastNumBands = 10;
    lastSoloMask = 0;
    updateBandMap (lastNumBands);
    lfos.setModulatedToBase();
}

SpectralEngine::~SpectralEngine() = default;

void SpectralEngine::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = sanitisedSampleRate (newSampleRate);

    delayMemorySize = 0;
    for (const auto n : fftSizeTable)
    {
        const auto frames = (uint64_t) roundHalfAway (2.0 * sampleRate / (n / 4)) + 1;
        delayMemorySize = std::max (delayMemorySize, frames * (uint64_t) (n / 2 + 1));
    }

    channels.resize ((size_t) std::max (0, numChannels));
    for (auto& state : channels)
    {
        state.inputRing.reserve (maxFftSize);
        state.outputRing.reserve (maxFftSize);
        state.delayMemory.reserve ((size_t) delayMemorySize);
        state.binDelayFrames.reserve (maxNumBins);
        state.binRotation.reserve (maxNumBins);
        state.binCorrection.reserve (maxNumBins);
        state.delayRuns.reserve (maxNumBins);
    }
    reset();
}

void SpectralEngine::reset() noexcept
{
    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);

    for (auto& state : channels)
    {
        state.inputRing.assign (maxFftSize, 0.0f);
        state.outputRing.assign (maxFftSize, 0.0f);
        state.delayMemory.assign ((size_t) delayMemorySize, {});
        state.binDelayFrames.assign (maxNumBins, 0);
        state.binRotation.assign (maxNumBins, { 1.0f, 0.0f });
        state.binCorrection.assign (maxNumBins, 1.0f);
        state.delayRuns.assign (maxNumBins, {});
        state.numDelayRuns = 0;
        state.binSpectralFeedback.assign (maxNumBins, 0.0f);
        state.binRotatedFeedback.assign (maxNumBins, 0.0f);
        state.binLoopFeedback.assign (maxNumBins, 0.0f);
        state.binLoop.assign (maxNumBins, 0.0f);
        state.numLoopBins = 0;
        state.feedbackRing.assign (2 * maxFftSize, 0.0f);
        state.loopHistory.assign (4 * maxNumBins, 0.0f);
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    lastNumBands = params.numBands();
    lastSoloMask = shared.controls.bandSoloMask.load() & ((1u << lastNumBands) - 1u);

    lfos.setEffectiveCuts (P::readFloat (params.lowCut, 20.0f, 2000.0f, 20.0f), P::readFloat (params.highCut, 200.0f, 20000.0f, 20000.0f));

    mixSmoother.reset (sampleRate, 0.05);
    mixSmoother.setCurrentAndTargetValue (lastSoloMask != 0 ? 1.0f : P::readFloat (params.mix, 0.0f, 100.0f, 100.0f) * 0.01f);

    lfos.reset();
    mixLfoValue = 0.0f;
    mixLfoStep = 0.0f;

    setFftSize (P::readChoice (params.fftSize, numFftSizes));
}

void SpectralEngine::setFftSize (int index)
{
    fftSizeIndex = juce::jlimit (0, numFftSizes - 1, index);
    fftSize = fftSizeTable[(size_t) fftSizeIndex];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    pendingLatency.store (fftSize);

    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    delayFrames = maxDelayFrames + 1;

    updateBandMap (lastNumBands);
    updateSoloGains (lastSoloMask);
    std::copy_n (binGainTarget.begin(), numBins, binGain.begin());

    gainSmoothingCoeff = (float) (1.0 - std::exp (-hopSize / (sampleRate * 0.03)));

    lfos.resetBandSmoothers (sampleRate, hopSize);

    // The delay memory needs no clearing: with the frame counter back at 0 a
    // frame is only ever read after it has been written again.
    hopCounter = 0;
    for (auto& state : channels)
    {
        std::fill (state.inputRing.begin(), state.inputRing.end(), 0.0f);
        std::fill (state.outputRing.begin(), state.outputRing.end(), 0.0f);
        std::fill (state.feedbackRing.begin(), state.feedbackRing.end(), 0.0f);
        state.loopHistoryCounts = {};
        state.loopFramesLeft = 0;
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    cutWeightsValid = false;
    updateBinTables();
}

void SpectralEngine::updateBandMap (int numBands)
{
    binBand[0] = 0;
    binFrac[0] = 0.0f;
    const double octavesPerBand = 9.0 / (numBands - 1);
    for (int i = 1; i < numBins; ++i)
    {
        auto x = std::log2 ((i * sampleRate / fftSize) / 31.25) / octavesPerBand;
        x = juce::jlimit (0.0, (double) (numBands - 1), x);
        const int band = std::min (numBands - 2, (int) std::floor (x));
        binBand[(size_t) i] = band;
        binFrac[(size_t) i] = (float) (x - band);
    }

    // The band index never decreases with the bin, so each band is one stretch of bins.
    int bin = 0;
    for (int k = 0; k <= maxBands; ++k)
    {
        while (bin < numBins && binBand[(size_t) bin] < k)
            ++bin;
        bandFirstBin[(size_t) k] = bin;
    }
}

void SpectralEngine::updateSoloGains (uint32_t mask)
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
        binGainTarget[(size_t) i] = (1.0f - t) * lower + t * upper;
    }
    gainsSettled = false;
}

// The low and high cut weights of every bin. Away from the cut frequencies a
// weight is exactly 0 or 1; only the bins within a third of an octave of a cut
// (plus a margin far larger than any rounding) need the logarithm.
void SpectralEngine::updateCutWeights()
{
    const float lowCut = lfos.getEffectiveLowCut(), highCut = lfos.getEffectiveHighCut();
    const bool lowChanged = ! cutWeightsValid || lowCut != weightsLowCut;
    const bool highChanged = ! cutWeightsValid || highCut != weightsHighCut;
    if (! lowChanged && ! highChanged)
        return;

    constexpr float third = 1.0f / 3.0f;
    const double binsPerHz = fftSize / sampleRate;
    const auto binAt = [this, binsPerHz] (double hz, bool roundUp)
    {
        const double bin = hz * binsPerHz;
        return (int) juce::jlimit (0.0, (double) numBins, roundUp ? std::ceil (bin) + 1.0 : std::floor (bin));
    };
    const auto frequencyOf = [this] (int b) { return (float) (b * sampleRate / fftSize); };

    if (lowChanged)
    {
        float* w = binLowWeight.data();
        if (lowCut <= 20.0f)
        {
            std::fill (w, w + numBins, 1.0f);
        }
        else
        {
            const int from = binAt (0.99 * lowCut * 0.7937005259840998, false);
            const int to = binAt (1.01 * lowCut, true);
            std::fill (w, w + from, 0.0f);
            for (int b = from; b < to; ++b)
            {
                const float g = frequencyOf (b);
                w[b] = g <= 0.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, (std::log2 (g / lowCut) + third) / third);
            }
            std::fill (w + to, w + numBins, 1.0f);
        }
    }

    if (highChanged)
    {
        float* w = binHighWeight.data();
        if (highCut >= 20000.0f)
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
                w[b] = g <= 0.0f ? 1.0f : juce::jlimit (0.0f, 1.0f, (third - std::log2 (g / highCut)) / third);
            }
            std::fill (w + to, w + numBins, 0.0f);
        }
    }

    const float* low = binLowWeight.data();
    const float* high = binHighWeight.data();
    float* c = binCutWeight.data();
    for (int b = 0; b < numBins; ++b)
        c[b] = low[b] * high[b];

    weightsLowCut = lowCut;
    weightsHighCut = highCut;
    cutWeightsValid = true;
}

void SpectralEngine::updateBinTables()
{
    updateCutWeights();

    const auto& v = lfos.getModulatedValues();
    const float* c = binCutWeight.data();
    const float* frac = binFrac.data();
    float* feedback = binFeedback.data();
    for (int k = 0; k + 1 < lastNumBands; ++k)
    {
        const float lower = v[(size_t) (3 * k + 2)], upper = v[(size_t) (3 * k + 5)];
        for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
            feedback[b] = juce::jlimit (0.0f, 0.95f, ((1.0f - frac[b]) * lower + frac[b] * upper) * 0.01f * c[b]);
    }

    // Channel 0 takes the L delays, every other channel the R delays; with equal
    // L and R values (as while linked) the R tables are a copy of the L ones.
    bool sidesEqual = true;
    for (int k = 0; k < lastNumBands; ++k)
        sidesEqual = sidesEqual && v[(size_t) (3 * k)] == v[(size_t) (3 * k + 1)];

    for (size_t s = 0; s < channels.size(); ++s)
    {
        if (s >= 2 || (s == 1 && sidesEqual))
            copyChannelTables (channels[s == 1 ? 0 : 1], channels[s]);
        else
            updateChannelTables (channels[s], (int) s);
    }
}

void SpectralEngine::updateChannelTables (ChannelState& state, int side)
{
    const auto& v = lfos.getModulatedValues();
    const float* c = binCutWeight.data();
    const float* frac = binFrac.data();

    float* delayMs = scratchDelayMs.data();
    for (int k = 0; k + 1 < lastNumBands; ++k)
    {
        const float lower = v[(size_t) (3 * k + side)], upper = v[(size_t) (3 * k + 3 + side)];
        for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
            delayMs[b] = juce::jlimit (0.0f, maxDelayMs, (1.0f - frac[b]) * lower + frac[b] * upper);
    }

    framesAndRemainders (delayMs, c, sampleRate, hopSize, fftSize, maxDelayFrames, numBins, state.binDelayFrames.data(),
                         scratchRemainder.data(), scratchHalfTurns.data());
    integratedTurns (state.binDelayFrames.data(), scratchRemainder.data(), hopSize, fftSize, numBins, scratchPhase.data(),
                     scratchQuadrant.data(), scratchTurns.data());
    rotationsAndCorrections (scratchQuadrant.data(), scratchTurns.data(), scratchHalfTurns.data(), numBins,
                             reinterpret_cast<float*> (state.binRotation.data()), state.binCorrection.data());
    state.numLoopBins = splitFeedback (binFeedback.data(), state.binDelayFrames.data(), scratchRemainder.data(),
                                       loopCorrectionTable.data(), fftSize, numBins, state.binSpectralFeedback.data(),
                                       state.binRotatedFeedback.data(), state.binLoopFeedback.data(), state.binLoop.data());

    updateDelayRuns (state);
}

void SpectralEngine::copyChannelTables (const ChannelState& from, ChannelState& to)
{
    std::copy_n (from.binDelayFrames.begin(), numBins, to.binDelayFrames.begin());
    std::copy_n (from.binRotation.begin(), numBins, to.binRotation.begin());
    std::copy_n (from.binCorrection.begin(), numBins, to.binCorrection.begin());
    std::copy_n (from.delayRuns.begin(), from.numDelayRuns, to.delayRuns.begin());
    to.numDelayRuns = from.numDelayRuns;
    std::copy_n (from.binSpectralFeedback.begin(), numBins, to.binSpectralFeedback.begin());
    std::copy_n (from.binRotatedFeedback.begin(), numBins, to.binRotatedFeedback.begin());
    std::copy_n (from.binLoopFeedback.begin(), numBins, to.binLoopFeedback.begin());
    std::copy_n (from.binLoop.begin(), numBins, to.binLoop.begin());
    to.numLoopBins = from.numLoopBins;
}

void SpectralEngine::updateDelayRuns (ChannelState& state)
{
    // Without branches: while the tables move, runs start at unpredictable bins.
    const int* frames = state.binDelayFrames.data();
    auto* runs = state.delayRuns.data();
    runs[0].begin = 0;
    int count = 1;
    for (int b = 1; b < numBins; ++b)
    {
        runs[count].begin = b; // kept only if a run starts here
        count += frames[b] != frames[b - 1] ? 1 : 0;
    }
    for (int r = 0; r < count; ++r)
    {
        runs[r].end = r + 1 < count ? runs[r + 1].begin : numBins;
        runs[r].delay = frames[runs[r].begin];
    }
    state.numDelayRuns = count;
}

void SpectralEngine::process (float* const* data, int numChannels, int numSamples, const Transport& transport) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    shared.monitor.currentBpm.store (transport.bpm);

    if (const auto index = P::readChoice (params.fftSize, numFftSizes); index != fftSizeIndex)
        setFftSize (index);

    const int n = std::min ({ (int) channels.size(), numChannels, 2 });

    const auto mask = shared.controls.bandSoloMask.load() & ((1u << params.numBands()) - 1u);
    mixSmoother.setTargetValue (mask != 0 ? 1.0f : P::readFloat (params.mix, 0.0f, 100.0f, 100.0f) * 0.01f);

    // The block in stretches that end at most at the next frame.
    int j = 0;
    while (j < numSamples)
    {
        const int count = std::min (numSamples - j, hopSize - hopCounter);

        // The mix of every sample of the stretch; when neither the smoother nor
        // the Mix LFO ramp moves, it is one value for the whole stretch.
        float* mix = mixScratch.data();
        const bool smoothing = mixSmoother.isSmoothing();
        const bool constantMix = ! smoothing && (mask != 0 || mixLfoStep == 0.0f);
        float fixedMix = 0.0f;
        if (constantMix)
        {
            // The ramp still advances sample by sample (in the same rounding) while
            // a solo holds the mix; a step of 0 leaves it where it is.
            if (mixLfoStep != 0.0f)
            {
                float lfo = mixLfoValue;
                for (int i = 0; i < count; ++i)
                    lfo += mixLfoStep;
                mixLfoValue = lfo;
            }
            fixedMix = mixSmoother.getTargetValue();
            if (mask == 0)
                fixedMix = juce::jlimit (0.0f, 100.0f, 100.0f * fixedMix + 100.0f * mixLfoValue) * 0.01f;
        }
        else
        {
            float lfo = mixLfoValue;
            const float step = mixLfoStep;
            for (int i = 0; i < count; ++i)
            {
                lfo += step;
                float m = mixSmoother.getNextValue();
                if (mask == 0)
                    m = juce::jlimit (0.0f, 100.0f, 100.0f * m + 100.0f * lfo) * 0.01f;
                mix[i] = m;
            }
            mixLfoValue = lfo;
        }

        for (int c = 0; c < n; ++c)
        {
            auto& state = channels[(size_t) c];
            float* io = data[c] + j;
            int done = 0;
            while (done < count)
            {
                const int pos = state.ringPos;
                const int len = std::min (count - done, fftSize - pos);
                if (constantMix)
                    mixIntoRings (io + done, state.inputRing.data() + pos, state.outputRing.data() + pos, fixedMix, len);
                else
                    mixIntoRings (io + done, state.inputRing.data() + pos, state.outputRing.data() + pos, mix + done, len);
                state.ringPos = (pos + len) % fftSize;
                done += len;
            }
        }

        j += count;
        hopCounter += count;
        if (hopCounter >= hopSize)
        {
            hopCounter = 0;
            runFrame (j - 1, n, transport);
        }
    }
}

void SpectralEngine::runFrame (int sampleIndex, int numActiveChannels, const Transport& transport)
{
    lfos.advance (transport, sampleRate, hopSize, sampleIndex + 1);
    mixLfoStep = (lfos.getOutput (targetMix) - mixLfoValue) / (float) hopSize;

    bool tablesChanged = false;
    const int nb = params.numBands();
    const bool bandCountChanged = nb != lastNumBands;
    if (bandCountChanged)
    {
        lastNumBands = nb;
        updateBandMap (nb);
        tablesChanged = true;
    }

    const auto mask = shared.controls.bandSoloMask.load() & ((1u << nb) - 1u);
    if (bandCountChanged || mask != lastSoloMask)
    {
        lastSoloMask = mask;
        updateSoloGains (mask);
    }

    if (! gainsSettled)
        gainsSettled = ! fadeGains (binGain.data(), binGainTarget.data(), gainSmoothingCoeff, numBins);

    if (lfos.updateBandValues())
        tablesChanged = true;
    if (tablesChanged)
        updateBinTables();

    for (int c = 0; c < numActiveChannels; ++c)
        processChannelFrame (channels[(size_t) c]);
}

void SpectralEngine::processChannelFrame (ChannelState& state)
{
    auto& fft = *ffts[(size_t) fftSizeIndex];
    const int N = fftSize;
    const int pos = state.ringPos;

    windowFrame (windows[(size_t) fftSizeIndex].data(), state.inputRing.data(), pos, N, fft.input(), N);

    const int64_t f = state.frameCounter++;
    auto* memory = reinterpret_cast<float*> (state.delayMemory.data());
    const auto rowLength = (size_t) (2 * numBins);
    float* writeRow = memory + (size_t) (f % delayFrames) * rowLength;

    fft.forward();

    float* spectrum = fft.spectrum();
    const float* rotation = reinterpret_cast<const float*> (state.binRotation.data());
    const float* correction = state.binCorrection.data();
    const float* gain = binGain.data();
    const float* spectralFeedback = state.binSpectralFeedback.data();
    const float* rotatedFeedback = state.binRotatedFeedback.data();
    const float* loopFeedback = state.binLoopFeedback.data();
    float* loop = loopSpectrum.data();

    for (int r = 0; r < state.numDelayRuns; ++r)
    {
        const auto& run = state.delayRuns[(size_t) r];
        const int b = run.begin, count = run.end - run.begin;
        if (run.delay < 1)
        {
            undelayedStretch (spectrum + 2 * b, writeRow + 2 * b, rotation + 2 * b, correction + b, gain + b, loop + 2 * b, count);
        }
        else if (f - run.delay < 0)
        {
            silentStretch (spectrum + 2 * b, writeRow + 2 * b, loop + 2 * b, count);
        }
        else
        {
            const float* readRow = memory + (size_t) ((f - run.delay) % delayFrames) * rowLength;
            delayStretch (spectrum + 2 * b, readRow + 2 * b, writeRow + 2 * b, rotation + 2 * b, spectralFeedback + b,
                          rotatedFeedback + b, loopFeedback + b, correction + b, gain + b, loop + 2 * b, count);
        }
    }

    fft.inverse();
    overlapAdd (synthesisWindows[(size_t) fftSizeIndex].data(), fft.output(), pos, N, state.outputRing.data(), N);

    runFeedbackLoop (state, f);
}

// The feedback of a fraction of a frame. Rotating a bin again on every pass of
// a spectral loop would shift repeat k by k times the fraction inside its
// frame, and wrap it round the frame; instead, each frame's fed-back spectrum
// (rotated and corrected once) is resynthesised into a ring and analysed again
// on the frame grid, so every pass starts from a freshly windowed frame and
// repeat k arrives k delays later. The loop resynthesises with sin^3, which
// meets the part of a rotated frame that wrapped round at a far smaller
// weight than sin: that part would otherwise come back every pass, N samples
// early, and grow into a flam over a long tail. The frame written at f overlaps the windows
// of frames f - 3 to f + 3, so the window of f - 3 is complete now: its
// spectrum joins memory frame f - 3 in the bins that took this loop then. Those
// bins read at least four frames back, after that.
void SpectralEngine::runFeedbackLoop (ChannelState& state, int64_t f)
{
    const int slot = (int) (f & 3);
    state.loopHistoryCounts[(size_t) slot] = state.numLoopBins;
    if (state.numLoopBins > 0)
    {
        std::copy_n (state.binLoop.begin(), numBins, state.loopHistory.begin() + slot * maxNumBins);
        state.loopFramesLeft = 7;
    }
    if (state.loopFramesLeft == 0)
        return;
    --state.loopFramesLeft;

    auto& fft = *ffts[(size_t) fftSizeIndex];
    const int N = fftSize, ringLength = 2 * N;
    float* ring = state.feedbackRing.data();
    if (state.numLoopBins > 0)
    {
        std::copy_n (loopSpectrum.begin(), 2 * numBins, fft.spectrum());
        fft.inverse();
        overlapAdd (loopSynthesisWindows[(size_t) fftSizeIndex].data(), fft.output(), (int) (f & 7) * hopSize, N, ring, ringLength);
    }
    if (f < 3)
        return;

    const int64_t done = f - 3;
    const int donePos = (int) (done & 7) * hopSize;
    if (state.loopHistoryCounts[(size_t) (done & 3)] > 0)
    {
        windowFrame (windows[(size_t) fftSizeIndex].data(), ring, donePos, N, fft.input(), ringLength);
        fft.forward();
        auto* memory = reinterpret_cast<float*> (state.delayMemory.data());
        float* row = memory + (size_t) (done % delayFrames) * (size_t) (2 * numBins);
        addMasked (row, fft.spectrum(), state.loopHistory.data() + (done & 3) * maxNumBins, numBins);
    }
    // The oldest hop is read for the last time; frame f + 1 adds into it again.
    std::fill_n (ring + donePos, hopSize, 0.0f);
}

SpectralEngine::View SpectralEngine::inspect() const noexcept
{
    return { channels, binBand, binFrac, binFeedback, binGainTarget, binGain, lfos.getStates(), lfos.getModulatedValues(),
             lfos.getEffectiveLowCut(), lfos.getEffectiveHighCut(), fftSize, hopSize, numBins, maxDelayFrames, delayMemorySize };
}
} // namespace forkline
