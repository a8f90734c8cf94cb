// The offline renderer on real files that the tests write themselves: formats,
// latency compensation, echo positions and levels, the tail, and every way a
// command line can go wrong.
#include "ProcessorHarness.h"
#include "RenderJob.h"
#include "TailGate.h"
#include "processor/FactoryPresets.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <functional>
#include <map>
#include <unistd.h>

using namespace forkline;
using namespace forkline::test;
using forkline::render::Options;

namespace
{
// What readAudio brings back from a file, with the samples as floats, one vector per channel. A
// file that no format can read gives an Audio without channels, so many tests assert
// samples.size() before they index into it.
struct Audio
{
    Signal samples;
    double sampleRate = 0.0;
    juce::String formatName;
    int bits = 0;
};

juce::File scratchDir()
{
    // Being static, the folder is made once and shared by every test in the process. Tests that
    // reuse a file name overwrite each other's file, so a test must write its inputs itself and
    // not count on what an earlier one left there. Tests that count files or look for leftovers
    // make a subfolder of their own.
    static juce::TemporaryFile dir ("forkline-render-tests");
    if (! dir.getFile().isDirectory())
        dir.getFile().createDirectory();
    return dir.getFile();
}

// Every channel of the signal must be as long as the first, whose length sizes the buffer, and
// there must be at least one. The format comes from the file's extension, and a depth of 32 gives
// float samples in WAV and AIFF. An ASSERT in here returns from this helper only: the calling test
// goes on and fails later, at the file it can't read.
void writeAudio (const juce::File& file, const Signal& s, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFileName();
    // The old file has to go first, because juce::FileOutputStream opens an existing file at its
    // end and would append the new audio to the old.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // Formats with a choice of qualities get the last one in their list, which for Ogg Vorbis is
    // the highest bit rate; the lossy rows further down need the encoder to stay close to the
    // source. Formats without such a list get index 0.
    const auto qualities = format->getQualityOptions();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned) s.size(), bits, {},
                                                                               qualities.isEmpty() ? 0 : qualities.size() - 1));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    // createWriterFor takes over the stream only when it succeeds. Until the writer is known to
    // exist the unique_ptr keeps ownership, so a failed call still closes the file; after it,
    // letting go here prevents the stream from being deleted twice.
    stream.release();
    juce::AudioBuffer<float> buffer ((int) s.size(), (int) s[0].size());
    for (size_t c = 0; c < s.size(); ++c)
        buffer.copyFrom ((int) c, 0, s[c].data(), (int) s[c].size());
    // The file is complete only after this function returns: the writer finishes the header and
    // closes the stream in its destructor.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// Reads a whole file into memory as floats, whatever its sample format, together with the rate,
// the format's name and the depth that the file states. The tests use it on the renderer's output
// and also on their own inputs, so that both sides of a comparison have gone through the same
// decoding.
Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The manager only tries the format that the extension names.
    for (int i = 0; reader == nullptr && i < formats.getNumKnownFormats(); ++i)
        if (auto stream = std::make_unique<juce::FileInputStream> (file); stream->openedOk())
            if (auto* r = formats.getKnownFormat (i)->createReaderFor (stream.get(), false))
            {
                // The reader owns the stream once it has been made. When a format refuses the
                // file, the stream stays with the unique_ptr and is closed, and the next format
                // gets a fresh one that starts at the first byte.
                stream.release();
                reader.reset (r);
            }
    Audio a;
    if (reader == nullptr)
        return a;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Integer samples are converted to floats between -1 and 1 here; a 16-bit step becomes
    // 1/32768. Float files come through unchanged, values beyond full scale included, and the
    // clipping test depends on that.
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    a.samples = makeSignal ((int) reader->numChannels, (int) reader->lengthInSamples);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy_n (buffer.getReadPointer (c), buffer.getNumSamples(), a.samples[(size_t) c].begin());
    a.sampleRate = reader->sampleRate;
    a.formatName = reader->getFormatName();
    a.bits = (int) reader->bitsPerSample;
    return a;
}

// --set arguments as the command line reads them.
std::vector<forkline::render::Setting> parsed (const juce::StringArray& assignments)
{
    // The list that comes back can be longer than the one passed in, since an all_ assignment
    // makes one setting per band. A faulty assignment fails the test without stopping it, and the
    // others are still read.
    std::vector<forkline::render::Setting> settings;
    for (const auto& a : assignments)
        if (const auto error = forkline::render::parseSetting (a, settings); error.isNotEmpty())
            ADD_FAILURE() << a << ": " << error;
    return settings;
}

// Sets only what nearly every render needs. The tempo, tail, stereo, normalize, state, preset,
// solo and sample format keep the defaults of Options, and a test that wants another value sets it
// on the result before rendering.
Options optionsFor (const juce::File& in, const juce::File& out, const juce::StringArray& settings, int blockSize = 512)
{
    Options o;
    o.input = in;
    o.output = out;
    o.settings = parsed (settings);
    o.blockSize = blockSize;
    return o;
}

// The left list is taken by value, so shared lists such as a row's settings stay as they were. The
// right one goes after it, which matters where the order of the arguments does: what is read later
// can override what came before.
juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

ProgramResult runProgram (const juce::StringArray& args)
{
    // The qualified name is needed: inside this namespace the wrapper hides the harness's
    // function, which takes the program and the limit as well.
    return forkline::test::runProgram (FORKLINE_RENDER_PROGRAM, args, 60000);
}

// A refusal as the program gives it: one line with the message, status 2.
void expectOneLineError (const ProgramResult& r, const char* message, const char* rowName)
{
    EXPECT_EQ (r.exitCode, 2) << rowName << ": " << r.output;
    EXPECT_TRUE (r.output.startsWith ("forkline-render: ")) << rowName << ": " << r.output;
    EXPECT_TRUE (r.output.contains (message)) << rowName << ": " << r.output;
    // The first line break must be the very last character. A second line would put a break
    // earlier, and a message without a break gives -1. Empty output would pass this comparison, as
    // both sides are then -1, but the check of the prefix above has already caught it.
    EXPECT_EQ (r.output.indexOfChar ('\n'), r.output.length() - 1) << rowName << ": not one line: " << r.output;
}
} // namespace

// With the mix at 0 the output is the dry signal, which the engine delays by
// exactly its latency: after compensation every sample must come back
// bit for bit, whatever the format, rate, block size or FFT size.
TEST (Render, LatencyIsCompensatedToTheSample)
{
    struct Row
    {
        const char* name;
        const char* extension;
        int bits;
        double sampleRate;
        int channels;
        int blockSize;
        const char* fftSize;
        int expectedBits; // WAV and AIFF are written as float, FLAC keeps the input's depth
    };
    const std::vector<Row> rows {
        { "WAV 16-bit 44.1 kHz stereo", "wav", 16, 44100.0, 2, 512, "2048", 32 },
        { "WAV 24-bit 48 kHz mono, blocks of 1", "wav", 24, 48000.0, 1, 1, "512", 32 },
        { "WAV float 96 kHz stereo, blocks of 4096", "wav", 32, 96000.0, 2, 4096, "4096", 32 },
        { "AIFF 24-bit 44.1 kHz, blocks of 37", "aiff", 24, 44100.0, 2, 37, "1024", 32 },
        { "FLAC 16-bit 48 kHz, blocks of 1000", "flac", 16, 48000.0, 2, 1000, "2048", 16 },
        { "FLAC 24-bit 96 kHz mono, the smallest FFT", "flac", 24, 96000.0, 1, 64, "512", 24 },
    };

    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile (juce::String ("dry-in.") + row.extension);
        const auto out = scratchDir().getChildFile (juce::String ("dry-out.") + row.extension);
        // At 0.6 s the signal is many times longer than the largest latency in the table, 4096
        // samples at 96 kHz out of 57600. Noise makes a shift of even one sample show at nearly
        // every position.
        const auto input = noise (row.channels, (int) (row.sampleRate * 0.6), 42u, 0.7f);
        writeAudio (in, input, row.sampleRate, row.bits);
        // The reference is the input as read back from its file, not the noise itself. Rounding
        // the noise to 16 or 24 bits already changes it, and that change isn't the renderer's.
        const auto written = readAudio (in);

        forkline::render::Summary summary;
        const auto error = forkline::render::renderFile (
            optionsFor (in, out, { "mix=0", juce::String ("fftSize=") + row.fftSize }, row.blockSize), {}, &summary);
        ASSERT_EQ (error, "") << row.name;
        // The latency equals the FFT size, so the row's text, read as a number, is the expected
        // value: 2048 for "2048".
        EXPECT_EQ (summary.latencySamples, juce::String (row.fftSize).getIntValue()) << row.name;

        const auto result = readAudio (out);
        EXPECT_EQ (result.formatName, written.formatName) << row.name;
        EXPECT_EQ (result.sampleRate, row.sampleRate) << row.name;
        EXPECT_EQ (result.bits, row.expectedBits) << row.name;
        ASSERT_EQ (result.samples.size(), written.samples.size()) << row.name;
        for (size_t c = 0; c < written.samples.size(); ++c)
        {
            // Equal lengths show that the samples trimmed from the front were made up for at the
            // end. The assertion also keeps the loop below, which indexes both vectors with one
            // counter, inside its bounds.
            ASSERT_EQ (result.samples[c].size(), written.samples[c].size()) << row.name;
            // The framework's integer conversions may move a sample by one
            // step on the way back out; a sample out of place moves it by far more.
            const float step = row.bits == 32 ? 0.0f : 1.0f / (float) (1 << (row.bits - 1));
            // The counter is increased inside the condition, and only for a sample that is off,
            // since && stops at the comparison otherwise. It is still 0 at the first such sample
            // alone, so that one's index is kept for the message.
            size_t mismatches = 0, first = 0;
            for (size_t i = 0; i < written.samples[c].size(); ++i)
                if (std::abs (result.samples[c][i] - written.samples[c][i]) > step * 1.01f && mismatches++ == 0)
                    first = i;
            EXPECT_EQ (mismatches, 0u) << row.name << ", channel " << c << ", first at sample " << first;
        }
    }
}

// An impulse through the fully wet effect: one echo per channel at the delay
// each side is set to, carrying the impulse's energy, and nothing before it.
TEST (Render, EchoesLandAtTheirDelaysWithTheirLevels)
{
    struct Row
    {
        const char* name;
        juce::StringArray settings;
        double tempo;
        double expectedMsL, expectedMsR;
    };
    // The synced rows follow from the tempo: a quarter at 90 BPM lasts 60 / 90 s, or 666.7 ms, and
    // an eighth at 150 BPM lasts 30 / 150 s, or 200 ms. In the third row only the left side is
    // synced, so the right one must keep its free 100 ms.
    const std::vector<Row> rows {
        { "free delays", { "all_delayL=250", "all_delayR=400" }, 120.0, 250.0, 400.0 },
        { "short delays with the smallest FFT", { "all_delayL=30", "all_delayR=75", "fftSize=512" }, 120.0, 30.0, 75.0 },
        { "left synced to a quarter at 90 BPM", { "syncL=on", "all_divL=1/4", "all_delayR=100" }, 90.0, 2.0 / 3.0 * 1000.0, 100.0 },
        { "both synced to an eighth at 150 BPM", { "syncL=1", "syncR=true", "all_divL=1/8", "all_divR=1/8" },
          150.0, 200.0, 200.0 },
    };

    constexpr double fs = 48000.0;
    // The click sits 0.2 s into the file so that the stretch checked for silence before the echo
    // has a start to count from. The earliest echo is due at 9600 + 1440 = 11040, and 11040 - 4096
    // is still positive; these are unsigned numbers, which would wrap below zero.
    constexpr int impulseAt = 9600;
    const auto in = scratchDir().getChildFile ("impulse.wav");
    writeAudio (in, impulse (2, (int) (fs * 1.2), impulseAt, 0.8f), fs, 32);

    for (const auto& row : rows)
    {
        const auto out = scratchDir().getChildFile ("echo.wav");
        auto options = optionsFor (in, out, juce::StringArray { "mix=100" } + row.settings);
        options.tempo = row.tempo;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto result = readAudio (out);
        ASSERT_EQ (result.samples.size(), 2u) << row.name;

        const double expectedMs[] { row.expectedMsL, row.expectedMsR };
        for (size_t c = 0; c < 2; ++c)
        {
            const auto& y = result.samples[c];
            // With 666.7 ms the delay is 32000 samples, which puts the echo at 41600. The file has
            // 57600 samples, so the window of 2048 on either side of the latest echo still fits.
            const auto expected = (size_t) impulseAt + (size_t) std::lround (expectedMs[c] * fs / 1000.0);
            const auto peak = peakIndex (y, 0, y.size());
            // Half a millisecond, or 24 samples, is allowed either way.
            EXPECT_NEAR ((double) peak, (double) expected, 0.5 * fs / 1000.0) << row.name << ", channel " << c;

            // The echo carries the impulse's energy (within 1.5 dB) and the
            // output before it holds nothing but the window's spread.
            const double ratio = energy (y, expected - 2048, expected + 2048) / (0.8 * 0.8);
            // The click's energy is 0.8 squared, 0.64, and 1.5 dB either way accepts anything from
            // about 0.45 to 0.90. Energy is compared and not the peak, because the windowed frames
            // may spread a click over several samples while its energy stays nearly the same.
            EXPECT_NEAR (10.0 * std::log10 (ratio), 0.0, 1.5) << row.name << ", channel " << c;
            // With the mix at 100 the click itself must not be in the output. In the rows with
            // longer delays this stretch includes the click's own position at 9600, so a dry sound
            // that leaked through would show here.
            EXPECT_LT (maxAbs (y, 0, expected - 4096), 1.0e-3f) << row.name << ", channel " << c;
        }
    }
}

