#include "engine/DryWetMix.h"
#include "engine/DspMath.h"
#include "engine/Parameters.h"
#include "engine/ProductRules.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
using dsp::sanitisedInput;

// Per sample: the input goes into the ring, the ring's oldest sample comes out
// as dry, the overlap-added output as wet, mixed by m.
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

// As mixIntoRings, with the dry signal taken straight from the input (zero latency).
FORKLINE_VECTORISED (void, mixDirect, (float* __restrict io, float* __restrict inputRing, float* __restrict outputRing,
                                       const float* __restrict m, int count),
                     (io, inputRing, outputRing, m, count))
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m[i]) * x + m[i] * wet;
    }
}

// Across a switch of zero latency: the dry signal crossfades (share s of the
// undelayed input) between the ring's oldest sample and the input itself.
FORKLINE_VECTORISED (void, mixCrossfading, (float* __restrict io, float* __restrict inputRing,
                                            float* __restrict outputRing, const float* __restrict m,
                                            const float* __restrict s, int count),
                     (io, inputRing, outputRing, m, s, count))
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        const float dry = (1.0f - s[i]) * inputRing[i] + s[i] * x;
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m[i]) * dry + m[i] * wet;
    }
}

// The mix in percent with the LFO's share added, back in 0 to 1.
inline float withLfo (float mix01, float lfo) noexcept
{
    return rules::mixPercent.clamp (100.0f * mix01 + 100.0f * lfo) * 0.01f;
}
} // namespace

void DryWetMix::Rings::prepare()
{
    input.assign (maxFftSize, 0.0f);
    output.assign (maxFftSize, 0.0f);
    pos = 0;
}

void DryWetMix::Rings::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (output.begin(), output.end(), 0.0f);
    pos = 0;
}

void DryWetMix::prepare()
{
    perSample.assign (maxFftSize / overlap, 0.0f);
    directPerSample.assign (maxFftSize / overlap, 0.0f);
}

void DryWetMix::reset (double sampleRate, float mix01) noexcept
{
    smoother.reset (sampleRate, 0.05);
    smoother.setCurrentAndTargetValue (mix01);
    lfoValue = 0.0f;
    lfoStep = 0.0f;
    directStep = (float) (1.0 / std::max (1.0, zeroLatencyFadeSeconds * sampleRate));
}

void DryWetMix::setZeroLatency (bool on, bool crossfade) noexcept
{
    directTarget = on ? 1.0f : 0.0f;
    if (! crossfade)
        directShare = directTarget;
}

void DryWetMix::advance (int count, bool soloHeld) noexcept
{
    crossfading = directShare != directTarget;
    if (crossfading)
    {
        float share = directShare;
        const float step = directTarget > share ? directStep : -directStep;
        for (int i = 0; i < count; ++i)
        {
            share = juce::jlimit (0.0f, 1.0f, share + step);
            directPerSample[(size_t) i] = share;
        }
        // The last step lands on the target exactly.
        directShare = std::abs (share - directTarget) < directStep * 0.5f ? directTarget : share;
    }

    // When neither the smoother nor the LFO ramp moves, the mix is one value for the whole stretch.
    if (! smoother.isSmoothing() && (soloHeld || lfoStep == 0.0f))
    {
        // The ramp still advances sample by sample (in the same rounding) while
        // a solo holds the mix; a step of 0 leaves it where it is.
        if (lfoStep != 0.0f)
        {
            float lfo = lfoValue;
            for (int i = 0; i < count; ++i)
                lfo += lfoStep;
            lfoValue = lfo;
        }
        float m = smoother.getTargetValue();
        if (! soloHeld)
            m = withLfo (m, lfoValue);
        std::fill_n (perSample.begin(), count, m);
        return;
    }

    float lfo = lfoValue;
    const float step = lfoStep;
    float* mix = perSample.data();
    for (int i = 0; i < count; ++i)
    {
        lfo += step;
        float m = smoother.getNextValue();
        if (! soloHeld)
            m = withLfo (m, lfo);
        mix[i] = m;
    }
    lfoValue = lfo;
}

void DryWetMix::apply (float* io, Rings& rings, int count, int fftSize) noexcept
{
    int done = 0;
    while (done < count)
    {
        const int pos = rings.pos;
        const int len = std::min (count - done, fftSize - pos);
        float* in = rings.input.data() + pos;
        float* out = rings.output.data() + pos;
        if (crossfading)
            mixCrossfading (io + done, in, out, perSample.data() + done, directPerSample.data() + done, len);
        else if (directShare == 1.0f)
            mixDirect (io + done, in, out, perSample.data() + done, len);
        else
            mixIntoRings (io + done, in, out, perSample.data() + done, len);
        rings.pos = (pos + len) % fftSize;
        done += len;
    }
}
} // namespace forkline
