#include "engine/SpectralShift.h"
#include "engine/DspMath.h"
#include "engine/Parameters.h"
#include "engine/Vectorise.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace forkline
{
namespace
{
using dsp::pi;

// Peaks below this fraction of the loudest bin's power (-120 dB) are left out: what they would move is dropped.
constexpr float peakFloor = 1.0e-12f;

// The largest whole number not above x, exactly as std::floor for |x| below
// 2^31 (phases here stay far below), in whole-number arithmetic: a choice
// between two doubles computed on one side only would keep several at once
// from being worked out together.
[[gnu::always_inline]] inline double wholeBelow (double x) noexcept
{
    const int truncated = (int) x;
    return (double) (truncated - (int) ((double) truncated > x));
}

[[gnu::always_inline]] inline double wrapped (double phase) noexcept
{
    return phase - dsp::twoPi * wholeBelow ((phase + pi) / dsp::twoPi);
}

// atan (j / 8) for j = 0 to 8.
constexpr double atanOfEighths[] = { 0.0, 0.12435499454676144, 0.24497866312686414, 0.35877067027057225, 0.4636476090008061,
                                     0.5585993153435624, 0.6435011087932844, 0.7188299996216245, 0.7853981633974483 };

// The angle of (re, im) in [-pi, pi], as std::atan2 (im, re) within a unit or
// two in the last place, at a third of its cost: the ratio of the smaller to
// the larger part, t in [0, 1], is taken to the nearest eighth c, where atan t
// = atan c + atan ((t - c) / (1 + t c)), and the series of the rest (at most
// 1/16, so eight terms leave an error below 1e-21) adds to the table.
[[gnu::always_inline]] inline double angleOf (double re, double im) noexcept
{
    const double ax = std::abs (re), ay = std::abs (im);
    const bool steep = ay > ax;
    // Any value of two floats' products that is not 0 is far above the least double.
    const double t = std::min (ax, ay) / std::max (std::max (ax, ay), std::numeric_limits<double>::min());
    const double eighths = dsp::nearestWhole (8.0 * t);
    const double c = 0.125 * eighths;
    const double u = (t - c) / (1.0 + t * c);
    const double u2 = u * u;
    const double series = u2 * (-1.0 / 3.0 + u2 * (1.0 / 5.0 + u2 * (-1.0 / 7.0 + u2 * (1.0 / 9.0 + u2 * (-1.0 / 11.0
                          + u2 * (1.0 / 13.0 - u2 * (1.0 / 15.0)))))));
    // The table's entry picked by comparisons, which several peaks at once can make.
    double atanOfC = atanOfEighths[0];
    for (int j = 1; j < 9; ++j)
        atanOfC = eighths == (double) j ? atanOfEighths[j] : atanOfC;
    double angle = atanOfC + (u + u * series);
    // Reflections as products and sums (pi / 2 - a is pi / 2 + -1 a exactly), so
    // that no arithmetic happens on one side of a choice only.
    angle = (steep ? 0.5 * pi : 0.0) + (steep ? -1.0 : 1.0) * angle;
    angle = (re < 0.0 ? pi : 0.0) + (re < 0.0 ? -1.0 : 1.0) * angle;
    // The angle is not below +0 here: the sign of im alone makes it negative.
    return std::copysign (angle, im);
}

struct Rotation
{
    float c, s;
};

// cos and sin of a phase: whole quarter turns and the polynomials for the rest.
[[gnu::always_inline]] inline Rotation rotationOf (double phase) noexcept
{
    const double quarters = dsp::nearestWhole (phase / (0.5 * pi));
    const auto x = (float) (phase - quarters * (0.5 * pi));
    const float sx = dsp::sinPoly (x), cx = dsp::cosPoly (x);
    // Turned by q quarters: (cos, sin) is (cx, sx), (-sx, cx), (-cx, -sx) or (sx, -cx).
    const int q = (int) quarters;
    const bool odd = (q & 1) != 0, back = (q & 2) != 0;
    const float cosine = odd ? -sx : cx, sine = odd ? cx : sx;
    return { back ? -cosine : cosine, back ? -sine : sine };
}

// Every peak's move, from what its bin holds: k, whether its louder neighbour
// lies above (+1) or below (-1), the root of that neighbour's power over k's,
// k's value times the conjugate of the previous frame's, k's quarter turns
// per frame (k mod 4), and the phase its region turned by in the previous
// frame. Out: the whole bins it moves by, its rotation and the phase it turns
// by in this frame. The choices are selections, not branches: in noise each
// would be a coin toss, and the loop runs several peaks at once.
//
// Where its magnitude lies: through the analysis window (a sine), a partial u
// bins above bin k (|u| <= 1/2) leaves the louder neighbour at rho = (1 + 2
// |u|) / (3 - 2 |u|) of bin k's magnitude.
// Its frequency: a partial at k bins advances its phase by 2 pi k H / N = k pi
// / 2 a frame; the advance beyond the peak bin's own tells the partial's place
// within +-2 bins. A partial lies within half a bin of its magnitude peak (in
// a frame moved before) and that within half a bin of the loudest bin, so an
// answer further off than a bin and a half (a partial just begun, or noise)
// gives way to where the magnitude lies.
FORKLINE_VECTORISED (void, movePeaks, (const double* __restrict bin, const double* __restrict towards,
                                       const double* __restrict rho, const double* __restrict re,
                                       const double* __restrict im, const double* __restrict quarterTurns,
                                       const double* __restrict lastPhase, double ratio, bool havePrevious,
                                       double* __restrict offsetOut, float* __restrict cosOut, float* __restrict sinOut,
                                       float* __restrict phaseOut, int count),
                     (bin, towards, rho, re, im, quarterTurns, lastPhase, ratio, havePrevious, offsetOut, cosOut, sinOut,
                      phaseOut, count))
{
    for (int i = 0; i < count; ++i)
    {
        const double k = bin[i];
        const double v = (3.0 * rho[i] - 1.0) / (2.0 * rho[i] + 2.0);
        const double w = 0.0 < v ? v : 0.0;
        const double place = k + towards[i] * (w < 0.5 ? w : 0.5);

        const double deviation = wrapped (angleOf (re[i], im[i]) - 0.5 * pi * quarterTurns[i]) / (0.5 * pi);
        const bool measured = havePrevious & ((re[i] != 0.0) | (im[i] != 0.0)) & (std::abs (deviation) <= 1.5);
        // k + deviation or place + 0 (place is above 0): one sum of chosen terms.
        const double frequency = (measured ? k : place) + (measured ? deviation : 0.0);

        // The region moves to the bin nearest the shifted frequency from where
        // its magnitude lies (a frame moved before may lie up to half a bin
        // off its partial's frequency: the error does not add up pass by pass).
        const double shiftBins = frequency * (ratio - 1.0);
        const double offset = dsp::nearestWhole (frequency * ratio - place);
        // The hop is a quarter of N: a shift of s bins turns by s pi / 2 a frame.
        const double phase = wrapped (lastPhase[i] + 0.5 * pi * shiftBins);
        // A partial at F seen through the window (centred on the frame's
        // middle) turns by pi (F - k) at bin k: moved by `offset` bins to F',
        // it must turn by pi (F' - F - offset) more, or a change of offset
        // from one frame to the next would turn it over and cancel the overlap.
        const auto [c, s] = rotationOf (phase + pi * (shiftBins - offset));
        cosOut[i] = c;
        sinOut[i] = s;
        offsetOut[i] = offset;
        phaseOut[i] = (float) phase;
    }
}

// The bins of one region, [0, count) from source, moved to [0, count) of
// target where they are louder than what an earlier region left there, turned by (c, s).
void moveRegion (const float* __restrict source, const float* __restrict power, float* __restrict target,
                 float* __restrict keptPower, int count, float c, float s) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const bool louder = ! (power[k] <= keptPower[k]);
        const float re = source[2 * k], im = source[2 * k + 1];
        keptPower[k] = louder ? power[k] : keptPower[k];
        target[2 * k] = louder ? re * c - im * s : target[2 * k];
        target[2 * k + 1] = louder ? re * s + im * c : target[2 * k + 1];
    }
}
} // namespace

