#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

// Test signals and the measurements the tests take of them.
namespace forkline::test
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

Signal makeSignal (int channels, int samples, float value = 0.0f);
Signal impulse (int channels, int samples, int position, float amplitude = 1.0f);
Signal sine (int channels, int samples, double frequency, double sampleRate, float amplitude = 0.5f);
Signal noise (int channels, int samples, uint32_t seed, float amplitude = 0.5f);
// Pink noise (white noise through a sum of first-order low-passes), at about -12 dBFS.
std::vector<float> pinkNoise (int samples, uint32_t seed);
// Sines at the given frequencies, each at the amplitude; note k starts at phase k * phaseStep.
std::vector<float> chord (int samples, double sampleRate, const std::vector<double>& hz, double amplitude, double phaseStep);
// C3 G3 C4 E4 G4 C5.
extern const std::vector<double> sixNoteChordHz;
// A snare-like hit, seconds long: normal noise at half the level over a 200 Hz
// body at the level, both decaying with a 2 ms time constant.
std::vector<float> testHit (double sampleRate, double seconds, uint32_t seed, double level);

// How many samples of all the channels are NaN or infinite.
size_t countNonFinite (const Signal& s);
// A ratio of amplitudes in dB, floored at -240 dB (a ratio of 1e-12).
double dB (double ratio);
// The sum of squares over [from, to).
double energy (const std::vector<float>& x, size_t from, size_t to);
double rms (const std::vector<float>& x, size_t from, size_t to);
float maxAbs (const std::vector<float>& x, size_t from, size_t to);
size_t peakIndex (const std::vector<float>& x, size_t from, size_t to);
// The largest |x[i] - reference[i - delay]| over [from, to) (the reference is
// 0 before its start), and the first sample where it is; a NaN difference is
// the largest.
struct Difference
{
    float largest = 0.0f;
    size_t at = 0;
};
Difference largestDifference (const std::vector<float>& x, const std::vector<float>& reference, size_t from, size_t to,
                              size_t delay = 0);
// Mean power over a window of the given length centred on each sample (shorter at the ends).
std::vector<double> windowedPower (const std::vector<float>& x, int window);
// RMS over the same centred window: the square root of windowedPower.
std::vector<double> envelope (const std::vector<float>& x, int window);
// The deepest dip of x's 50 ms power against the reference's over [from, to),
// in dB (0 where x is never quieter); with a period, both powers are first
// averaged over its cycles at equal phase.
double deepestDip (const std::vector<float>& x, const std::vector<float>& reference, size_t from, size_t to, double sampleRate,
                   double periodSeconds = 0.0);
// x through two second-order Butterworth high-passes at lowHz and two low-passes at highHz.
std::vector<float> bandPass (const std::vector<float>& x, double sampleRate, double lowHz, double highHz);
} // namespace forkline::test
