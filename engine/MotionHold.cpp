// Holding the rotation of moving delays: see MotionHold.h.
#include "engine/MotionHold.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include "engine/Vectorise.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace forkline
{
namespace
{
constexpr double pi = 3.141592653589793;
// The turn in one hop beyond which a moving bin's rotation may be held (and
// beyond twice which it is): below it the overlapping frames of a partial lose
// less than half a decibel.
constexpr double holdThreshold = pi / 8.0;
// Frames a delay must have been still for before its rotation glides back.
constexpr uint8_t settleFrames = 4;
// The most the rotation moves per hop while gliding back (a slow enough bend not to be heard as one).
constexpr double glideStep = pi / 8.0;
// Onsets are looked for in groups of this many bins: a single noise bin's
// power swings too widely to tell an onset from chance, eight bins together do not.
constexpr int onsetGroup = 8;
// An onset: the group's power above this many times its recent high (4.8 dB;
// at N = 4096 clicks a quarter of a second apart rise by less than 6 dB over
// what is left of the one before).
constexpr float onsetRatio = 3.0f;
// Frames an onset's group keeps its whole frames for: the four frames a
// transient spans, and the one it was seen ahead in.
constexpr uint8_t transientFrames = 5;
// An onset's group is anchored to the delay this many hops ahead of the one in
// force when it is seen: the output frames that carry the transient follow
// over the next four hops, and a moving delay moves on meanwhile. (Clicks on
// a +-10 ms, 0.5 Hz sweep land at most 0.61 ms off with 1.5 hops at any N;
// 1.46 ms at N = 4096 anchored to the delay of the moment, 0.66 with 2 hops.)
constexpr double onsetLead = 1.5;
// When a moving delay's whole frames step, the bins take the step in blocks of
// staggerBins, a hop apart over staggerSlots hops, and not all at once. A noise
// bin that steps meets its overlapping neighbours as another stretch of noise
// for the three hops a frame overlaps; with every bin of a band stepping in the
// same hop, the band dips by 2.4 dB there at N = 4096 (1-8 kHz of pink noise,
// +-10 ms at 0.5 Hz), 3.6 dB through a 200 to 400 ms jump. Spread over eight
// hops the dip is 1.0 and 1.3 dB. Blocks, and not single bins in turn: bins
// a step apart in a repeating pattern alias a frame's sound to its edges.
constexpr int staggerBins = 32;
constexpr int staggerSlots = 8;

inline uint8_t staggerOf (int bin) noexcept
{
    return (uint8_t) ((bin / staggerBins) % staggerSlots);
}

// The power each bin is compared with falls by this much a hop from its last
// high: the leakage of two partials between them beats, and would pass for onsets
// against a mean.
constexpr float powerDecay = 0.7f;

// A partial's phase advance per hop changes by less than this from one hop to
// the next over steadyHops hops in a row; noise's wanders (5 % of a pink
// noise's peaks pass, every peak of a resolved partial does).
constexpr double steadyTurn = pi / 8.0;
constexpr int steadyHops = 3;
const auto steadyCosSquared = (float) (std::cos (steadyTurn) * std::cos (steadyTurn));

// The memory row of a frame no older than the ring holds: the ring's slot of
// the newest frame less the age (a division per frame, not per bin).
inline const float* rowAt (const MotionHold::Memory& m, size_t rowLength, int64_t frame) noexcept
{
    auto slot = m.slot - (m.frame - frame);
    slot += slot < 0 ? m.numFrames : 0;
    return m.rows + (size_t) slot * rowLength;
}

// A rotation brought back to unit length (without the library's overflow-safe hypot).
inline std::complex<float> unit (std::complex<float> z) noexcept
{
    const float g = 1.0f / std::sqrt (std::norm (z));
    return { z.real() * g, z.imag() * g };
}

// a b and a conj(b), rounded as the library rounds them, without its recovery
// of a NaN product (a branch on every product; these never see an infinity).
inline std::complex<float> times (std::complex<float> a, std::complex<float> b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

inline std::complex<float> timesConj (std::complex<float> a, std::complex<float> b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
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

void findSourceRows (SourceRows& r, const MotionHold::Memory& m, size_t rowLength, int64_t s) noexcept
{
    r.frame = s;
    r.usable = s >= steadyHops + 1 && m.frame - s + steadyHops + 1 < m.numFrames;
    if (r.usable)
        for (int k = 0; k < steadyHops + 2; ++k)
            r.rows[(size_t) k] = rowAt (m, rowLength, s - k);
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

inline float binPower (const float* row, int b) noexcept
{
    return row[2 * b] * row[2 * b] + row[2 * b + 1] * row[2 * b + 1];
}

// Plays the held values of the bins flagged in `plays` in place of the
// tables' exact ones, which are kept aside, and totals the bins that take the
// time-domain loop and the bins whose whole frames differ from the exact ones.
FORKLINE_VECTORISED (void, playHeld,
                     (const uint8_t* __restrict plays, const float* __restrict heldRotation,
                      const float* __restrict heldCorrection, const float* __restrict heldLoopCorrection,
                      const int* __restrict usedFrames, const int* __restrict exactFrames,
                      const float* __restrict feedback, int count,
                      float* __restrict rotation, float* __restrict correction, int* __restrict frames,
                      float* __restrict spectralFeedback, float* __restrict rotatedFeedback,
                      float* __restrict loopFeedback, float* __restrict loop, float* __restrict exactRotation,
                      float* __restrict exactCorrection, float* __restrict exactSpectralFeedback,
                      float* __restrict exactRotatedFeedback, float* __restrict exactLoopFeedback,
                      float* __restrict exactLoop, float* __restrict heldLoopFeedback, int* __restrict totals),
                     (plays, heldRotation, heldCorrection, heldLoopCorrection, usedFrames, exactFrames, feedback, count, rotation,
                      correction, frames, spectralFeedback, rotatedFeedback, loopFeedback, loop, exactRotation,
                      exactCorrection, exactSpectralFeedback, exactRotatedFeedback, exactLoopFeedback, exactLoop,
                      heldLoopFeedback, totals))
{
    // Products first, in a loop of their own: one that may be skipped is not
    // vectorised (it could trap).
    for (int b = 0; b < count; ++b)
        heldLoopFeedback[b] = feedback[b] * heldLoopCorrection[b];
    // The exact values aside, and the played ones in their place. The choice is
    // made on the bits, so that every store is made whatever the bin (a loop
    // that may skip a store is not vectorised).
    int loopBins = 0, changed = 0;
    for (int b = 0; b < count; ++b)
    {
        const bool h = plays[b] != 0;
        const uint32_t keep = h ? 0xffffffffu : 0u;
        const auto pick = [keep] (float heldValue, float exactValue)
        {
            uint32_t x, y;
            std::memcpy (&x, &heldValue, sizeof x);
            std::memcpy (&y, &exactValue, sizeof y);
            x = (x & keep) | (y & ~keep);
            float r;
            std::memcpy (&r, &x, sizeof r);
            return r;
        };
        const float re = rotation[2 * b], im = rotation[2 * b + 1], c = correction[b], sp = spectralFeedback[b],
                    ro = rotatedFeedback[b], lf = loopFeedback[b], lo = loop[b];
        exactRotation[2 * b] = re;
        exactRotation[2 * b + 1] = im;
        exactCorrection[b] = c;
        exactSpectralFeedback[b] = sp;
        exactRotatedFeedback[b] = ro;
        exactLoopFeedback[b] = lf;
        exactLoop[b] = lo;
        const int n = exactFrames[b], u = usedFrames[b];
        const float fb = feedback[b];
        const bool timeDomain = (fb > 0.0f) & (u >= 4);
        rotation[2 * b] = pick (heldRotation[2 * b], re);
        rotation[2 * b + 1] = pick (heldRotation[2 * b + 1], im);
        correction[b] = pick (heldCorrection[b], c);
        frames[b] = (int) (((uint32_t) u & keep) | ((uint32_t) n & ~keep));
        spectralFeedback[b] = pick (timeDomain ? 0.0f : fb, sp);
        rotatedFeedback[b] = pick (0.0f, ro);
        loopFeedback[b] = pick (timeDomain ? heldLoopFeedback[b] : 0.0f, lf);
        const float played = pick (timeDomain ? 1.0f : 0.0f, lo);
        loop[b] = played;
        loopBins += played > 0.0f ? 1 : 0;
        changed += (h & (u != n)) ? 1 : 0;
    }
    totals[0] = loopBins;
    totals[1] = changed;
}
// For each bin that plays the exact rotation (mode 0 or 3), 0, 1 or 2 as its
// rotation turns by at most `threshold` in this hop, by at most twice it, or by
// more; 0 for the others. Nonzero if some bin is a 1.
FORKLINE_VECTORISED (int, turnClasses,
                     (const int* __restrict frames, const double* __restrict remainder, const int* __restrict usedFrames,
                      const float* __restrict lastRemainder, const uint8_t* __restrict mode, int count, float hop,
                      float radiansPerSample, float threshold, uint8_t* __restrict classes),
                     (frames, remainder, usedFrames, lastRemainder, mode, count, hop, radiansPerSample, threshold, classes))
{
    int any = 0;
    for (int b = 0; b < count; ++b)
    {
        const float change = (float) (frames[b] - usedFrames[b]) * hop + ((float) remainder[b] - lastRemainder[b]);
        const float turn = std::abs (radiansPerSample * (float) b * change);
        const int playsExact = (mode[b] == 0 ? 1 : 0) | (mode[b] == 3 ? 1 : 0);
        const int c = playsExact * ((turn > 2.0f * threshold ? 1 : 0) + (turn > threshold ? 1 : 0));
        classes[b] = (uint8_t) c;
        any |= c & 1;
    }
    return any;
}
} // namespace

void MotionHold::prepare (int maxBins)
{
    const auto n = (size_t) maxBins;
    rotation.assign (n, { 1.0f, 0.0f });
    heldRemainder.assign (n, 0.0f);
    heldCorrection.assign (n, 1.0f);
    heldLoopCorrection.assign (n, 1.0f);
    lastRemainder.assign (n, 0.0f);
    velocity.assign (n, 0.0f);
    power.assign (n, 0.0f);
    exactFrames.assign (n, 0);
    usedFrames.assign (n, 0);
    transient.assign (n, 0);
    steps.assign (n, 0);
    now.assign (n, 0.0f);
    mode.assign (n, exact);
    stillFrames.assign (n, 0);
    exactRotation.assign (n, {});
    exactCorrection.assign (n, 1.0f);
    exactSpectralFeedback.assign (n, 0.0f);
    exactRotatedFeedback.assign (n, 0.0f);
    exactLoopFeedback.assign (n, 0.0f);
    exactLoop.assign (n, 0.0f);
    heldLoopFeedback.assign (n, 0.0f);
    peakSource.assign (n, -1);
    peakAdvance.assign (n, {});
    late.assign (n, 0);
    plays.assign (n, 0);
    starts.assign (n, 0);
    numHeld = 0;
}

void MotionHold::sync (const Tables& t, int numBins) noexcept
{
    for (int b = 0; b < numBins; ++b)
    {
        rotation[(size_t) b] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
        heldRemainder[(size_t) b] = lastRemainder[(size_t) b] = (float) t.remainder[b];
        velocity[(size_t) b] = 0.0f;
        exactFrames[(size_t) b] = usedFrames[(size_t) b] = t.frames[b];
        transient[(size_t) b] = 0;
        mode[(size_t) b] = exact;
        stillFrames[(size_t) b] = 0;
        late[(size_t) b] = 0;
        power[(size_t) b] = 0.0f;
        peakSource[(size_t) b] = -1;
    }
    numHeld = 0;
}

// The held remainder sets the output's correction and the time-domain loop's gain alike.
void MotionHold::hold (size_t i, float remainder, int fftSize) noexcept
{
    heldRemainder[i] = remainder;
    heldCorrection[i] = (float) (1.0 / std::cos (pi * remainder / fftSize));
    heldLoopCorrection[i] = -1.0f; // worked out when the loop needs it
}

// Back to the exact rotation and remainder, whose output correction the tables already hold.
void MotionHold::anchor (size_t i, const Tables& t, int b) noexcept
{
    rotation[i] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
    heldRemainder[i] = (float) t.remainder[b];
    heldCorrection[i] = t.correction[b];
    // Worked out when the time-domain loop needs it (without feedback, never).
    heldLoopCorrection[i] = -1.0f;
}

// Anchored for a transient: the exact delay, moved on by what it will have
// moved while the transient's frames are played (at most half a hop, and
// within the memory).
void MotionHold::anchorAhead (size_t i, const Tables& t, int b, int maxFrames, int fftSize) noexcept
{
    const double hop = fftSize / 4;
    const double lead = std::clamp (onsetLead * velocity[i], -0.5 * hop, 0.5 * hop);
    const double exactRemainder = t.remainder[b];
    double r = exactRemainder + lead;
    const int whole = (int) std::floor (r / hop + 0.5);
    const int n = t.frames[b] + whole;
    r -= whole * hop;
    anchor (i, t, b);
    usedFrames[i] = t.frames[b];
    if (lead == 0.0 || n < 1 || n > maxFrames)
        return;
    rotation[i] = unit (rotation[i] * std::complex<float> (std::polar (1.0, -2.0 * pi * b * (r - exactRemainder) / fftSize)));
    hold (i, (float) r, fftSize);
    usedFrames[i] = n;
}

// Which bins that play the exact rotation start holding this frame (2 in
// `starts`). One whose rotation turns by more than twice holdThreshold in a
// hop does. One that turns by between one and two times it is where the held
// bins above meet the exact ones below, and a partial whose bins fell on both
// sides would beat with itself: its exact bins follow the delay's pitch bend
// and its held ones do not (a 330 Hz tone at N = 1024, its bins 7 and 8 on
// either side, dipped by 9 dB). So in each run of such bins the held ones
// start at a valley of the spectrum: the lowest bin 20 dB under the run's
// strongest, or failing one, the run's weakest, where that is 3 dB under the
// held bin above (the meeting moves down no further than that, or it would
// creep down through every partial of a dense chord). The bins left exact
// turn by at most twice holdThreshold, and lose at most 0.9 dB in the overlap.
void MotionHold::findStarts (const Tables& t, int numBins, int fftSize) noexcept
{
    const auto hop = (float) (fftSize / 4);
    const auto radiansPerSample = (float) (2.0 * pi / fftSize);
    const auto threshold = (float) holdThreshold;
    static_assert (exact == 0 && follows == 3, "turnClasses() knows the modes that play the exact rotation by these numbers");
    const int anyRun = turnClasses (t.frames, t.remainder, usedFrames.data(), lastRemainder.data(), mode.data(), numBins,
                                    hop, radiansPerSample, threshold, starts.data());
    for (int b = 0; anyRun != 0 && b < numBins;)
    {
        b = (int) (std::find (starts.begin() + b, starts.begin() + numBins, (uint8_t) 1) - starts.begin());
        if (b == numBins)
            break;
        // The run [b, end): its weakest and strongest bins, where every one has
        // been measured (a bin that has only just started moving, or lies in
        // silence, has not: the run waits for it).
        int end = b, weakest = -1;
        float strongest = 0.0f;
        bool known = true;
        for (; end < numBins && starts[(size_t) end] == 1; ++end)
        {
            const auto i = (size_t) end;
            known = known && mode[i] == follows && power[i] > 0.0f;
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
        // The bin above the run: held already, starting to hold now (its power
        // unknown if it has only just started moving), or neither.
        float edge = -1.0f;
        if (end < numBins)
        {
            const auto e = (size_t) end;
            if (mode[e] == held || mode[e] == gliding)
                edge = power[e];
            else if (starts[e] == 2)
                edge = mode[e] == follows && power[e] >= 0.0f ? power[e] : std::numeric_limits<float>::max();
        }
        const bool moves = known && edge >= 0.0f && (clean || power[(size_t) weakest] < 0.5f * edge);
        for (int k = b; k < end; ++k)
            starts[(size_t) k] = moves && k >= weakest ? 2 : 0;
        b = end;
    }
}

bool MotionHold::apply (const Tables& t, const Memory& m, int numBins, int fftSize) noexcept
{
    const size_t rowLength = (size_t) (2 * numBins);
    const int hop = fftSize / 4;
    const auto rowOf = [&] (int64_t frame) { return rowAt (m, rowLength, frame); };
    findStarts (t, numBins, fftSize);

    // A bin that plays the exact values of the tables again.
    const auto playExact = [&] (size_t i, int b, int n, float r)
    {
        mode[i] = exact;
        usedFrames[i] = n;
        rotation[i] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
        heldRemainder[i] = r;
    };
    // Which bins move: a bin whose delay changed starts holding the rotation
    // it had where findStarts() says so, and otherwise follows the exact one.
    bool anyHeld = false;
    for (int b = 0; b < numBins; ++b)
    {
        const auto i = (size_t) b;
        const int n = t.frames[b];
        const auto r = (float) t.remainder[b];
        const bool moved = n != exactFrames[i] || r != lastRemainder[i];
        const float previousRemainder = lastRemainder[i];
        const int exactFramesBefore = exactFrames[i];
        velocity[i] = (float) ((n - exactFrames[i]) * (double) hop + (r - previousRemainder));
        exactFrames[i] = n;
        lastRemainder[i] = r;
        steps[i] = 0;
        auto md = mode[i];
        if (md == exact)
        {
            // A bin whose rotation turns little in a hop follows the exact one:
            // its overlapping frames stay nearly in phase, and it keeps its
            // timing. It is watched for onsets all the same, so that it keeps
            // its whole frames while a transient passes (the DC bin has no
            // rotation to carry them, and stays exact).
            const bool far = starts[i] == 2;
            if (moved && (far || b > 0) && n >= 1 && usedFrames[i] >= 1)
            {
                md = far ? held : follows;
                if (far)
                    hold (i, previousRemainder, fftSize);
                stillFrames[i] = 0;
                transient[i] = 0;
                late[i] = 0;
                power[i] = -1.0f; // measured afresh below
            }
            else
            {
                playExact (i, b, n, r);
                continue;
            }
        }
        else if (n < 1)
        {
            playExact (i, b, n, r);
            continue;
        }
        else if (md == follows && moved && usedFrames[i] == exactFramesBefore && starts[i] == 2)
        {
            // Turning faster now: held from the rotation it played last.
            md = held;
            hold (i, previousRemainder, fftSize);
            stillFrames[i] = 0;
            power[i] = -1.0f;
        }
        else if (moved)
        {
            md = md == follows ? follows : held;
            stillFrames[i] = 0;
        }
        else
        {
            stillFrames[i] = (uint8_t) std::min<int> (stillFrames[i] + 1, settleFrames);
            if (stillFrames[i] >= settleFrames && md == held && usedFrames[i] == n)
                md = gliding;
            if (stillFrames[i] >= settleFrames && md == follows && usedFrames[i] == n && transient[i] == 0)
            {
                playExact (i, b, n, r);
                continue;
            }
        }
        // A transient passing keeps its frames: a step now would repeat or drop
        // part of it. (A bin that follows the exact rotation keeps them while
        // the exact remainder, carried from there, stays within 3/4 of a hop.)
        const bool keepsFrames = transient[i] != 0
                                 && (md != follows || std::abs ((n - usedFrames[i]) * (double) hop + r) <= 0.75 * hop);
        if (! keepsFrames)
        {
            if (n != usedFrames[i] && md != follows && late[i] < staggerOf (b))
                ++late[i];
            else
            {
                late[i] = 0;
                steps[i] = n - usedFrames[i];
                usedFrames[i] = n;
            }
        }
        mode[i] = md;
        anyHeld = true;
    }
    if (! anyHeld)
    {
        numHeld = 0;
        return false;
    }

    // The power each moving bin reads now, and an onset in its group (looking
    // a frame ahead where the memory has it) re-anchors the group's held bins
    // to the exact rotation, and keeps every moving bin's whole frames while
    // the transient passes.
    bool anyStep = false;
    int rowsFrames = -1; // the rows below are those of this many frames back
    const float *rowNow = nullptr, *rowAhead = nullptr;
    for (int g = 0; g < numBins; g += onsetGroup)
    {
        const int end = std::min (numBins, g + onsetGroup);
        float sumAhead = 0.0f, sumSmoothed = 0.0f;
        bool any = false;
        for (int b = g; b < end; ++b)
        {
            const auto i = (size_t) b;
            if (mode[i] == exact)
                continue;
            any = true;
            // A bin whose step waits looks for onsets where the step will
            // take it: it is anchored in the same hop as the bins that stepped.
            const int n = late[i] > 0 ? exactFrames[i] : usedFrames[i];
            const int64_t s = m.frame - n;
            if (n != rowsFrames)
            {
                rowsFrames = n;
                rowNow = s >= 0 ? rowOf (s) : nullptr;
                rowAhead = (n >= 2 && s + 1 >= 0) ? rowOf (s + 1) : nullptr;
            }
            const float e = rowNow != nullptr ? binPower (rowNow, b) : 0.0f;
            const float ahead = rowAhead != nullptr ? binPower (rowAhead, b) : e;
            now[i] = std::max (e, ahead);
            if (power[i] < 0.0f)
                power[i] = e;
            sumAhead += now[i];
            sumSmoothed += power[i];
        }
        if (! any)
            continue;
        const bool onset = sumAhead > onsetRatio * sumSmoothed && sumAhead > 1.0e-12f;
        for (int b = g; b < end; ++b)
        {
            const auto i = (size_t) b;
            if (mode[i] == exact)
                continue;
            power[i] = std::max (now[i], power[i] * powerDecay);
            if (onset && mode[i] == follows)
            {
                transient[i] = transientFrames;
                steps[i] = 0;
                continue;
            }
            if (onset)
            {
                anchorAhead (i, t, b, m.numFrames - 1, fftSize);
                steps[i] = 0;
                late[i] = 0;
                transient[i] = transientFrames;
                if (mode[i] == gliding)
                    mode[i] = exact;
                continue;
            }
            transient[i] = (uint8_t) (transient[i] > 0 ? transient[i] - 1 : 0);
            anyStep = anyStep || steps[i] != 0;
        }
    }

    // Where the whole frames stepped, the held rotation advances by the
    // region's partial: its phase advance over one hop, measured between the
    // two memory frames before the new source, at the nearest peak of the
    // smoothed power, times the number of frames stepped.
    if (anyStep)
    {
        const auto level = [&] (int b) { return mode[(size_t) b] == exact ? 0.0f : power[(size_t) b]; };
        const auto peakFrom = [&] (int b)
        {
            int p = b;
            const int dir = (p + 1 < numBins && level (p + 1) > level (p)) ? 1 : (p > 0 && level (p - 1) > level (p)) ? -1 : 0;
            if (dir != 0)
                while (p + dir >= 0 && p + dir < numBins && level (p + dir) > level (p))
                    p += dir;
            return p;
        };
        SourceRows source;
        for (int b = 0; b < numBins; ++b)
        {
            const auto i = (size_t) b;
            const int step = steps[i];
            if (mode[i] == exact || mode[i] == follows || step == 0)
                continue;
            const int p = peakFrom (b);
            const int64_t s = m.frame - usedFrames[i];
            if (peakSource[(size_t) p] != s)
            {
                peakSource[(size_t) p] = s;
                if (source.frame != s)
                    findSourceRows (source, m, rowLength, s);
                peakAdvance[(size_t) p] = advanceOf (source, p);
            }
            const auto advance = peakAdvance[(size_t) p];
            if (advance == std::complex<float>())
            {
                // A region with no steady partial (noise) takes the exact
                // rotation: a pure jump of the delay, which keeps its bins'
                // phases consistent with one another.
                anchor (i, t, b);
                continue;
            }
            auto turn = advance;
            for (int k = 1; k < std::abs (step); ++k)
                turn = times (turn, advance);
            rotation[i] = unit (step > 0 ? times (rotation[i], turn) : timesConj (rotation[i], turn));
        }
    }

    // Gliding back: at most glideStep a hop towards the exact rotation, then
    // exact. And the time-domain loop's gain for a newly held remainder (bins
    // of a band hold the same one).
    float lastLoopRemainder = 0.0f, lastLoopCorrection = -1.0f;
    int notExact = 0;
    for (int b = 0; b < numBins; ++b)
    {
        const auto i = (size_t) b;
        plays[i] = mode[i] != exact && (mode[i] != follows || usedFrames[i] != t.frames[b]);
        if (mode[i] == exact)
            continue;
        ++notExact;
        if (mode[i] == follows)
        {
            // The exact delay with the whole frames kept back: each frame is a
            // quarter turn a bin (a hop is a quarter of N).
            const int kept = t.frames[b] - usedFrames[i];
            anchor (i, t, b);
            if (kept != 0)
            {
                static constexpr std::array<std::complex<float>, 4> quarter { { { 1.0f, 0.0f }, { 0.0f, -1.0f }, { -1.0f, 0.0f }, { 0.0f, 1.0f } } };
                rotation[i] = times (rotation[i], quarter[(size_t) (((int64_t) b * kept) & 3)]);
                hold (i, (float) (t.remainder[b] + kept * (double) hop), fftSize);
            }
        }
        if (mode[i] == gliding)
        {
            const std::complex<float> target (t.rotation[2 * b], t.rotation[2 * b + 1]);
            const double d = std::arg (target * std::conj (rotation[i]));
            if (std::abs (d) <= glideStep && usedFrames[i] == t.frames[b])
            {
                mode[i] = exact;
                rotation[i] = target;
                heldRemainder[i] = (float) t.remainder[b];
                continue;
            }
            const double turn = d > 0.0 ? glideStep : -glideStep;
            rotation[i] *= std::complex<float> ((float) std::cos (turn), (float) std::sin (turn));
            hold (i, heldRemainder[i] + ((float) t.remainder[b] - heldRemainder[i]) * (float) (glideStep / std::abs (d)), fftSize);
        }
        if (heldLoopCorrection[i] < 0.0f)
        {
            if (lastLoopCorrection < 0.0f || heldRemainder[i] != lastLoopRemainder)
            {
                lastLoopRemainder = heldRemainder[i];
                lastLoopCorrection = (float) TimeDomainFeedbackLoop::gainCorrection (heldRemainder[i], fftSize);
            }
            heldLoopCorrection[i] = lastLoopCorrection;
        }
    }

    std::array<int, 2> totals {};
    playHeld (plays.data(), reinterpret_cast<const float*> (rotation.data()), heldCorrection.data(), heldLoopCorrection.data(),
              usedFrames.data(), exactFrames.data(), t.feedback, numBins, t.rotation, t.correction, t.frames, t.spectralFeedback,
              t.rotatedFeedback, t.loopFeedback, t.loop, reinterpret_cast<float*> (exactRotation.data()),
              exactCorrection.data(), exactSpectralFeedback.data(), exactRotatedFeedback.data(),
              exactLoopFeedback.data(), exactLoop.data(), heldLoopFeedback.data(), totals.data());
    *t.numLoopBins = totals[0];
    numHeld = notExact;
    return totals[1] > 0;
}
} // namespace forkline
