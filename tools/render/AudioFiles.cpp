/*
 * Moves audio between files, pipes and the framework's readers and writers. Standard input is
 * stored in a file before use, and a finished render is copied from its file to standard output.
 * For a render, a format is picked first, then a bit depth it can hold, then a writer is opened,
 * through which blocks are measured as they are stored. A float WAV's header is completed in the
 * closed file, so that step belongs after the writer is gone and before any copy to standard
 * output. Functions that return a string give an error message, or an empty string on success.
 */
#include "AudioFiles.h"
#include "AiffFloatWriter.h"
#include "TextValues.h"
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace forkline::render
{
namespace
{
bool isAiff (juce::AudioFormat& format) { return dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr; }
} // namespace

juce::StringArray readableFormatNames()
{
    juce::StringArray names { "WAV", "AIFF" };
   #if JUCE_USE_FLAC
    names.add ("FLAC");
   #endif
   #if JUCE_USE_OGGVORBIS
    names.add ("Ogg Vorbis");
   #endif
    return names;
}

// The optional entries depend on the same build switches as readableFormatNames, so a new codec
// needs adding to both lists.
juce::StringArray writableExtensions()
{
    juce::StringArray extensions { ".wav", ".aif", ".aiff" };
   #if JUCE_USE_FLAC
    extensions.add (".flac");
   #endif
   #if JUCE_USE_OGGVORBIS
    extensions.add (".ogg");
   #endif
    return extensions;
}

juce::String spoolStandardInput (const juce::File& destination)
{
    // Without this test the read below would sit waiting for someone to type.
    if (isatty (STDIN_FILENO) != 0)
        return "standard input is a terminal, not audio: pipe a WAV file into it or name a file";
    // A stream on an existing file starts at its end, so the destination must be new or empty.
    juce::FileOutputStream out (destination);
    if (out.failedToOpen())
        return "cannot store standard input in " + quoted (destination.getFullPathName()) + ": " + out.getStatus().getErrorMessage();
    std::vector<char> chunk (1 << 16);
    for (;;)
    {
        const auto n = ::read (STDIN_FILENO, chunk.data(), chunk.size());
        if (n == 0)
            break;
        if (n < 0)
        {
            // A signal broke off the read before any data arrived, so it is simply tried again.
            if (errno == EINTR)
                continue;
            return juce::String ("cannot read standard input: ") + juce::String (std::strerror (errno));
        }
        if (! out.write (chunk.data(), (size_t) n))
            return "cannot store standard input in " + quoted (destination.getFullPathName()) + " (disk full?)";
    }
    // The stream buffers its writes, so a full disk may show only once the rest is flushed. The
    // status is therefore read after this.
    out.flush();
    return out.getStatus().failed() ? "cannot store standard input: " + out.getStatus().getErrorMessage() : juce::String();
}

juce::String copyToStandardOutput (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return "cannot read back the render: " + in.getStatus().getErrorMessage();
    std::vector<char> chunk (1 << 16);
    for (;;)
    {
        const auto n = in.read (chunk.data(), (int) chunk.size());
        if (n <= 0)
            break;
        // A pipe may take only part of a chunk. If 65536 bytes are offered and 4096 accepted, the
        // next turn offers the 61440 from offset 4096.
        for (int done = 0; done < n;)
        {
            // At most the chunk, so it fits the count type of every platform's write().
            const auto w = ::write (STDOUT_FILENO, chunk.data() + done, (unsigned int) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // Zero counts as a failure too, or the loop could spin without progress.
            if (w <= 0)
                return juce::String ("cannot write to standard output: ") + juce::String (std::strerror (errno));
            done += (int) w;
        }
    }
    return {};
}

// A damaged or lying header (a data chunk of 4 GB in a file of a few kB) would
// have us render gigabytes of silence. Uncompressed audio cannot hold more
// frames than the file has bytes for.
juce::int64 playableLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    auto length = std::max<juce::int64> (0, reader.lengthInSamples);
    const auto name = reader.getFormatName();
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    // Stereo at 24 bits takes 6 bytes a frame, so a file of 6044 bytes is held to 1007 frames. The
    // header's bytes are counted as well, which puts the limit slightly above the real length and
    // leaves an honest header's count alone. Compressed formats are exempt because they can hold
    // more frames than bytes.
    if ((name.startsWith ("WAV") || name.startsWith ("AIFF")) && bytesPerFrame > 0)
        length = std::min (length, file.getSize() / bytesPerFrame);
    return length;
}

// Standard output means WAV, then the output's extension decides, and without one the input's own
// format is kept. The result belongs to the format manager and is null when nothing matches, so it
// must be tested before it is passed on by reference.
juce::AudioFormat* outputFormat (juce::AudioFormatManager& formats, const Options& options, const juce::AudioFormatReader& input)
{
    if (options.outputToStdout)
        return formats.findFormatForFileExtension (".wav");
    if (options.output.getFileExtension().isNotEmpty())
        return formats.findFormatForFileExtension (options.output.getFileExtension());
    juce::AudioFormat* format = nullptr;
    for (auto* f : formats)
        if (f->getFormatName() == input.getFormatName())
            format = f;
    return format;
}

// An error message comes with 0 bits. The second value is true for the integer depths and false
// for the rest.
SampleFormatChoice chooseSampleFormat (juce::AudioFormat& format, const juce::AudioFormatReader& reader, SampleFormat requested)
{
    const auto name = format.getFormatName();
   #if JUCE_USE_OGGVORBIS
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
    {
        if (requested != SampleFormat::automatic)
            return { 0, false, "Ogg Vorbis has no bit depth to choose: leave out --bits" };
        return { 32, false, {} };
    }
   #endif

    const bool holdsFloat = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr || isAiff (format);
    switch (requested)
    {
        case SampleFormat::int16: return { 16, true, {} };
        case SampleFormat::int24: return { 24, true, {} };
        case SampleFormat::float32:
            if (holdsFloat)
                return { 32, false, {} };
            return { 0, false, name + " holds 16 or 24 bits only; use --bits 16 or 24, or a .wav or .aiff output for 32f" };
        case SampleFormat::automatic: break;
    }
    // With no depth requested, WAV and AIFF get 32-bit float. FLAC keeps 16 bits for an integer
    // input of at most 16, so a 16-bit WAV stays at 16, while a 24-bit or float input gets 24.
    if (holdsFloat)
        return { 32, false, {} };
   #if JUCE_USE_FLAC
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr && ! reader.usesFloatingPointData && reader.bitsPerSample <= 16)
        return { 16, true, {} };
   #else
    juce::ignoreUnused (reader);
   #endif
    return { 24, true, {} };
}