// With Zero Latency the renderer trims nothing: the dry sound comes back at
// its own sample, every echo at its delay, a delay below the FFT length at
// the FFT length, and the repeats of a 300 ms, 50 % feedback at 300, 600 and
// 900 ms, at every FFT size.
TEST (Render, ZeroLatencyKeepsTheDrySoundAndTheEchoesInTime)
{
    constexpr double fs = 48000.0;
    constexpr int impulseAt = 4800;
    const auto in = scratchDir().getChildFile ("zero-latency-in.wav");
    // The signal is kept as well as written: the file is 32-bit float, so what the renderer reads
    // is exactly this, and the dry row can compare against it directly.
    const auto input = impulse (2, (int) (fs * 1.2), impulseAt, 0.8f);
    writeAudio (in, input, fs, 32);

    struct Row
    {
        const char* name;
        juce::StringArray settings;
        bool dryOnly;
        // Echo 1 at one FFT length (the delay is below it), else at the delay; repeats after it.
        bool heldAtFftLength;
        double delayMs;
        int repeats;
    };
    // The third row asks for 5 ms, 240 samples, which is below even the smallest FFT of 512, so it
    // is held back at every size in the loop. The first row leaves its delay fields at zero, as
    // the loop never reads them for a dry row.
    const std::vector<Row> rows {
        { "dry only", { "mix=0" }, true, false, 0.0, 0 },
        { "300 ms, 50 % feedback", { "mix=100", "all_delayL=300", "all_delayR=300", "all_feedback=50" }, false, false, 300.0, 2 },
        { "5 ms, held at the FFT length", { "mix=100", "all_delayL=5", "all_delayR=5" }, false, true, 5.0, 0 },
    };
    for (const int n : fftSizeTable)
    {
        for (const auto& row : rows)
        {
            const auto label = juce::String (row.name) + ", N " + juce::String (n);
            const auto out = scratchDir().getChildFile ("zero-latency-out.wav");
            forkline::render::Summary summary;
            ASSERT_EQ (forkline::render::renderFile (
                           optionsFor (in, out, juce::StringArray { "zeroLatency=on", "fftSize=" + juce::String (n) } + row.settings),
                           {}, &summary),
                       "")
                << label;
            EXPECT_EQ (summary.latencySamples, 0) << label;
            const auto result = readAudio (out);
            ASSERT_EQ (result.samples.size(), 2u) << label;
            const auto& y = result.samples[0];
            // Nothing is trimmed at zero latency and nothing is added, so the output is exactly as
            // long as the input. The comparison with the input right below needs the same.
            ASSERT_EQ (y.size(), input[0].size()) << label;

            if (row.dryOnly)
            {
                const auto worst = largestDifference (y, input[0], 0, y.size());
                // The dry path has to be free of any processing in this mode: not even rounding is
                // allowed for.
                EXPECT_EQ (worst.largest, 0.0f) << label << ", first off at sample " << worst.at;
                continue;
            }
            const double spacing = row.delayMs * fs / 1000.0;
            // For the 300 ms row both numbers are 14400 samples, which puts the three echoes at
            // 19200, 33600 and 48000. For the held row the first echo moves with the FFT size:
            // with 2048 it is due at 4800 + 2048 = 6848.
            const double first = row.heldAtFftLength ? (double) n : spacing;
            for (int k = 0; k <= row.repeats; ++k)
            {
                const double expected = impulseAt + first + k * spacing;
                // The search reaches half way to the neighbour on each side, so a window never
                // takes in the click's own position or another echo. For the held row at 512 that
                // is 256 samples, from 5056 to 5568; for a repeat at 300 ms it is 7200.
                const double radius = 0.5 * (k == 0 ? first : spacing);
                const auto peak = peakIndex (y, (size_t) (expected - radius), (size_t) (expected + radius));
                EXPECT_NEAR ((double) peak, expected, fs / 1000.0) << label << ", echo " << k + 1;
                // Half of the ideal level is enough, so at 50 % feedback the three peaks must pass
                // 0.4, 0.2 and 0.1, where a perfect click would give 0.8, 0.4 and 0.2.
                EXPECT_GT (std::abs (y[peak]), 0.8f * 0.5f * std::pow (0.5f, (float) k)) << label << ", echo " << k + 1;
            }
        }
    }
}

// --stereo renders a mono file through the mono-in, stereo-out layout: the
// one input feeds both sides, so different L and R delays spread it. Without
// it a mono file stays mono, and a stereo file is stereo either way.
TEST (Render, StereoOptionSpreadsAMonoInputAcrossBothSides)
{
    struct Row
    {
        const char* name;
        int inputChannels;
        bool stereo;
        size_t outputChannels;
    };
    const std::vector<Row> rows { { "mono with --stereo", 1, true, 2 }, { "mono", 1, false, 1 }, { "stereo with --stereo", 2, true, 2 } };

    constexpr double fs = 48000.0;
    constexpr int impulseAt = 4800;
    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile ("stereo-option-in.wav");
        writeAudio (in, impulse (row.inputChannels, (int) (fs * 0.8), impulseAt, 0.8f), fs, 32);
        const auto out = scratchDir().getChildFile ("stereo-option-out.wav");
        auto options = optionsFor (in, out, { "mix=100", "all_delayL=100", "all_delayR=300" });
        options.stereo = row.stereo;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto result = readAudio (out);
        ASSERT_EQ (result.samples.size(), row.outputChannels) << row.name;
        // The two delays are far enough apart to tell the sides from each other: left is due at
        // 4800 + 4800 = 9600 and right at 4800 + 14400 = 19200. A mono output has one channel, so
        // only the first entry is used and the mono echo must follow the left delay.
        const double delayMs[] { 100.0, 300.0 };
        for (size_t c = 0; c < result.samples.size(); ++c)
        {
            const auto& y = result.samples[c];
            const auto expected = (size_t) impulseAt + (size_t) std::lround (delayMs[c] * fs / 1000.0);
            EXPECT_NEAR ((double) peakIndex (y, 0, y.size()), (double) expected, 0.5 * fs / 1000.0) << row.name << ", channel " << c;
            const double ratio = energy (y, expected - 2048, expected + 2048) / (0.8 * 0.8);
            // Each side must carry the full energy of the click. In the mono input with two
            // outputs this also shows that the input is copied to both sides at its own level and
            // not split between them.
            EXPECT_NEAR (10.0 * std::log10 (ratio), 0.0, 1.5) << row.name << ", channel " << c;
        }
    }
}

// Measures the second echo against the first and not against the input, so any overall gain of the
// wet path cancels out and only the feedback is left. The input is mono, which is why setting the
// left delay is enough.
TEST (Render, FeedbackRepeatsTheEchoAtItsLevel)
{
    constexpr double fs = 44100.0;
    const auto in = scratchDir().getChildFile ("feedback-in.flac");
    writeAudio (in, impulse (1, (int) (fs * 1.5), 4410, 0.9f), fs, 24);

    struct Row
    {
        const char* name;
        const char* feedback;
        double expectedRatio;
    };
    // The feedback is a percentage of amplitude: 50 must make each repeat half as high as the one
    // before. The last row shows that no repeat is made at all when it is 0.
    const std::vector<Row> rows { { "half", "50", 0.5 }, { "most", "90", 0.9 }, { "none", "0", 0.0 } };
    for (const auto& row : rows)
    {
        const auto out = scratchDir().getChildFile ("feedback-out.flac");
        ASSERT_EQ (forkline::render::renderFile (optionsFor (in, out, { "mix=100", "all_delayL=300", juce::String ("all_feedback=") + row.feedback })),
                   "")
            << row.name;
        const auto y = readAudio (out).samples[0];
        // 300 ms at 44100 Hz are 13230 samples, so the echoes are due at 17640 and 30870, both
        // well inside the 66150 samples of the file.
        const auto first = (size_t) (4410 + 13230), second = first + 13230;
        const double e1 = energy (y, first - 2048, first + 2048), e2 = energy (y, second - 2048, second + 2048);
        // The first echo is the divisor in the next check. The click has an energy of 0.81, so 0.1
        // leaves much room and still rules out dividing by silence.
        ASSERT_GT (e1, 0.1) << row.name;
        // Energies go with the square of the amplitude, hence the root: with 90 % feedback the
        // second echo holds 0.81 of the first one's energy, and the root of that is 0.9.
        EXPECT_NEAR (std::sqrt (e2 / e1), row.expectedRatio, 0.06) << row.name;
        // Without feedback there is no second echo and the index found in the window means
        // nothing. A tolerance of 4096, the width of the whole window, lets any index pass, while
        // the other rows allow 22 samples, half a millisecond.
        EXPECT_NEAR ((double) peakIndex (y, second - 2048, second + 2048), (double) second, row.expectedRatio > 0 ? 22.0 : 4096.0) << row.name;
    }
}

// --tail renders until the output has died away. Each row is compared with a
// render of the same input padded with ample silence: the file must be that
// render's beginning, sample for sample, and what it leaves out must be below
// -100 dBFS (and, without feedback, hold no measurable energy at all).
TEST (Render, TailKeepsEveryEchoUntilTheOutputDiesAway)
{
    // How the length of the file must relate to its input: equal to it, more than it but short of
    // the limit, or exactly the limit. The limit is the point where the renderer stops even though
    // the sound goes on.
    enum class Length { input, longer, limit };
    struct Row
    {
        const char* name;
        double sampleRate;
        int inputLength, clickAt;
        juce::StringArray settings;
        bool tail;
        Length expectedLength;
        bool nothingLeftOver; // no feedback: the echoes end, they do not fade
        float clickLevel = 0.5f;
    };
    // Makes the settings for two bands, each with one delay for both sides, so a click splits into
    // a low and a high echo at different times. In many rows the click sits 64 samples before the
    // end of the input, which puts every echo beyond it.
    const auto twoBands = [] (const char* lowDelay, const char* highDelay, const char* feedback)
    {
        return juce::StringArray { "mix=100", "bands=2", juce::String ("band0_delayL=") + lowDelay, juce::String ("band0_delayR=") + lowDelay,
                                   juce::String ("band1_delayL=") + highDelay, juce::String ("band1_delayR=") + highDelay,
                                   juce::String ("all_feedback=") + feedback };
    };
    const std::vector<Row> rows {
        // The reported tail (the longest delay) ends in the middle of the last echo.
        { "differing band delays, click at the input's end", 48000.0, 48000, 48000 - 64, twoBands ("100", "1900", "0"), true,
          Length::longer, true },
        { "differing band delays with feedback", 48000.0, 48000, 48000 - 64, twoBands ("250", "900", "30"), true, Length::longer, false },
        { "input ending in silence longer than every echo", 48000.0, 4 * 48000, 4800, twoBands ("100", "1900", "0"), true, Length::input,
          true },
        // The reported tail lets a full-scale input die away; a float file can
        // hold a click far louder than that (+60 dBFS).
        { "feedback too long to die away within the limit", 8000.0, 8000, 4000, twoBands ("2000", "2000", "95"), true, Length::limit,
          false, 1000.0f },
        { "without --tail the output is as long as the input", 48000.0, 48000, 48000 - 64, twoBands ("100", "1900", "30"), false,
          Length::input, false },
        // Zero latency: the echoes come one FFT length sooner, or, below it, at it.
        { "zero latency, differing band delays", 48000.0, 48000, 48000 - 64,
          twoBands ("100", "1900", "0") + juce::StringArray { "zeroLatency=on", "fftSize=4096" }, true, Length::longer, true },
        { "zero latency, delays held at the FFT length, with feedback", 48000.0, 48000, 48000 - 64,
          twoBands ("5", "20", "60") + juce::StringArray { "zeroLatency=on", "fftSize=4096" }, true, Length::longer, false },
        // Frozen at the click (an onset): the frozen sound plays on to the limit.
        { "frozen at the click", 8000.0, 8000, 4000, twoBands ("100", "300", "0") + juce::StringArray { "freeze=on", "freezeMode=Onsets" }, true,
          Length::limit, false },
    };

    for (const auto& row : rows)
    {
        const float clickLevel = row.clickLevel;
        ForklineAudioProcessor p;
        forkline::render::applySettings (p, parsed (row.settings));
        // The tail counts the window spread at the rate the render runs at.
        p.prepareToPlay (row.sampleRate, 512);
        // Works out the longest file the renderer may write: the input, then the engine's own tail
        // for these settings, then 10 s more. The processor must have the settings and be prepared
        // at the row's rate before it is asked, since the tail depends on both.
        const auto limit = (size_t) row.inputLength + (size_t) std::ceil ((p.getEngine().getEchoTailLengthSeconds() + 10.0) * row.sampleRate);

        const auto in = scratchDir().getChildFile ("tail-in.wav");
        writeAudio (in, impulse (1, row.inputLength, row.clickAt, clickLevel), row.sampleRate, 32);
        const auto padded = scratchDir().getChildFile ("tail-padded.wav");
        // The reference input is longer than the limit by 2 s. Even a render that runs to the
        // limit is then shorter than its reference, and there is some reference left to compare
        // with what the file leaves out.
        writeAudio (padded, impulse (1, (int) limit + (int) (2 * row.sampleRate), row.clickAt, clickLevel), row.sampleRate, 32);

        const auto out = scratchDir().getChildFile ("tail-out.wav");
        auto options = optionsFor (in, out, row.settings);
        options.tail = row.tail;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto referenceOut = scratchDir().getChildFile ("tail-reference.wav");
        // Rendered without a tail, with the same settings: all the echoes fall inside the padding,
        // so the output already contains the whole decay and doesn't depend on the code under test
        // here to find its end.
        ASSERT_EQ (forkline::render::renderFile (optionsFor (padded, referenceOut, row.settings)), "") << row.name;
        const auto y = readAudio (out).samples[0];
        const auto reference = readAudio (referenceOut).samples[0];

        switch (row.expectedLength)
        {
            case Length::input: EXPECT_EQ (y.size(), (size_t) row.inputLength) << row.name; break;
            case Length::longer:
                EXPECT_GT (y.size(), (size_t) row.inputLength) << row.name;
                EXPECT_LT (y.size(), limit) << row.name;
                break;
            case Length::limit:
                EXPECT_EQ (y.size(), limit) << row.name;
                // Within the last echo period (2 s) before the limit.
                EXPECT_GT (maxAbs (reference, limit - 2 * (size_t) row.sampleRate, limit), forkline::render::quietLevel)
                    << row.name << ": fixture: the tail should still sound at the limit";
                break;
        }

        // std::equal is given the end of the first range only and reads as many samples from the
        // reference. If the file were longer it would run past the end of the reference, so the
        // lengths are settled first, and fatally.
        ASSERT_LE (y.size(), reference.size()) << row.name;
        // Float files on both sides allow an exact comparison. It would fail if the renderer
        // treated the silence it feeds in after the input any differently from silence that is in
        // the file.
        EXPECT_TRUE (std::equal (y.begin(), y.end(), reference.begin())) << row.name;
        // The remainder is looked at only where the renderer chose the end by the sound. At the
        // limit, or without a tail, the file stops while there may still be something to hear.
        if (row.tail && row.expectedLength != Length::limit)
        {
            EXPECT_LT (maxAbs (reference, y.size(), reference.size()), forkline::render::quietLevel) << row.name;
            const double total = energy (reference, 0, reference.size());
            // For the usual click of 0.5 this asks for an energy above 0.0025. It proves that
            // there were echoes to keep, and keeps the total from being zero where it is divided
            // by in the message below.
            ASSERT_GT (total, 0.01 * clickLevel * clickLevel) << row.name << ": fixture: the echoes should carry energy";
            if (row.nothingLeftOver)
            {
                const double left = energy (reference, y.size(), reference.size());
                // A factor of 1.0e-10 in energy is 100 dB below everything that sounded. Checking
                // the energy as well as the peak catches a long stretch of very quiet samples,
                // each of which would pass the peak check.
                EXPECT_LT (left, total * 1.0e-10) << row.name << ": " << 10.0 * std::log10 (left / total) << " dB left out";
            }
        }
    }
}

