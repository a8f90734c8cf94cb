// The offline renderer on real files that the tests write themselves: formats,
// latency compensation, echo positions and levels, the tail, and every way a
// command line can go wrong.
#include "ProcessorHarness.h"
#include "RenderJob.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;
using forkline::render::Options;

namespace
{
struct Audio
{
    Signal samples;
    double sampleRate = 0.0;
    juce::String formatName;
    int bits = 0;
};

juce::File scratchDir()
{
    static juce::TemporaryFile dir ("forkline-render-tests");
    if (! dir.getFile().isDirectory())
        dir.getFile().createDirectory();
    return dir.getFile();
}

void writeAudio (const juce::File& file, const Signal& s, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFileName();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    const auto qualities = format->getQualityOptions();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned) s.size(), bits, {},
                                                                               qualities.isEmpty() ? 0 : qualities.size() - 1));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    stream.release();
    juce::AudioBuffer<float> buffer ((int) s.size(), (int) s[0].size());
    for (size_t c = 0; c < s.size(); ++c)
        buffer.copyFrom ((int) c, 0, s[c].data(), (int) s[c].size());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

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
                stream.release();
                reader.reset (r);
            }
    Audio a;
    if (reader == nullptr)
        return a;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    a.samples = makeSignal ((int) reader->numChannels, (int) reader->lengthInSamples);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy_n (buffer.getReadPointer (c), buffer.getNumSamples(), a.samples[(size_t) c].begin());
    a.sampleRate = reader->sampleRate;
    a.formatName = reader->getFormatName();
    a.bits = (int) reader->bitsPerSample;
    return a;
}

Options optionsFor (const juce::File& in, const juce::File& out, juce::StringArray settings, int blockSize = 512)
{
    Options o;
    o.input = in;
    o.output = out;
    o.settings = std::move (settings);
    o.blockSize = blockSize;
    return o;
}

// Every band's value of one kind, as --set arguments.
juce::StringArray allBands (const char* suffix, const juce::String& value)
{
    juce::StringArray s;
    for (int b = 0; b < maxBands; ++b)
        s.add ("band" + juce::String (b) + "_" + suffix + "=" + value);
    return s;
}

juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

