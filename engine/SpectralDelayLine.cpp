#include "engine/SpectralDelayLine.h"
#include "engine/DspMath.h"
#include "engine/ProductRules.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
// One bin of a delayed run: x, source, write and timeDomain point at its
// complex value, the tables at its own entries. Without the time-domain loop
// (no bin takes it, and nothing reads its spectrum this frame) timeDomain is
// not written.
template <bool withLoop>
inline void delayedBin (float* __restrict x, const float* __restrict source, float* __restrict write,
                        const float* __restrict rotation, float unrotatedFeedback, float rotatedFeedback,
                        float timeDomainFeedback, float correction, float gain, float* __restrict timeDomain) noexcept
{
    const float xr = x[0], xi = x[1];
    const float sr = source[0], si = source[1];
    const float rr = rotation[0], ri = rotation[1];
    const float yr = sr * rr - si * ri;
    const float yi = sr * ri + si * rr;
    write[0] = xr + unrotatedFeedback * sr + rotatedFeedback * yr;
    write[1] = xi + unrotatedFeedback * si + rotatedFeedback * yi;
    if constexpr (withLoop)
    {
        timeDomain[0] = timeDomainFeedback * yr;
        timeDomain[1] = timeDomainFeedback * yi;
    }
    const float g = correction * gain;
    x[0] = yr * g;
    x[1] = yi * g;
}

// A run of bins that share one whole-frame delay. x: the frame's spectrum,
// replaced by the wet output; source: the memory frame that is read; write:
// the memory frame being written, which takes the source back through the
// spectral loop (unrotated where it carries whole frames only, rotated where
// the remainder is only rounding); timeDomain: the fed-back spectrum of the
// time-domain loop, which carries the rotation.
template <bool withLoop>
inline __attribute__ ((always_inline)) void delayedBins (float* __restrict x, const float* __restrict source,
                                                         float* __restrict write, const float* __restrict rotation,
                                                         const float* __restrict unrotatedFeedback,
                                                         const float* __restrict rotatedFeedback,
                                                         const float* __restrict timeDomainFeedback,
                                                         const float* __restrict correction,
                                                         const float* __restrict gain, float* __restrict timeDomain,
                                                         int count) noexcept
{
    for (int b = 0; b < count; ++b)
        delayedBin<withLoop> (x + 2 * b, source + 2 * b, write + 2 * b, rotation + 2 * b, unrotatedFeedback[b],
                              rotatedFeedback[b], withLoop ? timeDomainFeedback[b] : 0.0f, correction[b], gain[b],
                              withLoop ? timeDomain + 2 * b : nullptr);
}

FORKLINE_VECTORISED (void, delayedRun, (float* __restrict x, const float* __restrict source,
                                        float* __restrict write, const float* __restrict rotation,
                                        const float* __restrict unrotatedFeedback,
                                        const float* __restrict rotatedFeedback,
                                        const float* __restrict timeDomainFeedback, const float* __restrict correction,
                                        const float* __restrict gain, float* __restrict timeDomain, int count),
                     (x, source, write, rotation, unrotatedFeedback, rotatedFeedback, timeDomainFeedback, correction, gain,
                      timeDomain, count))
{
    delayedBins<true> (x, source, write, rotation, unrotatedFeedback, rotatedFeedback, timeDomainFeedback, correction, gain,
                       timeDomain, count);
}

// The same where the time-domain loop's spectrum is not written.
FORKLINE_VECTORISED (void, delayedRunWithoutLoop, (float* __restrict x, const float* __restrict source,
                                                   float* __restrict write, const float* __restrict rotation,
                                                   const float* __restrict unrotatedFeedback,
                                                   const float* __restrict rotatedFeedback,
                                                   const float* __restrict correction, const float* __restrict gain,
                                                   int count),
                     (x, source, write, rotation, unrotatedFeedback, rotatedFeedback, correction, gain, count))
{
    delayedBins<false> (x, source, write, rotation, unrotatedFeedback, rotatedFeedback, nullptr, correction, gain, nullptr,
                        count);
}

// A stretch of runs one bin long each, every one delayed and readable: bin b
// reads its own frame, runs[b].delay back from the frame being written (in
// slot newestSlot of a ring of numFrames rows of rowLength floats).
FORKLINE_VECTORISED (void, gatheredRun, (float* __restrict x, const float* __restrict rows,
                                         const BinDelayTables::DelayRun* __restrict runs, int newestSlot, int numFrames,
                                         int rowLength, float* __restrict write, const float* __restrict rotation,
                                         const float* __restrict unrotatedFeedback,
                                         const float* __restrict rotatedFeedback,
                                         const float* __restrict timeDomainFeedback, const float* __restrict correction,
                                         const float* __restrict gain, float* __restrict timeDomain, int count),
                     (x, rows, runs, newestSlot, numFrames, rowLength, write, rotation, unrotatedFeedback, rotatedFeedback,
                      timeDomainFeedback, correction, gain, timeDomain, count))
{
    for (int b = 0; b < count; ++b)
    {
        int slot = newestSlot - runs[b].delay;
        slot += slot < 0 ? numFrames : 0;
        delayedBin<true> (x + 2 * b, rows + slot * rowLength + 2 * b, write + 2 * b, rotation + 2 * b, unrotatedFeedback[b],
                    rotatedFeedback[b], timeDomainFeedback[b], correction[b], gain[b], timeDomain + 2 * b);
    }
}