// Three rules are at work in the rows: a known extension on the output picks the format, an output
// without an extension takes the input's format, and the audio stays the same either way, up to
// what a lossy format changes.
TEST (Render, OutputFormatFollowsTheExtensionOrTheInput)
{
    struct Row
    {
        const char* name;
        const char* input;
        int bits;
        double sampleRate;
        const char* output;
        const char* expectedFormat;
        bool lossy;
    };
    // For c-out the file's name says nothing about its content, so readAudio has to try every
    // format until one accepts the bytes; the name it reports is then proof of what was really
    // written.
    const std::vector<Row> rows {
        { "WAV to FLAC", "a.wav", 16, 44100.0, "a-out.flac", "FLAC file", false },
        { "FLAC to WAV", "b.flac", 24, 48000.0, "b-out.wav", "WAV file", false },
        { "AIFF without an output extension stays AIFF", "c.aiff", 16, 96000.0, "c-out", "AIFF file", false },
        { "WAV to AIFF", "d.wav", 24, 48000.0, "d-out.aif", "AIFF file", false },
        { "Ogg Vorbis to Ogg Vorbis", "e.ogg", 16, 44100.0, "e-out.ogg", "Ogg-Vorbis file", true },
        { "Ogg Vorbis to WAV", "f.ogg", 16, 48000.0, "f-out.wav", "WAV file", true },
    };

    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile (row.input);
        const auto out = scratchDir().getChildFile (row.output);
        writeAudio (in, sine (2, (int) (row.sampleRate * 0.5), 440.0, row.sampleRate, 0.5f), row.sampleRate, row.bits);
        // For the Ogg rows this is the decoded input, with the losses of its first encoding
        // already in it. Only what the renderer and a second encoding add is then measured against
        // the limit.
        const auto source = readAudio (in);
        ASSERT_EQ (forkline::render::renderFile (optionsFor (in, out, { "mix=0" })), "") << row.name;

        const auto result = readAudio (out);
        EXPECT_EQ (result.formatName, row.expectedFormat) << row.name;
        EXPECT_EQ (result.sampleRate, row.sampleRate) << row.name;
        ASSERT_EQ (result.samples.size(), 2u) << row.name;
        // Holds for Ogg Vorbis too, whose encoder works in blocks: the decoded file must still
        // have exactly as many samples as the input had.
        ASSERT_EQ (result.samples[0].size(), source.samples[0].size()) << row.name;
        double err = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < source.samples[c].size(); ++i)
                err = std::max (err, (double) std::abs (result.samples[c][i] - source.samples[c][i]));
        // Lossless rows may differ by 1.0e-6, which is far less than one 16-bit step of about
        // 3.1e-5 and about eight 24-bit steps. Ogg gets 0.05, a tenth of the sine's level.
        EXPECT_LT (err, row.lossy ? 0.05 : 1.0e-6) << row.name;
    }
}

// With the mix at 0 the output is the input, so what comes back shows the
// sample format that was written: a float input of values between the
// integer steps comes back within half a step of the depth asked for.
TEST (Render, BitsChooseTheOutputSampleFormat)
{
    struct Row
    {
        const char* name;
        const char* inputExtension;
        int inputBits;
        const char* outputExtension;
        forkline::render::SampleFormat requested;
        int expectedBits;
    };
    using F = forkline::render::SampleFormat;
    // The rows with automatic show the defaults: WAV and AIFF become float even from a 16-bit
    // input, while FLAC, which can't hold floats, keeps the input's 16 or 24 bits and takes 24 for
    // a float input.
    const std::vector<Row> rows {
        { "WAV 16", "wav", 32, "wav", F::int16, 16 },
        { "WAV 24", "wav", 32, "wav", F::int24, 24 },
        { "WAV 32f", "wav", 16, "wav", F::float32, 32 },
        { "WAV by default float", "wav", 16, "wav", F::automatic, 32 },
        { "AIFF 16", "wav", 32, "aiff", F::int16, 16 },
        { "AIFF 24", "wav", 32, "aif", F::int24, 24 },
        { "AIFF 32f", "aiff", 16, "aiff", F::float32, 32 },
        { "AIFF by default float", "wav", 32, "aif", F::automatic, 32 },
        { "FLAC 16", "wav", 32, "flac", F::int16, 16 },
        { "FLAC 24 from a 16-bit input", "flac", 16, "flac", F::int24, 24 },
        { "FLAC by default the input's 16 bits", "flac", 16, "flac", F::automatic, 16 },
        { "FLAC by default the input's 24 bits", "wav", 24, "flac", F::automatic, 24 },
        { "FLAC from a float input by default 24", "wav", 32, "flac", F::automatic, 24 },
    };

    constexpr double fs = 44100.0;
    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile (juce::String ("bits-in.") + row.inputExtension);
        const auto out = scratchDir().getChildFile (juce::String ("bits-out.") + row.outputExtension);
        writeAudio (in, noise (2, (int) (fs * 0.3), 11u, 0.7f), fs, row.inputBits);
        const auto source = readAudio (in).samples;

        auto options = optionsFor (in, out, { "mix=0" });
        options.sampleFormat = row.requested;
        forkline::render::Summary summary;
        // The depth is checked twice, once in the summary that the renderer returns and once in
        // the file's own header, so that the two can't drift apart.
        ASSERT_EQ (forkline::render::renderFile (options, {}, &summary), "") << row.name;
        EXPECT_EQ (summary.bits, row.expectedBits) << row.name;
        const auto result = readAudio (out);
        EXPECT_EQ (result.bits, row.expectedBits) << row.name;

        // Within a step of the written depth (the framework's conversion may
        // move a sample by one), and further off than a finer depth would be
        // when the input had more detail.
        const double step = row.expectedBits == 32 ? 0.0 : 1.0 / (double) (1 << (row.expectedBits - 1));
        double err = 0.0;
        ASSERT_EQ (result.samples.size(), source.size()) << row.name;
        for (size_t c = 0; c < source.size(); ++c)
            for (size_t i = 0; i < source[c].size(); ++i)
                err = std::max (err, (double) std::abs (result.samples[c][i] - source[c][i]));
        // A float output has a step of 0, so the comparison there asks for identical samples. For
        // 16 bits the limit is about 3.1e-5 and for 24 bits about 1.2e-7.
        EXPECT_LE (err, step * 1.01) << row.name;
        // The lower bound makes sense only when precision was lost on the way. Rounding random
        // values gives errors of up to half a step, so over thousands of samples the largest one
        // is sure to pass a quarter. A file that stated 16 bits but was rounded more finely would
        // stay below it.
        if (row.inputBits > row.expectedBits)
        {
            EXPECT_GT (err, step * 0.25) << row.name << ": finer than the depth asked for";
        }
    }
}

// A full-scale square wave through differing band delays comes out well above
// full scale. Float keeps every peak; an integer output clips, and the render
// says by how much; --normalize brings the peak to -1 dBFS whatever the format.
TEST (Render, IntegerOutputReportsClippingAndNormalizeAvoidsIt)
{
    constexpr double fs = 48000.0;
    const auto in = scratchDir().getChildFile ("square.wav");
    // The sign changes every 240 samples, which makes a 100 Hz square wave at 48 kHz. It uses the
    // full scale already at the input, so any place where shifted bands add up goes beyond it.
    auto square = makeSignal (2, (int) fs);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < square[c].size(); ++i)
            square[c][i] = (i / 240u) % 2u == 0u ? 1.0f : -1.0f;
    writeAudio (in, square, fs, 32);
    // Each band gets delays of its own, a multiple of 37 ms on the left and of 53 ms on the right:
    // band 9 has 333 and 477 ms. The harmonics no longer line up as they do in a square wave, and
    // their sum rises above the original peak.
    juce::StringArray settings { "mix=100" };
    for (int b = 0; b < maxBands; ++b)
        settings.add ("band" + juce::String (b) + "_delayL=" + juce::String (b * 37)), settings.add ("band" + juce::String (b) + "_delayR=" + juce::String (b * 53));

    // The float render is the truth the integer renders are measured against.
    const auto floatOut = scratchDir().getChildFile ("square-float.wav");
    ASSERT_EQ (forkline::render::renderFile (optionsFor (in, floatOut, settings)), "");
    const auto truth = readAudio (floatOut).samples;
    // Takes the highest peak and counts the samples beyond full scale over both channels together,
    // which is how the program's warning must count them. A sample at exactly 1.0 isn't counted,
    // since clipping leaves it alone.
    float peak = 0.0f;
    juce::int64 beyond = 0;
    for (const auto& channel : truth)
        for (auto x : channel)
            peak = std::max (peak, std::abs (x)), beyond += std::abs (x) > 1.0f ? 1 : 0;
    ASSERT_GT (peak, 1.2f) << "fixture: the render should go well beyond full scale";

    struct Row
    {
        const char* name;
        juce::StringArray extra;
        const char* extension;
        bool expectWarning;
        bool normalized;
    };
    const std::vector<Row> rows {
        { "16-bit WAV", { "--bits", "16" }, "wav", true, false },
        { "24-bit WAV", { "--bits", "24" }, "wav", true, false },
        { "FLAC of a float input (24-bit)", {}, "flac", true, false },
        { "float WAV keeps the peaks", { "--bits", "32f" }, "wav", false, false },
        { "16-bit WAV, normalized", { "--bits", "16", "--normalize" }, "wav", false, true },
        { "float WAV, normalized", { "--normalize" }, "wav", false, true },
    };
    for (const auto& row : rows)
    {
        const auto out = scratchDir().getChildFile (juce::String ("square-out.") + row.extension);
        // Several rows write to the same name. Deleting the file first makes sure that what is
        // read below was written by this row's run and not by an earlier one.
        out.deleteFile();
        // This test goes through the real program, because the warning is printed there. The
        // settings are passed as --set pairs, the same ones the float render above was given, so
        // both renders compute the same sound.
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        for (const auto& s : settings)
            args.addArray (juce::StringArray { "--set", s });
        args.addArray (row.extra);
        const auto r = runProgram (args);
        EXPECT_EQ (r.exitCode, 0) << row.name << ": " << r.output;
        if (row.expectWarning)
        {
            const auto expected = "forkline-render: warning: " + juce::String (beyond) + " samples clipped";
            EXPECT_TRUE (r.output.startsWith (expected)) << row.name << ": " << r.output << " (expected " << expected << ")";
            // The peak is shown in decibels above full scale, with a plus sign and one decimal: a
            // peak of 1.2 would read +1.6. The number comes from the sound before clipping, since
            // the written file can't hold it.
            EXPECT_TRUE (r.output.contains ("peak +" + juce::String (20.0 * std::log10 (peak), 1) + " dBFS")) << row.name << ": " << r.output;
            EXPECT_EQ (r.output.indexOfChar ('\n'), r.output.length() - 1) << row.name << ": not one line: " << r.output;
        }
        else
        {
            // No warning also means no other output: success is silent.
            EXPECT_EQ (r.output, "") << row.name;
        }

        const auto y = readAudio (out).samples;
        ASSERT_EQ (y.size(), 2u) << row.name;
        // The normalized rows must be the float render times one constant. With a peak of 1.5, for
        // example, -1 dBFS or about 0.891 would need a gain of 0.594. Measuring against the scaled
        // truth also shows that nothing was clipped before the gain was applied.
        const float gain = row.normalized ? forkline::render::normalizedPeak / peak : 1.0f;
        // The tolerance is one step of the depth that the file really has. A float file has no
        // steps, but multiplying by the gain can round differently, so it is given 1.0e-6.
        const double step = readAudio (out).bits == 32 ? 1.0e-6 : 1.0 / (double) (1 << (readAudio (out).bits - 1));
        float written = 0.0f;
        size_t wrong = 0;
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (y[c].size(), truth[c].size()) << row.name;
            for (size_t i = 0; i < y[c].size(); ++i)
            {
                // Where a warning is due, the samples beyond full scale must sit exactly at the
                // limit and the others must be untouched. Wrapping around instead of clipping
                // would give the wrong sign and be counted.
                const float expected = row.expectWarning ? juce::jlimit (-1.0f, 1.0f, truth[c][i]) : truth[c][i] * gain;
                wrong += std::abs (y[c][i] - expected) > step ? 1u : 0u;
                written = std::max (written, std::abs (y[c][i]));
            }
        }
        EXPECT_EQ (wrong, 0u) << row.name;
        if (row.normalized)
        {
            EXPECT_NEAR (written, forkline::render::normalizedPeak, step) << row.name;
        }
    }
}

