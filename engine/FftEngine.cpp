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

// dst[k] = src[count - 1 - k], for complex values.
FORKLINE_VECTORISED (void, reverseComplex, (const float* __restrict src, float* __restrict dst, int count),
                     (src, dst, count))
{
    for (int k = 0; k < count; ++k)
    {
        uint64_t value;
        std::memcpy (&value, src + 2 * (count - 1 - k), sizeof (value));
        std::memcpy (dst + 2 * k, &value, sizeof (value));
    }
}

// With Z the half-size spectrum, for k = 1 to count: A = Z[k], B = Z[M - k]:
// E = (A + conj B) / 2 and O = (A - conj B) / 2i are the spectra of the even
// and the odd samples; X[k] = E + W^k O goes to low, X[M - k] = conj (E - W^k O) to high.
FORKLINE_VECTORISED (void, untangle, (const float* __restrict a, const float* __restrict b, const float* __restrict w,
                                      float* __restrict low, float* __restrict high, int count),
                     (a, b, w, low, high, count))
{
    for (int k = 0; k < count; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = -b[2 * k + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float wr = w[2 * k], wi = w[2 * k + 1];
        const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        low[2 * k] = er + tr;
        low[2 * k + 1] = ei + ti;
        high[2 * k] = er - tr;
        high[2 * k + 1] = ti - ei;
    }
}

// The inverse of untangle (times two): with A = X[k], B = X[M - k], the
// half-size spectrum gets Z[k] = E + i O and Z[M - k] = conj E + i conj O,
// where E = A + conj B and O = (A - conj B) conj (W^k).
FORKLINE_VECTORISED (void, tangle, (const float* __restrict a, const float* __restrict b, const float* __restrict w,
                                    float* __restrict low, float* __restrict high, int count),
                     (a, b, w, low, high, count))
{
    for (int k = 0; k < count; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = -b[2 * k + 1];
        const float er = ar + br, ei = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float wr = w[2 * k], wi = -w[2 * k + 1];
        const float orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        low[2 * k] = er - oi;
        low[2 * k + 1] = ei + orr;
        high[2 * k] = er + oi;
        high[2 * k + 1] = orr - ei;
    }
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
    scratchA = allocateFloats ((size_t) (2 * quarter + 2));
    scratchB = allocateFloats ((size_t) (2 * quarter + 2));
    twiddles = allocateFloats ((size_t) (2 * quarter + 2));
    for (int k = 0; k <= quarter; ++k)
    {
        const double angle = -2.0 * dsp::pi * k / size;
        twiddles[2 * k] = k == quarter ? 0.0f : (float) std::cos (angle);
        twiddles[2 * k + 1] = k == 0 ? 0.0f : (k == quarter ? -1.0f : (float) std::sin (angle));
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
    for (auto* p : { timeIn, timeOut, halfSpectrum, freq, scratchA, scratchB, twiddles })
        fftwf_free (p);
}

void FftEngine::forward() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));

    const int half = size / 2, quarter = size / 4;
    const float* z = halfSpectrum;
    reverseComplex (z + 2 * (half - quarter), scratchA, quarter); // Z[M - k] for k = 1 to N / 4
    untangle (z + 2, scratchA, twiddles + 2, freq + 2, scratchB, quarter);
    reverseComplex (scratchB, freq + 2 * (half - quarter), quarter);

    const float r0 = z[0], i0 = z[1];
    freq[0] = r0 + i0;
    freq[1] = 0.0f;
    freq[2 * half] = r0 - i0;
    freq[2 * half + 1] = 0.0f;
}

void FftEngine::inverse() noexcept
{
    const int half = size / 2, quarter = size / 4;
    float* z = halfSpectrum;
    reverseComplex (freq + 2 * (half - quarter), scratchA, quarter); // X[M - k] for k = 1 to N / 4
    tangle (freq + 2, scratchA, twiddles + 2, z + 2, scratchB, quarter);
    reverseComplex (scratchB, z + 2 * (half - quarter), quarter);
    z[0] = freq[0] + freq[2 * half];
    z[1] = freq[0] - freq[2 * half];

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