// A run without delay: the bin itself, rotated, and written back unchanged.
FORKLINE_VECTORISED (void, undelayedRun, (float* __restrict x, float* __restrict write,
                                          const float* __restrict rotation, const float* __restrict correction,
                                          const float* __restrict gain, float* __restrict timeDomain, int count),
                     (x, write, rotation, correction, gain, timeDomain, count))
{
    // The input is stored before x is overwritten, and without rotation or gain, so a later frame
    // with a longer delay reads the plain bin. The time-domain feedback is zeroed because the
    // buffer would otherwise keep its previous contents.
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
    // Runs over 2 * count floats, since each bin is a pair. The input is still stored, so it can
    // be heard once the delay has passed.
    for (int b = 0; b < 2 * count; ++b)
    {
        write[b] = x[b];
        x[b] = 0.0f;
        timeDomain[b] = 0.0f;
    }
}

// (sr, si) rotated by (rr, ri) and scaled by g, into x[0], x[1].
inline void storeRotated (float* x, float sr, float si, float rr, float ri, float g) noexcept
{
    x[0] = (sr * rr - si * ri) * g;
    x[1] = (sr * ri + si * rr) * g;
}

// Zero latency, a run whose whole frames are fewer than the FFT length's (its
// delay is below it): the frame just written, unrotated, with the time-domain loop's
// share it has yet to receive (the fed-back spectrum of this frame).
FORKLINE_VECTORISED (void, heldOutputRun, (float* __restrict x, const float* __restrict write,
                                           const float* __restrict timeDomain, const float* __restrict gain, int count),
                     (x, write, timeDomain, gain, count))
{
    for (int b = 0; b < count; ++b)
    {
        x[2 * b] = gain[b] * (write[2 * b] + timeDomain[2 * b]);
        x[2 * b + 1] = gain[b] * (write[2 * b + 1] + timeDomain[2 * b + 1]);
    }
}

// Zero latency, a run read exactly the FFT length early: the frame just
// written, rotated, except in the bins whose remainder would bring the echo
// before the FFT length (those are held at it, unrotated).
FORKLINE_VECTORISED (void, currentOutputRun, (float* __restrict x, const float* __restrict write,
                                              const float* __restrict timeDomain, const float* __restrict rotation,
                                              const float* __restrict correction, const float* __restrict gain,
                                              const double* __restrict remainder, int count),
                     (x, write, timeDomain, rotation, correction, gain, remainder, count))
{
    for (int b = 0; b < count; ++b)
    {
        const bool held = remainder[b] < 0.0;
        storeRotated (x + 2 * b, write[2 * b] + timeDomain[2 * b], write[2 * b + 1] + timeDomain[2 * b + 1],
                      held ? 1.0f : rotation[2 * b], held ? 0.0f : rotation[2 * b + 1], (held ? 1.0f : correction[b]) * gain[b]);
    }
}

// Zero latency, a run read `lag` frames back, lag being its whole frames less
// the FFT length's. Below `overlap` frames the time-domain loop has not yet
// added its share to the frame read: it is taken from where the loop takes it,
// the frame one delay earlier (late), rotated once.
FORKLINE_VECTORISED (void, earlyOutputRun, (float* __restrict x, const float* __restrict source,
                                            const float* __restrict late, const float* __restrict timeDomainFeedback,
                                            const float* __restrict rotation, const float* __restrict correction,
                                            const float* __restrict gain, int count),
                     (x, source, late, timeDomainFeedback, rotation, correction, gain, count))
{
    for (int b = 0; b < count; ++b)
    {
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        const float lr = late[2 * b], li = late[2 * b + 1];
        storeRotated (x + 2 * b, source[2 * b] + timeDomainFeedback[b] * (lr * rr - li * ri),
                      source[2 * b + 1] + timeDomainFeedback[b] * (lr * ri + li * rr), rr, ri, correction[b] * gain[b]);
    }
}