// A float WAV has the header such a file must have (readers such as sox warn
// otherwise): a format chunk that states the size of its extension, and a fact
// chunk with the number of frames, with the audio unchanged behind them. An
// integer WAV keeps the plain PCM format chunk.
TEST (Render, FloatWavHasACompleteHeader)
{
    struct Row
    {
        const char* name;
        int channels, frames;
        forkline::render::SampleFormat sampleFormat;
        bool normalize;
    };
    using F = forkline::render::SampleFormat;
    // The odd length of 333 and the mono row check that the frame count isn't taken for the sample
    // count. The normalized row is there because its file must end up with the same complete
    // header as a file written straight through.
    const std::vector<Row> rows {
        { "stereo float", 2, 4800, F::automatic, false },
        { "mono float of an odd length", 1, 333, F::float32, false },
        { "normalized float", 2, 1000, F::automatic, true },
        { "16-bit stays PCM", 2, 1001, F::int16, false },
    };
    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile ("header-in.wav");
        const auto out = scratchDir().getChildFile ("header-out.wav");
        const auto input = noise (row.channels, row.frames, 17u, 0.5f);
        writeAudio (in, input, 44100.0, 32);
        auto options = optionsFor (in, out, { "mix=0" });
        options.sampleFormat = row.sampleFormat;
        options.normalize = row.normalize;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;

        // The header is read byte by byte from the raw file, because an audio reader would accept
        // an incomplete one and hide what is being tested.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (out.loadFileAsData (bytes)) << row.name;
        const auto* b = static_cast<const char*> (bytes.getData());
        ASSERT_EQ (juce::String (b, 4), "RIFF") << row.name;
        // The size field at offset 4 counts everything after itself, so it is the length of the
        // file less the 8 bytes of the tag and the field.
        EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (b + 4), bytes.getSize() - 8) << row.name;
        std::map<juce::String, std::pair<size_t, juce::uint32>> chunks; // where each chunk's body starts, and its size
        // The first chunk starts at 12, after RIFF, the size and WAVE. Each has a four-letter name
        // and a size, then its body, padded to an even length without the size saying so, hence
        // the size & 1. The condition makes sure that the 8 bytes of a chunk's head are inside the
        // file before they are read.
        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            const auto size = juce::ByteOrder::littleEndianInt (b + at + 4);
            chunks[juce::String (b + at, 4)] = { at + 8, size };
            at += 8 + size + (size & 1);
        }
        ASSERT_EQ (chunks.count ("fmt "), 1u) << row.name;
        ASSERT_EQ (chunks.count ("data"), 1u) << row.name;
        const auto [fmtAt, fmtSize] = chunks["fmt "];
        const bool isFloat = row.sampleFormat != F::int16;
        // The first field of the format chunk is the format's tag, 3 for IEEE float and 1 for
        // integer PCM.
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (b + fmtAt), isFloat ? 3 : 1) << row.name;
        // For the first row this is 4800 frames of 2 channels with 4 bytes each, 38400 bytes. A
        // size that was never filled in, or counted before normalizing, would show here.
        EXPECT_EQ (chunks["data"].second, (juce::uint32) (row.frames * row.channels * (isFloat ? 4 : 2))) << row.name;
        if (isFloat)
        {
            // The plain format chunk has 16 bytes. The float one adds a field of two bytes at
            // offset 16 that gives the length of the extension; there is none, so the field must
            // be there and hold 0.
            ASSERT_EQ (fmtSize, 18u) << row.name;
            EXPECT_EQ (juce::ByteOrder::littleEndianShort (b + fmtAt + 16), 0) << row.name << ": cbSize";
            ASSERT_EQ (chunks.count ("fact"), 1u) << row.name;
            EXPECT_EQ (chunks["fact"].second, 4u) << row.name;
            // Frames, not samples: the stereo row with 4800 frames has 9600 samples and must state
            // 4800.
            EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + chunks["fact"].first), (juce::uint32) row.frames) << row.name;
        }
        else
        {
            EXPECT_EQ (fmtSize, 16u) << row.name;
            EXPECT_EQ (chunks.count ("fact"), 0u) << row.name;
        }

        const auto result = readAudio (out);
        ASSERT_EQ (result.samples.size(), input.size()) << row.name;
        // The audio is compared exactly only where nothing changed it, which leaves out the 16-bit
        // row with its rounding and the normalized row with its gain.
        for (size_t c = 0; c < input.size() && isFloat && ! row.normalize; ++c)
        {
            EXPECT_TRUE (result.samples[c] == input[c]) << row.name << ", channel " << c;
        }
        if (row.normalize)
        {
            // The tolerance is wide because only the first channel is looked at, while the peak
            // that set the gain may be in the second.
            EXPECT_NEAR (maxAbs (result.samples[0], 0, (size_t) row.frames), forkline::render::normalizedPeak, 0.2f) << row.name;
        }
    }
}

// Soloing bands keeps only their bins, fading across the octave to the next
// band as the editor's solo boxes do: sines at chosen frequencies come out at
// the level the band layout gives them, and from muted bands not at all.
TEST (Render, SoloKeepsOnlyTheSoloedBandsBins)
{
    struct Tone
    {
        double frequency;
        std::optional<double> gainDb; // none: muted
    };
    struct Row
    {
        const char* name;
        const char* bands;
        std::vector<int> solo;
        // The expected gains fall in a straight line across the octaves between two band centres.
        // 707.1 Hz lies half way from 500 to 1000 Hz, so half the level remains, -6.02 dB. With 2
        // bands, 88.39 Hz is 1.5 octaves up from 31.25 Hz out of 9, which gives one sixth, or
        // -15.56 dB.
        std::vector<Tone> tones;
    };
    // Band centres are 31.25 Hz times 2 to the power of the band's position in
    // octaves: 1 octave apart with 10 bands, 3 with 4, 9 with 2.
    const std::vector<Row> rows {
        { "band 5 of 10", "10", { 5 }, { { 1000.0, 0.0 }, { 707.1, -6.02 }, { 250.0, {} }, { 500.0, {} }, { 2000.0, {} }, { 8000.0, {} } } },
        { "bands 2 and 7 of 10", "10", { 2, 7 }, { { 125.0, 0.0 }, { 4000.0, 0.0 }, { 500.0, {} }, { 1000.0, {} }, { 16000.0, {} } } },
        { "band 1 of 4", "4", { 1 }, { { 250.0, 0.0 }, { 707.1, -6.02 }, { 2000.0, {} }, { 16000.0, {} } } },
        { "band 1 of 2", "2", { 1 }, { { 16000.0, 0.0 }, { 707.1, -6.02 }, { 88.39, -15.56 } } },
        { "no solo", "10", {}, { { 1000.0, 0.0 }, { 707.1, 0.0 }, { 88.39, 0.0 } } },
    };

    constexpr double fs = 48000.0;
    // Up to six tones are added together, so at 0.1 each the sum stays below full scale. All the
    // tones of a row go through in a single render and are told apart by their frequency
    // afterwards.
    constexpr float toneLevel = 0.1f;
    constexpr int length = (int) (2.0 * fs);
    for (const auto& row : rows)
    {
        auto input = makeSignal (1, length);
        for (const auto& tone : row.tones)
            for (int i = 0; i < length; ++i)
                input[0][(size_t) i] += toneLevel * (float) std::sin (juce::MathConstants<double>::twoPi * tone.frequency * i / fs);
        const auto in = scratchDir().getChildFile ("solo-in.wav");
        const auto out = scratchDir().getChildFile ("solo-out.wav");
        writeAudio (in, input, fs, 32);

        // The largest FFT gives the narrowest bins, about 11.7 Hz at 48 kHz, which keeps the low
        // tones apart. The delays are left alone: a steady sine that is delayed keeps its level.
        auto options = optionsFor (in, out, { "mix=100", juce::String ("bands=") + row.bands, "fftSize=4096" });
        options.soloBands = row.solo;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto y = readAudio (out).samples[0];

        // Each tone's level over the last second, through a Hann window.
        for (const auto& tone : row.tones)
        {
            double re = 0.0, im = 0.0, windowSum = 0.0;
            // The first second is left out, so that the echoes have started and the level is
            // steady. The Hann window below fades both ends of the stretch, which keeps a strong
            // tone from leaking into the measurement of a muted one.
            const size_t from = (size_t) fs, to = (size_t) length;
            for (size_t i = from; i < to; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) (i - from) / (double) (to - from));
                const double phase = juce::MathConstants<double>::twoPi * tone.frequency * (double) i / fs;
                // Multiplying by a cosine and a sine of the tone's frequency and adding up finds
                // the tone at any phase. That is needed because the delay shifts the phase by an
                // amount that differs from tone to tone.
                re += w * y[i] * std::cos (phase);
                im += w * y[i] * std::sin (phase);
                windowSum += w;
            }
            // For a sine of amplitude A each sum comes to at most A / 2 times the sum of the
            // window, so dividing by that sum and doubling gives A back.
            const double level = 2.0 * std::sqrt (re * re + im * im) / windowSum;
            // The floor keeps the logarithm finite when a muted tone is completely silent; it then
            // reads -220 dB.
            const double db = 20.0 * std::log10 (std::max (level, 1.0e-12) / toneLevel);
            if (tone.gainDb)
                EXPECT_NEAR (db, *tone.gainDb, 1.0) << row.name << ", " << tone.frequency << " Hz";
            else
                EXPECT_LT (db, -20.0) << row.name << ", " << tone.frequency << " Hz";
        }
    }
}

// "-" reads standard input and writes standard output, through real pipes.
TEST (RenderProgram, PipesRoundTrip)
{
    const auto dir = scratchDir().getChildFile ("pipes");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto input = noise (2, 48000, 21u, 0.6f);
    const auto wav = dir.getChildFile ("in.wav"), flac = dir.getChildFile ("in.flac");
    writeAudio (wav, input, 48000.0, 32);
    writeAudio (flac, input, 48000.0, 24);
    const auto out = dir.getChildFile ("out.wav"), err = dir.getChildFile ("err.txt");
    const auto program = juce::String (FORKLINE_RENDER_PROGRAM).quoted();
    // Paths go into shell commands here, so they are quoted: a temporary folder with a space in
    // its name would otherwise fall apart into two arguments.
    const auto q = [] (const juce::File& f) { return f.getFullPathName().quoted(); };

    struct Row
    {
        const char* name;
        juce::String command;
        double tolerance; // the FLAC input has 24 bits
    };
    // The extra cat on the output side makes it a pipe and not a file. A pipe can't be rewound, so
    // the header must be right the first time it is written. The mix is 0 in all rows, and the
    // float rows must therefore give back the input exactly.
    const std::vector<Row> rows {
        { "standard input to a file", "cat " + q (wav) + " | " + program + " - " + q (out) + " --set mix=0", 0.0 },
        { "a file to standard output", program + " " + q (wav) + " - --set mix=0 | cat > " + q (out), 0.0 },
        { "standard input to standard output", "cat " + q (wav) + " | " + program + " - - --set mix=0 | cat > " + q (out), 0.0 },
        { "FLAC on standard input", "cat " + q (flac) + " | " + program + " - - --set mix=0 | cat > " + q (out), 1.0 / (1 << 23) },
    };
    for (const auto& row : rows)
    {
        out.deleteFile();
        juce::ChildProcess child;
        // Standard error goes to a file of its own, so a message can't end up in the audio and can
        // be checked separately afterwards.
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", row.command + " 2> " + q (err) }));
        child.waitForProcessToFinish (60000);
        // The shell returns the status of the last command in a pipeline, which is cat in three of
        // the four rows. There the empty err.txt and the samples below are what shows that the
        // render itself went well.
        EXPECT_EQ (child.getExitCode(), 0u) << row.name;
        EXPECT_EQ (err.loadFileAsString(), "") << row.name;
        const auto result = readAudio (out);
        // Standard output has no extension to go by, and the result must be WAV even when FLAC
        // came in.
        EXPECT_EQ (result.formatName, "WAV file") << row.name;
        ASSERT_EQ (result.samples.size(), 2u) << row.name;
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (result.samples[c].size(), input[c].size()) << row.name;
            EXPECT_LE (largestDifference (result.samples[c], input[c], 0, input[c].size()).largest, row.tolerance) << row.name << ", channel " << c;
        }
    }
}

// The list is generated from the parameter table: one line per parameter in
// the host's order, and every value it shows is one that --set accepts and
// that means the parameter's own minimum, maximum and default.
TEST (RenderProgram, ListParamsShowsEveryParameterAsSetTakesIt)
{
    const auto r = runProgram ({ "--list-params" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (r.output.endsWith ("\n"));
    // The last line break is dropped before splitting, as it would otherwise give an empty line at
    // the end and throw the count off by one.
    const auto lines = juce::StringArray::fromLines (r.output.dropLastCharacters (1));
    const auto& table = parameterTable();
    ASSERT_EQ (lines.size(), (int) table.size() + 5) << "the table's 109 parameters and five all_ forms";

    // Samples of whole lines, with seven fields between tabs: ID, name, unit, minimum, maximum,
    // default and choices. A switch shows off and on as its ends, while a choice leaves the
    // minimum and maximum empty. The three lines from all_ parameters show the same values as a
    // band's own.
    const std::vector<juce::String> expected {
        "band0_delayL\t31 Hz Delay L\tms\t0\t2000\t150\t",
        "band9_feedback\t16k Hz Feedback\t%\t0\t95\t0\t",
        "lowCut\tLow Cut\tHz\t20\t2000\t20\t",
        "bands\tBands\t\t\t\t10\t10,4,2",
        "fftSize\tFFT Size\t\t\t\t2048\t512,1024,2048,4096",
        "syncR\tSync R\t\toff\ton\toff\toff,on",
        "band3_divR\t250 Hz Rate R\t\t\t\t1/8\t1/64,1/32,1/16T,1/16,1/16D,1/8T,1/8,1/8D,1/4T,1/4,1/4D,1/2,1/1",
        "lfoDelayL_rate\tLFO L Delay Rate\tHz\t0.05\t20\t1\t",
        "lfoHighCut_amount\tLFO High Cut Amount\t%\t-100\t100\t0\t",
        "all_delayL\tAll Bands Delay L\tms\t0\t2000\t150\t",
        "all_feedback\tAll Bands Feedback\t%\t0\t95\t0\t",
        "all_divR\tAll Bands Rate R\t\t\t\t1/8\t1/64,1/32,1/16T,1/16,1/16D,1/8T,1/8,1/8D,1/4T,1/4,1/4D,1/2,1/1",
    };
    for (const auto& line : expected)
        EXPECT_TRUE (lines.contains (line)) << line;

    // Reads an assignment the way --set does and fails the test when it is refused. It may then
    // return an empty list, which is why its callers assert the size before they use an element.
    const auto parse = [] (const juce::String& assignment)
    {
        std::vector<forkline::render::Setting> settings;
        const auto error = forkline::render::parseSetting (assignment, settings);
        EXPECT_EQ (error, "") << assignment;
        return settings;
    };
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});
        ASSERT_EQ (fields.size(), 7) << lines[i];
        // The all_ lines come after the table's, so the index alone tells the two kinds apart, and
        // from here on table[i] would be out of range.
        if (i >= (int) table.size())
        {
            // An all_ form reaches every band, and reads as its band 0 line does.
            const auto settings = parse (fields[0] + "=" + fields[5]);
            ASSERT_EQ (settings.size(), (size_t) maxBands) << lines[i];
            // The ID of the first setting that the all_ form makes is band 0's, and the tab after
            // it in the search keeps a longer ID with the same beginning from matching.
            const auto bandLine = std::find_if (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.startsWith (settings[0].id + "\t"); });
            ASSERT_NE (bandLine, lines.end()) << lines[i];
            const auto bandFields = juce::StringArray::fromTokens (*bandLine, "\t", {});
            // Starts at 2 because the ID and the name do differ; the unit, range, default and
            // choices must agree.
            for (int f = 2; f < 7; ++f)
                EXPECT_EQ (fields[f], bandFields[f]) << lines[i] << ", field " << f;
            continue;
        }

        const auto& info = table[(size_t) i];
        EXPECT_EQ (fields[0], info.id) << lines[i];
        EXPECT_EQ (fields[1], info.name) << lines[i];
        // Pairs of a text from the line and the raw value it must be read as. For a choice the raw
        // value is the position in the list, so bands shows the default 10 and the table holds 0
        // for it.
        std::vector<std::pair<juce::String, float>> values { { fields[5], info.defaultValue } };
        if (info.type == ParamType::choice)
        {
            EXPECT_EQ (fields[3] + fields[4], "") << lines[i] << ": a choice has no minimum or maximum";
            const auto names = juce::StringArray::fromTokens (fields[6], ",", {});
            EXPECT_EQ (names, info.choices) << lines[i];
            // Every name of a choice is tried, not just the default, and must give its own
            // position: for fftSize, 4096 must be read as 3.
            for (int n = 0; n < names.size(); ++n)
                values.push_back ({ names[n], (float) n });
        }
        else
        {
            values.push_back ({ fields[3], info.minValue });
            values.push_back ({ fields[4], info.maxValue });
        }
        for (const auto& [text, value] : values)
        {
            const auto settings = parse (info.id + "=" + text);
            ASSERT_EQ (settings.size(), 1u) << lines[i];
            EXPECT_EQ (settings[0].id, info.id) << lines[i];
            EXPECT_FLOAT_EQ (settings[0].value, value) << lines[i] << ", " << text;
        }
    }
}

