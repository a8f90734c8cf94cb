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

double rms (const std::vector<float>& x, size_t from, size_t to);
float maxAbs (const std::vector<float>& x, size_t from, size_t to);
size_t peakIndex (const std::vector<float>& x, size_t from, size_t to);
// Mean power over a window of the given length centred on each sample (shorter at the ends).
std::vector<double> windowedPower (const std::vector<float>& x, int window);
} // namespace forkline::test
