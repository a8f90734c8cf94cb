#include "engine/FftEngine.h"
#include "engine/DspMath.h"
#include "engine/Vectorise.h"
#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// FFTW's planner is not reentrant; hosts create several instances at once.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

float* allocateFloats (size_t count)
{
    auto* p = fftwf_alloc_real (count);
    if (p == nullptr)
        throw std::bad_alloc();
    std::fill (p, p + count, 0.0f);
    return p;
}

// Eight floats, for the passes below: each works on eight bins at once, their
// real and imaginary parts in vectors of their own, and does to every lane
// exactly what it does to a single bin (so a vector and a lone bin round
// alike). Passed by reference: the baseline build has no registers this wide.
typedef float Lanes __attribute__ ((vector_size (32)));
typedef int LaneOrder __attribute__ ((vector_size (32)));

inline void load (const float* p, Lanes& v) noexcept { std::memcpy (&v, p, sizeof v); }
inline void store (float* p, const Lanes& v) noexcept { std::memcpy (p, &v, sizeof v); }

// Eight complex values from p, split into real and imaginary parts; reversed:
// the last of them first.
inline void loadSplit (const float* p, Lanes& re, Lanes& im) noexcept
{
    Lanes u, v;
    load (p, u);
    load (p + 8, v);
    re = __builtin_shuffle (u, v, LaneOrder { 0, 2, 4, 6, 8, 10, 12, 14 });
    im = __builtin_shuffle (u, v, LaneOrder { 1, 3, 5, 7, 9, 11, 13, 15 });
}

inline void loadSplitReversed (const float* p, Lanes& re, Lanes& im) noexcept
{
    Lanes u, v;
    load (p, u);
    load (p + 8, v);
    re = __builtin_shuffle (u, v, LaneOrder { 14, 12, 10, 8, 6, 4, 2, 0 });
    im = __builtin_shuffle (u, v, LaneOrder { 15, 13, 11, 9, 7, 5, 3, 1 });
}

// The inverses: eight complex values to p, from their parts; reversed: the last lane first.
inline void storeJoined (float* p, const Lanes& re, const Lanes& im) noexcept
{
    store (p, __builtin_shuffle (re, im, LaneOrder { 0, 8, 1, 9, 2, 10, 3, 11 }));
    store (p + 8, __builtin_shuffle (re, im, LaneOrder { 4, 12, 5, 13, 6, 14, 7, 15 }));
}

inline void storeJoinedReversed (float* p, const Lanes& re, const Lanes& im) noexcept
{
    store (p, __builtin_shuffle (re, im, LaneOrder { 7, 15, 6, 14, 5, 13, 4, 12 }));
    store (p + 8, __builtin_shuffle (re, im, LaneOrder { 3, 11, 2, 10, 1, 9, 0, 8 }));
}

// With Z the half-size spectrum, A = Z[k], B = Z[M - k]: E = (A + conj B) / 2
// and O = (A - conj B) / 2i are the spectra of the even and the odd samples;
// X[k] = E + W^k O is low, X[M - k] = conj (E - W^k O) is high. V is a float
// or Lanes.
template <typename V>
inline void untangleBins (const V& ar, const V& ai, const V& br, const V& b_i, const V& wr, const V& wi, V& lowR, V& lowI,
                          V& highR, V& highI) noexcept
{
    const V bi = -b_i;
    const V er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    const V orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
    const V tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    lowR = er + tr;
    lowI = ei + ti;
    highR = er - tr;
    highI = ti - ei;
}

// The inverse of untangleBins() (times two): with A = X[k], B = X[M - k], the
// half-size spectrum gets low Z[k] = E + i O and high Z[M - k] = conj E + i conj O,
// where E = A + conj B and O = (A - conj B) conj (W^k).
template <typename V>
inline void tangleBins (const V& ar, const V& ai, const V& br, const V& b_i, const V& wr, const V& w_i, V& lowR, V& lowI,
                        V& highR, V& highI) noexcept
{
    const V bi = -b_i, wi = -w_i;
    const V er = ar + br, ei = ai + bi;
    const V dr = ar - br, di = ai - bi;
    const V orr = dr * wr - di * wi, oi = dr * wi + di * wr;
    lowR = er - oi;
    lowI = ei + orr;
    highR = er + oi;
    highI = orr - ei;
}