ProgramResult runProgram (const juce::StringArray& args)
{
    return forkline::test::runProgram (FORKLINE_RENDER_PROGRAM, args, 60000);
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
    };
    const std::vector<Row> rows {
        { "WAV 16-bit 44.1 kHz stereo", "wav", 16, 44100.0, 2, 512, "2048" },
        { "WAV 24-bit 48 kHz mono, blocks of 1", "wav", 24, 48000.0, 1, 1, "512" },
        { "WAV float 96 kHz stereo, blocks of 4096", "wav", 32, 96000.0, 2, 4096, "4096" },
        { "AIFF 24-bit 44.1 kHz, blocks of 37", "aiff", 24, 44100.0, 2, 37, "1024" },
        { "FLAC 16-bit 48 kHz, blocks of 1000", "flac", 16, 48000.0, 2, 1000, "2048" },
        { "FLAC 24-bit 96 kHz mono, fft by index", "flac", 24, 96000.0, 1, 64, "0" },
    };

    for (const auto& row : rows)
    {
        const auto in = scratchDir().getChildFile (juce::String ("dry-in.") + row.extension);
        const auto out = scratchDir().getChildFile (juce::String ("dry-out.") + row.extension);
        const auto input = noise (row.channels, (int) (row.sampleRate * 0.6), 42u, 0.7f);
        writeAudio (in, input, row.sampleRate, row.bits);
        const auto written = readAudio (in);

        forkline::render::Summary summary;
        const auto error = forkline::render::renderFile (
            optionsFor (in, out, { "mix=0", juce::String ("fftSize=") + row.fftSize }, row.blockSize), {}, &summary);
        ASSERT_EQ (error, "") << row.name;
        const int expectedLatency = juce::String (row.fftSize) == "0" ? 512 : juce::String (row.fftSize).getIntValue();
        EXPECT_EQ (summary.latencySamples, expectedLatency) << row.name;

        const auto result = readAudio (out);
        EXPECT_EQ (result.formatName, written.formatName) << row.name;
        EXPECT_EQ (result.sampleRate, row.sampleRate) << row.name;
        EXPECT_EQ (result.bits, written.bits) << row.name;
        ASSERT_EQ (result.samples.size(), written.samples.size()) << row.name;
        for (size_t c = 0; c < written.samples.size(); ++c)
        {
            ASSERT_EQ (result.samples[c].size(), written.samples[c].size()) << row.name;
            // The framework's integer conversions may move a sample by one
            // step on the way back out; a sample out of place moves it by far more.
            const float step = row.bits == 32 ? 0.0f : 1.0f / (float) (1 << (row.bits - 1));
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
    const std::vector<Row> rows {
        { "free delays", allBands ("delayL", "250") + allBands ("delayR", "400"), 120.0, 250.0, 400.0 },
        { "short delays with the smallest FFT", allBands ("delayL", "30") + allBands ("delayR", "75") + juce::StringArray { "fftSize=512" },
          120.0, 30.0, 75.0 },
        { "left synced to a quarter at 90 BPM",
          juce::StringArray { "syncL=on" } + allBands ("divL", "1/4") + allBands ("delayR", "100"), 90.0, 2.0 / 3.0 * 1000.0, 100.0 },
        { "both synced to an eighth at 150 BPM", juce::StringArray { "syncL=1", "syncR=true" } + allBands ("divL", "1/8") + allBands ("divR", "1/8"),
          150.0, 200.0, 200.0 },
    };

    constexpr double fs = 48000.0;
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
            const auto expected = (size_t) impulseAt + (size_t) std::lround (expectedMs[c] * fs / 1000.0);
            const auto peak = peakIndex (y, 0, y.size());
            EXPECT_NEAR ((double) peak, (double) expected, 0.5 * fs / 1000.0) << row.name << ", channel " << c;

            // The echo carries the impulse's energy (within 1.5 dB) and the
            // output before it holds nothing but the window's spread.
            const double ratio = energy (y, expected - 2048, expected + 2048) / (0.8 * 0.8);
            EXPECT_NEAR (10.0 * std::log10 (ratio), 0.0, 1.5) << row.name << ", channel " << c;
            EXPECT_LT (maxAbs (y, 0, expected - 4096), 1.0e-3f) << row.name << ", channel " << c;
        }
    }
}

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
    const std::vector<Row> rows { { "half", "50", 0.5 }, { "most", "90", 0.9 }, { "none", "0", 0.0 } };
    for (const auto& row : rows)
    {
        const auto out = scratchDir().getChildFile ("feedback-out.flac");
        ASSERT_EQ (forkline::render::renderFile (optionsFor (in, out, juce::StringArray { "mix=100" } + allBands ("delayL", "300")
                                                                          + allBands ("feedback", row.feedback))),
                   "")
            << row.name;
        const auto y = readAudio (out).samples[0];
        const auto first = (size_t) (4410 + 13230), second = first + 13230;
        const double e1 = energy (y, first - 2048, first + 2048), e2 = energy (y, second - 2048, second + 2048);
        ASSERT_GT (e1, 0.1) << row.name;
        EXPECT_NEAR (std::sqrt (e2 / e1), row.expectedRatio, 0.06) << row.name;
        EXPECT_NEAR ((double) peakIndex (y, second - 2048, second + 2048), (double) second, row.expectedRatio > 0 ? 22.0 : 4096.0) << row.name;
    }
}

