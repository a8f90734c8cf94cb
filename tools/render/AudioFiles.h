#pragma once

#include "CommandLine.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

// The renderer's audio files: the formats this build reads and writes,
// standard input and output, and the writer that measures what it writes.
namespace forkline::render
{
// "WAV", "AIFF", ... and ".wav", ".aif", ...: the Windows build leaves out
// FLAC and Ogg Vorbis.
juce::StringArray readableFormatNames();
juce::StringArray writableExtensions();

// An input piped in on standard input is copied to a temporary file first, so
// that it can be read like any other file (the readers need to seek). Returns
// an error line, or an empty string.
juce::String spoolStandardInput (const juce::File& destination);
juce::String copyToStandardOutput (const juce::File& file);

// The frames of audio the file can really hold: the length a WAV or AIFF
// header claims is taken on trust by the reader.
juce::int64 playableLength (const juce::AudioFormatReader&, const juce::File&);

// The format OUT's extension names, or the input's for an OUT without one;
// WAV for standard output. Null when the extension names none this build knows.
juce::AudioFormat* outputFormat (juce::AudioFormatManager&, const Options&, const juce::AudioFormatReader& input);

struct SampleFormatChoice
{
    int bits = 0;
    bool integer = true;
    juce::String error;
};

// The bit depth to write: what --bits asked for if the format can hold it,
// otherwise float for WAV and AIFF (nothing is clipped or rounded) and the
// input's depth for FLAC, which has no float samples.
SampleFormatChoice chooseSampleFormat (juce::AudioFormat&, const juce::AudioFormatReader& input, SampleFormat requested);

// Writes blocks to a file and measures them on the way: the highest peak, and
// the samples an integer format will clip to full scale.
struct MeteredWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    float peak = 0.0f;
    juce::int64 beyondFullScale = 0, length = 0;

    bool write (const juce::AudioBuffer<float>& buffer, int start, int count);
};

juce::String openWriter (MeteredWriter& target, juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels,
                         int bits, const juce::StringPairArray& metadata);

// Gives a float WAV that the framework wrote the header such a file must have:
// a format chunk that states the size of its extension, and a fact chunk with
// the number of frames. Returns false when the file could not be rewritten.
bool completeFloatWavHeader (const juce::File&, juce::int64 frames);
} // namespace forkline::render
