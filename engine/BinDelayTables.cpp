#include "engine/BinDelayTables.h"
#include "engine/DspMath.h"
#include "engine/StftFraming.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include "engine/Vectorise.h"
#include <cstring>

namespace forkline
{
namespace
{
using dsp::nearestWhole;

// Whole frames n and the remainder r in samples of every bin's delay, and the
// remainder as half turns of the frame, r / 2N, for the correction 1 / cos (pi r / N).
FORKLINE_VECTORISED (void, framesAndRemainders, (const float* __restrict delayMs, const float* __restrict cutWeight,
                                                 double fs, double hop, int fftSize, int maxFrames, int count,
                                                 int* __restrict frames, double* __restrict remainder,
                                                 float* __restrict halfTurns),
                     (delayMs, cutWeight, fs, hop, fftSize, maxFrames, count, frames, remainder, halfTurns))
{
    const double halfTurnsPerSample = 0.5 / fftSize;
    // The hop is a power of two: dividing by it and multiplying by its inverse
    // round alike, and the multiplication is many times cheaper.
    const double perHop = 1.0 / hop;
    for (int b = 0; b < count; ++b)
    {
        const double f = delayMs[b] * 0.001 * cutWeight[b] * fs * perHop;
        int n = (int) f;
        n += (f - n >= 0.5) ? 1 : 0;
        n = std::min (n, maxFrames);
        frames[b] = n;
        const double r = (f - n) * hop;
        remainder[b] = r;
        halfTurns[b] = (float) (r * halfTurnsPerSample);
    }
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

// For integratedTurns() to start from: every bin's own rotation -b r / N in
// turns (the DC bin's 0), and the step its delay's change from the bin below
// adds to the turns above it, (b - 1/2) times the change over N, within half
// a turn (0 where the delay does not change). Returns how many bins step.
FORKLINE_VECTORISED (int, ownTurnsAndSteps, (const int* __restrict frames, const double* __restrict remainder, double hop,
                                              int fftSize, int count, double* __restrict phase, double* __restrict step),
                     (frames, remainder, hop, fftSize, count, phase, step))
{
    const double binToTurns = 1.0 / fftSize;
    for (int b = 0; b < count; ++b)
        phase[b] = -(b * binToTurns) * remainder[b];
    phase[0] = 0.0; // the DC bin is real
    step[0] = step[1] = 0.0;
    // The step worked out for every bin and kept on the bits where the delay
    // differs: a step worked out only there would be a branch, which is not vectorised.
    int stepping = 0;
    for (int b = 2; b < count; ++b)
    {
        const double delay = frames[b] * hop + remainder[b], below = frames[b - 1] * hop + remainder[b - 1];
        const double turns = (b - 0.5) * (delay - below) * binToTurns;
        const double within = turns - nearestWhole (turns);
        uint64_t bits;
        std::memcpy (&bits, &within, sizeof bits);
        bits &= dsp::delayDiffers (delay, below) ? ~uint64_t { 0 } : uint64_t { 0 };
        std::memcpy (&step[b], &bits, sizeof bits);
        stepping += step[b] != 0.0 ? 1 : 0;
    }
    return stepping;
}

// integratedTurns() where no bin steps: every delayed bin adds no turns (as
// its loop adds them, + 0, so that a -0 comes out as there), and a stretch
// that runs into undelayed bins has no error to close. Every bin adds, the
// undelayed ones -0 (which changes nothing), so that the loop vectorises.
FORKLINE_VECTORISED (void, addNoTurns, (const int* __restrict frames, int count, double* __restrict phase),
                     (frames, count, phase))
{
    for (int b = 1; b < count; ++b)
    {
        // The sign bit set where undelayed: a choice between two constants is made by a branch.
        const uint64_t bits = (uint64_t) (frames[b] < 1 ? 1 : 0) << 63;
        double zero;
        std::memcpy (&zero, &bits, sizeof zero);
        phase[b] += zero;
    }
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
                      double* __restrict steps, double* __restrict phase) noexcept
{
    if (ownTurnsAndSteps (frames, remainder, hop, fftSize, count, phase, steps) == 0)
    {
        addNoTurns (frames, count, phase);
        return;
    }

    double added = 0.0;
    int stretchStart = -1;
    for (int b = 1; b < count; ++b)
    {
        const double step = steps[b];
        const double own = phase[b];
        if (frames[b] >= 1)
        {
            // Without a step `added` stays as it is: it is within half a turn already.
            if (step != 0.0)
            {
                added += step;
                added -= nearestWhole (added);
            }
            phase[b] = own + added;
            stretchStart = stretchStart < 0 ? b : stretchStart;
            continue;
        }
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
}

FORKLINE_VECTORISED (void, rotationsAndCorrections, (const int* __restrict quadrant, const float* __restrict turns,
                                                     const float* __restrict halfTurns, int count,
                                                     float* __restrict rotation, float* __restrict correction),
                     (quadrant, turns, halfTurns, count, rotation, correction))
{
    using dsp::cosPoly, dsp::sinPoly, dsp::twoPiF;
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

// Which loop every bin takes and its gains, before the time-domain loop's
// correction; returns the number of time-domain bins.
FORKLINE_VECTORISED (int, classifyFeedback, (const float* __restrict feedback, const int* __restrict frames,
                                             const double* __restrict remainder, double hop, int count,
                                             float* __restrict unrotatedFeedback, float* __restrict rotatedFeedback,
                                             float* __restrict timeDomainFeedback, float* __restrict timeDomainMask),
                     (feedback, frames, remainder, hop, count, unrotatedFeedback, rotatedFeedback, timeDomainFeedback,
                      timeDomainMask))
{
    int timeDomainBins = 0;
    for (int b = 0; b < count; ++b)
    {
        const double wholeDelay = frames[b] * hop;
        const bool whole = ! dsp::delayDiffers (wholeDelay + remainder[b], wholeDelay);
        const bool timeDomain = BinDelayTables::reachesTimeDomainLoop (feedback[b], frames[b]) & ! whole;
        unrotatedFeedback[b] = (! whole) & (! timeDomain) ? feedback[b] : 0.0f;
        rotatedFeedback[b] = whole ? feedback[b] : 0.0f;
        timeDomainFeedback[b] = timeDomain ? feedback[b] : 0.0f;
        timeDomainMask[b] = timeDomain ? 1.0f : 0.0f;
        timeDomainBins += timeDomain ? 1 : 0;
    }
    return timeDomainBins;
}

// How many time-domain bins have another remainder than r.
FORKLINE_VECTORISED (int, countOtherRemainders, (const double* __restrict remainder, const float* __restrict mask, double r,
                                                 int count),
                     (remainder, mask, r, count))
{
    int others = 0;
    for (int b = 0; b < count; ++b)
        others += (mask[b] != 0.0f) & (remainder[b] != r) ? 1 : 0;
    return others;
}

// The time-domain bins' feedback times one correction.
FORKLINE_VECTORISED (void, applyCorrection, (const float* __restrict feedback, const float* __restrict mask, double correction,
                                             int count, float* __restrict timeDomainFeedback),
                     (feedback, mask, correction, count, timeDomainFeedback))
{
    // Times the mask (1 or 0) rather than chosen by it: GCC keeps a chosen
    // product behind a branch, and the loop would not vectorise. The feedback
    // is never negative, so a masked bin gets +0 either way.
    for (int b = 0; b < count; ++b)
        timeDomainFeedback[b] = (float) (feedback[b] * correction) * mask[b];
}

// How many neighbouring pairs of time-domain bins read different whole frames.
FORKLINE_VECTORISED (int, countSteppingPairs, (const int* __restrict frames, const float* __restrict mask, int count),
                     (frames, mask, count))
{
    int pairs = 0;
    for (int b = 0; b + 1 < count; ++b)
        pairs += (frames[b] != frames[b + 1]) & (mask[b] != 0.0f) & (mask[b + 1] != 0.0f) ? 1 : 0;
    return pairs;
}

// How each bin feeds back. With a fraction of a frame to carry and at least
// `overlap` whole frames (memory frames are completed overlap - 1 frames late):
// through the time domain, at the feedback times the loop's correction for the
// remainder. With a fraction and fewer frames (delays shorter than about N):
// through the spectral loop unrotated, so the repeats after the first echo
// follow n hops apart. With a remainder that is only rounding: through the
// spectral loop, rotated. Returns the number of time-domain bins.
// With spray every bin's delay is its own, and a partial's bins come back from
// frames and remainders that have nothing in common: the frame is not shifted
// as a whole, the loop does not lose what the correction makes up for, and
// made up for it would gain about 0.2 dB a pass. Sprayed, the time-domain
// loop takes the feedback as it is.
int splitFeedback (const float* __restrict feedback, const int* __restrict frames, const double* __restrict remainder,
                   bool sprayed, int fftSize, int count, float* __restrict unrotatedFeedback, float* __restrict rotatedFeedback,
                   float* __restrict timeDomainFeedback, float* __restrict timeDomainMask) noexcept
{
    const int timeDomainBins = classifyFeedback (feedback, frames, remainder, fftSize / overlap, count, unrotatedFeedback,
                                                 rotatedFeedback, timeDomainFeedback, timeDomainMask);
    if (timeDomainBins == 0 || sprayed)
        return timeDomainBins;
    // Bins of a band share their remainder, and with it the loop's correction;
    // where every time-domain bin has the same one, they take it at once.
    int first = 0;
    while (timeDomainMask[first] == 0.0f)
        ++first;
    if (countOtherRemainders (remainder, timeDomainMask, remainder[first], count) == 0)
    {
        applyCorrection (feedback, timeDomainMask, TimeDomainFeedbackLoop::gainCorrection (remainder[first], fftSize), count,
                         timeDomainFeedback);
    }
    else
    {
        double lastRemainder = 0.0, lastCorrection = TimeDomainFeedbackLoop::gainCorrection (0.0, fftSize);
        for (int b = 0; b < count; ++b)
        {
            if (timeDomainMask[b] == 0.0f)
                continue;
            if (remainder[b] != lastRemainder)
            {
                lastRemainder = remainder[b];
                lastCorrection = TimeDomainFeedbackLoop::gainCorrection (lastRemainder, fftSize);
            }
            timeDomainFeedback[b] = (float) (feedback[b] * lastCorrection);
        }
    }
    // Where neighbours read different whole frames, a partial between them is
    // carried by both, and its frame comes back shifted by about the mean of
    // their remainders, not by either one: near half a hop they are +H/2 and
    // -H/2, and the partial is hardly shifted at all. The loop must not make
    // up for a loss the partial does not have (it would gain on every pass
    // there), so both bins of such a pair take the smaller correction.
    // The DC bin is never rotated: what comes back of it is shifted as bin 1 shifts it.
    if (count > 1 && timeDomainMask[0] != 0.0f && timeDomainMask[1] != 0.0f && frames[0] == frames[1])
        timeDomainFeedback[0] = std::min (timeDomainFeedback[0], (float) (feedback[0] * TimeDomainFeedbackLoop::gainCorrection (0.5 * (remainder[0] + remainder[1]), fftSize)));
    if (countSteppingPairs (frames, timeDomainMask, count) == 0)
        return timeDomainBins;
    for (int b = 0; b + 1 < count; ++b)
    {
        if (frames[b] == frames[b + 1] || timeDomainMask[b] == 0.0f || timeDomainMask[b + 1] == 0.0f)
            continue;
        const double between = TimeDomainFeedbackLoop::gainCorrection (0.5 * (remainder[b] + remainder[b + 1]), fftSize);
        for (const int k : { b, b + 1 })
            timeDomainFeedback[k] = std::min (timeDomainFeedback[k], (float) (feedback[k] * between));
    }
    return timeDomainBins;
}
} // namespace

void BinDelayTables::prepare()
{
    binDelayMs.resize (maxNumBins);
    binRemainder.resize (maxNumBins);
    binTurnSteps.resize (maxNumBins);
    binPhase.resize (maxNumBins);
    binQuadrant.resize (maxNumBins);
    binTurns.resize (maxNumBins);
    binHalfTurns.resize (maxNumBins);
    reset();
}

void BinDelayTables::reset() noexcept
{
    binDelayFrames.assign (maxNumBins, 0);
    binRotation.assign (maxNumBins, { 1.0f, 0.0f });
    binCorrection.assign (maxNumBins, 1.0f);
    delayRuns.assign (maxNumBins, {});
    numDelayRuns = 0;
    binUnrotatedFeedback.assign (maxNumBins, 0.0f);
    binRotatedFeedback.assign (maxNumBins, 0.0f);
    binTimeDomainFeedback.assign (maxNumBins, 0.0f);
    binTakesTimeDomainLoop.assign (maxNumBins, 0.0f);
    timeDomainBins = 0;
    sprayed = false;
}

float BinDelayTables::sprayFraction (int bin, int side) noexcept
{
    // A 32-bit integer mix of the bin and the side; its top 24 bits are the
    // fraction, exact in a float.
    uint32_t h = (uint32_t) bin * 2u + (uint32_t) (side & 1) + 0x9e3779b9u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return (float) (h >> 8) * (1.0f / 16777216.0f);
}

void BinDelayTables::update (const BandMap& bandMap, const float* bandValues, int side, float sprayMs,
                             const float* cutWeight, const float* feedback, const FrameGeometry& g) noexcept
{
    float* delayMs = binDelayMs.data();
    bandMap.interpolate (bandValues, side, delayMs, [] (int, float ms) { return juce::jlimit (0.0f, maxDelayMs, ms); });
    if (sprayMs > 0.0f)
        for (int b = 0; b < g.numBins; ++b)
            delayMs[b] += sprayMs * sprayFraction (b, side);

    jassert (juce::isPowerOfTwo (g.hop)); // framesAndRemainders() multiplies by its inverse
    framesAndRemainders (delayMs, cutWeight, g.sampleRate, g.hop, g.fftSize, g.maxDelayFrames, g.numBins,
                         binDelayFrames.data(), binRemainder.data(), binHalfTurns.data());
    integratedTurns (binDelayFrames.data(), binRemainder.data(), g.hop, g.fftSize, g.numBins, binTurnSteps.data(),
                     binPhase.data());
    quarterTurns (binPhase.data(), g.numBins, binQuadrant.data(), binTurns.data());
    rotationsAndCorrections (binQuadrant.data(), binTurns.data(), binHalfTurns.data(), g.numBins,
                             reinterpret_cast<float*> (binRotation.data()), binCorrection.data());
    sprayed = sprayMs > 0.0f;
    timeDomainBins = splitFeedback (feedback, binDelayFrames.data(), binRemainder.data(), sprayed, g.fftSize, g.numBins,
                                    binUnrotatedFeedback.data(), binRotatedFeedback.data(), binTimeDomainFeedback.data(),
                                    binTakesTimeDomainLoop.data());
    updateDelayRuns (g.numBins);
}

void BinDelayTables::copyFrom (const BinDelayTables& other, int numBins) noexcept
{
    std::copy_n (other.binDelayFrames.begin(), numBins, binDelayFrames.begin());
    std::copy_n (other.binRemainder.begin(), numBins, binRemainder.begin());
    std::copy_n (other.binRotation.begin(), numBins, binRotation.begin());
    std::copy_n (other.binCorrection.begin(), numBins, binCorrection.begin());
    std::copy_n (other.delayRuns.begin(), other.numDelayRuns, delayRuns.begin());
    numDelayRuns = other.numDelayRuns;
    std::copy_n (other.binUnrotatedFeedback.begin(), numBins, binUnrotatedFeedback.begin());
    std::copy_n (other.binRotatedFeedback.begin(), numBins, binRotatedFeedback.begin());
    std::copy_n (other.binTimeDomainFeedback.begin(), numBins, binTimeDomainFeedback.begin());
    std::copy_n (other.binTakesTimeDomainLoop.begin(), numBins, binTakesTimeDomainLoop.begin());
    timeDomainBins = other.timeDomainBins;
    sprayed = other.sprayed;
}

MotionHold::Tables BinDelayTables::forMotion (const float* feedback) noexcept
{
    return { binDelayFrames.data(), binRemainder.data(), feedback, reinterpret_cast<float*> (binRotation.data()),
             binCorrection.data(), binUnrotatedFeedback.data(), binRotatedFeedback.data(), binTimeDomainFeedback.data(),
             binTakesTimeDomainLoop.data(), &timeDomainBins, ! sprayed };
}

void BinDelayTables::updateDelayRuns (int numBins) noexcept
{
    // Eight bins at a time: where none starts a run they are passed at once;
    // otherwise without branches, as while the tables move runs start at
    // unpredictable bins.
    const int* frames = binDelayFrames.data();
    auto* runs = delayRuns.data();
    runs[0].begin = 0;
    int count = 1;
    const auto startsAt = [&] (int b)
    {
        runs[count].begin = b; // kept only if a run starts here
        count += frames[b] != frames[b - 1] ? 1 : 0;
    };
    int b = 1;
    for (; b + 8 <= numBins; b += 8)
    {
        int starts = 0;
        for (int k = 0; k < 8; ++k)
            starts |= frames[b + k] != frames[b + k - 1] ? 1 : 0;
        for (int k = 0; starts != 0 && k < 8; ++k)
            startsAt (b + k);
    }
    for (; b < numBins; ++b)
        startsAt (b);
    for (int r = 0; r < count; ++r)
    {
        runs[r].end = r + 1 < count ? runs[r + 1].begin : numBins;
        runs[r].delay = frames[runs[r].begin];
    }
    numDelayRuns = count;
}

BinDelayTables::View BinDelayTables::inspect() const noexcept
{
    return { binDelayFrames, binRotation, binCorrection, delayRuns, numDelayRuns, binUnrotatedFeedback,
             binRotatedFeedback, binTimeDomainFeedback, binTakesTimeDomainLoop, timeDomainBins };
}
} // namespace forkline