// Zero latency, a run read at least `overlap` frames back: the frame is complete.
FORKLINE_VECTORISED (void, completeOutputRun, (float* __restrict x, const float* __restrict source,
                                               const float* __restrict rotation, const float* __restrict correction,
                                               const float* __restrict gain, int count),
                     (x, source, rotation, correction, gain, count))
{
    for (int b = 0; b < count; ++b)
    {
        storeRotated (x + 2 * b, source[2 * b], source[2 * b + 1], rotation[2 * b], rotation[2 * b + 1], correction[b] * gain[b]);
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

// Counts complex values, not bytes. A smaller FFT has fewer bins but more frames for the same
// time, so each size is worked out and the largest need wins. One allocation then serves every FFT
// size in the table.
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

// Allocates, and leaves the row layout to restart. reset clears the same memory without
// allocating.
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

// Changes the layout without clearing the memory. Old contents stay unheard because the count
// starts again at 0 and process treats frames before 0 as silence. memoryFrames * numBins must fit
// the prepared size, and memoryFrames must be at least 1, as row divides by it.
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
                                    float* timeDomain, int outputAdvance) noexcept
{
    const auto view = memoryView();
    const int64_t f = frameCounter++;
    float* writeRow = row (view, f);
    const float* rotation = tables.rotation();
    const float* correction = tables.correction();
    const float* unrotatedFeedback = tables.unrotatedFeedback();
    const float* rotatedFeedback = tables.rotatedFeedback();
    const float* timeDomainFeedback = tables.timeDomainFeedback();

    const auto* runs = tables.runs();
    const int numRuns = tables.numRuns();
    // The fed-back spectrum is read this frame only by the time-domain loop
    // (when some bin takes it) and at zero latency; otherwise delayed runs
    // leave it unwritten (the loop's next use finds it written afresh).
    const bool loopReads = tables.numTimeDomainBins() > 0 || outputAdvance > 0;
    // Spray leaves most runs one bin long: a stretch of them is read bin by
    // bin from each one's own frame, in one loop.
    const auto readableBin = [f] (const BinDelayTables::DelayRun& run)
    {
        return run.end - run.begin == 1 && run.delay >= 1 && f - run.delay >= 0;
    };
    for (int r = 0; r < numRuns; ++r)
    {
        if (readableBin (runs[r]) && r + 1 < numRuns && readableBin (runs[r + 1]))
        {
            int last = r + 2;
            while (last < numRuns && readableBin (runs[last]))
                ++last;
            const int b = runs[r].begin;
            gatheredRun (spectrum + 2 * b, view.rows + 2 * b, runs + r, (int) view.slotOf (f), frames, 2 * bins, writeRow + 2 * b,
                         rotation + 2 * b, unrotatedFeedback + b, rotatedFeedback + b, timeDomainFeedback + b,
                         correction + b, soloGain + b, timeDomain + 2 * b, last - r);
            // Each run's output reads only its own bins and older frames: after the whole stretch is the same.
            if (outputAdvance > 0)
                for (int i = r; i < last; ++i)
                    advancedOutput (spectrum, runs[i], view, f, writeRow, tables, soloGain, timeDomain, outputAdvance);
            r = last - 1;
            continue;
        }
        const auto& run = runs[r];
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
            if (loopReads)
                delayedRun (spectrum + 2 * b, readRow + 2 * b, writeRow + 2 * b, rotation + 2 * b, unrotatedFeedback + b,
                            rotatedFeedback + b, timeDomainFeedback + b, correction + b, soloGain + b, timeDomain + 2 * b,
                            count);
            else
                delayedRunWithoutLoop (spectrum + 2 * b, readRow + 2 * b, writeRow + 2 * b, rotation + 2 * b,
                                       unrotatedFeedback + b, rotatedFeedback + b, correction + b, soloGain + b, count);
        }
        if (outputAdvance > 0)
            advancedOutput (spectrum, run, view, f, writeRow, tables, soloGain, timeDomain, outputAdvance);
    }
    return f;
}

// The output of a run read outputAdvance frames earlier than its delay (at
// zero latency): the memory and the feedback written above are left as they are.
void SpectralDelayLine::advancedOutput (float* spectrum, const BinDelayTables::DelayRun& run, const DelayMemoryView& view,
                                        int64_t f, const float* writeRow, const BinDelayTables& tables,
                                        const float* soloGain, const float* timeDomain, int outputAdvance) noexcept
{
    const int b = run.begin, count = run.end - run.begin;
    const int lag = run.delay - outputAdvance;
    float* x = spectrum + 2 * b;
    const float* rotation = tables.rotation() + 2 * b;
    const float* correction = tables.correction() + b;
    if (lag < 0)
        heldOutputRun (x, writeRow + 2 * b, timeDomain + 2 * b, soloGain + b, count);
    else if (lag == 0)
        currentOutputRun (x, writeRow + 2 * b, timeDomain + 2 * b, rotation, correction, soloGain + b,
                          tables.remainders() + b, count);
    else if (f - lag < 0)
        std::fill_n (x, 2 * count, 0.0f);
    else if (lag < overlap && f - lag - run.delay >= 0)
        earlyOutputRun (x, view.row (f - lag) + 2 * b, view.row (f - lag - run.delay) + 2 * b,
                        tables.timeDomainFeedback() + b, rotation, correction, soloGain + b, count);
    else
        completeOutputRun (x, view.row (f - lag) + 2 * b, rotation, correction, soloGain + b, count);
}

void SpectralDelayLine::addToFrame (int64_t frame, const float* spectrum, const float* mask) noexcept
{
    addMasked (row (memoryView(), frame), spectrum, mask, bins);
}

void SpectralDelayLine::addToFrame (int64_t frame, const float* spectrum, float gain) noexcept
{
    float* target = row (memoryView(), frame);
    for (int i = 0; i < 2 * bins; ++i)
        target[i] += gain * spectrum[i];
}
} // namespace forkline
