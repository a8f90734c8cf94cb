#include "engine/SpectralShift.h"
#include "engine/DspMath.h"
#include "engine/Parameters.h"
#include <algorithm>
#include <cmath>

namespace forkline
{
namespace
{
using dsp::pi;

// Peaks below this fraction of the loudest bin's power (-120 dB) are left out: what they would move is dropped.
constexpr float peakFloor = 1.0e-12f;

double wrapped (double phase) noexcept
{
    return phase - dsp::twoPi * std::floor ((phase + pi) / dsp::twoPi);
}

struct Rotation
{
    float c, s;
};

// cos and sin of a phase: whole quarter turns and the polynomials for the rest.
Rotation rotationOf (double phase) noexcept
{
    const double quarters = dsp::nearestWhole (phase / (0.5 * pi));
    const auto x = (float) (phase - quarters * (0.5 * pi));
    const float sx = dsp::sinPoly (x), cx = dsp::cosPoly (x);
    switch ((int) quarters & 3)
    {
        case 0: return { cx, sx };
        case 1: return { -sx, cx };
        case 2: return { -cx, -sx };
        default: return { sx, -cx };
    }
}
} // namespace

void SpectralShift::prepare()
{
    previous.assign (2 * maxNumBins, 0.0f);
    moved.assign (2 * maxNumBins, 0.0f);
    power.assign (maxNumBins, 0.0f);
    keptPower.assign (maxNumBins, 0.0f);
    regionPhase.assign (maxNumBins, 0.0f);
    nextRegionPhase.assign (maxNumBins, 0.0f);
    peaks.assign (maxNumBins, 0);
    reset();
}

void SpectralShift::reset() noexcept
{
    std::fill (regionPhase.begin(), regionPhase.end(), 0.0f);
    havePrevious = false;
    previousBins = 0;
}

// Where the peak's magnitude lies, in bins. Through the analysis window (a
// sine), a partial u bins above bin k (|u| <= 1/2) leaves the louder
// neighbour at rho = (1 + 2 |u|) / (3 - 2 |u|) of bin k's magnitude.
double SpectralShift::peakPlace (int k) const noexcept
{
    const float below = power[(size_t) k - 1], above = power[(size_t) k + 1];
    const bool up = above > below;
    const double rho = std::sqrt ((double) (up ? above : below) / (double) power[(size_t) k]);
    const double u = juce::jlimit (0.0, 0.5, (3.0 * rho - 1.0) / (2.0 * rho + 2.0));
    return k + (up ? u : -u);
}

// The peak's frequency in bins. A partial at k bins advances its phase by
// 2 pi k H / N = k pi / 2 a frame; the advance beyond the peak bin's own tells
// the partial's place within +-2 bins. A partial lies within half a bin of
// its magnitude peak (in a frame moved before) and that within half a bin of
// the loudest bin, so an answer further off than a bin and a half (a partial
// just begun, or noise) gives way to where the magnitude lies.
double SpectralShift::peakFrequency (const float* x, int k, double place) const noexcept
{
    if (havePrevious)
    {
        const float* y = previous.data();
        const double re = x[2 * k] * (double) y[2 * k] + x[2 * k + 1] * (double) y[2 * k + 1];
        const double im = x[2 * k + 1] * (double) y[2 * k] - x[2 * k] * (double) y[2 * k + 1];
        if (re != 0.0 || im != 0.0)
        {
            const double deviation = wrapped (std::atan2 (im, re) - 0.5 * pi * (k & 3)) / (0.5 * pi);
            if (std::abs (deviation) <= 1.5)
                return k + deviation;
        }
    }
    return place;
}

void SpectralShift::process (float* x, int numBins) noexcept
{
    if (numBins != previousBins)
        reset();
    previousBins = numBins;

    const int top = numBins - 1; // the Nyquist bin
    float loudest = 0.0f;
    for (int k = 0; k < numBins; ++k)
    {
        power[(size_t) k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        loudest = std::max (loudest, power[(size_t) k]);
    }

    int numPeaks = 0;
    const float floor = loudest * peakFloor;
    // Every local maximum is a peak. Wider regions (peaks above two bins either
    // side) would cost less, but noise then loses more to the overlap on some
    // passes than on others, and a pass may come back above the feedback's level.
    const float* pw = power.data();
    for (int k = 1; k < top; ++k)
    {
        const float p = pw[k];
        if (p > floor && p > pw[k - 1] && p >= pw[k + 1])
            peaks[(size_t) numPeaks++] = k;
    }

    std::fill_n (moved.begin(), 2 * numBins, 0.0f);
    std::fill_n (keptPower.begin(), numBins, 0.0f);
    std::fill_n (nextRegionPhase.begin(), numBins, 0.0f);

    int begin = 1;
    for (int i = 0; i < numPeaks; ++i)
    {
        const int peak = peaks[(size_t) i];
        int end = top;
        if (i + 1 < numPeaks)
        {
            // The quietest bin between this peak and the next starts the next region.
            end = peak + 1;
            for (int k = peak + 2; k <= peaks[(size_t) i + 1]; ++k)
                end = power[(size_t) k] < power[(size_t) end] ? k : end;
        }

        // The region moves to the bin nearest the shifted frequency from where
        // its magnitude lies (a frame moved before may lie up to half a bin
        // off its partial's frequency: the error does not add up pass by pass).
        const double place = peakPlace (peak);
        const double frequency = peakFrequency (x, peak, place);
        const double shiftBins = frequency * (ratio - 1.0);
        const int offset = (int) dsp::nearestWhole (frequency * ratio - place);
        // The hop is a quarter of N: a shift of s bins turns by s pi / 2 a frame.
        const double phase = wrapped (regionPhase[(size_t) peak] + 0.5 * pi * shiftBins);
        // A partial at F seen through the window (centred on the frame's
        // middle) turns by pi (F - k) at bin k: moved by `offset` bins to F',
        // it must turn by pi (F' - F - offset) more, or a change of offset
        // from one frame to the next would turn it over and cancel the overlap.
        const auto [c, s] = rotationOf (phase + pi * (shiftBins - offset));

        const int from = std::max (begin, -offset), to = std::min (end, numBins - offset);
        for (int k = from; k < to; ++k)
        {
            const int d = k + offset;
            if (power[(size_t) k] <= keptPower[(size_t) d])
                continue;
            keptPower[(size_t) d] = power[(size_t) k];
            const float re = x[2 * k], im = x[2 * k + 1];
            moved[2 * (size_t) d] = re * c - im * s;
            moved[2 * (size_t) d + 1] = re * s + im * c;
        }
        std::fill (nextRegionPhase.begin() + begin, nextRegionPhase.begin() + end, (float) phase);
        begin = end;
    }

    std::copy_n (x, 2 * numBins, previous.begin());
    havePrevious = true;
    std::swap (regionPhase, nextRegionPhase);
    std::copy_n (moved.begin(), 2 * numBins, x);
}
} // namespace forkline
