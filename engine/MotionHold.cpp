// Holding the rotation of moving delays: see MotionHold.h.
#include "engine/MotionHold.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include <algorithm>
#include <cmath>

namespace forkline
{
namespace
{
constexpr double pi = 3.141592653589793;
// The turn in one hop beyond which a moving bin's rotation is held: below it
// the overlapping frames of a partial lose less than half a decibel.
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
// The power each bin is compared with falls by this much a hop from its last
// high: the leakage of two partials between them beats, and would pass for onsets
// against a mean.
constexpr float powerDecay = 0.7f;

// A partial's phase advance per hop changes by less than this from one hop to
// the next over steadyHops hops in a row; noise's wanders (5 % of a pink
// noise's peaks pass, every peak of a resolved partial does).
constexpr double steadyTurn = pi / 8.0;
constexpr int steadyHops = 3;

inline double principal (double x) noexcept
{
    return x - 2.0 * pi * std::floor ((x + pi) / (2.0 * pi));
}

// The memory row of a frame no older than the ring holds: the ring's slot of
// the newest frame less the age (a division per frame, not per bin).
inline const float* rowAt (const MotionHold::Memory& m, size_t rowLength, int64_t frame) noexcept
{
    auto slot = m.slot - (m.frame - frame);
    slot += slot < 0 ? m.numFrames : 0;
    return m.rows + (size_t) slot * rowLength;
}

// Where the source's frames step, a partial's phase advance in one hop (a unit
// rotation), measured at bin p between memory frames s - 1 and s; zero where
// p's advance has not stayed steady over the hops before (noise).
std::complex<float> advanceOf (const MotionHold::Memory& m, size_t rowLength, int64_t s, int p) noexcept
{
    if (s < steadyHops + 1 || m.frame - s + steadyHops + 1 >= m.numFrames)
        return {};
    const auto at = [&] (int64_t frame) { const float* row = rowAt (m, rowLength, frame); return std::complex<float> (row[2 * p], row[2 * p + 1]); };
    const auto z = at (s) * std::conj (at (s - 1));
    if (std::norm (z) <= 0.0f)
        return {};
    // |arg (later / earlier)| < steadyTurn, without the arctangent.
    const auto cosSquared = (float) (std::cos (steadyTurn) * std::cos (steadyTurn));
    auto later = z;
    for (int k = 1; k <= steadyHops; ++k)
    {
        const auto earlier = at (s - k) * std::conj (at (s - k - 1));
        const auto w = later * std::conj (earlier);
        if (w.real() <= 0.0f || w.real() * w.real() < cosSquared * std::norm (w))
            return {};
        later = earlier;
    }
    return z / std::abs (z);
}

inline float binPower (const float* row, int b) noexcept
{
    return row[2 * b] * row[2 * b] + row[2 * b + 1] * row[2 * b + 1];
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
    power.assign (n, 0.0f);
    exactFrames.assign (n, 0);
    usedFrames.assign (n, 0);
    transient.assign (n, 0);
    steps.assign (n, 0);
    now.assign (n, 0.0f);
    mode.assign (n, exact);
    stillFrames.assign (n, 0);
    exactValues.assign (n, {});
    peakSource.assign (n, -1);
    peakAdvance.assign (n, {});
    numHeld = 0;
}

void MotionHold::sync (const Tables& t, int numBins) noexcept
{
    for (int b = 0; b < numBins; ++b)
    {
        rotation[(size_t) b] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
        heldRemainder[(size_t) b] = lastRemainder[(size_t) b] = (float) t.remainder[b];
        exactFrames[(size_t) b] = usedFrames[(size_t) b] = t.frames[b];
        transient[(size_t) b] = 0;
        mode[(size_t) b] = exact;
        stillFrames[(size_t) b] = 0;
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

bool MotionHold::apply (const Tables& t, const Memory& m, int numBins, int fftSize) noexcept
{
    const size_t rowLength = (size_t) (2 * numBins);
    const int hop = fftSize / 4;
    const auto rowOf = [&] (int64_t frame) { return rowAt (m, rowLength, frame); };

    // Which bins move: a bin whose delay changed starts holding the rotation it had.
    bool anyHeld = false;
    for (int b = 0; b < numBins; ++b)
    {
        const auto i = (size_t) b;
        const int n = t.frames[b];
        const auto r = (float) t.remainder[b];
        const bool moved = n != exactFrames[i] || r != lastRemainder[i];
        const float previousRemainder = lastRemainder[i];
        exactFrames[i] = n;
        lastRemainder[i] = r;
        steps[i] = 0;
        auto md = mode[i];
        if (md == exact)
        {
            // A bin whose rotation turns little in a hop keeps the exact one: its
            // overlapping frames stay nearly in phase, and it keeps its timing.
            const double change = (n - usedFrames[i]) * (double) hop + (r - previousRemainder);
            const bool turnsFar = std::abs (2.0 * pi * b * change / fftSize) > holdThreshold;
            if (moved && turnsFar && n >= 1 && usedFrames[i] >= 1)
            {
                md = held;
                hold (i, previousRemainder, fftSize);
                stillFrames[i] = 0;
                transient[i] = 0;
                power[i] = -1.0f; // measured afresh below
            }
            else
            {
                usedFrames[i] = n;
                rotation[i] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
                heldRemainder[i] = r;
                continue;
            }
        }
        else if (n < 1)
        {
            mode[i] = exact;
            usedFrames[i] = n;
            rotation[i] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
            heldRemainder[i] = r;
            continue;
        }
        else if (moved)
        {
            md = held;
            stillFrames[i] = 0;
        }
        else
        {
            stillFrames[i] = (uint8_t) std::min<int> (stillFrames[i] + 1, settleFrames);
            if (stillFrames[i] >= settleFrames && md == held && usedFrames[i] == n)
                md = gliding;
        }
        // A transient passing keeps its frames: a step now would repeat or drop part of it.
        if (transient[i] == 0)
        {
            steps[i] = n - usedFrames[i];
            usedFrames[i] = n;
        }
        mode[i] = md;
        anyHeld = true;
    }
    if (! anyHeld)
    {
        numHeld = 0;
        return false;
    }

    // The power each held bin reads now, and an onset in its group (looking a
    // frame ahead where the memory has it) re-anchors the group to the exact
    // rotation, and keeps its whole frames while the transient passes.
    bool anyStep = false;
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
            const int n = usedFrames[i];
            const int64_t s = m.frame - n;
            const float e = s >= 0 ? binPower (rowOf (s), b) : 0.0f;
            const float ahead = (n >= 2 && s + 1 >= 0) ? binPower (rowOf (s + 1), b) : e;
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
            if (onset)
            {
                anchor (i, t, b);
                usedFrames[i] = t.frames[b];
                steps[i] = 0;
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
        for (int b = 0; b < numBins; ++b)
        {
            const auto i = (size_t) b;
            const int step = steps[i];
            if (mode[i] == exact || step == 0)
                continue;
            int p = b;
            const int dir = (p + 1 < numBins && level (p + 1) > level (p)) ? 1 : (p > 0 && level (p - 1) > level (p)) ? -1 : 0;
            if (dir != 0)
                while (p + dir >= 0 && p + dir < numBins && level (p + dir) > level (p))
                    p += dir;
            const int64_t s = m.frame - usedFrames[i];
            if (peakSource[(size_t) p] != s)
            {
                peakSource[(size_t) p] = s;
                peakAdvance[(size_t) p] = advanceOf (m, rowLength, s, p);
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
                turn *= advance;
            const auto h = rotation[i] * (step > 0 ? turn : std::conj (turn));
            rotation[i] = h / std::abs (h);
        }
    }

    // Gliding back: at most glideStep a hop towards the exact rotation, then exact.
    int count = 0;
    bool framesChanged = false;
    int loopBins = *t.numLoopBins;
    for (int b = 0; b < numBins; ++b)
    {
        const auto i = (size_t) b;
        if (mode[i] == exact)
            continue;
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
        ++count;

        exactValues[i] = { { t.rotation[2 * b], t.rotation[2 * b + 1] }, t.correction[b], t.spectralFeedback[b],
                           t.rotatedFeedback[b], t.loopFeedback[b], t.loop[b] };

        t.rotation[2 * b] = rotation[i].real();
        t.rotation[2 * b + 1] = rotation[i].imag();
        t.correction[b] = heldCorrection[i];
        framesChanged = framesChanged || usedFrames[i] != t.frames[b];
        t.frames[b] = usedFrames[i];
        const float fb = t.feedback[b];
        const bool timeDomain = fb > 0.0f && t.frames[b] >= 4;
        loopBins -= t.loop[b] > 0.0f ? 1 : 0;
        t.spectralFeedback[b] = timeDomain ? 0.0f : fb;
        t.rotatedFeedback[b] = 0.0f;
        t.loopFeedback[b] = 0.0f;
        if (timeDomain)
        {
            if (heldLoopCorrection[i] < 0.0f)
                heldLoopCorrection[i] = (float) TimeDomainFeedbackLoop::gainCorrection (heldRemainder[i], fftSize);
            t.loopFeedback[b] = fb * heldLoopCorrection[i];
        }
        t.loop[b] = timeDomain ? 1.0f : 0.0f;
        loopBins += timeDomain ? 1 : 0;
    }
    *t.numLoopBins = loopBins;
    numHeld = count;
    return framesChanged;
}
} // namespace forkline
