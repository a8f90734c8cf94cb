/*
 * Runs real FFTs of one fixed size with FFTW on buffers the object owns. The forward transform
 * goes from timeIn to freq, the inverse from freq to timeOut, and the versions with arguments copy
 * data in and out around them. The plans are tied to these buffers, so the buffers must live as
 * long as the plans, and each call overwrites what the last one left there.
 */
#include "processor/FftEngine.h"
#include <fftw3.h>
#include <algorithm>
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
} // namespace

FftEngine::FftEngine (int n) : size (n)
{
    // Has to come before the first plan is made.
    makePlannerThreadSafe();
    timeIn = fftwf_alloc_real ((size_t) size);
    timeOut = fftwf_alloc_real ((size_t) size);
    freq = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) getNumBins()));
    if (timeIn == nullptr || timeOut == nullptr || freq == nullptr)
        throw std::bad_alloc();
    std::fill (timeIn, timeIn + size, 0.0f);
    std::fill (timeOut, timeOut + size, 0.0f);
    // Two floats per bin, real part and imaginary part in turn.
    std::fill (freq, freq + 2 * getNumBins(), 0.0f);

    // Estimated plans: measuring would make every construction (and every
    // scan of a plug-in host) take a noticeable time.
    auto* spectrumData = reinterpret_cast<fftwf_complex*> (freq);
    forwardPlan = fftwf_plan_dft_r2c_1d (size, timeIn, spectrumData, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrumData, timeOut, FFTW_ESTIMATE);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
}

FftEngine::~FftEngine()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (timeIn);
    fftwf_free (timeOut);
    fftwf_free (freq);
}

void FftEngine::forward() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
}

// FFTW's complex-to-real transform may destroy its input, so fill freq again before another
// inverse.
void FftEngine::inverse() noexcept
{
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
    // FFTW does not normalise: at size 512, a sample of 0.5 comes back from both transforms as
    // 256, and 256 / 512 is 0.5 again.
    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        out[i] = timeOut[i] * scale;
}
