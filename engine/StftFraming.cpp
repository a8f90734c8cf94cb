/*
 * Moves windowed frames between rings and the transforms. The constructor builds a transform and
 * three windows for each size, so setSize() merely selects among them. analyse() fills the
 * selected transform's input and overlapAdd() takes its output, so the caller runs the transform
 * in between and must not change size midway.
 */
#include "engine/StftFraming.h"
#include "engine/DspMath.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
FORKLINE_VECTORISED (void, windowFrame, (const float* __restrict window, const float* __restrict ring, int pos, int n,
                                         float* __restrict frame, int ringLength),
                     (window, ring, pos, n, frame, ringLength))
{
    // Samples before the ring's end; the rest continue from its start. With a ring of 4096, pos
    // 3584 and n 2048, tail is 512 and 1536 samples wrap. This needs pos inside the ring and n no
    // longer than it.
    const int tail = std::min (n, ringLength - pos);
    for (int i = 0; i < tail; ++i)
        frame[i] = window[i] * ring[pos + i];
    for (int i = tail; i < n; ++i)
        frame[i] = window[i] * ring[i - tail];
}

FORKLINE_VECTORISED (void, addWindowed, (const float* __restrict window, const float* __restrict frame, int pos, int n,
                                         float* __restrict ring, int ringLength),
                     (window, frame, pos, n, ring, ringLength))
{
    const int tail = std::min (n, ringLength - pos);
    for (int i = 0; i < tail; ++i)
        ring[pos + i] += window[i] * frame[i];
    for (int i = tail; i < n; ++i)
        ring[i - tail] += window[i] * frame[i];
}
} // namespace

StftFraming::StftFraming()
{
    using dsp::twoPi;
    for (int i = 0; i < numFftSizes; ++i)
    {
        const int size = fftSizeTable[(size_t) i];
        ffts[(size_t) i] = std::make_unique<FftEngine> (size);
        auto& w = analysisWindows[(size_t) i];
        w.resize ((size_t) size);
        for (int k = 0; k < size; ++k)
            w[(size_t) k] = (float) std::sqrt (0.5 - 0.5 * std::cos (twoPi * k / size));
        // Sums the squared window at points one hop apart. For an overlap of 4 these are 0, 0.5, 1
        // and 0.5, so the sum is 2 and the gain 0.5.
        double sum = 0.0;
        for (int k = 0; k < overlap; ++k)
            sum += (double) w[(size_t) (k * size / overlap)] * w[(size_t) (k * size / overlap)];
        const auto overlapGain = (float) (1.0 / sum);

        // gain * w / N rounds exactly like gain * w followed by 1 / N, a power of two.
        auto& s = synthesisWindows[(size_t) i];
        s.resize ((size_t) size);
        for (int k = 0; k < size; ++k)
            s[(size_t) k] = overlapGain * w[(size_t) k] / (float) size;

        // sin * sin^3 = hann^2, whose shifts by N / overlap add up to 3 overlap / 8.
        auto& l = loopSynthesisWindows[(size_t) i];
        l.resize ((size_t) size);
        for (int k = 0; k < size; ++k)
        {
            // Half a sine over the frame, equal to the analysis window. At k = 0 the four
            // overlapping hann^2 values are 0, 0.25, 1 and 0.25, and 1.5 times 8 / 12 is 1.
            const double sine = std::sin (twoPi * 0.5 * k / size);
            l[(size_t) k] = (float) (8.0 / (3.0 * overlap) * sine * sine * sine / size);
        }
    }
    setSize (2);
}

StftFraming::~StftFraming() = default;

void StftFraming::setSize (int sizeIndex) noexcept
{
    index = juce::jlimit (0, numFftSizes - 1, sizeIndex);
    n = fftSizeTable[(size_t) index];
}

void StftFraming::analyse (const float* ring, int pos, int ringLength) noexcept
{
    windowFrame (analysisWindow(), ring, pos, n, fft().input(), ringLength);
}

void StftFraming::overlapAdd (const float* window, float* ring, int pos, int ringLength) noexcept
{
    addWindowed (window, fft().output(), pos, n, ring, ringLength);
}
} // namespace forkline