// The desktop app's settings file, as its window writes it: the plug-in state
// in base64 under "filterState" (left out when `state` is empty), beside the
// audio device's settings.
void writeAppSettings (const juce::File& file, const juce::String& state)
{
    // juce::PropertiesFile reads what is already in its file, so without this a state written by
    // an earlier call could survive in a file that is meant to have none.
    file.deleteFile();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative time turns off saving by timer, and the file is written only by the call to
    // save() below. The test needs it complete on disk as soon as this function returns.
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\"/>");
    if (state.isNotEmpty())
        settings.setValue ("filterState", state);
    ASSERT_TRUE (settings.save());
}

// Each listed name is one that --preset takes, for the preset it names.
TEST (RenderProgram, ListPresetsShowsEveryPresetAsPresetTakesIt)
{
    const auto r = runProgram ({ "--list-presets" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (r.output.endsWith ("\n"));
    const auto lines = juce::StringArray::fromLines (r.output.dropLastCharacters (1));
    ASSERT_EQ (lines.size(), presets::count());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});
        ASSERT_EQ (fields.size(), 2) << lines[i];
        EXPECT_EQ (fields[1], presets::get (i).description) << lines[i];
        // The names are passed in lower case to show that a preset is found whatever the case.
        // Only the arguments are read here and nothing is rendered, so the two audio files needn't
        // exist.
        const auto parsedArgs = forkline::render::parseArguments ({ "--preset", fields[0].toLowerCase(), "in.wav", "out.wav" });
        EXPECT_EQ (parsedArgs.error, "") << lines[i];
        EXPECT_EQ (parsedArgs.options.preset, i) << lines[i];
    }
}

// Shows the order in which the sound of a render is put together: the preset first, then the
// state, then the settings, each over what came before. With the mix at 0 the output equals the
// input, so one comparison tells which of them had the last word.
TEST (Render, StateFileIsLoadedBeforeTheSettings)
{
    constexpr double fs = 44100.0;
    const auto in = scratchDir().getChildFile ("state-in.wav");
    const auto input = noise (2, (int) (fs * 0.5), 5u);
    writeAudio (in, input, fs, 32);

    // A state with the mix at 0: the output is the input.
    ForklineAudioProcessor p;
    forkline::render::applySettings (p, parsed ({ "mix=0" }));
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto stateFile = scratchDir().getChildFile ("dry.state");
    // The same state is stored in two ways, as the plain bytes that a host would keep and as
    // base64 inside the app's settings file. The renderer must recognise which of the two it was
    // given.
    ASSERT_TRUE (stateFile.replaceWithData (blob.getData(), blob.getSize()));
    const auto settingsFile = scratchDir().getChildFile ("Forkline.settings");
    writeAppSettings (settingsFile, blob.toBase64Encoding());

    // A preset whose mix is not 0: it comes first, and what follows overrides it.
    const int wet = presets::indexOf ("Quarter Echo");
    // An index of -1 also stands for no preset in the options, so a name that wasn't found would
    // quietly turn the preset rows into rows without one.
    ASSERT_GE (wet, 0);
    struct Row
    {
        const char* name;
        juce::File state; // none when it does not exist
        juce::StringArray settings;
        int preset;
        bool expectDry;
    };
    const std::vector<Row> rows {
        { "state alone", stateFile, {}, -1, true },
        { "a later --set wins", stateFile, { "mix=100" }, -1, false },
        { "the app's settings file", settingsFile, {}, -1, true },
        { "the app's settings file, then --set", settingsFile, { "mix=100" }, -1, false },
        { "a preset alone", {}, {}, wet, false },
        { "a preset, then the state", stateFile, {}, wet, true },
        { "a preset, then --set", {}, { "mix=0" }, wet, true },
    };
    for (const auto& row : rows)
    {
        const auto out = scratchDir().getChildFile ("state-out.wav");
        auto options = optionsFor (in, out, row.settings);
        // A row without a state holds an empty juce::File, which never exists. The option is then
        // left unset, since a path that is set must lead to a file.
        if (row.state.existsAsFile())
            options.stateFile = row.state;
        options.preset = row.preset;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto y = readAudio (out).samples;
        // The whole comparison is one true or false, and the rows expect either. Float files at
        // mix 0 give back every sample, so equal means equal to the last bit.
        EXPECT_EQ (y[0] == input[0] && y[1] == input[1], row.expectDry) << row.name;
    }
}

// --link and --shape set what a state holds besides the parameters: a render
// with them is the render of a state saved with the same switch and shapes.
TEST (RenderProgram, LinkAndShapeRenderAsAStateWithThem)
{
    constexpr double fs = 48000.0;
    const auto dir = scratchDir().getChildFile ("link-shape");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("in.wav");
    // The render needs time for the LFOs to show: at 2 and 3 Hz a length of 1.5 s holds several of
    // their cycles.
    writeAudio (in, noise (2, (int) (fs * 1.5), 7u), fs, 32);
    // Both delay LFOs move, at rates of their own: while linked the left one moves both sides.
    const juce::StringArray moving { "--set", "mix=100", "--set", "all_delayL=300", "--set", "all_delayR=200",
                                     "--set", "lfoDelayL_amount=5", "--set", "lfoDelayR_amount=5",
                                     "--set", "lfoDelayL_rate=2", "--set", "lfoDelayR_rate=3" };
    struct Row
    {
        const char* name;
        bool linked;
        std::vector<std::pair<int, const char*>> shapes; // LFO and shape, as --shape takes it
        bool changesTheSound;
    };
    // A state keeps a shape's points to four decimals: these points are exact there.
    const std::vector<Row> rows {
        { "linked, sine", true, {}, true },
        { "square on both delays", false, { { 0, "square" }, { 1, "square" } }, true },
        { "linked, points on the left delay", true, { { 0, "0,1,0,-1,1,1,-1,-1" } }, true },
        { "square, then the sine again", false, { { 0, "square" }, { 0, "sine" } }, false },
    };
    // Renders the same input through the real program and returns the samples. Every call writes
    // to the same file, which is fine because it is read into memory before the next one starts.
    const auto renderOf = [&] (const juce::StringArray& args)
    {
        const auto out = dir.getChildFile ("out.wav");
        const auto r = runProgram (juce::StringArray { in.getFullPathName(), out.getFullPathName() } + args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readAudio (out).samples;
    };
    // The render that has neither a state nor --link or --shape, which the rows are compared with
    // to see whether their options did anything at all.
    const auto plain = renderOf (moving);
    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        p.setDelayLink (row.linked);
        juce::StringArray options { "--link", row.linked ? "on" : "off" };
        for (const auto& [lfo, shape] : row.shapes)
        {
            presets::ProgramValues values;
            const auto text = juce::String (lfoIds[(size_t) lfo]) + "=" + shape;
            // The preset reader turns the text into points here, so the state is built from the
            // same words that --shape gets, through the processor's setters and not through the
            // command line.
            ASSERT_EQ (presets::read ({ "shape", {}, {}, text }, values), "") << row.name;
            p.setShape (lfo, values.shapes[(size_t) lfo].data(), true);
            p.setShapeDrawn (lfo, values.drawn[(size_t) lfo]);
            // Options are added in the order in which the shapes were set on the processor. In the
            // last row the same LFO comes twice, so both ways must let the second shape replace
            // the first.
            options.addArray ({ "--shape", text });
        }
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        const auto state = dir.getChildFile ("state.forkline");
        ASSERT_TRUE (state.replaceWithData (blob.getData(), blob.getSize()));

        // The moving settings are given again after the state, because the state was saved from a
        // processor with default parameters and loading it would leave the LFOs still.
        const auto fromState = renderOf (juce::StringArray { "--state", state.getFullPathName() } + moving);
        const auto fromOptions = renderOf (moving + options);
        EXPECT_TRUE (fromOptions == fromState) << row.name;
        // Without this the row would also pass if both ways ignored the switch and the shapes.
        // Only the last row, which ends on the sine again, must sound like the plain render.
        EXPECT_EQ (fromOptions != plain, row.changesTheSound) << row.name << ": against no state";
    }
}

// Covers the reading of a single ID=VALUE without rendering anything. Units are converted to the
// parameter's own and checked against it, and the range is applied after the conversion: 1.5 s is
// 1500 ms and passes, while 3 kHz is 3000 Hz and too much for the low cut.
TEST (Render, SettingsAreReadInTheirOwnUnits)
{
    struct Row
    {
        const char* assignment;
        juce::String id;
        float expected; // raw value, or the error's key words when it fails
        const char* error;
    };
    // For a choice the expected number is the position in its list, so fftSize=1024 gives 1 and
    // the dotted quarter gives 10. For the two cuts, off stands for the end of the range where
    // they do nothing, 20 Hz for the low one and 20000 Hz for the high one.
    const std::vector<Row> rows {
        { "mix=50", ids::mix, 50.0f, nullptr },
        { "band3_delayL=400", ids::bandValue (3, kindDelayL), 400.0f, nullptr },
        { " lowCut = 120.5 ", ids::lowCut, 120.5f, nullptr },
        { "fftSize=1024", ids::fftSize, 1.0f, nullptr },
        { "bands=4", ids::bands, 1.0f, nullptr },
        { "band0_divL=1/4D", ids::bandDivision (0, 0), 10.0f, nullptr },
        { "syncR=on", ids::sync (1), 1.0f, nullptr },
        { "lfoMix_amount=-50", ids::lfo (3, lfoAmount), -50.0f, nullptr },
        { "nothing=1", {}, 0.0f, "unknown parameter ID 'nothing'" },
        { "MIX=50", {}, 0.0f, "unknown parameter ID 'MIX'" },
        { "mix=101", {}, 0.0f, "out of range (0 to 100 %)" },
        { "mix=-0.5", {}, 0.0f, "out of range" },
        { "band3_delayL=2001", {}, 0.0f, "out of range (0 to 2000 ms)" },
        { "mix=loud", {}, 0.0f, "'loud' for mix is not a number" },
        // The forms the editor's value box takes.
        { "mix=50%", ids::mix, 50.0f, nullptr },
        { "mix=35 %", ids::mix, 35.0f, nullptr },
        { "band3_delayL=400ms", ids::bandValue (3, kindDelayL), 400.0f, nullptr },
        { "band3_delayL=400 ms", ids::bandValue (3, kindDelayL), 400.0f, nullptr },
        { "band3_delayL=1.5 s", ids::bandValue (3, kindDelayL), 1500.0f, nullptr },
        { "lowCut=off", ids::lowCut, 20.0f, nullptr },
        { "highCut=OFF", ids::highCut, 20000.0f, nullptr },
        { "lowCut=1.2kHz", ids::lowCut, 1200.0f, nullptr },
        { "highCut=4.5 kHz", ids::highCut, 4500.0f, nullptr },
        { "lfoDelayL_rate=2 Hz", ids::lfo (0, lfoRate), 2.0f, nullptr },
        { "lfoMix_amount=-20%", ids::lfo (3, lfoAmount), -20.0f, nullptr },
        { "band0_divL=1/4d", ids::bandDivision (0, 0), 10.0f, nullptr },
        { "shift=+7 st", ids::shift, 7.0f, nullptr },
        { "shift=-12st", ids::shift, -12.0f, nullptr },
        { "shift=24.5 st", {}, 0.0f, "out of range (-24 to 24 st)" },
        { "shift=7 Hz", {}, 0.0f, "'7 Hz' for shift is not a number" },
        { "band3_delayL=5000 ms", {}, 0.0f, "out of range (0 to 2000 ms)" },
        { "lowCut=3 kHz", {}, 0.0f, "out of range (20 to 2000 Hz)" },
        { "mix=50 ms", {}, 0.0f, "'50 ms' for mix is not a number" },
        { "band3_delayL=400 Hz", {}, 0.0f, "is not a number" },
        { "mix=off", {}, 0.0f, "is not a number" },
        { "mix=nan", {}, 0.0f, "is not a number" },
        { "mix=", {}, 0.0f, "is not a number" },
        { "fftSize=1000", {}, 0.0f, "is not one of 512, 1024, 2048, 4096" },
        { "fftSize=4", {}, 0.0f, "is not one of" },
        { "syncL=maybe", {}, 0.0f, "is not on or off" },
        { "mix", {}, 0.0f, "--set expects ID=VALUE" },
        { "=5", {}, 0.0f, "--set expects ID=VALUE" },
    };

    for (const auto& row : rows)
    {
        // A fresh list for every row, so that a refused assignment can be shown to have added
        // nothing to it.
        std::vector<forkline::render::Setting> settings;
        const auto error = forkline::render::parseSetting (row.assignment, settings);
        if (row.error == nullptr)
        {
            EXPECT_EQ (error, "") << row.assignment;
            ASSERT_EQ (settings.size(), 1u) << row.assignment;
            EXPECT_EQ (settings[0].id, row.id) << row.assignment;
            EXPECT_FLOAT_EQ (settings[0].value, row.expected) << row.assignment;
        }
        else
        {
            EXPECT_TRUE (error.contains (row.error)) << row.assignment << " gave: " << error;
            EXPECT_TRUE (settings.empty()) << row.assignment;
        }
    }
}