// For k = 1 to count: A = in[k], B = in[M - k], low to out[k], high to
// out[M - k], with the twiddles W^k in parts (wr[k - 1], wi[k - 1]). Where
// k = M - k (the last k, at N / 4) high is the one kept.
template <bool inverse>
inline __attribute__ ((always_inline)) void untangleOrTangle (const float* __restrict in, const float* __restrict wr,
                                                              const float* __restrict wi, int half, int count,
                                                              float* __restrict out) noexcept
{
    const auto bins = [] (const auto& ar, const auto& ai, const auto& br, const auto& bi, const auto& r, const auto& i,
                          auto& lr, auto& li, auto& hr, auto& hi)
    {
        if constexpr (inverse)
            tangleBins (ar, ai, br, bi, r, i, lr, li, hr, hi);
        else
            untangleBins (ar, ai, br, bi, r, i, lr, li, hr, hi);
    };
    int k = 1;
    for (; k + 7 <= count; k += 8)
    {
        // Bins k to k + 7, and M - k down to M - k - 7.
        Lanes ar, ai, br, bi, r, i, lr, li, hr, hi;
        loadSplit (in + 2 * k, ar, ai);
        loadSplitReversed (in + 2 * (half - k - 7), br, bi);
        load (wr + k - 1, r);
        load (wi + k - 1, i);
        bins (ar, ai, br, bi, r, i, lr, li, hr, hi);
        storeJoined (out + 2 * k, lr, li);
        storeJoinedReversed (out + 2 * (half - k - 7), hr, hi);
    }
    for (; k <= count; ++k)
    {
        const int m = half - k;
        float lr, li, hr, hi;
        bins (in[2 * k], in[2 * k + 1], in[2 * m], in[2 * m + 1], wr[k - 1], wi[k - 1], lr, li, hr, hi);
        out[2 * k] = lr;
        out[2 * k + 1] = li;
        out[2 * m] = hr;
        out[2 * m + 1] = hi;
    }
}

FORKLINE_VECTORISED (void, untangle, (const float* __restrict in, const float* __restrict wr, const float* __restrict wi,
                                      int half, int count, float* __restrict out),
                     (in, wr, wi, half, count, out))
{
    untangleOrTangle<false> (in, wr, wi, half, count, out);
}

FORKLINE_VECTORISED (void, tangle, (const float* __restrict in, const float* __restrict wr, const float* __restrict wi,
                                    int half, int count, float* __restrict out),
                     (in, wr, wi, half, count, out))
{
    untangleOrTangle<true> (in, wr, wi, half, count, out);
}
} // namespace

namespace forkline
{
FftEngine::FftEngine (int n) : size (n)
{
    makePlannerThreadSafe();
    const int half = size / 2, quarter = size / 4;
    timeIn = allocateFloats ((size_t) size);
    timeOut = allocateFloats ((size_t) size);
    halfSpectrum = allocateFloats ((size_t) size);
    freq = allocateFloats ((size_t) (size + 2));
    twiddleRe = allocateFloats ((size_t) quarter);
    twiddleIm = allocateFloats ((size_t) quarter);
    for (int k = 1; k <= quarter; ++k)
    {
        const double angle = -2.0 * dsp::pi * k / size;
        twiddleRe[k - 1] = k == quarter ? 0.0f : (float) std::cos (angle);
        twiddleIm[k - 1] = k == quarter ? -1.0f : (float) std::sin (angle);
    }

    // Estimated plans: measuring would make every construction (and every
    // scan of a plug-in host) take a noticeable time.
    forwardPlan = fftwf_plan_dft_1d (half, reinterpret_cast<fftwf_complex*> (timeIn),
                                     reinterpret_cast<fftwf_complex*> (halfSpectrum), FFTW_FORWARD, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_1d (half, reinterpret_cast<fftwf_complex*> (halfSpectrum),
                                     reinterpret_cast<fftwf_complex*> (timeOut), FFTW_BACKWARD, FFTW_ESTIMATE);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
}

FftEngine::~FftEngine()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    for (auto* p : { timeIn, timeOut, halfSpectrum, freq, twiddleRe, twiddleIm })
        fftwf_free (p);
}

void FftEngine::forward() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));

    const int half = size / 2, quarter = size / 4;
    const float* z = halfSpectrum;
    untangle (z, twiddleRe, twiddleIm, half, quarter, freq);

    const float r0 = z[0], i0 = z[1];
    freq[0] = r0 + i0;
    freq[1] = 0.0f;
    freq[2 * half] = r0 - i0;
    freq[2 * half + 1] = 0.0f;
}

void FftEngine::inverseFrom (const float* spectrumIn) noexcept
{
    const int half = size / 2, quarter = size / 4;
    float* z = halfSpectrum;
    tangle (spectrumIn, twiddleRe, twiddleIm, half, quarter, z);
    z[0] = spectrumIn[0] + spectrumIn[2 * half];
    z[1] = spectrumIn[0] - spectrumIn[2 * half];

    fftwf_execute (static_cast<fftwf_plan> (inversePlan));
}

void FftEngine::forward (const float* in, float* spectrumOut) noexcept
{
    std::copy (in, in + size, timeIn);
    forward();
    std::copy (freq, freq + 2 * getNumBins(), spectrumOut);
}

void FftEngine::inverseScaled (const float* spectrumIn, float* out) noexcept
{
    std::copy (spectrumIn, spectrumIn + 2 * getNumBins(), freq);
    inverse();
    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        out[i] = timeOut[i] * scale;
}
} // namespace forkline
