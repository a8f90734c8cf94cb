// The file renderer handed files that are damaged, empty or strange: it gives
// one line of error or a correct result, never a crash, and never leaves a
// damaged output in place of the one that was there.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <optional>

using namespace forkline::test;

namespace
{
// Builds a set of odd audio files in a scratch folder, runs the render program on each and checks
// its exit code, its message and the output file. Helpers write proper files through JUCE or raw
// bytes directly, and the test cuts or falsifies them. A row may end in two ways: exit code 2 with
// the earlier output untouched, or exit code 0 with an output that matches the input's format and
// expected length. One output path serves all rows, so it is reset before each run.
juce::File scratch()
{
    static juce::TemporaryFile dir ("forkline-hostile-files");
    if (! dir.getFile().isDirectory())
        dir.getFile().createDirectory();
    return dir.getFile();
}

void writeWav (const juce::File& file, int channels, int samples, double sampleRate)
{
    // A FileOutputStream on an existing file starts at its end, so the old file has to go first or
    // the new audio would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) channels, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created. Releasing only after the null check
    // means that the unique_ptr still frees the stream if no writer came back.
    stream.release();
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.25f * (float) std::sin (0.01 * i * (c + 1)));
    // The file is complete only when the writer is destroyed at the end of this function, so
    // callers may read it after the return but not before. A failed assertion here leaves only
    // this helper; the calling test goes on.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, samples));
}

#if JUCE_USE_FLAC
// Always makes 48 kHz stereo at 16 bits, with the same handover of the stream as in writeWav.
void writeFlac (const juce::File& file, int samples)
{
    file.deleteFile();
    juce::FlacAudioFormat flac;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.1f * (float) std::sin (0.02 * i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, samples));
}
#endif

// A plain 44-byte PCM header, written by hand so that its fields can lie.
juce::MemoryBlock canonicalWav (int channels, int sampleRate, int frames, std::optional<uint32_t> dataSizeField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The size really written, at two bytes per sample. Zero channels count as one here, so a
    // header claiming none is still followed by samples: 24000 frames give 48000 bytes.
    const auto dataSize = (uint32_t) (std::max (channels, 1) * frames * 2);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data. It stays
    // truthful even when the data chunk's size is overridden.
    out.writeInt ((int) (36 + dataSize));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    // The one field a caller can falsify separately from the real content; the loop below still
    // writes the true amount.
    out.writeInt ((int) dataSizeField.value_or (dataSize));
    for (uint32_t i = 0; i < dataSize / 2; ++i)
        out.writeShort ((short) (4000.0 * std::sin (0.01 * i)));
    // A MemoryOutputStream may grow its block beyond what was written. The flush trims it to the
    // written size, so the caller does not get spare bytes at the end.
    out.flush();
    return block;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

void writeBytes (const juce::File& f, const void* data, size_t size)
{
    f.deleteFile();
    f.replaceWithData (data, size);
}

} // namespace

