#include "engine/SpectralDelayLine.h"
#include "engine/DspMath.h"
#include "engine/ProductRules.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
// A run of bins that share one whole-frame delay. x: the frame's spectrum,
// replaced by the wet output; source: the memory frame that is read; write:
// the memory frame being written, which takes the source back through the
// spectral loop (unrotated where it carries whole frames only, rotated where
// the remainder is only rounding); timeDomain: the fed-back spectrum of the
// time-domain loop, which carries the rotation.
FORKLINE_VECTORISED (void, delayedRun, (float* __restrict x, const float* __restrict source,
                                        float* __restrict write, const float* __restrict rotation,
                                        const float* __restrict unrotatedFeedback,
                                        const float* __restrict rotatedFeedback,
                                        const float* __restrict timeDomainFeedback, const float* __restrict correction,
                                        const float* __restrict gain, float* __restrict timeDomain, int count),
                     (x, source, write, rotation, unrotatedFeedback, rotatedFeedback, timeDomainFeedback, correction, gain,
                      timeDomain, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float sr = source[2 * b], si = source[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        const float yr = sr * rr - si * ri;
        const float yi = sr * ri + si * rr;
        write[2 * b] = xr + unrotatedFeedback[b] * sr + rotatedFeedback[b] * yr;
        write[2 * b + 1] = xi + unrotatedFeedback[b] * si + rotatedFeedback[b] * yi;
        timeDomain[2 * b] = timeDomainFeedback[b] * yr;
        timeDomain[2 * b + 1] = timeDomainFeedback[b] * yi;
        const float g = correction[b] * gain[b];
        x[2 * b] = yr * g;
        x[2 * b + 1] = yi * g;
    }
}

// A run without delay: the bin itself, rotated, and written back unchanged.
FORKLINE_VECTORISED (void, undelayedRun, (float* __restrict x, float* __restrict write,
                                          const float* __restrict rotation, const float* __restrict correction,
                                          const float* __restrict gain, float* __restrict timeDomain, int count),
                     (x, write, rotation, correction, gain, timeDomain, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        write[2 * b] = xr;
        write[2 * b + 1] = xi;
        timeDomain[2 * b] = 0.0f;
        timeDomain[2 * b + 1] = 0.0f;
        const float g = correction[b] * gain[b];
        x[2 * b] = (xr * rr - xi * ri) * g;
        x[2 * b + 1] = (xr * ri + xi * rr) * g;
    }
}

// A run whose source frame lies before the first frame: it reads silence.
FORKLINE_VECTORISED (void, silentRun, (float* __restrict x, float* __restrict write, float* __restrict timeDomain,
                                       int count),
                     (x, write, timeDomain, count))
{
    for (int b = 0; b < 2 * count; ++b)
    {
        write[b] = x[b];
        x[b] = 0.0f;
        timeDomain[b] = 0.0f;
    }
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
} // namespace

int SpectralDelayLine::maxDelayFrames (double sampleRate, int hop) noexcept
{
    return (int) dsp::roundHalfAway (rules::maxBinDelayMs / 1000.0 * sampleRate / hop);
}

uint64_t SpectralDelayLine::memorySizeFor (double sampleRate) noexcept
{
    uint64_t size = 0;
    for (const auto n : fftSizeTable)
    {
        // The frame being written takes a slot of its own besides the longest delay's.
        const auto frames = (uint64_t) maxDelayFrames (sampleRate, n / overlap) + 1;
        size = std::max (size, frames * (uint64_t) (n / 2 + 1));
    }
    return size;
}

void SpectralDelayLine::prepare (uint64_t memorySize)
{
    memory.assign ((size_t) memorySize, {});
    frameCounter = 0;
}

void SpectralDelayLine::reset() noexcept
{
    std::fill (memory.begin(), memory.end(), std::complex<float> {});
    frameCounter = 0;
}

void SpectralDelayLine::restart (int memoryFrames, int numBins) noexcept
{
    frames = memoryFrames;
    bins = numBins;
    frameCounter = 0;
}

float* SpectralDelayLine::row (const DelayMemoryView& view, int64_t frame) noexcept
{
    return reinterpret_cast<float*> (memory.data()) + view.slotOf (frame) * (size_t) (2 * bins);
}

int64_t SpectralDelayLine::process (float* spectrum, const BinDelayTables& tables, const float* soloGain,
                                    float* timeDomain) noexcept
{
    const auto view = memoryView();
    const int64_t f = frameCounter++;
    float* writeRow = row (view, f);
    const float* rotation = tables.rotation();
    const float* correction = tables.correction();
    const float* unrotatedFeedback = tables.unrotatedFeedback();
    const float* rotatedFeedback = tables.rotatedFeedback();
    const float* timeDomainFeedback = tables.timeDomainFeedback();

    for (int r = 0; r < tables.numRuns(); ++r)
    {
        const auto& run = tables.runs()[r];
        const int b = run.begin, count = run.end - run.begin;
        if (run.delay < 1)
        {
            undelayedRun (spectrum + 2 * b, writeRow + 2 * b, rotation + 2 * b, correction + b, soloGain + b,
                          timeDomain + 2 * b, count);
        }
        else if (f - run.delay < 0)
        {
            silentRun (spectrum + 2 * b, writeRow + 2 * b, timeDomain + 2 * b, count);
        }
        else
        {
            const float* readRow = view.row (f - run.delay);
            delayedRun (spectrum + 2 * b, readRow + 2 * b, writeRow + 2 * b, rotation + 2 * b, unrotatedFeedback + b,
                        rotatedFeedback + b, timeDomainFeedback + b, correction + b, soloGain + b, timeDomain + 2 * b, count);
        }
    }
    return f;
}

void SpectralDelayLine::addToFrame (int64_t frame, const float* spectrum, const float* mask) noexcept
{
    addMasked (row (memoryView(), frame), spectrum, mask, bins);
}
} // namespace forkline
