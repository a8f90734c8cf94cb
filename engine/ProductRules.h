#pragma once

#include "engine/Parameters.h"
#include <cmath>

// The product's rules that the engine, the editor, the band view and the
// renderer must agree on, stated once.
namespace forkline::rules
{
// A value's range in the parameter's own unit and the value it starts at (the
// parameter table is built from these, and a read that finds no number falls
// back to the default).
struct Range
{
    float min, max, defaultValue;
    constexpr float clamp (float v) const noexcept { return v < min ? min : (v > max ? max : v); }
};

constexpr Range delayMs { 0.0f, maxDelayMs, 150.0f };
constexpr Range feedbackPercent { 0.0f, maxFeedbackPercent, 0.0f };
constexpr Range mixPercent { 0.0f, 100.0f, 100.0f };
constexpr Range lowCutHz { 20.0f, 2000.0f, 20.0f };
constexpr Range highCutHz { 200.0f, 20000.0f, 20000.0f };
constexpr Range lfoRateHz { 0.05f, 20.0f, 1.0f };
constexpr Range lfoOffsetPercent { 0.0f, 100.0f, 0.0f };
constexpr Range lfoJitterPercent { 0.0f, 100.0f, 0.0f };
constexpr Range lfoSmoothPercent { 0.0f, 100.0f, 0.0f };
constexpr Range lfoAmountPercent { -100.0f, 100.0f, 0.0f };
constexpr Range freezeFadeMs { 5.0f, 1000.0f, 50.0f };
constexpr Range shiftSemitones { -24.0f, 24.0f, 0.0f };
constexpr Range sprayMs { 0.0f, 1000.0f, 0.0f };
// The longest delay a bin can have: the longest band delay and the whole
// spray on top (the band values themselves stay within delayMs).
constexpr float maxBinDelayMs = maxDelayMs + sprayMs.max;
constexpr Range duckPercent { 0.0f, 100.0f, 0.0f };
constexpr Range duckReleaseMs { 10.0f, 2000.0f, 250.0f };

// The choices a fresh instance starts at, as indices into their tables.
constexpr int defaultBandCountIndex = 0; // 10 bands
constexpr int defaultFftSizeIndex = 2; // 2048 samples
constexpr int defaultBandDivisionIndex = 6; // 1/8
constexpr int defaultLfoDivisionIndex = 7; // 1/4
constexpr int defaultFreezeModeIndex = 0; // Hold
constexpr int defaultFreezeDivisionIndex = 13; // 1/1 of the LFO division table

// The band selection that stands for every band at once (the editor's ALL
// column, kept so in the saved state).
constexpr int allBands = -1;

// The bands are spaced evenly in octaves over nine octaves from 31.25 Hz,
// whatever their number: band b of n sits at 31.25 * 2^(9 b / (n - 1)) Hz.
constexpr double lowestBandHz = 31.25;
constexpr double bandSpanOctaves = 9.0;

inline double octavesPerBand (int numBands) noexcept
{
    return bandSpanOctaves / (double) (numBands > 1 ? numBands - 1 : 1);
}

inline double bandCentreFrequency (double band, int numBands) noexcept
{
    return lowestBandHz * std::exp2 (band * octavesPerBand (numBands));
}

// The inverse: where a frequency falls on the band axis (band b at b), unclamped.
inline double bandPositionOf (double hz, int numBands) noexcept
{
    return std::log2 (hz / lowestBandHz) / octavesPerBand (numBands);
}

// An LFO amount below this (in percent, either sign) is off: it moves nothing
// and draws no modulation ring.
constexpr float lfoActiveThresholdPercent = 0.05f;

inline bool lfoIsActive (float amountPercent) noexcept
{
    return std::abs (amountPercent) >= lfoActiveThresholdPercent;
}

// Which LFO moves a target kind: its own, except that while the delays are
// linked the R delay follows the L delay's LFO.
constexpr int lfoForTarget (int targetKind, bool delaysLinked) noexcept
{
    return (targetKind == targetDelayR && delaysLinked) ? (int) targetDelayL : targetKind;
}
} // namespace forkline::rules