// A choice whose names are numbers takes its names only: "1" read as an index
// would mean a band count of 4. Every other choice also takes its index.
TEST (Render, ChoicesNamedByNumbersTakeTheirNamesOnly)
{
    struct Row
    {
        const char* assignment;
        float expected;
        const char* error; // the whole message, when it fails
    };
    // The row bands=2 is the telling one: 2 is a name and also a valid position, and it happens to
    // be the name at position 2. The rows 1 and 0 are positions only and must be refused. Note
    // values are named by fractions, so a plain 3 can only be a position, here 1/16.
    const std::vector<Row> rows {
        { "bands=10", 0.0f, nullptr },
        { "bands=2", 2.0f, nullptr },
        { "bands=1", 0.0f, "value '1' for bands is not one of 10, 4, 2" },
        { "bands=0", 0.0f, "value '0' for bands is not one of 10, 4, 2" },
        { "fftSize=4096", 3.0f, nullptr },
        { "fftSize=3", 0.0f, "value '3' for fftSize is not one of 512, 1024, 2048, 4096" },
        { "band0_divL=3", 3.0f, nullptr },
        { "lfoMix_div=0", 0.0f, nullptr },
        { "band0_divL=13", 0.0f,
          "value '13' for band0_divL is not one of 1/64, 1/32, 1/16T, 1/16, 1/16D, 1/8T, 1/8, 1/8D, 1/4T, 1/4, 1/4D, 1/2, 1/1 (or an index 0 to 12)" },
    };
    for (const auto& row : rows)
    {
        std::vector<forkline::render::Setting> settings;
        const auto error = forkline::render::parseSetting (row.assignment, settings);
        // Compared as a whole, since the message must list every name, and mention an index only
        // for the choices that take one.
        EXPECT_EQ (error, row.error != nullptr ? row.error : "") << row.assignment;
        // The size is tested here because the check of it below isn't fatal, and reading
        // settings[0] from an empty list would be out of bounds.
        if (row.error == nullptr && settings.size() == 1)
        {
            EXPECT_FLOAT_EQ (settings[0].value, row.expected) << row.assignment;
        }
        EXPECT_EQ (settings.size(), row.error != nullptr ? 0u : 1u) << row.assignment;
    }
}

// The all_ form sets its parameter on every band, as the editor's ALL column
// does, and is read by the first band's rules.
TEST (Render, AllBandsFormSetsEveryBand)
{
    struct Row
    {
        const char* assignment;
        // Gives the ID expected for a band. The rows with an error leave it empty, and calling an
        // empty std::function throws, so the loop must move on to the next row before it gets that
        // far.
        std::function<juce::String (int)> idFor;
        float expected;
        const char* error;
    };
    // Each makes a function for the table, for one kind of value or for one side. The number is
    // captured by value because the inner function is kept in the row after the outer call has
    // returned.
    const auto value = [] (int k) { return [k] (int b) { return ids::bandValue (b, k); }; };
    const auto division = [] (int side) { return [side] (int b) { return ids::bandDivision (b, side); }; };
    const std::vector<Row> rows {
        { "all_delayL=300", value (kindDelayL), 300.0f, nullptr },
        { "all_delayR=0", value (kindDelayR), 0.0f, nullptr },
        { "all_feedback=95", value (kindFeedback), 95.0f, nullptr },
        { "all_divL=1/4", division (0), 9.0f, nullptr },
        { "all_divR=2", division (1), 2.0f, nullptr },
        { "all_feedback=96", {}, 0.0f, "value '96' for all_feedback is out of range (0 to 95 %)" },
        { "all_divL=1/5", {}, 0.0f, "value '1/5' for all_divL is not one of" },
        { "all_mix=50", {}, 0.0f, "unknown parameter ID 'all_mix'" },
        { "all_=50", {}, 0.0f, "unknown parameter ID 'all_'" },
        { "all_delayl=50", {}, 0.0f, "unknown parameter ID 'all_delayl'" },
    };
    for (const auto& row : rows)
    {
        std::vector<forkline::render::Setting> settings;
        const auto error = forkline::render::parseSetting (row.assignment, settings);
        if (row.error != nullptr)
        {
            EXPECT_TRUE (error.startsWith (row.error)) << row.assignment << " gave: " << error;
            EXPECT_TRUE (settings.empty()) << row.assignment;
            continue;
        }
        EXPECT_EQ (error, "") << row.assignment;
        ASSERT_EQ (settings.size(), (size_t) maxBands) << row.assignment;
        for (int b = 0; b < maxBands; ++b)
        {
            // The settings come in band order, one per band, so the index in the list is the
            // band's number.
            EXPECT_EQ (settings[(size_t) b].id, row.idFor (b)) << row.assignment;
            EXPECT_FLOAT_EQ (settings[(size_t) b].value, row.expected) << row.assignment << ", band " << b;
        }
        // Checked against a count of 2 although the list reaches up to band 9. The same IDs given
        // one by one would be refused, as the next test shows, so the settings must carry the fact
        // that they came from an all_ form.
        EXPECT_EQ (forkline::render::checkBandCount (settings, 2), "") << row.assignment << ": reaches every band, whatever their count";
    }
}

// A band parameter names a band the effect has, whatever order the settings
// come in; the band count is only known once they are all read.
TEST (Render, BandSettingsStayWithinTheBandCount)
{
    struct Row
    {
        const char* name;
        juce::StringArray assignments;
        int numBands;
        const char* error;
    };
    // Bands count from 0, so with 4 bands the last one allowed is band 3. With several at fault,
    // the message names the first in the order given: band5 is reported and band8 isn't. Settings
    // that belong to no band pass under any count.
    const std::vector<Row> rows {
        { "the last of 4 bands", { "band3_delayL=100" }, 4, "" },
        { "the last of 10 bands", { "band9_feedback=50" }, 10, "" },
        { "band 7 of 4", { "band7_delayL=100" }, 4, "--set band7_delayL is for band 7, outside the 4 bands (0 to 3)" },
        { "a rate beyond 2 bands", { "band2_divR=1/4" }, 2, "--set band2_divR is for band 2, outside the 2 bands (0 to 1)" },
        { "the first one beyond is named", { "band1_delayL=5", "band5_feedback=5", "band8_delayR=5" }, 4,
          "--set band5_feedback is for band 5, outside the 4 bands (0 to 3)" },
        { "parameters of no band", { "mix=50", "bands=2", "lfoDelayL_rate=3" }, 2, "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (forkline::render::checkBandCount (parsed (row.assignments), row.numBands), row.error) << row.name;
}

// The real program: every error is one line on stderr with exit status 2, and
// an output file that was already there is left exactly as it was.
TEST (RenderProgram, ErrorsAreOneLineWithStatusTwoAndTouchNothing)
{
    const auto dir = scratchDir().getChildFile ("errors");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto good = dir.getChildFile ("good.wav");
    writeAudio (good, noise (2, 4800, 1u), 48000.0, 16);
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("just some words, not audio at all\n");
    const auto notState = dir.getChildFile ("words.state");
    notState.replaceWithText ("not a state");
    // A state that sets the number of bands to 2, for the row in which a setting is within range
    // for ten bands but not for the ones that the state leaves.
    const auto twoBandState = dir.getChildFile ("two-bands.state");
    {
        ForklineAudioProcessor p;
        forkline::render::applySettings (p, parsed ({ "bands=2" }));
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        ASSERT_TRUE (twoBandState.replaceWithData (blob.getData(), blob.getSize()));
    }
    const auto settingsWithoutState = dir.getChildFile ("empty.settings");
    writeAppSettings (settingsWithoutState, {});
    const auto settingsWithBrokenState = dir.getChildFile ("broken.settings");
    // Valid base64 around 18 bytes that aren't a state, so the refusal has to come from looking at
    // the content and not from a failure to decode it. The file before this one lacks the entry
    // altogether and gets a message of its own.
    writeAppSettings (settingsWithBrokenState, juce::MemoryBlock ("not a state at all", 18).toBase64Encoding());
    const auto quad = dir.getChildFile ("quad.wav");
    writeAudio (quad, makeSignal (4, 100, 0.1f), 48000.0, 16);
    const auto out = dir.getChildFile ("out.wav");
    // Text and not audio, so any write to the output, even a partial one or a good render, would
    // show as a difference.
    const juce::String previous = "an earlier, good render";

    const auto g = good.getFullPathName(), o = out.getFullPathName();
    struct Row
    {
        const char* name;
        juce::StringArray args;
        const char* message;
    };
    // The rows follow the stages of a run: reading the arguments, opening the files, loading the
    // state, and checking the bands once all settings are known. In the pair with band7_delayL the
    // band count comes once before it and once after, and must be respected both times.
    const std::vector<Row> rows {
        { "unknown parameter", { g, o, "--set", "wobble=3" }, "unknown parameter ID 'wobble'" },
        { "value out of range", { g, o, "--set", "mix=150" }, "out of range" },
        { "bad choice", { g, o, "--set", "fftSize=333" }, "is not one of" },
        { "missing input", { dir.getChildFile ("absent.wav").getFullPathName(), o }, "no such file" },
        { "input is a folder", { dir.getFullPathName(), o }, "no such file" },
        { "input is not audio", { notAudio.getFullPathName(), o }, "is not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { "more than two channels", { quad.getFullPathName(), o }, "only mono and stereo" },
        { "unsupported output format", { g, dir.getChildFile ("out.mp3").getFullPathName() }, "unsupported output format '.mp3'" },
        { "output folder missing", { g, dir.getChildFile ("no/such/out.wav").getFullPathName() }, "the folder does not exist" },
        { "missing state file", { g, o, "--state", dir.getChildFile ("absent.state").getFullPathName() }, "no such file" },
        { "state file that is not a state", { g, o, "--state", notState.getFullPathName() }, "is not a Forkline state" },
        { "settings file without a state", { g, o, "--state", settingsWithoutState.getFullPathName() }, "holds no saved Forkline state" },
        { "settings file with a broken state", { g, o, "--state", settingsWithBrokenState.getFullPathName() }, "is not a Forkline state" },
        { "unknown option", { g, o, "--wet" }, "unknown option '--wet'" },
        { "one file only", { g }, "expected an input and an output file" },
        { "three files", { g, o, o }, "unexpected argument" },
        { "option without its value", { g, o, "--tempo" }, "--tempo needs a tempo" },
        { "tempo not a number", { g, o, "--tempo", "fast" }, "is not a tempo" },
        { "tempo zero", { g, o, "--tempo", "0" }, "--tempo '0' is not a tempo above 0 and up to 1000 BPM" },
        { "tempo above the range", { g, o, "--tempo", "1000.5" }, "--tempo '1000.5' is not a tempo above 0 and up to 1000 BPM" },
        { "block size zero", { g, o, "--block", "0" }, "is not a whole number from 1" },
        { "block size fractional", { g, o, "--block", "2.5" }, "is not a whole number" },
        { "bits not a depth", { g, o, "--bits", "12" }, "--bits '12' is not 16, 24 or 32f" },
        { "bits 32 without saying float", { g, o, "--bits", "32" }, "is not 16, 24 or 32f" },
        { "bits without a value", { g, o, "--bits" }, "--bits needs 16, 24 or 32f" },
        { "float bits in FLAC", { g, dir.getChildFile ("out.flac").getFullPathName(), "--bits", "32f" }, "FLAC file holds 16 or 24 bits only" },
        { "bits for Ogg Vorbis", { g, dir.getChildFile ("out.ogg").getFullPathName(), "--bits", "16" }, "Ogg Vorbis has no bit depth" },
        { "solo not a number", { g, o, "--solo", "low" }, "--solo 'low' is not a list of band numbers from 0 to 9" },
        { "solo with an empty item", { g, o, "--solo", "1,,2" }, "is not a list of band numbers" },
        { "solo beyond ten bands", { g, o, "--solo", "10" }, "is not a list of band numbers" },
        { "solo negative", { g, o, "--solo", "-1" }, "is not a list of band numbers" },
        { "solo outside the band count", { g, o, "--set", "bands=4", "--solo", "2,4" }, "--solo band 4 is outside the 4 bands (0 to 3)" },
        { "band beyond the band count", { g, o, "--set", "bands=4", "--set", "band7_delayL=100" }, "--set band7_delayL is for band 7, outside the 4 bands" },
        { "band beyond the band count set after it", { g, o, "--set", "band7_delayL=100", "--set", "bands=4" }, "outside the 4 bands (0 to 3)" },
        { "band beyond the band count of the state", { g, o, "--state", twoBandState.getFullPathName(), "--set", "band3_feedback=10" },
          "--set band3_feedback is for band 3, outside the 2 bands (0 to 1)" },
        { "band count by index", { g, o, "--set", "bands=1" }, "value '1' for bands is not one of 10, 4, 2" },
        { "list-params with files", { "--list-params", g, o }, "--list-params takes no other arguments" },
        { "list-params after files", { g, o, "--list-params" }, "--list-params takes no other arguments" },
        { "list-presets with files", { "--list-presets", g, o }, "--list-presets takes no other arguments" },
        { "unknown preset", { g, o, "--preset", "quarter ech" }, "unknown preset 'quarter ech'; the nearest are Quarter Echo, " },
        { "preset without its name", { g, o, "--preset" }, "--preset needs a preset name" },
        { "link neither on nor off", { g, o, "--link", "yes" }, "--link 'yes' is not on or off" },
        { "shape of no LFO", { g, o, "--shape", "lfoWobble=square" }, "--shape 'lfoWobble=square' does not name an LFO (lfoDelayL, " },
        { "shape without '='", { g, o, "--shape", "square" }, "does not name an LFO" },
        { "unknown shape", { g, o, "--shape", "lfoMix=zigzag" }, "unknown shape 'zigzag'" },
        { "shape point out of range", { g, o, "--shape", "lfoMix=0,2" }, "shape point '2' is not a number from -1 to 1" },
    };

    for (const auto& row : rows)
    {
        // Put back before every row, so that a row which destroys the file can't make the next
        // ones fail with it.
        ASSERT_TRUE (out.replaceWithText (previous));
        expectOneLineError (runProgram (row.args), row.message, row.name);
        EXPECT_EQ (out.loadFileAsString(), previous) << row.name;
        // Looks beside the output for any file with temp in its name, which an unfinished render
        // could have left behind.
        const auto leftovers = dir.findChildFiles (juce::File::findFiles, false, "*temp*");
        EXPECT_TRUE (leftovers.isEmpty()) << row.name << ": left " << leftovers[0].getFileName();
    }
}

// OUT may never be a file the render reads, whatever path leads to it: the
// render is refused before anything is written, and every file keeps its bytes.
TEST (RenderProgram, OutputThatIsAnInputIsRefused)
{
    const auto dir = scratchDir().getChildFile ("same-file");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.getChildFile ("sub").createDirectory());
    const auto in = dir.getChildFile ("in.wav");
    writeAudio (in, noise (2, 4800, 3u), 48000.0, 16);
    const auto state = dir.getChildFile ("saved.state");
    {
        ForklineAudioProcessor p;
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        ASSERT_TRUE (state.replaceWithData (blob.getData(), blob.getSize()));
    }
    // Two more names for the input: a symbolic link, which is a file of its own that points to it,
    // and below it a hard link, which is the same file under a second name. Resolving paths is
    // enough for the first but not for the second, where only the identity of the file tells.
    ASSERT_TRUE (in.createSymbolicLink (dir.getChildFile ("link.wav"), true));
    ASSERT_EQ (::link (in.getFullPathName().toRawUTF8(), dir.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
    juce::MemoryBlock inBytes, stateBytes;
    // The bytes as they are before any run, to compare with after every row.
    ASSERT_TRUE (in.loadFileAsData (inBytes) && state.loadFileAsData (stateBytes));

    struct Row
    {
        const char* name;
        const char* args; // run in the folder
        const char* message;
    };
    const std::vector<Row> rows {
        { "the same path", "in.wav in.wav", "is the input file" },
        { "a ./ form", "in.wav ./in.wav", "is the input file" },
        { "a .. form", "in.wav sub/../in.wav", "is the input file" },
        { "the input as an absolute path", "in.wav ABS", "is the input file" },
        { "a symbolic link to the input", "in.wav link.wav", "is the input file" },
        { "the input through a symbolic link", "link.wav in.wav", "is the input file" },
        { "a hard link to the input", "in.wav hard.wav", "is the input file" },
        { "the --state file", "in.wav saved.state --state saved.state", "is the --state file" },
        { "the --state file in a ./ form", "in.wav ./saved.state --state sub/../saved.state", "is the --state file" },
    };
    for (const auto& row : rows)
    {
        // The absolute path is known only at run time, so the table holds a placeholder that is
        // replaced here, quoted for the shell.
        const auto args = juce::String (row.args).replace ("ABS", in.getFullPathName().quoted());
        juce::ChildProcess child;
        // The shell changes into the folder first, because the rows with relative paths mean
        // something only there. With exec the program takes the shell's place, so the exit status
        // is the program's own.
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", "cd " + dir.getFullPathName().quoted() + " && exec "
                                                                          + juce::String (FORKLINE_RENDER_PROGRAM).quoted() + " " + args }));
        // Read to the end before waiting, so a child that prints more than a pipe holds can't get
        // stuck. Standard error is part of what is read, which is where the message is expected.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000)) << row.name;
        EXPECT_EQ (child.getExitCode(), 2u) << row.name << ": " << output;
        EXPECT_TRUE (output.startsWith ("forkline-render: ") && output.contains (row.message)) << row.name << ": " << output;
        EXPECT_EQ (output.indexOfChar ('\n'), output.length() - 1) << row.name << ": not one line: " << output;
        juce::MemoryBlock inAfter, stateAfter;
        EXPECT_TRUE (in.loadFileAsData (inAfter) && inAfter == inBytes) << row.name << ": the input changed";
        EXPECT_TRUE (state.loadFileAsData (stateAfter) && stateAfter == stateBytes) << row.name << ": the state changed";
        // The links themselves must also survive: a render that replaced its output by renaming a
        // new file over it would turn link.wav into a plain file and leave the input's bytes
        // intact, so the checks above wouldn't notice.
        EXPECT_TRUE (in.isSymbolicLink() == false && dir.getChildFile ("link.wav").isSymbolicLink()) << row.name;
        // The five are in.wav, saved.state, link.wav, hard.wav and the folder sub.
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 5) << row.name << ": files left behind";
    }
}