void SpectralShift::prepare()
{
    previous.assign (2 * maxNumBins, 0.0f);
    current.assign (2 * maxNumBins, 0.0f);
    power.assign (maxNumBins, 0.0f);
    keptPower.assign (maxNumBins, 0.0f);
    regionPhase.assign (maxNumBins + 3, 0.0f);
    nextRegionPhase.assign (maxNumBins + 3, 0.0f);
    peaks.assign (maxNumBins, 0);
    // Two peaks are never neighbours: at most every other bin is one.
    const size_t mostPeaks = maxNumBins / 2 + 1;
    for (auto* v : { &peakBin, &peakTowards, &peakRho, &advanceRe, &advanceIm, &peakQuarterTurns, &lastPhase, &peakOffset })
        v->assign (mostPeaks, 0.0);
    for (auto* v : { &peakCos, &peakSin, &peakPhase })
        v->assign (mostPeaks, 0.0f);
    reset();
}

void SpectralShift::reset() noexcept
{
    std::fill (regionPhase.begin(), regionPhase.end(), 0.0f);
    havePrevious = false;
    previousBins = 0;
}

void SpectralShift::process (float* x, int numBins) noexcept
{
    if (numBins != previousBins)
        reset();
    previousBins = numBins;

    // The frame as it comes is kept (the next frame measures its phases
    // against it), and x takes the moved bins.
    const float* in = current.data();
    std::copy_n (x, 2 * numBins, current.begin());
    std::fill_n (x, 2 * numBins, 0.0f);
    std::fill_n (keptPower.begin(), numBins, 0.0f);

    const int top = numBins - 1; // the Nyquist bin
    float* pw = power.data();
    for (int k = 0; k < numBins; ++k)
        pw[k] = in[2 * k] * in[2 * k] + in[2 * k + 1] * in[2 * k + 1];
    // The loudest power, eight lanes at a time (the order of a maximum does not matter).
    std::array<float, 8> lanes {};
    int k = 0;
    for (; k + 8 <= numBins; k += 8)
        for (size_t j = 0; j < lanes.size(); ++j)
            lanes[j] = std::max (lanes[j], pw[k + (int) j]);
    for (; k < numBins; ++k)
        lanes[0] = std::max (lanes[0], pw[k]);
    const float loudest = *std::max_element (lanes.begin(), lanes.end());

    int numPeaks = 0;
    const float floor = loudest * peakFloor;
    // Every local maximum is a peak. Wider regions (peaks above two bins either
    // side) would cost less, but noise then loses more to the overlap on some
    // passes than on others, and a pass may come back above the feedback's level.
    int* peakBins = peaks.data();
    for (k = 1; k < top; ++k)
    {
        const float p = pw[k];
        peakBins[numPeaks] = k;
        numPeaks += (p > floor) & (p > pw[k - 1]) & (p >= pw[k + 1]) ? 1 : 0;
    }
    // Regions cover every bin a peak can lie in; without one, the next frame's phases start at 0.
    if (numPeaks == 0)
        std::fill_n (nextRegionPhase.begin(), numBins, 0.0f);

    // What movePeaks needs of each peak, side by side.
    const float* last = previous.data();
    for (int i = 0; i < numPeaks; ++i)
    {
        const int b = peakBins[i];
        const bool up = pw[b + 1] > pw[b - 1];
        peakBin[(size_t) i] = b;
        peakTowards[(size_t) i] = up ? 1.0 : -1.0;
        peakRho[(size_t) i] = std::sqrt ((double) pw[up ? b + 1 : b - 1] / (double) pw[b]);
        advanceRe[(size_t) i] = in[2 * b] * (double) last[2 * b] + in[2 * b + 1] * (double) last[2 * b + 1];
        advanceIm[(size_t) i] = in[2 * b + 1] * (double) last[2 * b] - in[2 * b] * (double) last[2 * b + 1];
        peakQuarterTurns[(size_t) i] = b & 3;
        lastPhase[(size_t) i] = regionPhase[(size_t) b];
    }
    movePeaks (peakBin.data(), peakTowards.data(), peakRho.data(), advanceRe.data(), advanceIm.data(),
               peakQuarterTurns.data(), lastPhase.data(), ratio, havePrevious, peakOffset.data(), peakCos.data(),
               peakSin.data(), peakPhase.data(), numPeaks);

    int begin = 1;
    for (int i = 0; i < numPeaks; ++i)
    {
        const int peak = peakBins[i];
        int end = top;
        if (i + 1 < numPeaks)
        {
            // The quietest bin between this peak and the next starts the next region.
            end = peak + 1;
            for (int b = peak + 2; b <= peakBins[i + 1]; ++b)
                end = pw[b] < pw[end] ? b : end;
        }

        const int offset = (int) peakOffset[(size_t) i];
        const int from = std::max (begin, -offset), to = std::min (end, numBins - offset);
        if (from < to)
            moveRegion (in + 2 * from, pw + from, x + 2 * (from + offset), keptPower.data() + from + offset, to - from,
                        peakCos[(size_t) i], peakSin[(size_t) i]);
        // Four bins at a time (most regions fill one step): what passes the
        // region's end, the next region writes again, and past the last nothing reads.
        float* phases = nextRegionPhase.data();
        for (int b = begin; b < end; b += 4)
            for (int j = 0; j < 4; ++j)
                phases[b + j] = peakPhase[(size_t) i];
        begin = end;
    }

    std::swap (previous, current);
    havePrevious = true;
    std::swap (regionPhase, nextRegionPhase);
}
} // namespace forkline
