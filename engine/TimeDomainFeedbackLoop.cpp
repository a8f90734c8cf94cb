#include "engine/TimeDomainFeedbackLoop.h"
#include "engine/DspMath.h"
#include "engine/SpectralShift.h"

namespace forkline
{
namespace
{
// Steps of the correction table, over remainders from 0 to half a hop.
constexpr int correctionPoints = 256;

// A frame rotated by r samples and overlapped through the loop's windows
// keeps, of the sound it carries at the right time, the overlap of sin^3
// with sin shifted by r: with phi = pi |r| / N, I (phi) = cos phi (3 (pi - phi) / 8
// + sin 2 phi / 4 - sin 4 phi / 32) + sin^5 phi / 4, against I (0) = 3 pi / 8.
// (The output's correction, 1 / cos phi, counts the part that wraps round the
// frame as well; fed back twenty times over, the difference adds up to a decibel.)
std::array<double, correctionPoints + 1> makeCorrectionTable()
{
    using dsp::twoPi;
    std::array<double, correctionPoints + 1> table {};
    for (int k = 0; k <= correctionPoints; ++k)
    {
        const double phi = twoPi * 0.5 * (0.5 / overlap) * k / correctionPoints;
        const double overlapIntegral = std::cos (phi) * (3.0 * (twoPi * 0.5 - phi) / 8.0 + std::sin (2.0 * phi) / 4.0 - std::sin (4.0 * phi) / 32.0)
                                       + std::pow (std::sin (phi), 5.0) / 4.0;
        table[(size_t) k] = (3.0 * twoPi * 0.5 / 8.0) / overlapIntegral;
    }
    return table;
}

const std::array<double, correctionPoints + 1> correctionTable = makeCorrectionTable();
} // namespace

double TimeDomainFeedbackLoop::gainCorrection (double remainder, int fftSize) noexcept
{
    const double pointsPerSample = 2.0 * overlap * correctionPoints / fftSize;
    const double x = std::min ((double) correctionPoints, std::abs (remainder) * pointsPerSample);
    const int i = std::min (correctionPoints - 1, (int) x);
    return correctionTable[(size_t) i] + (x - i) * (correctionTable[(size_t) i + 1] - correctionTable[(size_t) i]);
}

void TimeDomainFeedbackLoop::prepare()
{
    ring.resize (ringHops * maxFftSize / overlap);
    spectrum.resize (2 * maxNumBins);
    maskHistory.resize (overlap * maxNumBins);
    reset();
}

void TimeDomainFeedbackLoop::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    std::fill (maskHistory.begin(), maskHistory.end(), 0.0f);
    binCountHistory = {};
    framesLeft = 0;
}

void TimeDomainFeedbackLoop::process (int64_t f, StftFraming& framing, const BinDelayTables& tables,
                                      SpectralDelayLine& delayLine, const Routing* routing) noexcept
{
    const int numBins = framing.numBins(), hop = framing.hop();
    const int slot = (int) (f % overlap);
    binCountHistory[(size_t) slot] = tables.numTimeDomainBins();
    if (tables.numTimeDomainBins() > 0)
    {
        std::copy_n (tables.timeDomainMask(), numBins, maskHistory.begin() + slot * maxNumBins);
        framesLeft = ringHops - 1;
    }
    if (framesLeft == 0)
        return;
    --framesLeft;

    auto& fft = framing.fft();
    const int ringLength = ringHops * hop;
    if (tables.numTimeDomainBins() > 0)
    {
        fft.inverseFrom (spectrum.data());
        framing.overlapAdd (framing.loopSynthesisWindow(), ring.data(), (int) (f % ringHops) * hop, ringLength);
    }

    // The frame written at f overlaps the windows of frames f - (overlap - 1)
    // to f + (overlap - 1), so the window of f - (overlap - 1) is complete now.
    // Bins that take this loop read at least `overlap` frames back, after that.
    if (f < overlap - 1)
        return;
    const int64_t done = f - (overlap - 1);
    const int donePos = (int) (done % ringHops) * hop;
    if (binCountHistory[(size_t) (done % overlap)] > 0)
    {
        framing.analyse (ring.data(), donePos, ringLength);
        fft.forward();
        const float* mask = maskHistory.data() + (done % overlap) * maxNumBins;
        if (routing == nullptr)
            delayLine.addToFrame (done, fft.spectrum(), mask);
        else
            addRouted (done, fft.spectrum(), mask, numBins, delayLine, *routing);
    }
    // The oldest hop is read for the last time; frame f + 1 adds into it again.
    std::fill_n (ring.data() + donePos, hop, 0.0f);
}

void TimeDomainFeedbackLoop::addRouted (int64_t done, float* frame, const float* mask, int numBins,
                                        SpectralDelayLine& delayLine, const Routing& routing) noexcept
{
    for (int b = 0; b < numBins; ++b)
    {
        frame[2 * b] *= mask[b];
        frame[2 * b + 1] *= mask[b];
    }
    if (routing.shift != nullptr)
        routing.shift->process (frame, numBins);
    // The other side's memory must hold the frame (both sides run frame by frame together).
    if (routing.other == nullptr || routing.crossGain <= 0.0f || ! routing.other->memoryView().holds (done))
    {
        delayLine.addToFrame (done, frame, 1.0f);
        return;
    }
    if (routing.crossGain < 1.0f)
        delayLine.addToFrame (done, frame, 1.0f - routing.crossGain);
    routing.other->addToFrame (done, frame, routing.crossGain);
}
} // namespace forkline