// The writer must have been set by openWriter. The tallies grow before the block is stored, so
// they include a block whose write fails.
bool MeteredWriter::write (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c, start);
        for (int i = 0; i < count; ++i)
        {
            const float a = std::abs (x[i]);
            peak = std::max (peak, a);
            // Counts samples, not frames: 1.2 on both channels of one frame adds 2. Exactly 1.0 is
            // not counted, and a NaN changes neither this nor the peak.
            beyondFullScale += a > 1.0f ? 1 : 0;
        }
    }
    // Frames, so added once per block and not once per channel.
    length += count;
    return writer->writeFromAudioSampleBuffer (buffer, start, count);
}

juce::String openWriter (MeteredWriter& target, juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels,
                         int bits, const juce::StringPairArray& metadata)
{
    // The stream starts at the end of an existing file, so the file must be new or empty for the
    // header to land at its start.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return "cannot write " + quoted (file.getFullPathName()) + ": " + stream->getStatus().getErrorMessage();
    // The last quality option is used. Formats without any get index 0, since size() - 1 would be
    // -1.
    const auto qualities = format.getQualityOptions();
    if (isAiff (format) && bits == 32)
        target.writer = std::make_unique<AiffFloatWriter> (stream.get(), sampleRate, (unsigned int) channels);
    else
        target.writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, metadata,
                                                     qualities.isEmpty() ? 0 : qualities.size() - 1));
    if (target.writer == nullptr)
        return format.getFormatName() + " cannot store this audio (" + juce::String (channels) + " channels, " + juce::String (sampleRate)
               + " Hz, " + juce::String (bits) + " bits)";
    // Given up only now that a writer exists. On the failed return above the stream is still held
    // here and is deleted; kept any longer, it would be deleted twice.
    stream.release(); // now owned by the writer
    return {};
}
// The framework writes a float WAV's format chunk without the size of its
// extension (cbSize) and with no fact chunk, both of which a WAV of any format
// but PCM must have, and readers such as sox warn about it. The framework also
// pads the header with a JUNK chunk, so that the header can grow into RF64
// later: part of that padding becomes the two missing pieces, and the audio
// stays where it is, byte for byte.
bool completeFloatWavHeader (const juce::File& file, juce::int64 frames)
{
    // RIFF, its size and WAVE fill bytes 0 to 11. The format chunk then starts at 12 + 8 + 52 = 72
    // and ends at 72 + 8 + 16 = 96, where the next chunk begins.
    constexpr int junkAt = 12, padding = 52, fmtAt = junkAt + 8 + padding, fmtSize = 16, end = fmtAt + 8 + fmtSize;
    char h[end] {};
    {
        // The inner scope closes the input before the same file is opened for writing.
        juce::FileInputStream in (file);
        if (in.failedToOpen() || in.read (h, end) != end)
            return false;
    }
    const auto isChunk = [&h] (int at, const char* name, juce::uint32 size)
    { return std::memcmp (h + at, name, 4) == 0 && juce::ByteOrder::littleEndianInt (h + at + 4) == size; };
    // Anything else (an RF64 file, whose format chunk is complete) is left as it is.
    if (std::memcmp (h, "RIFF", 4) != 0 || std::memcmp (h + 8, "WAVE", 4) != 0 || ! isChunk (junkAt, "JUNK", padding)
        || ! isChunk (fmtAt, "fmt ", fmtSize) || juce::ByteOrder::littleEndianShort (h + fmtAt + 8) != 3 /* IEEE float */)
        return true;

    juce::MemoryOutputStream header;
    // Two bytes go to cbSize and 12 to the fact chunk, leaving 38. The new chunks take 46 + 26 +
    // 12 = 84 bytes, the same as the old 60 + 24. A second run finds a JUNK size of 38 instead of
    // 52 and changes nothing.
    const int newPadding = padding - 2 - 12;
    header.write ("JUNK", 4);
    header.writeInt (newPadding);
    header.writeRepeatedByte (0, (size_t) newPadding);
    header.write ("fmt ", 4);
    header.writeInt (fmtSize + 2);
    header.write (h + fmtAt + 8, fmtSize);
    header.writeShort (0); // cbSize: no extension
    header.write ("fact", 4);
    header.writeInt (4);
    // The cast fits: RIFF sizes are 32-bit, and at 4 bytes or more a frame 4 GB holds at most
    // about 1.07 billion frames.
    header.writeInt ((int) frames);
    jassert (header.getDataSize() == (size_t) (end - junkAt));

    // Opening does not truncate, so the new bytes replace the old ones in place, and the RIFF size
    // stays right because the file's length is unchanged. The flush comes before the status so
    // that a late write error is seen.
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (junkAt) && out.write (header.getData(), header.getDataSize()) && (out.flush(), out.getStatus().wasOk());
}
} // namespace forkline::render