// --tail keeps rendering for the tail the effect reports; without it the
// output is exactly as long as the input.
TEST (Render, TailAddsTheReportedTail)
{
    constexpr double fs = 48000.0;
    const auto in = scratchDir().getChildFile ("tail-in.wav");
    const int length = (int) fs;
    writeAudio (in, impulse (2, length, length - 4800, 0.5f), fs, 24);
    const auto settings = juce::StringArray { "mix=100", "bands=2" } + allBands ("delayL", "300") + allBands ("delayR", "300")
                          + allBands ("feedback", "50");

    ForklineAudioProcessor reference;
    for (const auto& s : settings)
        ASSERT_EQ (forkline::render::applySetting (reference, s), "");
    const auto tailSamples = (size_t) std::ceil (reference.getTailLengthSeconds() * fs);
    ASSERT_GT (tailSamples, (size_t) fs) << "fixture: the tail should be several echoes long";

    struct Row
    {
        const char* name;
        bool tail;
        size_t expectedLength;
    };
    for (const auto& row : { Row { "without --tail", false, (size_t) length }, Row { "with --tail", true, (size_t) length + tailSamples } })
    {
        const auto out = scratchDir().getChildFile ("tail-out.wav");
        auto options = optionsFor (in, out, settings);
        options.tail = row.tail;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto y = readAudio (out).samples;
        EXPECT_EQ (y[0].size(), row.expectedLength) << row.name;
        if (row.tail)
        {
            // The first three echoes after the input's end are all there.
            for (int k = 1; k <= 3; ++k)
            {
                const auto at = (size_t) (length - 4800 + k * 14400);
                EXPECT_GT (maxAbs (y[0], at - 200, at + 200), 0.5f * 0.5f * std::pow (0.5f, (float) k)) << row.name << ", echo " << k;
            }
        }
    }
}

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
        const auto source = readAudio (in);
        ASSERT_EQ (forkline::render::renderFile (optionsFor (in, out, { "mix=0" })), "") << row.name;

        const auto result = readAudio (out);
        EXPECT_EQ (result.formatName, row.expectedFormat) << row.name;
        EXPECT_EQ (result.sampleRate, row.sampleRate) << row.name;
        ASSERT_EQ (result.samples.size(), 2u) << row.name;
        ASSERT_EQ (result.samples[0].size(), source.samples[0].size()) << row.name;
        double err = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < source.samples[c].size(); ++i)
                err = std::max (err, (double) std::abs (result.samples[c][i] - source.samples[c][i]));
        EXPECT_LT (err, row.lossy ? 0.05 : 1.0e-6) << row.name;
    }
}

TEST (Render, StateFileIsLoadedBeforeTheSettings)
{
    constexpr double fs = 44100.0;
    const auto in = scratchDir().getChildFile ("state-in.wav");
    const auto input = noise (2, (int) (fs * 0.5), 5u);
    writeAudio (in, input, fs, 32);

    // A state with the mix at 0: the output is the input.
    ForklineAudioProcessor p;
    ASSERT_EQ (forkline::render::applySetting (p, "mix=0"), "");
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto stateFile = scratchDir().getChildFile ("dry.state");
    ASSERT_TRUE (stateFile.replaceWithData (blob.getData(), blob.getSize()));

    struct Row
    {
        const char* name;
        juce::StringArray settings;
        bool expectDry;
    };
    for (const auto& row : { Row { "state alone", {}, true }, Row { "a later --set wins", { "mix=100" }, false } })
    {
        const auto out = scratchDir().getChildFile ("state-out.wav");
        auto options = optionsFor (in, out, row.settings);
        options.stateFile = stateFile;
        ASSERT_EQ (forkline::render::renderFile (options), "") << row.name;
        const auto y = readAudio (out).samples;
        EXPECT_EQ (y[0] == input[0] && y[1] == input[1], row.expectDry) << row.name;
    }
}

