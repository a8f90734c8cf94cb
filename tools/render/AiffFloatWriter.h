#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace forkline::render
{
// Writes 32-bit float AIFF (the AIFF-C "fl32" kind), which the framework's own
// AIFF writer does not offer. The stream must be able to seek back to its
// start: the header's lengths are written again once the audio is complete.
class AiffFloatWriter : public juce::AudioFormatWriter
{
public:
    AiffFloatWriter (juce::OutputStream* destination, double sampleRate, unsigned int numChannels);
    ~AiffFloatWriter() override;

    bool write (const int** samples, int numSamples) override;

private:
    bool writeHeader();

    juce::int64 framesWritten = 0;
    juce::HeapBlock<char> scratch;
    size_t scratchSize = 0;
    bool failed = false;
};
} // namespace forkline::render
