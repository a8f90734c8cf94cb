// The passes of MotionHold: see MotionPasses.h and MotionHold.h.
#include "engine/MotionPasses.h"
#include "engine/BinDelayTables.h"
#include "engine/StftFraming.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include "engine/Vectorise.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace forkline::motion
{
namespace
{
using dsp::pi;

const auto steadyCosSquared = (float) (std::cos (steadyTurn) * std::cos (steadyTurn));

// A rotation brought back to unit length (without the library's overflow-safe hypot).
inline std::complex<float> unit (std::complex<float> z) noexcept
{
    const float g = 1.0f / std::sqrt (std::norm (z));
    return { z.real() * g, z.imag() * g };
}

// a b and a conj(b), rounded as the library rounds them, without its recovery
// of a NaN product (a branch on every product; these never see an infinity).
// `value` where the mask `take` is all ones, `otherwise` where it is zero,
// chosen on the bits: a loop that chooses between two loads is not vectorised.
inline float chooseOnBits (uint32_t take, float value, float otherwise) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &value, sizeof x);
    std::memcpy (&y, &otherwise, sizeof y);
    x = (x & take) | (y & ~take);
    float chosen;
    std::memcpy (&chosen, &x, sizeof chosen);
    return chosen;
}

inline std::complex<float> times (std::complex<float> a, std::complex<float> b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

inline std::complex<float> timesConj (std::complex<float> a, std::complex<float> b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline std::complex<float> tableRotation (const Tables& t, int b) noexcept
{
    return { t.rotation[2 * b], t.rotation[2 * b + 1] };
}

// The output's correction for a remainder r: 1 / cos (pi r / N).
inline float correctionFor (float remainder, int fftSize) noexcept
{
    return (float) (1.0 / std::cos (pi * remainder / fftSize));
}

inline float binPower (const float* row, int b) noexcept
{
    return row[2 * b] * row[2 * b] + row[2 * b + 1] * row[2 * b + 1];
}

// The memory rows a partial's advance is measured on: frames s, s - 1, ...,
// s - steadyHops - 1, or none where the ring no longer (or not yet) holds them
// all. Bins that share a source share these.
struct SourceRows
{
    int64_t frame = -1;
    bool usable = false;
    std::array<const float*, steadyHops + 2> rows {};
};

void findSourceRows (SourceRows& r, const DelayMemoryView& m, int64_t s) noexcept
{
    r.frame = s;
    r.usable = m.holds (s - (steadyHops + 1));
    if (r.usable)
        for (int k = 0; k < steadyHops + 2; ++k)
            r.rows[(size_t) k] = m.row (s - k);
}

// Where the source's frames step, a partial's phase advance in one hop (a unit
// rotation), measured at bin p between memory frames s - 1 and s; zero where
// p's advance has not stayed steady over the hops before (noise).
std::complex<float> advanceOf (const SourceRows& r, int p) noexcept
{
    if (! r.usable)
        return {};
    const auto at = [&] (int k) { const float* row = r.rows[(size_t) k]; return std::complex<float> (row[2 * p], row[2 * p + 1]); };
    const auto z = timesConj (at (0), at (1));
    if (std::norm (z) <= 0.0f)
        return {};
    // |arg (later / earlier)| < steadyTurn, without the arctangent.
    auto later = z;
    for (int k = 1; k <= steadyHops; ++k)
    {
        const auto earlier = timesConj (at (k), at (k + 1));
        const auto w = timesConj (later, earlier);
        if (w.real() <= 0.0f || w.real() * w.real() < steadyCosSquared * std::norm (w))
            return {};
        later = earlier;
    }
    return unit (z);
}

// Anchored for a transient: the exact delay, moved on by what it will have
// moved while the transient's frames are played (at most half a hop, and
// within the memory).
void anchorAhead (const Tables& t, DelayTrack& track, HeldValues& held, size_t i, int maxFrames, int fftSize) noexcept
{
    const auto b = (int) i;
    const double hop = fftSize / overlap;
    const double lead = std::clamp (onsetLead * track.velocity[i], -0.5 * hop, 0.5 * hop);
    const double exactRemainder = t.remainder[b];
    double r = exactRemainder + lead;
    const int whole = (int) std::floor (r / hop + 0.5);
    const int n = t.frames[b] + whole;
    r -= whole * hop;
    anchor (held, i, t);
    track.playedFrames[i] = t.frames[b];
    if (lead == 0.0 || n < 1 || n > maxFrames)
        return;
    held.rotation[i] = unit (held.rotation[i] * std::complex<float> (std::polar (1.0, -2.0 * pi * b * (r - exactRemainder) / fftSize)));
    hold (held, i, (float) r, fftSize);
    track.playedFrames[i] = n;
}

FORKLINE_VECTORISED (int, turnsOf,
                     (const int* __restrict frames, const double* __restrict remainder, const int* __restrict playedFrames,
                      const float* __restrict lastRemainder, const BinMode* __restrict mode, int count, float hop,
                      float radiansPerSample, float threshold, Turn* __restrict turns),
                     (frames, remainder, playedFrames, lastRemainder, mode, count, hop, radiansPerSample, threshold, turns))
{
    int any = 0;
    for (int b = 0; b < count; ++b)
    {
        const float change = (float) (frames[b] - playedFrames[b]) * hop + ((float) remainder[b] - lastRemainder[b]);
        const float turn = std::abs (radiansPerSample * (float) b * change);
        const int playsExact = (mode[b] == BinMode::exact ? 1 : 0) | (mode[b] == BinMode::follows ? 1 : 0);
        const int c = playsExact * ((turn > 2.0f * threshold ? 1 : 0) + (turn > threshold ? 1 : 0));
        turns[b] = (Turn) c;
        any |= c == (int) Turn::between ? 1 : 0;
    }
    return any;
}

FORKLINE_VECTORISED (void, playHeldValues,
                     (const uint32_t* __restrict plays, const float* __restrict heldRotation,
                      const float* __restrict heldCorrection, const float* __restrict heldLoopCorrection,
                      const int* __restrict playedFrames, const int* __restrict exactFrames,
                      const float* __restrict feedback, int count,
                      float* __restrict rotation, float* __restrict correction, int* __restrict frames,
                      float* __restrict spectralFeedback, float* __restrict rotatedFeedback,
                      float* __restrict loopFeedback, float* __restrict loop, float* __restrict exactRotation,
                      float* __restrict exactCorrection, float* __restrict exactSpectralFeedback,
                      float* __restrict exactRotatedFeedback, float* __restrict exactLoopFeedback,
                      float* __restrict exactLoop, float* __restrict heldLoopFeedback, int* __restrict totals),
                     (plays, heldRotation, heldCorrection, heldLoopCorrection, playedFrames, exactFrames, feedback, count, rotation,
                      correction, frames, spectralFeedback, rotatedFeedback, loopFeedback, loop, exactRotation,
                      exactCorrection, exactSpectralFeedback, exactRotatedFeedback, exactLoopFeedback, exactLoop,
                      heldLoopFeedback, totals))
{
    // Products first, in a loop of their own: one that may be skipped is not
    // vectorised (it could trap).
    for (int b = 0; b < count; ++b)
        heldLoopFeedback[b] = feedback[b] * heldLoopCorrection[b];
    // The exact values aside, and the played ones in their place, in two loops
    // (the rotation and its correction, then the frames and the feedback): in
    // one, the many rows would not fit the registers. The choice is made on
    // the bits, so that every store is made whatever the bin (a loop that may
    // skip a store is not vectorised).
    const auto keepOf = [plays] (int b) { return plays[b] != 0 ? 0xffffffffu : 0u; };
    const auto pick = chooseOnBits; // the held value where kept, else the exact one
    for (int b = 0; b < count; ++b)
    {
        const uint32_t keep = keepOf (b);
        const float re = rotation[2 * b], im = rotation[2 * b + 1], c = correction[b];
        exactRotation[2 * b] = re;
        exactRotation[2 * b + 1] = im;
        exactCorrection[b] = c;
        rotation[2 * b] = pick (keep, heldRotation[2 * b], re);
        rotation[2 * b + 1] = pick (keep, heldRotation[2 * b + 1], im);
        correction[b] = pick (keep, heldCorrection[b], c);
    }
    int loopBins = 0, changed = 0;
    for (int b = 0; b < count; ++b)
    {
        const uint32_t keep = keepOf (b);
        const float sp = spectralFeedback[b], ro = rotatedFeedback[b], lf = loopFeedback[b], lo = loop[b];
        exactSpectralFeedback[b] = sp;
        exactRotatedFeedback[b] = ro;
        exactLoopFeedback[b] = lf;
        exactLoop[b] = lo;
        const int n = exactFrames[b], u = playedFrames[b];
        const float fb = feedback[b];
        // A held bin's remainder is never only rounding: with feedback, it
        // takes the time-domain loop wherever the loop can reach its frames.
        const bool timeDomain = BinDelayTables::reachesTimeDomainLoop (fb, u);
        frames[b] = (int) (((uint32_t) u & keep) | ((uint32_t) n & ~keep));
        spectralFeedback[b] = pick (keep, timeDomain ? 0.0f : fb, sp);
        rotatedFeedback[b] = pick (keep, 0.0f, ro);
        loopFeedback[b] = pick (keep, timeDomain ? heldLoopFeedback[b] : 0.0f, lf);
        const float played = pick (keep, timeDomain ? 1.0f : 0.0f, lo);
        loop[b] = played;
        loopBins += played > 0.0f ? 1 : 0;
        changed += ((keep != 0) & (u != n)) ? 1 : 0;
    }
    totals[0] = loopBins;
    totals[1] = changed;
}
// A bin whose step waits looks for onsets where the step will take it: it
// is anchored in the same hop as the bins that stepped.
constexpr int noFrame = -1;
FORKLINE_VECTORISED (void, framesReadOf,
                     (const BinMode* __restrict mode, const uint8_t* __restrict late, const int* __restrict exactFrames,
                      const int* __restrict playedFrames, int count, int* __restrict framesRead),
                     (mode, late, exactFrames, playedFrames, count, framesRead))
{
    for (int b = 0; b < count; ++b)
    {
        // On the bits: a choice between two loads is not vectorised.
        const int waits = -(int) (late[b] > 0), still = -(int) (mode[b] == BinMode::exact);
        const int n = (exactFrames[b] & waits) | (playedFrames[b] & ~waits);
        framesRead[b] = (noFrame & still) | (n & ~still);
    }
}

// The end of the stretch of bins from `begin` on that read the frame `begin` reads.
FORKLINE_VECTORISED (int, sameFrameEnd, (const int* __restrict framesRead, int begin, int count), (framesRead, begin, count))
{
    typedef int Eight __attribute__ ((vector_size (32)));
    const int n = framesRead[begin];
    int end = begin + 1;
    // Eight bins at a time while all of them read the same frame.
    for (; end + 8 <= count; end += 8)
    {
        Eight frames;
        std::memcpy (&frames, framesRead + end, sizeof frames);
        const Eight differ = frames != n;
        uint64_t words[4];
        std::memcpy (words, &differ, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break;
    }
    while (end < count && framesRead[end] == n)
        ++end;
    return end;
}

// The powers of bins [begin, begin + count), which read the memory rows given
// (none: silence; none ahead: the power now), and the recent high of a bin
// not measured yet.
FORKLINE_VECTORISED (void, measurePowers,
                     (const float* __restrict rowNow, const float* __restrict rowAhead, int begin, int count,
                      float* __restrict now, float* __restrict smoothed, uint8_t* __restrict measured),
                     (rowNow, rowAhead, begin, count, now, smoothed, measured))
{
    const float* x = rowNow != nullptr ? rowNow + 2 * begin : nullptr;
    const float* y = rowAhead != nullptr ? rowAhead + 2 * begin : x;
    now += begin;
    smoothed += begin;
    measured += begin;
    for (int b = 0; b < count; ++b)
    {
        const float e = x != nullptr ? x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1] : 0.0f;
        const float ahead = y != nullptr ? y[2 * b] * y[2 * b] + y[2 * b + 1] * y[2 * b + 1] : e;
        now[b] = std::max (e, ahead);
        smoothed[b] = measured[b] == 0 ? e : smoothed[b];
        measured[b] = 1;
    }
}

// Where a moving bin's group saw no onset: its recent high falls on from its
// power now, and a transient passing runs on by a frame. True if some such
// bin steps its whole frames. Choices on the bits, as in playHeldValues().
FORKLINE_VECTORISED (bool, passCalmFrame,
                     (const BinMode* __restrict mode, const uint8_t* __restrict calm, const float* __restrict now, int count,
                      float* __restrict smoothed, uint8_t* __restrict transient, const int* __restrict steps),
                     (mode, calm, now, count, smoothed, transient, steps))
{
    int stepping = 0;
    for (int b = 0; b < count; ++b)
    {
        const bool passes = (calm[b] != 0) & (mode[b] != BinMode::exact);
        const uint32_t keep = passes ? 0u : 0xffffffffu;
        const float fallen = std::max (now[b], smoothed[b] * powerDecay);
        uint32_t x, y;
        std::memcpy (&x, &fallen, sizeof x);
        std::memcpy (&y, &smoothed[b], sizeof y);
        x = (y & keep) | (x & ~keep);
        std::memcpy (&smoothed[b], &x, sizeof x);
        const int tr = transient[b];
        const int ran = tr > 0 ? tr - 1 : 0;
        transient[b] = (uint8_t) ((tr & (int) keep) | (ran & ~(int) keep));
        stepping |= steps[b] & ~(int) keep;
    }
    return stepping != 0;
}

// The case of most bins while a delay sweeps: held (or gliding), moved
// again, no transient passing. Such a bin is held on, and its step of whole
// frames waits for its block's turn or is taken; every other bin is left as it
// was, flagged in `caseByCase` for followDelays() to follow one by one (which
// works its velocity out again). In two loops, each of which vectorises:
// first the exact delay followed, then the hold and the step. Choices are
// made on the bits, so that every store is made whatever the bin (a loop that
// may skip a store is not vectorised).
FORKLINE_VECTORISED (void, followSweepingDelays,
                     (const int* __restrict frames, const double* __restrict remainder, int count, double hop,
                      const BinMode* __restrict mode, const uint8_t* __restrict transient, int* __restrict exactFrames,
                      float* __restrict exactRemainder, float* __restrict velocity, uint8_t* __restrict caseByCase),
                     (frames, remainder, count, hop, mode, transient, exactFrames, exactRemainder, velocity, caseByCase))
{
    for (int b = 0; b < count; ++b)
    {
        const int n = frames[b], before = exactFrames[b];
        const auto r = (float) remainder[b];
        const float previous = exactRemainder[b];
        const bool moved = (n != before) | (r != previous);
        const bool holding = (mode[b] == BinMode::held) | (mode[b] == BinMode::gliding);
        const bool sweeping = holding & (n >= 1) & moved & (transient[b] == 0);
        velocity[b] = (float) ((n - before) * hop + (r - previous));
        exactFrames[b] = sweeping ? n : before;
        exactRemainder[b] = sweeping ? r : previous;
        caseByCase[b] = sweeping ? 0 : 1;
    }
}

FORKLINE_VECTORISED (int, holdOnWhereSweeping,
                     (const int* __restrict frames, const uint8_t* __restrict caseByCase, int count,
                      int* __restrict playedFrames, int* __restrict steps, BinMode* __restrict mode,
                      uint8_t* __restrict stillFrames, uint8_t* __restrict late),
                     (frames, caseByCase, count, playedFrames, steps, mode, stillFrames, late))
{
    int heldOn = 0;
    for (int b = 0; b < count; ++b)
    {
        const int n = frames[b], played = playedFrames[b], l = late[b];
        const bool sweeping = caseByCase[b] == 0;
        const bool waits = (n != played) & (l < staggerSlotOf (b));
        // All ones where the bin sweeps, where it takes its step, where the step waits.
        const int sweep = -(int) sweeping, take = -(int) (sweeping & ! waits), wait = -(int) waits;
        steps[b] = (n - played) & take;
        playedFrames[b] = (n & take) | (played & ~take);
        late[b] = (uint8_t) ((((l + 1) & wait) & sweep) | (l & ~sweep));
        stillFrames[b] = (uint8_t) (stillFrames[b] & ~sweep);
        mode[b] = (BinMode) (((int) mode[b] & ~sweep) | ((int) BinMode::held & sweep));
        heldOn -= sweep;
    }
    return heldOn;
}

// The case of most bins while a delay stands still or moves only elsewhere:
// exact, and its exact delay where it was. Such a bin plays the exact values
// again (whole frames, rotation and remainder); it is no longer flagged in
// `caseByCase`. Its velocity is followSweepingDelays()'s (0), its step
// holdOnWhereSweeping()'s (none). Every store is made whatever the bin, so
// that the loop vectorises.
FORKLINE_VECTORISED (void, playExactWhereStill,
                     (const int* __restrict frames, const double* __restrict remainder, const float* __restrict exactRotation,
                      const BinMode* __restrict mode, const int* __restrict exactFrames,
                      const float* __restrict exactRemainder, int count, uint8_t* __restrict caseByCase,
                      int* __restrict playedFrames, float* __restrict heldRotation, float* __restrict heldRemainder),
                     (frames, remainder, exactRotation, mode, exactFrames, exactRemainder, count, caseByCase, playedFrames,
                      heldRotation, heldRemainder))
{
    for (int b = 0; b < count; ++b)
    {
        const int n = frames[b];
        const auto r = (float) remainder[b];
        const bool still = (caseByCase[b] != 0) & (mode[b] == BinMode::exact) & (n == exactFrames[b])
                           & (r == exactRemainder[b]);
        const uint32_t take = still ? 0xffffffffu : 0u;
        caseByCase[b] = (uint8_t) (caseByCase[b] & ~take);
        playedFrames[b] = (int) (((uint32_t) n & take) | ((uint32_t) playedFrames[b] & ~take));
        heldRotation[2 * b] = chooseOnBits (take, exactRotation[2 * b], heldRotation[2 * b]);
        heldRotation[2 * b + 1] = chooseOnBits (take, exactRotation[2 * b + 1], heldRotation[2 * b + 1]);
        heldRemainder[b] = chooseOnBits (take, r, heldRemainder[b]);
    }
}

// Which bins play held values this frame: every bin not exact, except one
// that follows the exact rotation with its own whole frames. Returns the
// bins not exact, and counts those that follow or glide in `following`.
FORKLINE_VECTORISED (int, whichPlayHeld,
                     (const BinMode* __restrict mode, const int* __restrict playedFrames, const int* __restrict frames,
                      int count, uint32_t* __restrict plays, int* __restrict following),
                     (mode, playedFrames, frames, count, plays, following))
{
    int notExact = 0, special = 0;
    for (int b = 0; b < count; ++b)
    {
        const bool moving = mode[b] != BinMode::exact;
        const bool follows = mode[b] == BinMode::follows;
        plays[b] = (uint32_t) (moving & (! follows | (playedFrames[b] != frames[b])));
        notExact += moving ? 1 : 0;
        special += (follows | (mode[b] == BinMode::gliding)) ? 1 : 0;
    }
    *following = special;
    return notExact;
}
} // namespace

void hold (HeldValues& held, size_t i, float remainder, int fftSize) noexcept
{
    held.remainder[i] = remainder;
    held.correction[i] = correctionFor (remainder, fftSize);
    held.loopCorrectionKnown[i] = 0;
}

void anchor (HeldValues& held, size_t i, const Tables& t) noexcept
{
    const auto b = (int) i;
    held.rotation[i] = tableRotation (t, b);
    held.remainder[i] = (float) t.remainder[b];
    held.correction[i] = t.correction[b];
    held.loopCorrectionKnown[i] = 0;
}

bool classifyTurns (const Tables& t, const DelayTrack& track, BinModes& modes, int numBins, int fftSize) noexcept
{
    const auto hop = (float) (fftSize / overlap);
    const auto radiansPerSample = (float) (2.0 * pi / fftSize);
    return turnsOf (t.frames, t.remainder, track.playedFrames.data(), track.exactRemainder.data(), modes.mode.data(), numBins,
                    hop, radiansPerSample, (float) holdThreshold, modes.turn.data())
           != 0;
}

// Where held bins meet exact ones, a partial whose bins fell on both sides
// would beat with itself: its exact bins follow the delay's pitch bend and its
// held ones do not (a 330 Hz tone at N = 1024, its bins 7 and 8 on either
// side, dipped by 9 dB). So in each run of bins that turn by between one and
// two times holdThreshold, the held ones start at a valley of the spectrum:
// the lowest bin 20 dB under the run's strongest, or failing one, the run's
// weakest, where that is 3 dB under the held bin above (the meeting moves down
// no further than that, or it would creep down through every partial of a
// dense chord). The bins left exact turn by at most twice holdThreshold, and
// lose at most 0.9 dB in the overlap.
void placeMeetings (BinModes& modes, const BinPowers& powers, int numBins) noexcept
{
    const auto& mode = modes.mode;
    const auto& power = powers.smoothed;
    auto& turn = modes.turn;
    for (int b = 0; b < numBins;)
    {
        b = (int) (std::find (turn.begin() + b, turn.begin() + numBins, Turn::between) - turn.begin());
        if (b == numBins)
            break;
        // The run [b, end): its weakest and strongest bins, where every one has
        // been measured (a bin that has only just started moving, or lies in
        // silence, has not: the run waits for it).
        int end = b, weakest = -1;
        float strongest = 0.0f;
        bool known = true;
        for (; end < numBins && turn[(size_t) end] == Turn::between; ++end)
        {
            const auto i = (size_t) end;
            known = known && mode[i] == BinMode::follows && powers.measured[i] != 0 && power[i] > 0.0f;
            if (known && (weakest < 0 || power[i] <= power[(size_t) weakest]))
                weakest = end;
            strongest = known ? std::max (strongest, power[i]) : strongest;
        }
        bool clean = false;
        for (int k = b; known && k < end && ! clean; ++k)
            if (power[(size_t) k] <= 0.01f * strongest)
            {
                weakest = k;
                clean = true;
            }
        // The power of the bin above the run where it holds already or starts
        // holding now (unknown if it has only just started moving: taken as
        // loud); none where it plays the exact rotation on.
        std::optional<float> edge;
        if (end < numBins)
        {
            const auto e = (size_t) end;
            if (mode[e] == BinMode::held || mode[e] == BinMode::gliding)
                edge = power[e];
            else if (turn[e] == Turn::large)
                edge = mode[e] == BinMode::follows && powers.measured[e] != 0 ? power[e] : std::numeric_limits<float>::max();
        }
        const bool moves = known && edge.has_value() && (clean || power[(size_t) weakest] < 0.5f * *edge);
        for (int k = b; k < end; ++k)
            turn[(size_t) k] = moves && k >= weakest ? Turn::large : Turn::small;
        b = end;
    }
}

bool followDelays (const Tables& t, DelayTrack& track, BinModes& modes, BinPowers& powers, HeldValues& held, int numBins,
                   int fftSize) noexcept
{
    const int hop = fftSize / overlap;
    // The rows as plain pointers: a store to a byte row (the counters) could
    // otherwise alias anything, and every other row would be loaded again.
    const int* __restrict frames = t.frames;
    const double* __restrict remainder = t.remainder;
    const float* __restrict exactRotation = t.rotation;
    int* __restrict exactFrames = track.exactFrames.data();
    float* __restrict exactRemainder = track.exactRemainder.data();
    int* __restrict playedFrames = track.playedFrames.data();
    float* __restrict velocity = track.velocity.data();
    int* __restrict steps = track.steps.data();
    BinMode* __restrict mode = modes.mode.data();
    const Turn* __restrict turn = modes.turn.data();
    uint8_t* __restrict stillFrames = modes.stillFrames.data();
    uint8_t* __restrict late = modes.late.data();
    uint8_t* __restrict transient = modes.transient.data();
    uint8_t* __restrict measured = powers.measured.data();
    std::complex<float>* __restrict heldRotation = held.rotation.data();
    float* __restrict heldRemainder = held.remainder.data();
    float* __restrict heldCorrection = held.correction.data();
    uint8_t* __restrict loopCorrectionKnown = held.loopCorrectionKnown.data();

    // A bin that plays the exact values of the tables again.
    const auto playExact = [&] (size_t i, int n, float r)
    {
        mode[i] = BinMode::exact;
        playedFrames[i] = n;
        heldRotation[i] = { exactRotation[2 * i], exactRotation[2 * i + 1] };
        heldRemainder[i] = r;
    };
    // Holds the rotation it played last (see hold()).
    const auto holdFrom = [&] (size_t i, float previousRemainder)
    {
        heldRemainder[i] = previousRemainder;
        heldCorrection[i] = correctionFor (previousRemainder, fftSize);
        loopCorrectionKnown[i] = 0;
    };

    const uint8_t* caseByCase = modes.caseByCase.data();
    followSweepingDelays (frames, remainder, numBins, (double) hop, mode, transient, exactFrames, exactRemainder, velocity,
                          modes.caseByCase.data());
    const int heldOn = holdOnWhereSweeping (frames, caseByCase, numBins, playedFrames, steps, mode, stillFrames, late);
    bool anyMoving = heldOn > 0;
    const int flagged = numBins - heldOn;
    // Where most bins are left to follow one by one (most of them exact and
    // still, as while a delay stands or only some bands move), the still exact
    // ones are played at once; while delays sweep, the pass would cost more than it saves.
    if (2 * flagged >= numBins)
        playExactWhereStill (frames, remainder, exactRotation, mode, exactFrames, exactRemainder, numBins,
                             modes.caseByCase.data(), playedFrames, reinterpret_cast<float*> (heldRotation), heldRemainder);
    for (int b = 0; b < numBins; ++b)
    {
        // Past eight swept bins at a time: while the delays sweep, most are.
        uint64_t eight = 0;
        while (b + 8 <= numBins && (std::memcpy (&eight, caseByCase + b, sizeof eight), eight == 0))
            b += 8;
        if (b == numBins || caseByCase[b] == 0)
            continue;
        const auto i = (size_t) b;
        const int n = frames[b];
        const auto r = (float) remainder[b];
        const float previousRemainder = exactRemainder[i];
        const int exactFramesBefore = exactFrames[i];
        const bool moved = n != exactFramesBefore || r != previousRemainder;
        velocity[i] = (float) ((n - exactFramesBefore) * (double) hop + (r - previousRemainder));
        exactFrames[i] = n;
        exactRemainder[i] = r;
        steps[i] = 0;
        auto md = mode[i];
        const bool large = turn[i] == Turn::large;
        if (md == BinMode::exact)
        {
            // A bin whose rotation turns little in a hop follows the exact one:
            // its overlapping frames stay nearly in phase, and it keeps its
            // timing. It is watched for onsets all the same, so that it keeps
            // its whole frames while a transient passes (the DC bin has no
            // rotation to carry them, and stays exact).
            if (moved && (large || b > 0) && n >= 1 && playedFrames[i] >= 1)
            {
                md = large ? BinMode::held : BinMode::follows;
                if (large)
                    holdFrom (i, previousRemainder);
                stillFrames[i] = 0;
                transient[i] = 0;
                late[i] = 0;
                measured[i] = 0; // measured afresh
            }
            else
            {
                playExact (i, n, r);
                continue;
            }
        }
        else if (n < 1)
        {
            playExact (i, n, r);
            continue;
        }
        else if (md == BinMode::follows && moved && playedFrames[i] == exactFramesBefore && large)
        {
            // Turning faster now: held from the rotation it played last.
            md = BinMode::held;
            holdFrom (i, previousRemainder);
            stillFrames[i] = 0;
            measured[i] = 0;
        }
        else if (moved)
        {
            md = md == BinMode::follows ? BinMode::follows : BinMode::held;
            stillFrames[i] = 0;
        }
        else
        {
            stillFrames[i] = (uint8_t) std::min<int> (stillFrames[i] + 1, settleFrames);
            const bool settled = stillFrames[i] >= settleFrames && playedFrames[i] == n;
            if (settled && md == BinMode::held)
                md = BinMode::gliding;
            if (settled && md == BinMode::follows && transient[i] == 0)
            {
                playExact (i, n, r);
                continue;
            }
        }
        // A transient passing keeps its frames: a step now would repeat or drop
        // part of it. (A bin that follows the exact rotation keeps them while
        // the exact remainder, carried from there, stays within 3/4 of a hop.)
        const bool keepsFrames = transient[i] != 0
                                 && (md != BinMode::follows || std::abs ((n - playedFrames[i]) * (double) hop + r) <= 0.75 * hop);
        if (! keepsFrames)
        {
            if (n != playedFrames[i] && md != BinMode::follows && late[i] < staggerSlotOf (b))
                ++late[i];
            else
            {
                late[i] = 0;
                steps[i] = n - playedFrames[i];
                playedFrames[i] = n;
            }
        }
        mode[i] = md;
        anyMoving = true;
    }
    return anyMoving;
}

namespace
{
// Each whole onset group's power now and recent high, summed over its moving
// bins in order, and whether any of them moves.
FORKLINE_VECTORISED (void, groupPowers, (const BinMode* __restrict mode, const float* __restrict now,
                                         const float* __restrict smoothed, int groups, float* __restrict ahead,
                                         float* __restrict high, uint8_t* __restrict moving),
                     (mode, now, smoothed, groups, ahead, high, moving))
{
    // Eight groups at a time: their 8 x 8 bins as eight rows, masked where
    // exact and turned about, so that column k holds bin k of every group
    // and the sums run down the columns, in each group's order.
    typedef float Row __attribute__ ((vector_size (32)));
    typedef int Lanes __attribute__ ((vector_size (32)));
    const auto turnAbout = [] (Row* r)
    {
        Row t[8], u[8];
        for (int k = 0; k < 8; k += 2)
        {
            t[k] = __builtin_shuffle (r[k], r[k + 1], Lanes { 0, 8, 1, 9, 4, 12, 5, 13 });
            t[k + 1] = __builtin_shuffle (r[k], r[k + 1], Lanes { 2, 10, 3, 11, 6, 14, 7, 15 });
        }
        // u[k + c] holds columns c and c + 4 of rows k to k + 3.
        for (int k = 0; k < 8; k += 4)
            for (int j = 0; j < 2; ++j)
            {
                u[k + 2 * j] = __builtin_shuffle (t[k + j], t[k + j + 2], Lanes { 0, 1, 8, 9, 4, 5, 12, 13 });
                u[k + 2 * j + 1] = __builtin_shuffle (t[k + j], t[k + j + 2], Lanes { 2, 3, 10, 11, 6, 7, 14, 15 });
            }
        for (int k = 0; k < 4; ++k)
        {
            r[k] = __builtin_shuffle (u[k], u[k + 4], Lanes { 0, 1, 2, 3, 8, 9, 10, 11 });
            r[k + 4] = __builtin_shuffle (u[k], u[k + 4], Lanes { 4, 5, 6, 7, 12, 13, 14, 15 });
        }
    };
    int g = 0;
    for (; g + 8 <= groups; g += 8)
    {
        Row x[8], y[8];
        for (int j = 0; j < 8; ++j)
        {
            const int b = (g + j) * onsetGroup;
            // Each bin's mode byte shifted down into its own lane.
            uint32_t half[2];
            std::memcpy (half, mode + b, sizeof half);
            const Lanes bytes { (int) half[0], (int) half[0], (int) half[0], (int) half[0],
                                (int) half[1], (int) half[1], (int) half[1], (int) half[1] };
            const Lanes keep = ((bytes >> Lanes { 0, 8, 16, 24, 0, 8, 16, 24 }) & 0xff) != 0;
            Row vNow, vHigh;
            std::memcpy (&vNow, now + b, sizeof vNow);
            std::memcpy (&vHigh, smoothed + b, sizeof vHigh);
            x[j] = (Row) ((Lanes) vNow & keep);
            y[j] = (Row) ((Lanes) vHigh & keep);
            uint64_t word;
            std::memcpy (&word, mode + b, sizeof word);
            moving[g + j] = (uint8_t) (word != 0 ? 1 : 0);
        }
        turnAbout (x);
        turnAbout (y);
        Row a = {}, h = {};
        for (int k = 0; k < 8; ++k)
        {
            a += x[k];
            h += y[k];
        }
        std::memcpy (ahead + g, &a, sizeof a);
        std::memcpy (high + g, &h, sizeof h);
    }
    for (; g < groups; ++g)
    {
        float a = 0.0f, h = 0.0f;
        int any = 0;
        for (int k = 0; k < onsetGroup; ++k)
        {
            const int b = g * onsetGroup + k;
            const bool m = mode[b] != BinMode::exact;
            any |= m ? 1 : 0;
            a += m ? now[b] : 0.0f;
            h += m ? smoothed[b] : 0.0f;
        }
        ahead[g] = a;
        high[g] = h;
        moving[g] = (uint8_t) any;
    }
}
} // namespace

bool watchOnsets (const Tables& t, const DelayMemoryView& memory, DelayTrack& track, BinModes& modes, BinPowers& powers,
                  HeldValues& held, int numBins, int fftSize) noexcept
{
    // The frames back each moving bin reads its power at (none for the exact ones).
    framesReadOf (modes.mode.data(), modes.late.data(), track.exactFrames.data(), track.playedFrames.data(), numBins,
                  powers.framesRead.data());
    const int* framesRead = powers.framesRead.data();

    // The power of each moving bin, in stretches of bins that read the same frame.
    for (int b = 0; b < numBins;)
    {
        const int n = framesRead[b];
        const int end = sameFrameEnd (framesRead, b, numBins);
        if (n != noFrame)
        {
            const int64_t s = memory.frame - n;
            const float* rowNow = memory.holds (s) ? memory.row (s) : nullptr;
            const float* rowAhead = memory.holds (s + 1) ? memory.row (s + 1) : nullptr;
            measurePowers (rowNow, rowAhead, b, end - b, powers.now.data(), powers.smoothed.data(), powers.measured.data());
        }
        b = end;
    }

    // An onset in a group: its power, a frame ahead where the memory has it,
    // above onsetRatio times its recent high.
    const auto& mode = modes.mode;
    bool anyOnset = false;
    static_assert (onsetGroup == 8);
    const int wholeGroups = numBins / onsetGroup;
    groupPowers (mode.data(), powers.now.data(), powers.smoothed.data(), wholeGroups, powers.groupAhead.data(),
                 powers.groupHigh.data(), powers.groupMoving.data());
    for (int g = 0; g < numBins; g += onsetGroup)
    {
        const int end = std::min (numBins, g + onsetGroup);
        float sumAhead = 0.0f, sumSmoothed = 0.0f;
        bool any = false;
        if (end - g == onsetGroup)
        {
            const auto k = (size_t) (g / onsetGroup);
            sumAhead = powers.groupAhead[k];
            sumSmoothed = powers.groupHigh[k];
            any = powers.groupMoving[k] != 0;
        }
        else
        {
            for (int b = g; b < end; ++b)
            {
                const auto i = (size_t) b;
                const bool moving = mode[i] != BinMode::exact;
                any = any || moving;
                sumAhead += moving ? powers.now[i] : 0.0f;
                sumSmoothed += moving ? powers.smoothed[i] : 0.0f;
            }
        }
        const bool onset = any && sumAhead > onsetRatio * sumSmoothed && sumAhead > 1.0e-12f;
        anyOnset = anyOnset || onset;
        // Eight flags at once where the group is whole.
        const uint64_t eightFlags = onset ? 0u : 0x0101010101010101u;
        if (end - g == 8)
            std::memcpy (powers.calm.data() + g, &eightFlags, sizeof eightFlags);
        else
            std::fill_n (powers.calm.data() + g, end - g, (uint8_t) (onset ? 0 : 1));
    }

    // Every moving bin's recent high falls on from its power now; a transient
    // passing runs on by a frame where no onset is seen.
    const bool anyStep = passCalmFrame (mode.data(), powers.calm.data(), powers.now.data(), numBins, powers.smoothed.data(),
                                        modes.transient.data(), track.steps.data());

    // An onset anchors its group's held bins to the exact delay ahead, and
    // keeps every moving bin's whole frames while the transient passes.
    for (int b = 0; anyOnset && b < numBins; ++b)
    {
        const auto i = (size_t) b;
        if (powers.calm[i] != 0 || mode[i] == BinMode::exact)
            continue;
        powers.smoothed[i] = std::max (powers.now[i], powers.smoothed[i] * powerDecay);
        modes.transient[i] = transientFrames;
        track.steps[i] = 0;
        if (mode[i] == BinMode::follows)
            continue;
        anchorAhead (t, track, held, i, memory.numFrames - 1, fftSize);
        modes.late[i] = 0;
        if (mode[i] == BinMode::gliding)
            modes.mode[i] = BinMode::exact;
    }
    return anyStep;
}

// The advance is measured between the two memory frames before the new
// source, at the nearest peak of the smoothed power.
void advanceHeldRotations (const Tables& t, const DelayMemoryView& memory, const DelayTrack& track, const BinModes& modes,
                           const BinPowers& powers, PeakAdvances& peaks, HeldValues& held, int numBins) noexcept
{
    const auto& mode = modes.mode;
    const auto level = [&] (int b) { return mode[(size_t) b] == BinMode::exact ? 0.0f : powers.smoothed[(size_t) b]; };
    // The climb from a bin to its peak passes bins whose own climbs end
    // there too: a bin on the way up from the last bin climbed from (or its
    // peak) has that peak, and so has a bin next above it that climbs down.
    // The levels do not change in this pass.
    int lastFrom = -1, lastPeak = -1;
    const auto peakFrom = [&] (int b)
    {
        if (lastFrom >= 0 && lastFrom < b && b <= lastPeak)
            return lastPeak;
        int p = b;
        const int dir = (p + 1 < numBins && level (p + 1) > level (p)) ? 1 : (p > 0 && level (p - 1) > level (p)) ? -1 : 0;
        if (dir < 0 && lastFrom == b - 1)
            p = lastPeak;
        else if (dir != 0)
            while (p + dir >= 0 && p + dir < numBins && level (p + dir) > level (p))
                p += dir;
        lastFrom = b;
        lastPeak = p;
        return p;
    };
    // Past eight bins at a time where none steps: on most frames few do.
    const int* steps = track.steps.data();
    const auto noneOfEightSteps = [steps] (int b)
    {
        int any = 0;
        for (int k = 0; k < 8; ++k)
            any |= steps[b + k];
        return any == 0;
    };
    SourceRows source;
    for (int b = 0; b < numBins; ++b)
    {
        while (b + 8 <= numBins && steps[b] == 0 && noneOfEightSteps (b))
            b += 8;
        if (b == numBins)
            break;
        const auto i = (size_t) b;
        const int step = steps[b];
        if (mode[i] == BinMode::exact || mode[i] == BinMode::follows || step == 0)
            continue;
        const auto p = (size_t) peakFrom (b);
        const int64_t s = memory.frame - track.playedFrames[i];
        if (peaks.measured[p] == 0 || peaks.source[p] != s)
        {
            peaks.source[p] = s;
            peaks.measured[p] = 1;
            if (source.frame != s)
                findSourceRows (source, memory, s);
            peaks.advance[p] = advanceOf (source, (int) p);
        }
        const auto advance = peaks.advance[p];
        if (advance == std::complex<float>())
        {
            // A region with no steady partial (noise) takes the exact
            // rotation: a pure jump of the delay, which keeps its bins'
            // phases consistent with one another.
            anchor (held, i, t);
            continue;
        }
        auto turn = advance;
        for (int k = 1; k < std::abs (step); ++k)
            turn = times (turn, advance);
        held.rotation[i] = unit (step > 0 ? times (held.rotation[i], turn) : timesConj (held.rotation[i], turn));
    }
}

int glideBack (const Tables& t, const DelayTrack& track, BinModes& modes, HeldValues& held, int numBins, int fftSize) noexcept
{
    const int hop = fftSize / overlap;
    auto& mode = modes.mode;
    int following = 0;
    const int notExact = whichPlayHeld (mode.data(), track.playedFrames.data(), t.frames, numBins, held.plays.data(), &following);
    for (int b = 0; following > 0 && b < numBins; ++b)
    {
        const auto i = (size_t) b;
        if (mode[i] == BinMode::follows)
        {
            --following;
            // The exact delay with the whole frames kept back: each frame is
            // 1 / overlap of a turn a bin (a hop is 1 / overlap of N).
            static_assert (overlap == 4, "a frame kept back turns each bin by a whole quarter turn");
            const int kept = t.frames[b] - track.playedFrames[i];
            anchor (held, i, t);
            if (kept != 0)
            {
                static constexpr std::array<std::complex<float>, 4> quarter { { { 1.0f, 0.0f }, { 0.0f, -1.0f }, { -1.0f, 0.0f }, { 0.0f, 1.0f } } };
                held.rotation[i] = times (held.rotation[i], quarter[(size_t) (((int64_t) b * kept) & 3)]);
                hold (held, i, (float) (t.remainder[b] + kept * (double) hop), fftSize);
            }
        }
        else if (mode[i] == BinMode::gliding)
        {
            --following;
            const std::complex<float> target = tableRotation (t, b);
            const double d = std::arg (target * std::conj (held.rotation[i]));
            if (std::abs (d) <= glideStep && track.playedFrames[i] == t.frames[b])
            {
                mode[i] = BinMode::exact;
                held.rotation[i] = target;
                held.remainder[i] = (float) t.remainder[b];
                continue;
            }
            const double turn = d > 0.0 ? glideStep : -glideStep;
            held.rotation[i] *= std::complex<float> ((float) std::cos (turn), (float) std::sin (turn));
            hold (held, i, held.remainder[i] + ((float) t.remainder[b] - held.remainder[i]) * (float) (glideStep / std::abs (d)), fftSize);
        }
    }
    return notExact;
}

void findLoopCorrections (const Tables& t, const BinModes& modes, HeldValues& held, int numBins, int fftSize) noexcept
{
    if (! t.loopMakesUpRemainders)
    {
        // Found again once the loop makes up for remainders again.
        for (int b = 0; b < numBins; ++b)
        {
            const auto i = (size_t) b;
            held.loopCorrection[i] = 1.0f;
            held.loopCorrectionKnown[i] = 0;
        }
        return;
    }
    std::optional<float> lastRemainder;
    float lastCorrection = 0.0f;
    static_assert ((int) BinMode::exact == 0);
    const auto* mode = reinterpret_cast<const uint8_t*> (modes.mode.data());
    const uint8_t* known = held.loopCorrectionKnown.data();
    for (int b = 0; b < numBins; ++b)
    {
        // Past eight bins at a time that are exact or know their correction
        // (known is 0 or 1: times 0xff it masks a whole byte).
        uint64_t m = 0, k = 0;
        while (b + 8 <= numBins && (std::memcpy (&m, mode + b, sizeof m), std::memcpy (&k, known + b, sizeof k), (m & ~(k * 0xffu)) == 0))
            b += 8;
        const auto i = (size_t) b;
        if (b == numBins || modes.mode[i] == BinMode::exact || held.loopCorrectionKnown[i] != 0)
            continue;
        if (! lastRemainder.has_value() || held.remainder[i] != *lastRemainder)
        {
            lastRemainder = held.remainder[i];
            lastCorrection = (float) TimeDomainFeedbackLoop::gainCorrection (held.remainder[i], fftSize);
        }
        held.loopCorrection[i] = lastCorrection;
        held.loopCorrectionKnown[i] = 1;
    }
}

bool playHeld (const Tables& t, const DelayTrack& track, HeldValues& held, ExactTableValues& exact, int numBins) noexcept
{
    std::array<int, 2> totals {};
    playHeldValues (held.plays.data(), reinterpret_cast<const float*> (held.rotation.data()), held.correction.data(),
                    held.loopCorrection.data(), track.playedFrames.data(), track.exactFrames.data(), t.feedback, numBins,
                    t.rotation, t.correction, t.frames, t.spectralFeedback, t.rotatedFeedback, t.loopFeedback, t.loop,
                    reinterpret_cast<float*> (exact.rotation.data()), exact.correction.data(), exact.spectralFeedback.data(),
                    exact.rotatedFeedback.data(), exact.loopFeedback.data(), exact.loop.data(), held.loopFeedback.data(),
                    totals.data());
    *t.numLoopBins = totals[0];
    return totals[1] > 0;
}

void DelayTrack::prepare (size_t n)
{
    exactFrames.assign (n, 0);
    exactRemainder.assign (n, 0.0f);
    playedFrames.assign (n, 0);
    velocity.assign (n, 0.0f);
    steps.assign (n, 0);
}

void BinModes::prepare (size_t n)
{
    mode.assign (n, BinMode::exact);
    stillFrames.assign (n, 0);
    late.assign (n, 0);
    transient.assign (n, 0);
    turn.assign (n, Turn::small);
    caseByCase.assign (n, 1);
}

void BinPowers::prepare (size_t n)
{
    smoothed.assign (n, 0.0f);
    now.assign (n, 0.0f);
    measured.assign (n, 0);
    framesRead.assign (n, -1);
    calm.assign (n, 1);
    groupAhead.assign (n / onsetGroup + 1, 0.0f);
    groupHigh.assign (n / onsetGroup + 1, 0.0f);
    groupMoving.assign (n / onsetGroup + 1, 0);
}

void HeldValues::prepare (size_t n)
{
    rotation.assign (n, { 1.0f, 0.0f });
    remainder.assign (n, 0.0f);
    correction.assign (n, 1.0f);
    loopCorrection.assign (n, 1.0f);
    loopCorrectionKnown.assign (n, 1);
    loopFeedback.assign (n, 0.0f);
    plays.assign (n, 0);
}

void ExactTableValues::prepare (size_t n)
{
    rotation.assign (n, {});
    correction.assign (n, 1.0f);
    spectralFeedback.assign (n, 0.0f);
    rotatedFeedback.assign (n, 0.0f);
    loopFeedback.assign (n, 0.0f);
    loop.assign (n, 0.0f);
}

void PeakAdvances::prepare (size_t n)
{
    source.assign (n, 0);
    measured.assign (n, 0);
    advance.assign (n, {});
}
} // namespace forkline::motion
