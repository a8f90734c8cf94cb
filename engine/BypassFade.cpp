/*
 * Crossfades between the processed signal and its own input delayed by the latency, which is read
 * from one power-of-two ring per channel. For each block pushInput() has to store the input and
 * advance writePos before process() reads back from it; historyForPriming() copies what lies just
 * before writePos, so it belongs ahead of that push. fadePosition moves one step per sample
 * towards the end that bypassed selects, so a switch reversed in mid-fade carries on from the gain
 * it had reached.
 */
#include "engine/BypassFade.h"
#include "engine/DspMath.h"
#include <algorithm>
#include <cmath>

namespace forkline
{
void BypassFade::prepare (double sampleRate, int initialLatency, int maxLatency, int maxBlockSize, int numChannels)
{
    // A raised cosine: the two gains still add up to one at every step, and
    // its slope is zero at both ends, so the switch adds no corner of its own.
    fadeLength = std::max (1, (int) std::lround (fadeSeconds * sampleRate));
    fadeTable.resize ((size_t) fadeLength + 1);
    for (int k = 0; k <= fadeLength; ++k)
        fadeTable[(size_t) k] = (float) (0.5 - 0.5 * std::cos (dsp::pi * k / fadeLength));
    fadeTable.front() = 0.0f;
    fadeTable.back() = 1.0f;

    maxBlock = std::max (1, maxBlockSize);
    maxLatency = std::max (0, maxLatency);
    int size = 1;
    // With a fade of 960 samples, a latency limit of 2048 and blocks of 512, the 3521 needed round
    // up to 4096, so that a mask can wrap positions.
    while (size < maxLatency + fadeLength + maxBlock + 1)
        size *= 2;
    ringMask = size - 1;
    rings.assign ((size_t) std::max (1, numChannels), std::vector<float> ((size_t) size, 0.0f));
    history.assign (rings.size(), std::vector<float> ((size_t) (maxLatency + fadeLength), 0.0f));
    historyPointers.clear();
    for (auto& h : history)
        historyPointers.push_back (h.data());
    latency = std::clamp (initialLatency, 0, maxLatency);
    latencyLimit = maxLatency;
    reset();
}

void BypassFade::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    writePos = 0;
    fadePosition = bypassed ? 0 : fadeLength;
    asleep = bypassed;
}

void BypassFade::setLatency (int samples) noexcept
{
    // A change that arrives while bypassed or fading is dropped, not kept for later: the caller
    // has to pass it again once the fade is over.
    if (! bypassed && fadePosition == fadeLength)
        latency = std::clamp (samples, 0, latencyLimit);
}

void BypassFade::setBypassed (bool shouldBeBypassed) noexcept
{
    bypassed = shouldBeBypassed;
}

float* const* BypassFade::historyForPriming (int latencySamples) noexcept
{
    const int numSamples = std::clamp (primingLength (latencySamples), 0, history.empty() ? 0 : (int) history[0].size());
    const int rampLength = std::min (fadeLength, numSamples);
    for (size_t c = 0; c < rings.size(); ++c)
    {
        float* h = history[c].data();
        for (int k = 0; k < numSamples; ++k)
            h[k] = rings[c][(size_t) ((writePos - numSamples + k) & ringMask)];
        for (int k = 0; k < rampLength; ++k)
            h[k] *= fadeTable[(size_t) k];
    }
    return historyPointers.data();
}

void BypassFade::pushInput (const float* const* input, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, (int) rings.size());
    for (int c = 0; c < n; ++c)
    {
        // In at most two contiguous stretches: up to the ring's end, and on from its start.
        float* ring = rings[(size_t) c].data();
        const int first = std::min (numSamples, ringMask + 1 - writePos);
        std::copy_n (input[c], first, ring + writePos);
        std::copy_n (input[c] + first, numSamples - first, ring);
    }
    writePos = (writePos + numSamples) & ringMask;
}

void BypassFade::process (float* const* io, int numChannels, int numSamples) noexcept
{
    if (! bypassed && fadePosition == fadeLength)
        return;

    const int n = std::min (numChannels, (int) rings.size());
    // writePos is already past this block. At writePos 100, 64 samples and latency 512 this is
    // -476, which the mask of a 4096 ring turns into 3620.
    const int readStart = writePos - numSamples - latency;
    const int step = bypassed ? -1 : 1;
    int end = fadePosition;
    for (int c = 0; c < n; ++c)
    {
        const float* ring = rings[(size_t) c].data();
        float* x = io[c];
        int pos = fadePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            pos = std::clamp (pos + step, 0, fadeLength);
            const float g = fadeTable[(size_t) pos];
            const float delayed = ring[(readStart + i) & ringMask];
            // At position 0 the buffer is left out entirely: 0 times a NaN or infinity in it would
            // still be NaN.
            x[i] = pos == 0 ? delayed : g * x[i] + (1.0f - g) * delayed;
        }
        end = pos;
    }
    // Without channels the loop never ran, yet the fade has to move on, or effectNeeded() would
    // stay true while bypassed.
    if (n == 0)
        end = std::clamp (fadePosition + step * numSamples, 0, fadeLength);
    fadePosition = end;
    if (fadePosition == 0)
        asleep = true;
}
} // namespace forkline