TEST (Render, SettingsAreReadInTheirOwnUnits)
{
    struct Row
    {
        const char* assignment;
        juce::String id;
        float expected; // raw value, or the error's key words when it fails
        const char* error;
    };
    const std::vector<Row> rows {
        { "mix=50", ids::mix, 50.0f, nullptr },
        { "band3_delayL=400", ids::bandValue (3, kindDelayL), 400.0f, nullptr },
        { " lowCut = 120.5 ", ids::lowCut, 120.5f, nullptr },
        { "fftSize=1024", ids::fftSize, 1.0f, nullptr },
        { "fftSize=3", ids::fftSize, 3.0f, nullptr },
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
        { "mix=50%", {}, 0.0f, "is not a number" },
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
        ForklineAudioProcessor p;
        const auto error = forkline::render::applySetting (p, row.assignment);
        if (row.error == nullptr)
        {
            EXPECT_EQ (error, "") << row.assignment;
            EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (row.id)->load(), row.expected) << row.assignment;
        }
        else
        {
            EXPECT_TRUE (error.contains (row.error)) << row.assignment << " gave: " << error;
        }
    }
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
    const auto quad = dir.getChildFile ("quad.wav");
    writeAudio (quad, makeSignal (4, 100, 0.1f), 48000.0, 16);
    const auto out = dir.getChildFile ("out.wav");
    const juce::String previous = "an earlier, good render";

    const auto g = good.getFullPathName(), o = out.getFullPathName();
    struct Row
    {
        const char* name;
        juce::StringArray args;
        const char* message;
    };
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
        { "unknown option", { g, o, "--wet" }, "unknown option '--wet'" },
        { "one file only", { g }, "expected an input and an output file" },
        { "three files", { g, o, o }, "unexpected argument" },
        { "option without its value", { g, o, "--tempo" }, "--tempo needs a tempo" },
        { "tempo not a number", { g, o, "--tempo", "fast" }, "is not a tempo" },
        { "tempo zero", { g, o, "--tempo", "0" }, "is not a tempo" },
        { "block size zero", { g, o, "--block", "0" }, "is not a whole number from 1" },
        { "block size fractional", { g, o, "--block", "2.5" }, "is not a whole number" },
    };

    for (const auto& row : rows)
    {
        ASSERT_TRUE (out.replaceWithText (previous));
        const auto r = runProgram (row.args);
        EXPECT_EQ (r.exitCode, 2) << row.name << ": " << r.output;
        EXPECT_TRUE (r.output.startsWith ("forkline-render: ")) << row.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (row.message)) << row.name << ": " << r.output;
        EXPECT_EQ (r.output.indexOfChar ('\n'), r.output.length() - 1) << row.name << ": not one line: " << r.output;
        EXPECT_EQ (out.loadFileAsString(), previous) << row.name;
        const auto leftovers = dir.findChildFiles (juce::File::findFiles, false, "*temp*");
        EXPECT_TRUE (leftovers.isEmpty()) << row.name << ": left " << leftovers[0].getFileName();
    }
}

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
    const auto r = runProgram ({ in.getFullPathName(), out.getFullPathName(), "--set", "mix=40", "--tempo", "97.5", "--block", "333" });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.output, "") << "took " << seconds << " s";
    const auto result = readAudio (out);
    ASSERT_EQ (result.samples.size(), 2u);
    EXPECT_EQ (result.samples[0].size(), (size_t) 48000 * 20);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
}

TEST (RenderProgram, HelpListsEveryOption)
{
    const auto r = runProgram ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    for (const auto* option : { "IN", "OUT", "--state FILE", "--set ID=VALUE", "--tempo BPM", "--block N", "--tail", "--help", ".flac", ".ogg" })
        EXPECT_TRUE (r.output.contains (option)) << option;
}

// On a terminal a render that takes more than a second draws a bar on stderr
// (run here under a pseudo-terminal made by `script`) and clears it at the end.
TEST (RenderProgram, ProgressBarAppearsOnATerminal)
{
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "needs util-linux's script for a pseudo-terminal";

    const auto dir = scratchDir().getChildFile ("progress");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("long.wav");
    writeAudio (in, noise (2, 48000 * 20, 4u, 0.3f), 48000.0, 16);
    const auto out = dir.getChildFile ("out.wav");

    // Blocks of one sample make the render take several seconds.
    const auto command = juce::String (FORKLINE_RENDER_PROGRAM) + " " + in.getFullPathName().quoted() + " "
                         + out.getFullPathName().quoted() + " --block 1";
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/script", "-q", "-e", "-c", command, "/dev/null" }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[#")) << output.substring (0, 200);
    EXPECT_TRUE (output.contains ("%")) << output.substring (0, 200);
    EXPECT_TRUE (out.existsAsFile());
}
