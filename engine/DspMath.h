#pragma once

#include <juce_core/juce_core.h>
#include <cmath>
#include <cstdint>

// Small numeric helpers shared by the engine's classes.
namespace forkline::dsp
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr float twoPiF = 6.2831853f;

// Rounds to the nearest integer, halves away from zero.
inline int64_t roundHalfAway (double x) noexcept
{
    return (int64_t) std::round (x);
}

// 2^52 + 2^51: adding and subtracting it rounds a double to an integer (ties
// to even) for magnitudes below 2^51, in a form that vectorises.
constexpr double roundingShift = 6755399441055744.0;

// Rounds to the nearest whole number (ties to even), for |x| below 2^51.
inline double nearestWhole (double x) noexcept
{
    return (x + roundingShift) - roundingShift;
}

// sin x and cos x for |x| <= pi / 4 (the truncation error is below 1e-8).
inline float sinPoly (float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f)))));
}

inline float cosPoly (float x) noexcept
{
    const float x2 = x * x;
    return 1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f + x2 * (-1.0f / 3628800.0f)))));
}

// Input beyond this is clipped, and a sample that is not a number becomes
// silence, so that one bad sample cannot overflow the transforms and poison
// the feedback memory for good.
constexpr float inputLimit = 1.0e6f;

inline float sanitisedInput (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

inline double sanitisedSampleRate (double fs) noexcept
{
    return (std::isfinite (fs) && fs > 0.0) ? fs : 44100.0;
}

// Whether the delay changes between two bins by more than the rounding of the
// per-bin interpolation: changes below that are not followed (a delay of 2 s
// carries a few hundredths of a sample of rounding).
inline bool delayDiffers (double a, double b) noexcept
{
    return std::abs (a - b) > 1.0e-6 * std::max (std::abs (a), std::abs (b));
}
} // namespace forkline::dsp
