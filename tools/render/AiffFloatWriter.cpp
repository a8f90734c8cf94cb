/*
 * Writes a header for zero frames at construction, appends interleaved big-endian floats, and
 * writes the header again with the true lengths at destruction. Both headers have the same size,
 * so the second one fits exactly over the first. The frame count links the steps: it grows only
 * after a successful write. A failed first header makes later writes fail too.
 */
#include "AiffFloatWriter.h"
#include <cmath>
#include <cstring>

namespace forkline::render
{
namespace
{
constexpr int commChunkSize = 2 + 4 + 2 + 10 + 4 + 8; // ends with the name "float32" as an even Pascal string
// FORM and FVER take 12 bytes each, the head of COMM 8, its body 30 and SSND 16, so the audio
// starts at byte 78.
constexpr int headerSize = 12 + 12 + 8 + commChunkSize + 16;

// The sample rate as the 80-bit extended float that AIFF headers carry; whole
// rates only, as every reader expects.
void writeExtended (juce::OutputStream& out, double value)
{
    auto whole = (juce::uint64) std::llround (value);
    int exponent = 16383 + 63;
    // The format stores its leading 1 bit explicitly, so the value is shifted up until the top bit
    // is set. For 48000 that takes 48 shifts and leaves an exponent of 16446 - 48 = 16398.
    while (whole != 0 && (whole & 0x8000000000000000ull) == 0)
    {
        whole <<= 1;
        --exponent;
    }
    out.writeShortBigEndian ((short) (whole == 0 ? 0 : exponent));
    out.writeInt64BigEndian ((juce::int64) whole);
}
} // namespace

AiffFloatWriter::AiffFloatWriter (juce::OutputStream* destination, double rate, unsigned int channels)
    : AudioFormatWriter (destination, "AIFF file", rate, channels, 32)
{
    usesFloatingPointData = true;
    failed = ! writeHeader();
}

AiffFloatWriter::~AiffFloatWriter()
{
    // The base class deletes the stream after this body has run, so it can still be used here.
    if (output != nullptr && ! failed && output->setPosition (0))
        writeHeader();
}

bool AiffFloatWriter::writeHeader()
{
    const auto dataBytes = framesWritten * numChannels * 4;
    auto& out = *output;
    bool ok = out.write ("FORM", 4) && out.writeIntBigEndian ((int) (headerSize - 8 + dataBytes)) && out.write ("AIFC", 4);
    ok = ok && out.write ("FVER", 4) && out.writeIntBigEndian (4) && out.writeIntBigEndian ((int) 0xA2805140);
    ok = ok && out.write ("COMM", 4) && out.writeIntBigEndian (commChunkSize) && out.writeShortBigEndian ((short) numChannels)
         && out.writeIntBigEndian ((int) framesWritten) && out.writeShortBigEndian (32);
    writeExtended (out, sampleRate);
    // The literal is split because the f of float32 would otherwise be read as part of the hex
    // escape.
    ok = ok && out.write ("fl32", 4) && out.write ("\x07" "float32", 8);
    ok = ok && out.write ("SSND", 4) && out.writeIntBigEndian ((int) (8 + dataBytes)) && out.writeIntBigEndian (0) && out.writeIntBigEndian (0);
    return ok;
}

bool AiffFloatWriter::write (const int** samples, int numSamples)
{
    if (failed || numSamples <= 0)
        return ! failed;
    // AIFF stops at 4 GB: its sizes are 32-bit.
    if ((framesWritten + numSamples) * numChannels * 4 + headerSize > 0xffffffffll)
        return false;

    const auto bytes = (size_t) numSamples * numChannels * 4;
    if (bytes > scratchSize)
    {
        scratch.malloc (bytes);
        scratchSize = bytes;
    }
    auto* dest = reinterpret_cast<juce::uint32*> (scratch.get());
    for (int i = 0; i < numSamples; ++i)
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            // The pointers are typed int but carry float bits, which are copied unconverted. A
            // null channel is written as zeros, which is silence.
            juce::uint32 bits = 0;
            if (samples[c] != nullptr)
                std::memcpy (&bits, samples[c] + i, 4);
            *dest++ = juce::ByteOrder::swapIfLittleEndian (bits);
        }
    if (! output->write (scratch.get(), bytes))
        return false;
    framesWritten += numSamples;
    return true;
}
} // namespace forkline::render