// The opposite of the tests above: here the earlier file must be gone, replaced by the whole
// render, with nothing printed. Twenty seconds of audio make the render long enough for a progress
// bar to matter, and none may appear when the output isn't a terminal.
TEST (RenderProgram, SuccessReplacesTheOutputAndStaysQuietWithoutATerminal)
{
    const auto dir = scratchDir().getChildFile ("success");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("long.wav");
    writeAudio (in, noise (2, 48000 * 20, 9u, 0.3f), 48000.0, 16);
    const auto out = dir.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("old"));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Blocks of 333 don't divide the 960000 samples evenly, so the last block is a partial one and
    // the length checked below would show an error in it.
    const auto r = runProgram ({ in.getFullPathName(), out.getFullPathName(), "--set", "mix=40", "--tempo", "97.5", "--block", "333" });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.output, "") << "took " << seconds << " s";
    const auto result = readAudio (out);
    ASSERT_EQ (result.samples.size(), 2u);
    EXPECT_EQ (result.samples[0].size(), (size_t) 48000 * 20);
    // Only the input and the output may be there, so any temporary file has been renamed or
    // removed by the end.
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
}

TEST (RenderProgram, HelpListsEveryOption)
{
    const auto r = runProgram ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    // Not only the options but also the IDs that a user can't guess, such as the all_ forms and
    // the names of the LFOs, must be in the text.
    for (const auto* option : { "IN", "OUT", "--state FILE", "--set ID=VALUE", "--at TIME ID=VALUE", "--tempo BPM", "--block N", "--tail", "--help", ".flac", ".ogg",
                                "--solo BAND", "--bits 16|24|32f", "--normalize", "--stereo", "--list-params", "--version", "--preset NAME", "--list-presets", "all_delayL", "all_delayR",
                                "all_feedback", "all_divL", "all_divR", "--link on|off", "--shape LFO=SHAPE", "lfoDelayL", "lfoHighCut" })
        EXPECT_TRUE (r.output.contains (option)) << option;
    EXPECT_TRUE (r.output.startsWith ("Usage: forkline-render ")) << r.output;

    const auto v = runProgram ({ "--version" });
    EXPECT_EQ (v.exitCode, 0);
    // The output is exactly one line, so that a script can read it.
    EXPECT_EQ (v.output, juce::String ("forkline-render ") + JucePlugin_VersionString + "\n");
}

// Runs a shell command with a pseudo-terminal (made by `script`) as its
// standard input, output and error; what it printed comes back together.
static ProgramResult runOnTerminal (const juce::String& command, int timeoutMs)
{
    ProgramResult r;
    juce::ChildProcess child;
    // With -q the tool prints nothing of its own, and with -e it returns the exit status of the
    // command, which the tests check. The record it would normally keep goes to /dev/null.
    if (! child.start (juce::StringArray { "/usr/bin/script", "-q", "-e", "-c", command, "/dev/null" }))
        return r;
    r.output = child.readAllProcessOutput();
    r.finished = child.waitForProcessToFinish (timeoutMs);
    r.exitCode = (int) child.getExitCode();
    return r;
}

// "-" as IN with nothing piped in would wait for typing: it is refused at once.
TEST (RenderProgram, StandardInputOnATerminalIsRefused)
{
    // The test is skipped and not failed where the tool is missing, since nothing else here can
    // make a terminal.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "needs util-linux's script for a pseudo-terminal";
    const auto out = scratchDir().getChildFile ("terminal-out.wav");
    ASSERT_TRUE (out.replaceWithText ("earlier"));

    const auto r = runOnTerminal (juce::String (FORKLINE_RENDER_PROGRAM).quoted() + " - " + out.getFullPathName().quoted(), 20000);
    ASSERT_TRUE (r.finished) << "waited for input on the terminal";
    EXPECT_EQ (r.exitCode, 2) << r.output;
    EXPECT_TRUE (r.output.contains ("forkline-render: standard input is a terminal")) << r.output;
    // The line ending is trimmed first, as a terminal turns a line break into two characters;
    // after that no break may be left.
    EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << "not one line: " << r.output;
    // The refusal must come before the output is opened, so the earlier text is still there.
    EXPECT_EQ (out.loadFileAsString(), "earlier");
}

// On a terminal a render that takes more than a second draws a bar on stderr
// and clears it at the end.
TEST (RenderProgram, ProgressBarAppearsOnATerminal)
{
    // Without a terminal the program draws no bar, so there would be nothing to see.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "needs util-linux's script for a pseudo-terminal";

    const auto dir = scratchDir().getChildFile ("progress");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("long.wav");
    writeAudio (in, noise (2, 48000 * 20, 4u, 0.3f), 48000.0, 16);
    const auto out = dir.getChildFile ("out.wav");

    // Blocks of one sample through a long tail (95 % feedback on 2 s delays,
    // over 400 s of sound) keep the render going for seconds on any machine.
    const auto r = runOnTerminal (juce::String (FORKLINE_RENDER_PROGRAM) + " " + in.getFullPathName().quoted() + " "
                                      + out.getFullPathName().quoted()
                                      + " --block 1 --tail --set all_feedback=95 --set all_delayL=2000 --set all_delayR=2000",
                                  240000);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    // Looks for the start of a bar with at least one step filled in. What was drawn stays in the
    // captured output even if the program clears it from the screen later. The message shows only
    // the first 200 characters, because every redraw is in there.
    EXPECT_TRUE (r.output.contains ("[#")) << r.output.substring (0, 200);
    EXPECT_TRUE (r.output.contains ("%")) << r.output.substring (0, 200);
    EXPECT_TRUE (out.existsAsFile());
}

// The user's presets: --preset finds them after the factory ones, the list
// marks them, a file that is not a preset gets one line on standard error, and
// a render starts from the preset's sound.
TEST (RenderUserPresets, LookupListAndRender)
{
    // The path below xdg is the one the program must find by itself further down, when only the
    // xdg folder is given to it. The calls before that are handed the full path.
    const auto folder = scratchDir().getChildFile ("xdg").getChildFile ("Forkline").getChildFile ("Presets");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto& [name, mix] : std::vector<std::pair<const char*, float>> { { "Dry One", 0.0f }, { "Wet One", 100.0f } })
    {
        ForklineAudioProcessor p;
        auto* param = p.parameters.getParameter ("mix");
        // Parameters are set the way a host does it, as a number from 0 to 1, so the percentage
        // has to be converted first.
        param->setValueNotifyingHost (param->convertTo0to1 (mix));
        juce::MemoryBlock state;
        p.getStateInformation (state);
        ASSERT_EQ (forkline::userPresets::save (folder, name, juce::String ("mix ") + juce::String (mix), state, false), "") << name;
    }
    // Has the extension of a preset but not the content. It must be reported and skipped, and must
    // not keep the good ones from being listed or found.
    folder.getChildFile ("broken.forklinepreset").replaceWithText ("not a preset");

    struct Row
    {
        const char* name;
        juce::String preset;
        int expectedFactory;
        const char* expectedUserFile; // empty when none
        const char* expectedError;
    };
    // A preset is given back in one of two ways, as an index for a factory preset or as a file for
    // one of the user's. The expected index is -1 in the rows with a user preset and in the one
    // that finds nothing.
    const std::vector<Row> rows {
        { "a user preset", "Dry One", -1, "Dry One.forklinepreset", "" },
        { "a user preset in other case", "wet one", -1, "Wet One.forklinepreset", "" },
        { "a factory preset comes first", presets::get (0).name, 0, "", "" },
        { "no such preset", "Damp One", -1, "", "unknown preset 'Damp One'" },
    };
    for (const auto& row : rows)
    {
        const auto parsedArgs = forkline::render::parseArguments ({ "--preset", row.preset, "in.wav", "out.wav" }, folder);
        EXPECT_TRUE (parsedArgs.error.startsWith (row.expectedError)) << row.name << ": " << parsedArgs.error;
        EXPECT_EQ (parsedArgs.options.preset, row.expectedFactory) << row.name;
        EXPECT_EQ (parsedArgs.options.userPreset ? parsedArgs.options.userPreset->getFileName() : juce::String(), juce::String (row.expectedUserFile)) << row.name;
    }

    juce::StringArray notices;
    const auto lines = juce::StringArray::fromLines (forkline::render::presetList (folder, &notices).trimEnd());
    // The factory presets come first, so the user's start at presets::count(). There are three
    // files in the folder and only two lines for them, as the broken one isn't listed.
    ASSERT_EQ (lines.size(), presets::count() + 2);
    EXPECT_EQ (lines[presets::count()], "Dry One\tmix 0\tuser");
    EXPECT_EQ (lines[presets::count() + 1], "Wet One\tmix 100\tuser");
    EXPECT_EQ (notices, juce::StringArray ("broken.forklinepreset is not a Forkline preset; skipped"));