TEST (HostileFiles, RendererGivesAnErrorOrACorrectResult)
{
    const auto dir = scratch();
    const auto good = dir.getChildFile ("good.wav");
    writeWav (good, 2, 24000, 48000.0);
    const auto goodBytes = bytesOf (good);

    const auto truncated = dir.getChildFile ("truncated.wav");
    writeBytes (truncated, goodBytes.getData(), goodBytes.getSize() / 3);
    const auto headerOnly = dir.getChildFile ("header-only.wav");
    writeBytes (headerOnly, goodBytes.getData(), 44);
    const auto empty = dir.getChildFile ("empty.wav");
    writeBytes (empty, "", 0);

    // Headers that claim zero channels, a huge data chunk, or a rate of zero.
    const auto zeroChannels = canonicalWav (0, 48000, 24000);
    const auto zeroChannelFile = dir.getChildFile ("zero-channels.wav");
    writeBytes (zeroChannelFile, zeroChannels.getData(), zeroChannels.getSize());
    // Claims 4294967280 bytes of data where 96000 are present, that is 24000 stereo frames of four
    // bytes.
    const auto hugeData = canonicalWav (2, 48000, 24000, 0xfffffff0u);
    const auto hugeDataFile = dir.getChildFile ("huge-data-chunk.wav");
    writeBytes (hugeDataFile, hugeData.getData(), hugeData.getSize());
    const auto zeroRate = canonicalWav (2, 0, 2400);
    const auto zeroRateFile = dir.getChildFile ("zero-rate.wav");
    writeBytes (zeroRateFile, zeroRate.getData(), zeroRate.getSize());

    const auto eight = dir.getChildFile ("eight-channels.wav");
    writeWav (eight, 8, 4800, 48000.0);
    const auto fast = dir.getChildFile ("384k.wav");
    writeWav (fast, 2, 384000 / 2, 384000.0);
    const auto slow = dir.getChildFile ("8k-mono.wav");
    writeWav (slow, 1, 8000, 8000.0);

    const auto text = dir.getChildFile ("words.wav");
    text.replaceWithText ("RIFF but not really a wave file at all");
    // A fixed seed gives the same junk bytes on every run. They are stored under two extensions,
    // so a failure can be repeated.
    juce::Random random (3);
    juce::MemoryBlock noiseBytes (5000);
    random.fillBitsRandomly (noiseBytes.getData(), noiseBytes.getSize());
    const auto randomFlac = dir.getChildFile ("random.flac");
    writeBytes (randomFlac, noiseBytes.getData(), noiseBytes.getSize());
    const auto randomOgg = dir.getChildFile ("random.ogg");
    writeBytes (randomOgg, noiseBytes.getData(), noiseBytes.getSize());

    // When a file renders, its output holds the audio the file really has: a
    // header's claim beyond the bytes present counts for nothing.
    struct Row { const char* name; juce::File input; juce::int64 length; };
    // The length matters only if the program accepts the file. For the truncated WAV it is a third
    // of the bytes divided by four, the size of a 16-bit stereo frame; the header's bytes are
    // counted in, so it is an estimate slightly on the high side.
    std::vector<Row> rows {
        { "truncated WAV", truncated, (juce::int64) goodBytes.getSize() / 3 / 4 }, { "WAV header only", headerOnly, 0 },
        { "empty file", empty, 0 }, { "zero channels", zeroChannelFile, 0 }, { "huge data chunk", hugeDataFile, 24000 },
        { "zero sample rate", zeroRateFile, 0 }, { "eight channels", eight, 4800 }, { "384 kHz", fast, 192000 },
        { "8 kHz mono", slow, 8000 }, { "text named .wav", text, 0 }, { "random bytes named .flac", randomFlac, 0 },
        { "random bytes named .ogg", randomOgg, 0 },
    };
   #if JUCE_USE_FLAC // builds without FLAC support (Windows) read only WAV and AIFF
    const auto flac = dir.getChildFile ("good.flac");
    writeFlac (flac, 48000);
    const auto flacBytes = bytesOf (flac);
    const auto truncatedFlac = dir.getChildFile ("truncated.flac");
    writeBytes (truncatedFlac, flacBytes.getData(), flacBytes.getSize() / 2);
    // Half of the bytes are gone, yet if this file renders, the row looks for all 48000 frames.
    rows.push_back ({ "truncated FLAC", truncatedFlac, 48000 });
   #endif

    const auto out = dir.getChildFile ("out.wav");
    const juce::String previous = "an earlier render the user wants to keep";
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& row : rows)
    {
        // Puts known text in place before each run, so that a result from the previous row cannot
        // pass for this one and a touched file shows up.
        ASSERT_TRUE (out.replaceWithText (previous));
        // The renderer runs as a separate process, so a crash there appears as an odd exit code
        // and does not take the test down with it.
        const auto r = runProgram (FORKLINE_RENDER_PROGRAM, { row.input.getFullPathName(), out.getFullPathName(), "--set", "mix=50" });
        ASSERT_TRUE (r.finished) << row.name << ": still running";
        if (r.exitCode == 2)
        {
            EXPECT_TRUE (r.output.startsWith ("forkline-render: ")) << row.name << ": " << r.output;
            // The first newline must also be the last character: in "forkline-render: x" plus a
            // newline the length is 19 and the index 18. Text without any newline gives -1 and
            // fails too, as the check above has ruled out empty output.
            EXPECT_EQ (r.output.indexOfChar ('\n'), r.output.length() - 1) << row.name << ": not one line: " << r.output;
            EXPECT_EQ (out.loadFileAsString(), previous) << row.name << ": the earlier output was touched";
            continue;
        }
        ASSERT_EQ (r.exitCode, 0) << row.name << " crashed or failed oddly: " << r.output;
        std::unique_ptr<juce::AudioFormatReader> in (formats.createReaderFor (row.input));
        std::unique_ptr<juce::AudioFormatReader> result (formats.createReaderFor (out));
        ASSERT_NE (result, nullptr) << row.name << ": the output is not audio";
        // The input must open here as well, since rate and channel count are compared with what
        // JUCE reads from it.
        ASSERT_NE (in, nullptr) << row.name;
        EXPECT_EQ (result->sampleRate, in->sampleRate) << row.name;
        EXPECT_EQ (result->numChannels, in->numChannels) << row.name;
        EXPECT_NEAR ((double) result->lengthInSamples, (double) row.length, 16.0) << row.name;
        // Equal channel counts would also hold for zero on both sides, so an output without
        // channels is ruled out separately.
        EXPECT_GT (result->numChannels, 0u) << row.name;
        juce::AudioBuffer<float> audio ((int) result->numChannels, (int) result->lengthInSamples);
        result->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << row.name;
        std::cout << row.name << ": rendered " << audio.getNumSamples() << " samples" << std::endl;
    }
    // Searches the scratch folder only, not its subfolders. Test files added here must not have
    // "temp" in their names, or this check would take them for leftovers.
    const auto leftovers = dir.findChildFiles (juce::File::findFiles, false, "*temp*");
    EXPECT_TRUE (leftovers.isEmpty()) << "temporary files left behind";
}
