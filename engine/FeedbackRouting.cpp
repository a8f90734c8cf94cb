/*
 * Shifts and crosses the feedback frame by frame. beginFrame() moves the glides and sets the
 * shifting and crossing flags, which the later calls of that frame read. keepInput() must see a
 * spectrum before it is replaced, because endFrame() subtracts that copy from the newest row to
 * find the feedback.
 */
#include "engine/FeedbackRouting.h"
#include "engine/Parameters.h"
#include <cmath>

namespace forkline
{
namespace
{
constexpr double shiftGlideSeconds = 0.03;
constexpr double crossingFadeSeconds = 0.05;
// A glide closer than this to its target (in semitones) lands on it.
constexpr float shiftSnap = 1.0e-4f;
} // namespace

void FeedbackRouting::prepare()
{
    for (int s = 0; s < sides; ++s)
    {
        rowShift[(size_t) s].prepare();
        loopShift[(size_t) s].prepare();
        input[(size_t) s].assign (2 * maxNumBins, 0.0f);
    }
}

void FeedbackRouting::reset (float shiftSemitones, bool pingPong) noexcept
{
    semitones = shiftSemitones;
    crossGain = pingPong ? 1.0f : 0.0f;
    restart();
}

void FeedbackRouting::restart() noexcept
{
    for (int s = 0; s < sides; ++s)
    {
        rowShift[(size_t) s].reset();
        loopShift[(size_t) s].reset();
    }
}

void FeedbackRouting::beginFrame (float shiftSemitones, bool pingPong, int numActiveChannels, double sampleRate,
                                  int hop) noexcept
{
    // Read before the glide moves, so that the frame in which the shift arrives at 0 can be told
    // apart.
    const bool wasShifting = semitones != 0.0f;
    const bool gliding = shiftSemitones != semitones;
    if (gliding)
    {
        // The share of the remaining distance covered in one hop: 512 samples at 48 kHz give 1 -
        // exp(-512 / 1440), about 0.3, so a glide from 0 to 12 first reaches about 3.6.
        const float glide = (float) (1.0 - std::exp (-hop / (sampleRate * shiftGlideSeconds)));
        semitones += (shiftSemitones - semitones) * glide;
        if (std::abs (shiftSemitones - semitones) < shiftSnap)
            semitones = shiftSemitones;
    }
    shifting = semitones != 0.0f;
    // Clears the shifters' state so that a later shift does not start from old spectra.
    if (wasShifting && ! shifting)
        restart();
    // restart() leaves ratioSemitones alone, so this counts on the shifters keeping their ratio
    // through a reset.
    if (shifting && semitones != ratioSemitones)
    {
        ratioSemitones = semitones;
        const double ratio = std::exp2 (semitones / 12.0);
        for (int s = 0; s < sides; ++s)
        {
            rowShift[(size_t) s].setRatio (ratio);
            loopShift[(size_t) s].setRatio (ratio);
        }
    }

    const float target = pingPong && numActiveChannels >= 2 ? 1.0f : 0.0f;
    if (target != crossGain)
    {
        const float step = (float) std::min (1.0, hop / (sampleRate * crossingFadeSeconds));
        // A linear fade that stops exactly on the target: with a step of 0.21 it takes five
        // frames.
        crossGain = target > crossGain ? std::min (target, crossGain + step) : std::max (target, crossGain - step);
    }
    crossing = crossGain > 0.0f;
}

void FeedbackRouting::keepInput (int channel, const float* spectrum, int numBins) noexcept
{
    if (crossing && channel < sides)
        std::copy_n (spectrum, 2 * numBins, input[(size_t) channel].begin());
}

TimeDomainFeedbackLoop::Routing FeedbackRouting::loopRouting (int channel, SpectralDelayLine* other) noexcept
{
    TimeDomainFeedbackLoop::Routing routing;
    if (channel >= sides)
        return routing;
    routing.shift = shifting ? &loopShift[(size_t) channel] : nullptr;
    if (crossing && other != nullptr)
    {
        routing.other = other;
        routing.crossGain = crossGain;
    }
    return routing;
}

void FeedbackRouting::endFrame (SpectralDelayLine& left, SpectralDelayLine* right, int numBins) noexcept
{
    // The newest rows can be crossed only if both lines have written the same number of frames.
    const bool inStep = right != nullptr && right->inspect().frameCounter == left.inspect().frameCounter;
    if (crossing && inStep)
    {
        // Each side's frame is its input plus its feedback: the feedback is
        // what is left without the input, and goes (in part, while fading) to the other side.
        float* l = left.newestRow();
        float* r = right->newestRow();
        const float* xl = input[0].data();
        const float* xr = input[1].data();
        const float g = crossGain, keep = 1.0f - crossGain;
        // For mono input the right side's own input fades out as the crossing fades in; at a full
        // crossing its row holds just the left's feedback.
        const float rightInput = monoInput ? keep : 1.0f;
        for (int i = 0; i < 2 * numBins; ++i)
        {
            // Both differences are taken before either row is overwritten.
            const float fl = l[i] - xl[i], fr = r[i] - xr[i];
            l[i] = xl[i] + keep * fl + g * fr;
            r[i] = rightInput * xr[i] + keep * fr + g * fl;
        }
    }
    // Shifting comes after the crossing, since the kept inputs are unshifted and would no longer
    // cancel against shifted rows.
    if (shifting)
    {
        rowShift[0].process (left.newestRow(), numBins);
        if (right != nullptr)
            rowShift[1].process (right->newestRow(), numBins);
    }
}
} // namespace forkline