#if ! JUCE_WINDOWS
    // The program itself, with the folder found through XDG_DATA_HOME.
    setenv ("XDG_DATA_HOME", scratchDir().getChildFile ("xdg").getFullPathName().toRawUTF8(), 1);
    // A child process inherits the environment, so the variable set just above reaches the
    // program. It is removed again at the end of the test to keep it away from the tests that run
    // later in this process.
    const auto listed = runProgram ({ "--list-presets" });
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    // The notice and the list come back in one text here, which is why the checks look for the
    // lines anywhere in it and don't rely on an order.
    EXPECT_TRUE (listed.output.contains ("forkline-render: broken.forklinepreset is not a Forkline preset; skipped\n")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("Wet One\tmix 100\tuser\n")) << listed.output;

    // Dry One (mix 0) gives back the input; Wet One does not.
    const auto in = scratchDir().getChildFile ("user-preset-in.wav");
    writeAudio (in, impulse (2, 20000, 100, 0.5f), 48000.0, 32);
    for (const auto& [name, expectSame] : std::vector<std::pair<const char*, bool>> { { "Dry One", true }, { "Wet One", false } })
    {
        const auto out = scratchDir().getChildFile (juce::String (name).removeCharacters (" ") + ".wav");
        const auto r = runProgram ({ "--preset", name, in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << name << ": " << r.output;
        EXPECT_TRUE (r.output.contains ("broken.forklinepreset")) << name << ": the skipped file is told of";
        const auto a = readAudio (in), b = readAudio (out);
        ASSERT_EQ (a.samples.size(), b.samples.size()) << name;
        // Adds up the differences of all samples. The dry preset gives a sum near 0, while the wet
        // one loses the click at sample 100 and has echoes elsewhere, which is far more than
        // 1.0e-6.
        double difference = 0.0;
        for (size_t c = 0; c < a.samples.size(); ++c)
            for (size_t i = 0; i < std::min (a.samples[c].size(), b.samples[c].size()); ++i)
                difference += std::abs (a.samples[c][i] - b.samples[c][i]);
        EXPECT_EQ (difference < 1.0e-6, expectSame) << name << ": difference " << difference;
    }
    unsetenv ("XDG_DATA_HOME");
#endif
}

// --at on the real program: what it takes (the times, the forms --set takes)
// and every way it can go wrong, each refused with one line and status 2
// before anything is written. A time counts in the input, so with --tail too
// nothing may come after the input's length.
TEST (RenderProgram, AutomationArgumentsAreCheckedBeforeTheRender)
{
    struct Row
    {
        const char* name;
        juce::StringArray args;
        const char* message; // nullptr: the render succeeds
        // A time is read in seconds, and 250ms must give 0.25. The entries keep the order of the
        // command line, so in the row with several the first one is at 0.75 although a later
        // argument has an earlier time.
        double seconds = 0.0; // where the first --at is read to be
        size_t settings = 1;  // how many settings the --at entries make
    };
    // The end of the input is checked in whole samples: 1.00001 s is 48000.48, which rounds to
    // 48000 and passes, while 1.00002 s is 48000.96, rounds to 48001 and is refused. The FFT size
    // and zero latency may be given at 0 but not later, because the file is lined up by one
    // latency.
    const std::vector<Row> rows {
        { "seconds", { "--at", "0.25", "mix=50" }, nullptr, 0.25 },
        { "seconds with a unit", { "--at", "0.5 s", "mix=50" }, nullptr, 0.5 },
        { "milliseconds", { "--at", "250ms", "freeze=on" }, nullptr, 0.25 },
        { "the start", { "--at", "0", "mix=50" }, nullptr, 0.0 },
        { "the input's last moment", { "--at", "1", "mix=50" }, nullptr, 1.0 },
        { "under half a sample past it", { "--at", "1.00001", "mix=50" }, nullptr, 1.00001 },
        { "a typed value", { "--at", "0.5", "shift=+7 st" }, nullptr, 0.5 },
        { "a choice by name", { "--at", "0.5", "freezeMode=Onsets" }, nullptr, 0.5 },
        { "the all_ form", { "--at", "0.5", "all_feedback=40 %" }, nullptr, 0.5, (size_t) maxBands },
        { "several, with --set", { "--set", "mix=20", "--at", "0.75", "freeze=on", "--at", "0.1", "freeze=off" }, nullptr, 0.75, 2 },
        { "not a number", { "--at", "soon", "mix=50" }, "--at 'soon' is not a time in seconds (e.g. 2.5, 2.5 s or 2500 ms)" },
        { "a decimal comma", { "--at", "0,5", "mix=50" }, "--at '0,5' is not a time in seconds" },
        { "another unit", { "--at", "0.5 min", "mix=50" }, "is not a time in seconds" },
        { "a unit alone", { "--at", "ms", "mix=50" }, "is not a time in seconds" },
        { "infinite", { "--at", "inf", "mix=50" }, "is not a time in seconds" },
        { "negative", { "--at", "-0.5", "mix=50" }, "--at '-0.5' is before the start of the input" },
        { "past the end", { "--at", "1.5", "mix=50" }, "--at 1.5 is past the end of the input (1 s, 48000 samples)" },
        { "a sample past the end", { "--at", "1.00002", "mix=50" }, "--at 1.00002 is past the end of the input" },
        { "past the end with --tail", { "--tail", "--at", "1.001", "mix=50" }, "--at 1.001 is past the end of the input (1 s, 48000 samples)" },
        { "past the end after a good one", { "--at", "0.5", "mix=50", "--at", "2 s", "mix=60" }, "--at 2 s is past the end of the input" },
        { "without its setting", { "--at", "0.5" }, "--at needs a time in seconds and ID=VALUE" },
        { "without anything", { "--at" }, "--at needs a time in seconds and ID=VALUE" },
        { "a setting without '='", { "--at", "0.5", "mix" }, "--at 0.5 expects ID=VALUE, got 'mix'" },
        { "an unknown parameter", { "--at", "0.5", "wobble=1" }, "--at 0.5: unknown parameter ID 'wobble'" },
        { "a value out of range", { "--at", "0.5", "mix=150" }, "--at 0.5: value '150' for mix is out of range (0 to 100 %)" },
        { "a switch neither on nor off", { "--at", "0.5", "freeze=maybe" }, "is not on or off" },
        { "a typed value in another unit", { "--at", "0.5", "shift=7 ms" }, "'7 ms' for shift is not a number" },
        { "the FFT size at the start", { "--at", "0", "fftSize=512" }, nullptr, 0.0 },
        { "the FFT size later", { "--at", "0.5", "fftSize=512" },
          "--at 0.5 cannot change fftSize: it changes the latency, which the render lines up once (use --set or --at 0)" },
        { "zero latency later", { "--at", "0.5", "zeroLatency=on" }, "--at 0.5 cannot change zeroLatency" },
        { "a band beyond the band count", { "--set", "bands=4", "--at", "0.5", "band7_delayL=100" },
          "--at band7_delayL is for band 7, outside the 4 bands (0 to 3)" },
        { "a band beyond the band count set at 0", { "--at", "0.5", "band7_delayL=100", "--at", "0", "bands=4" },
          "--at band7_delayL is for band 7, outside the 4 bands (0 to 3)" },
    };

    // Exactly one second at 48 kHz in mono, so that the times in the rows can be read directly as
    // parts of the input and the messages can name 48000 samples.
    const auto in = scratchDir().getChildFile ("one-second.wav");
    writeAudio (in, noise (1, 48000, 5u, 0.2f), 48000.0, 16);
    const auto out = scratchDir().getChildFile ("automation-arguments-out.wav");
    const juce::String previous = "an earlier, good render";
    for (const auto& row : rows)
    {
        ASSERT_TRUE (out.replaceWithText (previous));
        const auto args = juce::StringArray { in.getFullPathName(), out.getFullPathName() } + row.args;
        const auto r = runProgram (args);
        if (row.message == nullptr)
        {
            EXPECT_EQ (r.exitCode, 0) << row.name << ": " << r.output;
            EXPECT_EQ (r.output, "") << row.name;
            // A change during the render leaves the length alone. None of the rows that succeed
            // asks for a tail.
            EXPECT_EQ (readAudio (out).samples[0].size(), 48000u) << row.name;

            // The same arguments are read a second time inside the test, because the program's
            // output can't show what time it understood.
            const auto parsedArgs = forkline::render::parseArguments (args);
            ASSERT_EQ (parsedArgs.error, "") << row.name;
            ASSERT_EQ (parsedArgs.options.automation.size(), row.settings) << row.name;
            EXPECT_DOUBLE_EQ (parsedArgs.options.automation[0].seconds, row.seconds) << row.name;
        }
        else
        {
            expectOneLineError (r, row.message, row.name);
            EXPECT_EQ (out.loadFileAsString(), previous) << row.name;
        }
    }
}

// --at changes the mix during a render as a host's automation would: the
// setting reaches the effect with the input at its time, at that very sample
// whatever the block size, and the mix glides from there over its 50 ms. The
// mix acts on the output, which the file has lined up with the input, so the
// glide starts one latency before the time. Outside the glides the render is
// the dry or the fully wet render of the same input; --set holds from the
// start, an --at overrides it (one at 0 with no glide: the render starts
// there), and of several at one time the last given wins.
TEST (Render, AutomationChangesTheSoundFromItsTime)
{
    // The glide lasts 2400 samples at this rate; it is the stretch after each change in which the
    // output is neither of the two reference renders.
    constexpr double fs = 48000.0, glideSeconds = 0.050;
    const auto in = scratchDir().getChildFile ("automated-in.wav");
    writeAudio (in, noise (1, (int) (2.5 * fs), 21u, 0.3f), fs, 16);
    // Goes through the argument reader and then the renderer in this process, so that --at is read
    // as on the command line and the latency can still be taken from the summary.
    const auto render = [&] (const juce::StringArray& args, int& latency)
    {
        const auto out = scratchDir().getChildFile ("automated-out.wav");
        const auto parsedArgs = forkline::render::parseArguments (juce::StringArray { in.getFullPathName(), out.getFullPathName() } + args);
        EXPECT_EQ (parsedArgs.error, "") << args.joinIntoString (" ");
        forkline::render::Summary summary;
        EXPECT_EQ (forkline::render::renderFile (parsedArgs.options, {}, &summary), "") << args.joinIntoString (" ");
        latency = summary.latencySamples;
        return readAudio (out).samples[0];
    };
    int latency = 0;
    const auto dry = render ({ "--set", "mix=0" }, latency);
    const auto wet = render ({ "--set", "mix=100" }, latency);
    ASSERT_EQ (latency, 2048);
    // The whole test rests on telling two renders apart, so it first makes sure that they differ
    // by much more than the tolerances used below.
    ASSERT_GT (largestDifference (wet, dry, 0, wet.size()).largest, 0.1f) << "the wet render is too like the dry one to tell them apart";

    // A stretch of the input, from one change (or the start) to the next (or
    // the end), and which render the output holds there.
    struct Stretch
    {
        double from, to;
        bool wet;
    };
    struct Row
    {
        const char* name;
        juce::StringArray args;
        std::vector<Stretch> stretches;
    };
    // Each row ends up at one of the two renders in every stretch, even when it passes through
    // another value: in the row with two changes at 1.0 s, the 30 must never be heard. The last
    // row sets no mix at the start and expects the wet render there, so it depends on the effect's
    // default.
    const std::vector<Row> rows {
        { "mix 0 to 100 at 1 s", { "--set", "mix=0", "--at", "1.0", "mix=100" }, { { 0.0, 1.0, false }, { 1.0, 2.5, true } } },
        { "at a time inside a block", { "--set", "mix=0", "--at", "1.0", "mix=100", "--block", "1000" },
          { { 0.0, 1.0, false }, { 1.0, 2.5, true } } },
        { "in one-sample blocks", { "--set", "mix=0", "--at", "1.0", "mix=100", "--block", "1" }, { { 0.0, 1.0, false }, { 1.0, 2.5, true } } },
        { "an --at at 0 over --set", { "--set", "mix=100", "--at", "0", "mix=0", "--at", "1.0", "mix=100" },
          { { 0.0, 1.0, false }, { 1.0, 2.5, true } } },
        { "the last of one time wins", { "--set", "mix=0", "--at", "1.0", "mix=30", "--at", "1.0", "mix=100" },
          { { 0.0, 1.0, false }, { 1.0, 2.5, true } } },
        { "given out of time order", { "--set", "mix=0", "--at", "1.6", "mix=0", "--at", "0.7", "mix=100" },
          { { 0.0, 0.7, false }, { 0.7, 1.6, true }, { 1.6, 2.5, false } } },
        { "milliseconds", { "--at", "500 ms", "mix=0" }, { { 0.0, 0.5, true }, { 0.5, 2.5, false } } },
    };

    for (const auto& row : rows)
    {
        const auto out = render (row.args, latency);
        ASSERT_EQ (out.size(), dry.size()) << row.name;
        for (const auto& s : row.stretches)
        {
            // A stretch that starts at a change holds its render once the
            // glide is over; it holds the render before it up to the sample
            // where the next change starts.
            const auto start = (size_t) std::max<long> (0, std::lround (s.from * fs) - latency);
            // For a change at 1.0 s the glide starts at 48000 - 2048 = 45952 and is over at 48352,
            // where the comparison begins. The first stretch has no change before it and is
            // compared from sample 0, which also proves that an --at at 0 doesn't glide in.
            const auto from = s.from > 0.0 ? start + (size_t) std::lround (glideSeconds * fs) : 0;
            // A stretch that runs to 2.5 s, the length of the input, has no change after it and is
            // compared to the last sample. The others stop one latency before their end: a change
            // at 1.6 s is heard from 76800 - 2048 = 74752.
            const auto to = s.to < 2.5 ? (size_t) std::lround (s.to * fs) - (size_t) latency : out.size();
            const auto& expected = s.wet ? wet : dry;
            const auto d = largestDifference (out, expected, from, to);
            EXPECT_LT (d.largest, 1.0e-5f) << row.name << ": from " << s.from << " s, not the " << (s.wet ? "wet" : "dry") << " render at sample "
                                           << d.at;
            if (s.from > 0.0)
            {
                // The change is not heard before its sample.
                const auto& before = s.wet ? dry : wet;
                // The 200 samples before the change must still be the old render. A change applied
                // at the start of its block would come up to a block too early and fail here,
                // which is what the row with blocks of 1000 is for.
                EXPECT_LT (largestDifference (out, before, start - 200, start).largest, 1.0e-5f) << row.name << ": changed before "
                                                                                                    << s.from << " s";
                // The other side of the same edge: within 50 samples the glide has covered only
                // about 2 percent of its way, but on this noise that is already well above the
                // tolerance. Together the two checks pin the start of the change down.
                EXPECT_GT (largestDifference (out, before, start, start + 50).largest, 1.0e-4f) << row.name << ": unchanged at "
                                                                                                << s.from << " s";
            }
        }
    }

    // An FFT size given at 0 is the one the render is prepared with, and the
    // output is lined up by its latency.
    const auto small = render ({ "--set", "mix=0", "--at", "0", "fftSize=512" }, latency);
    EXPECT_EQ (latency, 512);
    // The reference was rendered with 2048 samples of latency and this one with 512. They can only
    // agree if each was trimmed by its own latency, so using the wrong one of the two would shift
    // the audio by 1536 samples.
    EXPECT_LT (largestDifference (small, dry, 0, dry.size()).largest, 1.0e-6f) << "the dry output is not lined up with the input";
}
