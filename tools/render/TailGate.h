#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>

namespace forkline::render
{
// The tail ends once the output has stayed below this level (-100 dBFS).
constexpr float quietLevel = 1.0e-5f;

// Where the output goes: samples [start, start + count) of a buffer; false when
// they could not be written.
using BlockSink = std::function<bool (const juce::AudioBuffer<float>&, int start, int count)>;

// Holds back the quiet output after the input's end until it is known whether
// another echo follows: an echo can arrive up to the longest delay after the
// last one, so only a quiet stretch longer than that (plus the window's spread)
// ends the tail. The file then ends one FFT length after the last sample above
// the quiet level.
class TailGate
{
public:
    TailGate (int channels, juce::int64 inputLength, int fftSize, double sampleRate, int blockSize);

    // Passes output samples [position, position + count) on; returns false when
    // the sink failed. After it, finished() tells whether the tail has ended.
    bool push (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position, const BlockSink& sink);

    bool finished() const { return heldCount >= quietNeeded; }

    // Writes what the file keeps of the held-back output: up to one FFT length
    // after the last sample above the quiet level, or all of it when the
    // render stopped at its cap before the tail died away.
    bool flush (const BlockSink& sink);

private:
    juce::int64 heldFrom() const { return std::max (inputEnd, lastLoud + 1); }
    void noteLoud (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position);
    void hold (const juce::AudioBuffer<float>& block, int start, int count);

    const juce::int64 inputEnd;
    const int keep;
    const juce::int64 quietNeeded;
    juce::AudioBuffer<float> held;
    int heldCount = 0;
    juce::int64 lastLoud = -1;
};
} // namespace forkline::render
