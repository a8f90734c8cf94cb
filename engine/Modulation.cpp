// The six LFOs, the smoothed and modulated band values, the value functions
// the editor shows, and the tail length.
#include "engine/Modulation.h"
#include "engine/ProductRules.h"
#include <array>
#include <cmath>

namespace forkline
{
namespace
{
// A modulation of 1 moves a cutoff by a factor of 100, since exp2 (mod * log2 (100)) is 100 to the
// power mod: 0.5 gives ten times the base, -0.5 a tenth.
const float log2Of100 = (float) std::log2 (100.0);

// floor() as int64 that stays defined for phases beyond the int64 range.
int64_t cycleIndex (double phase) noexcept
{
    const auto f = std::floor (phase);
    // Negated so that a NaN phase lands here too. The result is one above the lowest int64,
    // because the lowest itself marks a state in LfoState::lastCycle that has seen no cycle yet.
    if (! (f > -9.0e18))
        return std::numeric_limits<int64_t>::min() + 1;
    if (f > 9.0e18)
        return std::numeric_limits<int64_t>::max();
    return (int64_t) f;
}

using P = EngineParameters;
} // namespace

double divisionLengthMs (int divisionIndex, double bpm) noexcept
{
    // The index is clamped before the lookup, so a stray one takes the first or last division.
    const auto& division = bandDivisionTable[(size_t) juce::jlimit (0, numBandDivisions - 1, divisionIndex)];
    // Whole notes times 4 are quarter-note beats of 60000 / bpm ms each: a quarter note (0.25) at
    // 120 bpm gives 500 ms. The tempo must be above zero.
    return division.wholeNotes * 4.0 * 60000.0 / bpm;
}

//==============================================================================
BandValues::BandValues (const EngineParameters& p, const SharedState& s) noexcept : params (p), shared (s) {}

int BandValues::getNumBands() const noexcept
{
    return params.numBands();
}

float BandValues::lfoAmountScale (int lfoIndex) const noexcept
{
    const auto amount = P::read (params.lfos[(size_t) lfoIndex][lfoAmount], rules::lfoAmountPercent);
    // An amount that counts as off gives exactly zero, so the target stays at its base value. The
    // sign is kept, which is why callers looking for the largest excursion take the magnitude.
    return rules::lfoIsActive (amount) ? amount * 0.01f : 0.0f;
}

int BandValues::lfoKindForTarget (int targetIndex) const noexcept
{
    // Targets are laid out as band * 3 + kind, so the remainder is the kind: target 7 is kind 1 of
    // band 2.
    const int k = targetIndex % 3;
    return rules::lfoForTarget (k, shared.controls.delayLink.load (std::memory_order_relaxed));
}

float BandValues::getBandBaseValue (int targetIndex) const noexcept
{
    const int i = juce::jlimit (0, numBandTargets - 1, targetIndex);
    const int k = i % 3;
    // The kind is tested first, so the sync switches are not indexed with kindFeedback.
    return baseValue (i / 3, k, k != kindFeedback && P::readBool (params.sync[(size_t) k]),
                      shared.monitor.currentBpm.load (std::memory_order_relaxed));
}

float BandValues::baseValue (int band, int k, bool synced, double bpm) const noexcept
{
    const auto i = (size_t) (band * 3 + k);
    if (k == kindFeedback)
        return P::read (params.bandValues[i], rules::feedbackPercent);
    if (synced)
    {
        // Divisions are stored two to a band and values three to a band: for band 3 and kind 1 the
        // division is entry 7, while the value is entry 10.
        const int division = P::readChoice (params.divisions[(size_t) (band * 2 + k)], numBandDivisions);
        // Capped because a long division at a slow tempo grows without limit: a whole note at 30
        // bpm lasts 8000 ms.
        return std::min (maxDelayMs, getSyncedDelayMs (division, bpm));
    }
    return P::read (params.bandValues[i], rules::delayMs);
}

namespace
{
// modulateTarget(), in place wherever it is called here (the band values call it for every target every frame).
__attribute__ ((always_inline)) inline float modulated (int kind, float base, float mod) noexcept
{
    // Feedback, mix and delay shift by a share of their full range, so the same modulation moves
    // every base equally far; the cuts are scaled instead, equal steps in octaves. Each result is
    // clamped to its range.
    switch (kind)
    {
        case targetFeedback: return rules::feedbackPercent.clamp (base + rules::feedbackPercent.max * mod);
        case targetMix:      return rules::mixPercent.clamp (base + rules::mixPercent.max * mod);
        case targetLowCut:   return rules::lowCutHz.clamp (base * std::exp2 (mod * log2Of100));
        case targetHighCut:  return rules::highCutHz.clamp (base * std::exp2 (mod * log2Of100));
        default:             return rules::delayMs.clamp (base + rules::delayMs.max * mod);
    }
}
} // namespace

float BandValues::modulateTarget (int kind, float base, float mod) noexcept
{
    return modulated (kind, base, mod);
}

float BandValues::getModulatedBandValue (int targetIndex) const noexcept
{
    const int i = juce::jlimit (0, numBandTargets - 1, targetIndex);
    const int kind = lfoKindForTarget (i);
    // Built on the unsmoothed base value, so while a parameter is ramping this runs ahead of what
    // LfoBank::getModulatedValues() holds.
    return modulateTarget (kind, getBandBaseValue (i), shared.monitor.lfoOutputs[(size_t) kind].load (std::memory_order_relaxed));
}

float BandValues::getMaxModulatedBandValue (int band, int kind) const noexcept
{
    const int b = juce::jlimit (0, maxBands - 1, band);
    const int k = juce::jlimit (0, 2, kind);
    const int lfoKind = lfoKindForTarget (k);
    // advance() publishes the LFO's value times its amount, so for shape values within -1 to 1 the
    // magnitude of the amount is the highest modulation, whichever sign the amount has.
    return modulateTarget (lfoKind, getBandBaseValue (b * 3 + k), std::abs (lfoAmountScale (lfoKind)));
}

float BandValues::getSyncedDelayMs (int divisionIndex, double bpm) noexcept
{
    return (float) divisionLengthMs (divisionIndex, bpm);
}

float BandValues::getBandCentreFrequency (int band, int numBands) noexcept
{
    return (float) rules::bandCentreFrequency (band, numBands);
}

double BandValues::getTailLengthSeconds() const noexcept
{
    float longestDelay = 0.0f, largestFeedback = 0.0f;
    const int numBands = getNumBands();
    for (int b = 0; b < numBands; ++b)
    {
        for (int k = 0; k < 3; ++k)
        {
            const int lfoKind = lfoKindForTarget (k);
            const float excursion = std::abs (lfoAmountScale (lfoKind));
            const float value = modulateTarget (lfoKind, getBandBaseValue (b * 3 + k), excursion);
            if (k == kindFeedback)
                largestFeedback = std::max (largestFeedback, value * 0.01f);
            else
                longestDelay = std::max (longestDelay, value);
        }
    }

    // Repeats until an echo of a full-scale input is below -100 dBFS, the
    // level at which the renderer's --tail ends the file. Each pass is counted
    // as losing a little less than the feedback setting: the partials that the
    // lowest bins carry under delays that differ from bin to bin come back up
    // to about 0.05 dB a pass louder than the setting.
    constexpr double passShortfallDb = 0.05;
    double repeats = 0.0;
    // Without feedback there are no repeats (and no logarithm of zero), and the tail is one pass
    // of the longest delay.
    if (largestFeedback > 0.0f)
    {
        const double lossDb = -20.0 * std::log10 ((double) std::min (largestFeedback, maxFeedbackPercent / 100.0f));
        // A feedback of 50 % loses 6.02 dB a pass, counted as 5.97, so 100 dB takes 16.75 passes,
        // rounded up to 17. The lower bound keeps the divisor positive where the loss is no more
        // than the shortfall.
        repeats = std::ceil (100.0 / std::max (lossDb - passShortfallDb, 1.0e-3));
    }
    // Every pass of a bin takes its share of the spray as well.
    const float longestBinDelay = rules::delayMs.clamp (longestDelay) + P::read (params.spray, rules::sprayMs);
    // The added pass is the first echo, which comes before any feedback: 17 repeats of a 500 ms
    // delay without spray make 9 s.
    return longestBinDelay / 1000.0 * (repeats + 1.0);
}

//==============================================================================
LfoBank::LfoBank (const EngineParameters& p, SharedState& s) noexcept : params (p), shared (s), bandValues (p, s) {}

float LfoBank::jitterValue (int64_t cycle, int64_t seed) noexcept
{
    // The draw depends on nothing but the cycle and the seed, so a cycle that is played again gets
    // the same jitter.
    uint64_t h = ((uint64_t) cycle * 0x9E3779B97F4A7C15ull) ^ (uint64_t) seed;
    h = h * 0x5DEECE66Dull + 0xBull;
    const auto u = (float) (uint32_t) (h >> 16) * 0x1p-32f;
    // Rounding the 32 bits to float can give exactly 1, so u is capped at the float just below it
    // to keep the result under 1.
    return std::min (u, 0.99999988f) * 2.0f - 1.0f;
}

float LfoBank::getOutput (int lfoIndex) const noexcept
{
    return shared.monitor.lfoOutputs[(size_t) lfoIndex].load (std::memory_order_relaxed);
}

void LfoBank::reset() noexcept
{
    for (int t = 0; t < numLfos; ++t)
    {
        auto& s = states[(size_t) t];
        s.phase = 0.0;
        s.value = 0.0f;
        // cycleIndex() does not return this value, so the first advance() after a reset sees a new
        // cycle and draws a jitter target.
        s.lastCycle = std::numeric_limits<int64_t>::min();
        // Each LFO has its own seed, so two LFOs in the same cycle draw apart; the seeds are the
        // same after every reset.
        s.seed = t + 1;
        shared.monitor.lfoOutputs[(size_t) t].store (0.0f);
    }
}

void LfoBank::advance (const Transport& transport, double sampleRate, int hopSize, int samplesIntoBlock) noexcept
{
    const double T = hopSize / sampleRate;
    const double bpm = shared.monitor.currentBpm.load (std::memory_order_relaxed);

    for (int t = 0; t < numLfos; ++t)
    {
        auto& s = states[(size_t) t];
        const auto& p = params.lfos[(size_t) t];
        double cycleSeconds = 1.0;

        if (P::readBool (p[lfoSync]))
        {
            const double beats = lfoDivisionTable[(size_t) P::readChoice (p[lfoDiv], numLfoDivisions)].wholeNotes * 4.0;
            cycleSeconds = beats * 60.0 / bpm;
            if (transport.playing && transport.ppqValid)
                s.phase = (samplesIntoBlock / sampleRate * bpm / 60.0 + transport.ppqPosition) / beats;
            else
                s.phase += T / cycleSeconds;
        }
        else
        {
            const double rate = P::read (p[lfoRate], rules::lfoRateHz);
            cycleSeconds = 1.0 / rate;
            s.phase += rate * T;
        }

        const double m = P::read (p[lfoSmooth], rules::lfoSmoothPercent) * 0.01;
        // One-pole smoothing with a time constant of up to a quarter of a cycle: full smoothing at
        // 1 Hz gives 0.25 s, and frames of 10 ms then close about 4 % of the gap each. Zero
        // smoothing must skip the division and follows at once.
        const auto a = m > 0.0 ? (float) (1.0 - std::exp (-T / (m * 0.25 * cycleSeconds))) : 1.0f;
        const double o = P::read (p[lfoOffset], rules::lfoOffsetPercent) * 0.01;
        const float j = P::read (p[lfoJitter], rules::lfoJitterPercent) * 0.01f;

        const auto cycle = cycleIndex (s.phase);
        // Tested for a difference, not an increase, so that a transport jumping backwards draws as
        // well. The offset is not in this phase: it shifts the shape but not the moment of the
        // draw.
        if (cycle != s.lastCycle)
        {
            s.lastCycle = cycle;
            s.jitterTarget = jitterValue (cycle, s.seed);
        }

        const double shifted = s.phase + o;
        double q = shifted - std::floor (shifted);
        // The subtraction can round up to 1 for a tiny negative phase, and gives NaN for an
        // infinite one; both restart the cycle at 0.
        if (! (q >= 0.0 && q < 1.0))
            q = 0.0;
        const float w = shared.shapeValueAt (t, q);
        // Jitter fades from the shape to a random level that stays put for the cycle, and the
        // smoothing then rounds off its steps too.
        s.value += (w + (s.jitterTarget - w) * j - s.value) * a;

        // The amount is applied after the smoothing, so a change of amount acts in this frame, and
        // the state keeps the unscaled value.
        shared.monitor.lfoOutputs[(size_t) t].store (s.value * bandValues.lfoAmountScale (t), std::memory_order_relaxed);
        shared.monitor.lfoPhases[(size_t) t].store (q, std::memory_order_relaxed);
    }
}

bool LfoBank::updateBandValues() noexcept
{
    const auto& lfoOutputs = shared.monitor.lfoOutputs;
    // What the three kinds of target depend on besides their own values, read once for the frame.
    const double bpm = shared.monitor.currentBpm.load (std::memory_order_relaxed);
    std::array<bool, 3> synced {};
    std::array<int, 3> lfoKinds {};
    std::array<float, 3> lfoOutput {};
    for (int k = 0; k < 3; ++k)
    {
        synced[(size_t) k] = k != kindFeedback && P::readBool (params.sync[(size_t) k]);
        lfoKinds[(size_t) k] = bandValues.lfoKindForTarget (k);
        lfoOutput[(size_t) k] = lfoOutputs[(size_t) lfoKinds[(size_t) k]].load (std::memory_order_relaxed);
    }
    bool changed = false;
    // Bands beyond the number in use are moved as well, so their smoothers keep up with their
    // parameters.
    for (int band = 0; band < maxBands; ++band)
    {
        for (int k = 0; k < 3; ++k)
        {
            const auto i = (size_t) (band * 3 + k);
            auto& smoother = bandSmoothers[i];
            // An unchanged target leaves a ramp under way alone, so setting it every frame does
            // not restart the ramp.
            smoother.setTargetValue (bandValues.baseValue (band, k, synced[(size_t) k], bpm));
            // The LFO acts on the smoothed base, so the ramp softens parameter changes without
            // slowing the modulation.
            const float y = modulated (lfoKinds[(size_t) k], smoother.getNextValue(), lfoOutput[(size_t) k]);
            auto& stored = modulatedValues[i];
            if (! (y == stored))
            {
                stored = y;
                changed = true;
            }
        }
    }

    const auto& lowRange = rules::lowCutHz;
    const auto& highRange = rules::highCutHz;
    const float low = lowRange.clamp (P::read (params.lowCut, lowRange)
                                      * std::exp2 (lfoOutputs[targetLowCut].load (std::memory_order_relaxed) * log2Of100));
    const float high = highRange.clamp (P::read (params.highCut, highRange)
                                        * std::exp2 (lfoOutputs[targetHighCut].load (std::memory_order_relaxed) * log2Of100));
    if (low != effectiveLowCut || high != effectiveHighCut)
    {
        effectiveLowCut = low;
        effectiveHighCut = high;
        changed = true;
    }
    return changed;
}

void LfoBank::resetBandSmoothers (double sampleRate, int hopSize) noexcept
{
    // Whole frames in 0.1 s, rounded down: 48000 Hz with hops of 1024 gives 4. With none, the
    // smoothers jump straight to their targets.
    const int steps = (int) std::floor (sampleRate / hopSize * 0.1);
    for (int i = 0; i < numBandTargets; ++i)
    {
        auto& smoother = bandSmoothers[(size_t) i];
        const float base = bandValues.getBandBaseValue (i);
        smoother.reset (steps);
        smoother.setCurrentAndTargetValue (base);
        const int kind = bandValues.lfoKindForTarget (i);
        modulatedValues[(size_t) i] = BandValues::modulateTarget (kind, base, getOutput (kind));
    }
}

void LfoBank::setModulatedToBase() noexcept
{
    // The smoothers are left as they are, so the next updateBandValues() carries on from their own
    // values.
    for (int i = 0; i < numBandTargets; ++i)
        modulatedValues[(size_t) i] = bandValues.getBandBaseValue (i);
}

void LfoBank::setEffectiveCuts (float low, float high) noexcept
{
    effectiveLowCut = low;
    effectiveHighCut = high;
}
} // namespace forkline
