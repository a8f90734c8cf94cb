#include "RenderJob.h"
#include "AiffFloatWriter.h"
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace forkline::render
{
namespace
{
// Numbers on the command line must be numbers: no trailing text, no "abc" read as 0.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return {};
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    if (end != s.c_str() + s.size() || ! std::isfinite (v))
        return {};
    return v;
}

juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

juce::String formatNumber (float v)
{
    // Three decimals leave a '.' that stops the trimming of zeros.
    return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

struct FixedTempoPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0, sampleRate = 44100.0;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        info.setPpqPosition ((double) position / sampleRate * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }
};

// The length a WAV or AIFF header claims is taken on trust by the reader; a
// damaged or lying header (a data chunk of 4 GB in a file of a few kB) would
// have us render gigabytes of silence. Uncompressed audio cannot hold more
// frames than the file has bytes for.
juce::int64 playableLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    auto length = std::max<juce::int64> (0, reader.lengthInSamples);
    const auto name = reader.getFormatName();
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    if ((name.startsWith ("WAV") || name.startsWith ("AIFF")) && bytesPerFrame > 0)
        length = std::min (length, file.getSize() / bytesPerFrame);
    return length;
}

// An input piped in on standard input is copied to a temporary file first, so
// that it can be read like any other file (the readers need to seek).
juce::String spoolStandardInput (const juce::File& destination)
{
    if (isatty (STDIN_FILENO) != 0)
        return "standard input is a terminal, not audio: pipe a WAV file into it or name a file";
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
            if (errno == EINTR)
                continue;
            return juce::String ("cannot read standard input: ") + juce::String (std::strerror (errno));
        }
        if (! out.write (chunk.data(), (size_t) n))
            return "cannot store standard input in " + quoted (destination.getFullPathName()) + " (disk full?)";
    }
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
        for (int done = 0; done < n;)
        {
            const auto w = ::write (STDOUT_FILENO, chunk.data() + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return juce::String ("cannot write to standard output: ") + juce::String (std::strerror (errno));
            done += (int) w;
        }
    }
    return {};
}

bool isAiff (juce::AudioFormat& format) { return dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr; }

struct SampleFormatChoice
{
    int bits = 0;
    bool integer = true;
    juce::String error;
};

// The bit depth to write: what --bits asked for if the format can hold it,
// otherwise float for WAV and AIFF (nothing is clipped or rounded) and the
// input's depth for FLAC, which has no float samples.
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

// Writes blocks to a file and measures them on the way: the highest peak, and
// the samples an integer format will clip to full scale.
struct MeteredWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    float peak = 0.0f;
    juce::int64 beyondFullScale = 0, length = 0;

    bool write (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c, start);
            for (int i = 0; i < count; ++i)
            {
                const float a = std::abs (x[i]);
                peak = std::max (peak, a);
                beyondFullScale += a > 1.0f ? 1 : 0;
            }
        }
        length += count;
        return writer->writeFromAudioSampleBuffer (buffer, start, count);
    }
};

juce::String openWriter (MeteredWriter& target, juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels,
                         int bits, const juce::StringPairArray& metadata)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return "cannot write " + quoted (file.getFullPathName()) + ": " + stream->getStatus().getErrorMessage();
    const auto qualities = format.getQualityOptions();
    if (isAiff (format) && bits == 32)
        target.writer = std::make_unique<AiffFloatWriter> (stream.get(), sampleRate, (unsigned int) channels);
    else
        target.writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, metadata,
                                                     qualities.isEmpty() ? 0 : qualities.size() - 1));
    if (target.writer == nullptr)
        return format.getFormatName() + " cannot store this audio (" + juce::String (channels) + " channels, " + juce::String (sampleRate)
               + " Hz, " + juce::String (bits) + " bits)";
    stream.release(); // now owned by the writer
    return {};
}

using BlockSink = std::function<bool (const juce::AudioBuffer<float>&, int start, int count)>;

// Holds back the quiet output after the input's end until it is known whether
// another echo follows: an echo can arrive up to the longest delay after the
// last one, so only a quiet stretch longer than that (plus the window's spread)
// ends the tail. The file then ends one FFT length after the last sample above
// the quiet level.
class TailGate
{
public:
    TailGate (int channels, juce::int64 inputLength, int fftSize, double sampleRate, int blockSize)
        : inputEnd (inputLength), keep (fftSize),
          quietNeeded ((juce::int64) std::ceil (maxDelayMs / 1000.0 * sampleRate) + 2 * (juce::int64) fftSize),
          held (channels, (int) quietNeeded + blockSize)
    {
    }

    // Passes output samples [position, position + count) on; returns false when
    // the sink failed. After it, finished() tells whether the tail has ended.
    bool push (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position, const BlockSink& sink)
    {
        // Up to the input's end everything is written as it comes.
        const int direct = (int) juce::jlimit<juce::int64> (0, count, inputEnd - position);
        if (direct > 0 && ! sink (block, start, direct))
            return false;
        noteLoud (block, start, direct, position);
        if (direct == count)
            return true;

        const int from = start + direct, n = count - direct;
        const auto before = lastLoud;
        noteLoud (block, from, n, position + direct);
        if (lastLoud != before)
        {
            // A new echo: everything held back belongs to the file.
            if (heldCount > 0 && ! sink (held, 0, heldCount))
                return false;
            const int loudEnd = (int) (lastLoud + 1 - (position + direct));
            if (! sink (block, from, loudEnd))
                return false;
            heldCount = 0;
            hold (block, from + loudEnd, n - loudEnd);
        }
        else
        {
            hold (block, from, n);
        }
        return true;
    }

    bool finished() const { return heldCount >= quietNeeded; }

    // Writes what the file keeps of the held-back output: up to one FFT length
    // after the last sample above the quiet level, or all of it when the
    // render stopped at its cap before the tail died away.
    bool flush (const BlockSink& sink)
    {
        const int count = finished() ? (int) juce::jlimit<juce::int64> (0, heldCount, lastLoud + 1 + keep - heldFrom())
                                     : heldCount;
        return count <= 0 || sink (held, 0, count);
    }

private:
    juce::int64 heldFrom() const { return std::max (inputEnd, lastLoud + 1); }

    void noteLoud (const juce::AudioBuffer<float>& block, int start, int count, juce::int64 position)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* x = block.getReadPointer (c, start);
            for (int i = count - 1; i >= 0 && position + i > lastLoud; --i)
                if (std::abs (x[i]) >= quietLevel)
                {
                    lastLoud = position + i;
                    break;
                }
        }
    }

    void hold (const juce::AudioBuffer<float>& block, int start, int count)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            held.copyFrom (c, heldCount, block, c, start, count);
        heldCount += count;
    }

    const juce::int64 inputEnd;
    const int keep;
    const juce::int64 quietNeeded;
    juce::AudioBuffer<float> held;
    int heldCount = 0;
    juce::int64 lastLoud = -1;
};
} // namespace

// The formats this build reads and writes (the Windows build leaves out FLAC
// and Ogg Vorbis).
#if JUCE_USE_FLAC && JUCE_USE_OGGVORBIS
 #define FORKLINE_RENDER_FORMATS "WAV, AIFF, FLAC or Ogg Vorbis"
 #define FORKLINE_RENDER_EXTENSIONS "(.wav, .aif, .aiff, .flac, .ogg)"
#else
 #define FORKLINE_RENDER_FORMATS "WAV or AIFF"
 #define FORKLINE_RENDER_EXTENSIONS "(.wav, .aif, .aiff)"
#endif

juce::String usage()
{
    return "Usage: forkline-render [OPTION]... IN OUT\n"
           "  or:  forkline-render --list-params\n"
           "Runs an audio file through the Forkline effect and writes the result.\n"
           "\n"
           "  IN                 a " FORKLINE_RENDER_FORMATS " file, mono or stereo;\n"
           "                     - reads it from standard input\n"
           "  OUT                the file to write, at the input's sample rate; its extension\n"
           "                     " FORKLINE_RENDER_EXTENSIONS " picks the format, and\n"
           "                     without one the input's format is used; - writes a WAV\n"
           "                     file to standard output\n"
           "  --state FILE       load a saved state first (as the app's \"Save current state...\" writes)\n"
           "  --set ID=VALUE     set a parameter in its own unit after the state, e.g.\n"
           "                     --set mix=50 --set band3_delayL=400 --set fftSize=1024;\n"
           "                     choices take a name or an index, switches on/off; repeatable;\n"
           "                     --list-params shows every ID with its range\n"
           "  --solo BAND[,BAND...]\n"
           "                     hear only these bands, as the editor's solo boxes do;\n"
           "                     bands count from 0 (the lowest) to the band count - 1\n"
           "  --bits 16|24|32f   output samples: 16- or 24-bit integer, or 32-bit float;\n"
           "                     by default 32f for WAV and AIFF, and the input's depth\n"
           "                     (16 or 24) for FLAC\n"
           "  --normalize        scale the output so that its highest peak is at -1 dBFS\n"
           "  --tempo BPM        host tempo for synced delays and LFOs (default 120)\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --tail             keep rendering after the input ends until the output has\n"
           "                     died away below -100 dBFS (at most the effect's reported\n"
           "                     tail plus 10 seconds); the file ends one FFT length\n"
           "                     after the last sound\n"
           "  --list-params      print every parameter, one per line, tab-separated: ID,\n"
           "                     name, unit, minimum, maximum, default, choices\n"
           "  --help             show this help and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "The output is lined up with the input (the effect's latency is compensated).\n"
           "When a 16- or 24-bit output clips, one warning line on standard error gives\n"
           "the number of clipped samples and the peak; the render still completes.\n"
           "Progress is shown on standard error only when it is a terminal.\n"
           "Errors print one line and exit with status 2; OUT is then left untouched.\n"
           "\n"
           "Example: forkline-render in.wav - --set mix=40 --solo 3 --bits 24 | aplay\n";
}

juce::String versionText()
{
    return juce::String ("forkline-render ") + JucePlugin_VersionString + "\n";
}

juce::String parameterList()
{
    juce::String out;
    for (const auto& info : parameterTable())
    {
        juce::String minimum, maximum, fallback, choices;
        switch (info.type)
        {
            case ParamType::choice:
                minimum = info.choices[0];
                maximum = info.choices[info.choices.size() - 1];
                fallback = info.choices[(int) info.defaultValue];
                choices = info.choices.joinIntoString (",");
                break;
            case ParamType::boolean:
                minimum = "off";
                maximum = "on";
                fallback = info.defaultValue >= 0.5f ? "on" : "off";
                choices = "off,on";
                break;
            case ParamType::floatStepped:
            case ParamType::floatLog:
                minimum = formatNumber (info.minValue);
                maximum = formatNumber (info.maxValue);
                fallback = formatNumber (info.defaultValue);
                break;
        }
        out << juce::StringArray { info.id, info.name, info.label, minimum, maximum, fallback, choices }.joinIntoString ("\t") << "\n";
    }
    return out;
}

ParsedArguments parseArguments (const juce::StringArray& args)
{
    ParsedArguments result;
    auto& o = result.options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto needValue = [&] (const char* what) -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                result.error = a + " needs " + what;
                return {};
            }
            return args[++i];
        };

        if (a == "--help" || a == "-h")
        {
            o.help = true;
            return result;
        }
        if (a == "--version")
        {
            o.version = true;
            return result;
        }
        if (a == "--list-params")
        {
            if (args.size() > 1)
            {
                result.error = "--list-params takes no other arguments";
                return result;
            }
            o.listParams = true;
            return result;
        }
        if (a == "--tail")
        {
            o.tail = true;
        }
        else if (a == "--normalize")
        {
            o.normalize = true;
        }
        else if (a == "--state")
        {
            const auto v = needValue ("a file");
            if (! v)
                return result;
            o.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
        }
        else if (a == "--set")
        {
            const auto v = needValue ("ID=VALUE");
            if (! v)
                return result;
            o.settings.add (*v);
        }
        else if (a == "--solo")
        {
            const auto v = needValue ("a band number or a list like 2,5");
            if (! v)
                return result;
            const auto bands = juce::StringArray::fromTokens (*v, ",", {});
            for (const auto& band : bands)
            {
                const auto n = parseNumber (band);
                if (! n || *n != std::floor (*n) || *n < 0.0 || *n >= maxBands)
                {
                    result.error = "--solo " + quoted (*v) + " is not a list of band numbers from 0 to " + juce::String (maxBands - 1)
                                   + " (e.g. 3 or 2,5)";
                    return result;
                }
                o.soloBands.push_back ((int) *n);
            }
        }
        else if (a == "--bits")
        {
            const auto v = needValue ("16, 24 or 32f");
            if (! v)
                return result;
            if (*v == "16")
                o.sampleFormat = SampleFormat::int16;
            else if (*v == "24")
                o.sampleFormat = SampleFormat::int24;
            else if (*v == "32f")
                o.sampleFormat = SampleFormat::float32;
            else
            {
                result.error = "--bits " + quoted (*v) + " is not 16, 24 or 32f";
                return result;
            }
        }
        else if (a == "--tempo")
        {
            const auto v = needValue ("a tempo in BPM");
            if (! v)
                return result;
            const auto bpm = parseNumber (*v);
            if (! bpm || *bpm <= 0.0 || *bpm > 1000.0)
            {
                result.error = "--tempo " + quoted (*v) + " is not a tempo between 0 and 1000 BPM";
                return result;
            }
            o.tempo = *bpm;
        }
        else if (a == "--block")
        {
            const auto v = needValue ("a block size");
            if (! v)
                return result;
            const auto n = parseNumber (*v);
            if (! n || *n != std::floor (*n) || *n < 1.0 || *n > maxBlockSize)
            {
                result.error = "--block " + quoted (*v) + " is not a whole number from 1 to " + juce::String (maxBlockSize);
                return result;
            }
            o.blockSize = (int) *n;
        }
        else if (a.startsWith ("-") && a.length() > 1)
        {
            result.error = "unknown option " + quoted (a) + " (see --help)";
            return result;
        }
        else
        {
            positional.add (a);
        }
    }

    if (positional.size() != 2)
    {
        result.error = positional.size() < 2 ? "expected an input and an output file (see --help)"
                                             : "unexpected argument " + quoted (positional[2]) + " (see --help)";
        return result;
    }
    o.inputFromStdin = positional[0] == "-";
    o.outputToStdout = positional[1] == "-";
    if (! o.inputFromStdin)
        o.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    if (! o.outputToStdout)
        o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return result;
}

juce::String applySetting (ForklineAudioProcessor& processor, const juce::String& assignment)
{
    const auto eq = assignment.indexOfChar ('=');
    if (eq <= 0)
        return "--set expects ID=VALUE, got " + quoted (assignment);
    const auto id = assignment.substring (0, eq).trim();
    const auto text = assignment.substring (eq + 1).trim();

    const auto& table = parameterTable();
    const auto info = std::find_if (table.begin(), table.end(), [&] (const ParameterInfo& s) { return s.id == id; });
    auto* param = processor.parameters.getParameter (id);
    if (info == table.end() || param == nullptr)
        return "unknown parameter ID " + quoted (id);

    float value = 0.0f;
    switch (info->type)
    {
        case ParamType::choice:
        {
            const int named = info->choices.indexOf (text, true);
            const auto index = parseNumber (text);
            if (named >= 0)
                value = (float) named;
            else if (index && *index == std::floor (*index) && *index >= 0 && *index < info->choices.size())
                value = (float) *index;
            else
                return "value " + quoted (text) + " for " + id + " is not one of " + info->choices.joinIntoString (", ")
                       + " (or an index 0 to " + juce::String (info->choices.size() - 1) + ")";
            break;
        }
        case ParamType::boolean:
        {
            const auto t = text.toLowerCase();
            if (t == "on" || t == "true" || t == "yes" || t == "1")
                value = 1.0f;
            else if (t == "off" || t == "false" || t == "no" || t == "0")
                value = 0.0f;
            else
                return "value " + quoted (text) + " for " + id + " is not on or off";
            break;
        }
        case ParamType::floatStepped:
        case ParamType::floatLog:
        {
            const auto v = parseNumber (text);
            if (! v)
                return "value " + quoted (text) + " for " + id + " is not a number";
            // Compared as the parameter stores it, so that a range end written in
            // decimals (0.05) is inside the range it names.
            if ((float) *v < info->minValue || (float) *v > info->maxValue)
                return "value " + quoted (text) + " for " + id + " is out of range (" + formatNumber (info->minValue)
                       + " to " + formatNumber (info->maxValue) + (info->label.isNotEmpty() ? " " + info->label : juce::String()) + ")";
            value = (float) *v;
            break;
        }
    }

    param->setValueNotifyingHost (param->convertTo0to1 (value));
    return {};
}

juce::String clipWarning (const Summary& s)
{
    if (s.clippedSamples <= 0)
        return {};
    const auto peakDb = juce::String (20.0 * std::log10 ((double) s.peak), 1);
    return "warning: " + juce::String (s.clippedSamples) + " samples clipped in the " + juce::String (s.bits)
           + "-bit output (peak " + (s.peak > 1.0f ? "+" : "") + peakDb + " dBFS); use --normalize or --bits 32f to keep them";
}

juce::String renderFile (const Options& options, const std::function<void (double)>& progress, Summary* summary)
{
    const auto& out = options.output;
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // Standard input is kept in a temporary file for the length of the render.
    std::optional<juce::TemporaryFile> spooled;
    juce::File in = options.input;
    juce::String inName = quoted (in.getFullPathName());
    if (options.inputFromStdin)
    {
        spooled.emplace (tempFolder.getChildFile ("forkline-render-input"));
        in = spooled->getFile();
        inName = "standard input";
        if (auto error = spoolStandardInput (in); error.isNotEmpty())
            return error;
    }
    else
    {
        if (! in.existsAsFile())
            return "cannot read " + inName + ": no such file";
        juce::FileInputStream probe (in);
        if (probe.failedToOpen())
            return "cannot read " + inName + ": " + probe.getStatus().getErrorMessage();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Without an extension to go by (standard input), every format is tried.
    std::unique_ptr<juce::AudioFormatReader> reader (options.inputFromStdin
                                                         ? formats.createReaderFor (std::make_unique<juce::FileInputStream> (in))
                                                         : formats.createReaderFor (in));
    if (reader == nullptr)
        return (options.inputFromStdin ? juce::String ("standard input") : inName) + " is not a " FORKLINE_RENDER_FORMATS " file";
    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return inName + " has " + juce::String (channels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return inName + " has an unusable sample rate (" + juce::String (sampleRate) + " Hz)";

    juce::AudioFormat* format = nullptr;
    if (options.outputToStdout)
    {
        format = formats.findFormatForFileExtension (".wav");
    }
    else if (out.getFileExtension().isEmpty())
    {
        for (auto* f : formats)
            if (f->getFormatName() == reader->getFormatName())
                format = f;
    }
    else
    {
        format = formats.findFormatForFileExtension (out.getFileExtension());
    }
    if (format == nullptr)
        return "unsupported output format " + quoted (out.getFileExtension()) + " (use .wav, .aif, .aiff, .flac or .ogg)";
    if (! format->getPossibleSampleRates().contains ((int) sampleRate) && ! format->getPossibleSampleRates().isEmpty())
        return format->getFormatName() + " cannot store " + juce::String (sampleRate) + " Hz audio";
    const auto sampleFormat = chooseSampleFormat (*format, *reader, options.sampleFormat);
    if (sampleFormat.error.isNotEmpty())
        return sampleFormat.error;
    if (! options.outputToStdout)
    {
        if (! out.getParentDirectory().isDirectory())
            return "cannot write " + quoted (out.getFullPathName()) + ": the folder does not exist";
        if (out.isDirectory())
            return "cannot write " + quoted (out.getFullPathName()) + ": it is a folder";
    }

    // The processor, set up as a host would before starting playback.
    auto processor = std::make_unique<ForklineAudioProcessor>();
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        if (! processor->setBusesLayout (layout))
            return "the effect cannot run with " + juce::String (channels) + " channels";
    }

    if (options.stateFile)
    {
        const auto& stateFile = *options.stateFile;
        juce::MemoryBlock blob;
        if (! stateFile.existsAsFile())
            return "cannot read state " + quoted (stateFile.getFullPathName()) + ": no such file";
        if (! stateFile.loadFileAsData (blob))
            return "cannot read state " + quoted (stateFile.getFullPathName());
        const int before = processor->getSharedState().controls.shapeVersion.load();
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        if (processor->getSharedState().controls.shapeVersion.load() == before)
            return quoted (stateFile.getFullPathName()) + " is not a Forkline state";
    }
    for (const auto& s : options.settings)
        if (auto error = applySetting (*processor, s); error.isNotEmpty())
            return error;

    // The solo boxes can only reach the bands there are, so neither can --solo.
    uint32_t soloMask = 0;
    for (const auto band : options.soloBands)
    {
        if (band >= processor->getBandValues().getNumBands())
            return "--solo band " + juce::String (band) + " is outside the " + juce::String (processor->getBandValues().getNumBands()) + " bands (0 to "
                   + juce::String (processor->getBandValues().getNumBands() - 1) + ")";
        soloMask |= 1u << band;
    }
    processor->getSharedState().controls.bandSoloMask.store (soloMask);

    FixedTempoPlayHead playHead;
    playHead.bpm = options.tempo;
    playHead.sampleRate = sampleRate;
    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);

    const int latency = processor->getLatencySamples();
    const juce::int64 inputLength = playableLength (*reader, in);
    // With --tail the render goes on until the output dies away, but never
    // longer than the reported tail plus ten seconds (a feedback near 95 % can
    // take minutes to reach -100 dBFS).
    const juce::int64 outputLimit = inputLength
                                    + (options.tail ? (juce::int64) std::ceil ((processor->getTailLengthSeconds() + 10.0) * sampleRate) : 0);
    const juce::int64 totalToProcess = outputLimit + latency;

    // Written beside the target (or in the temporary folder for standard
    // output) and moved into place only once complete.
    std::optional<juce::TemporaryFile> temp;
    if (options.outputToStdout)
        temp.emplace (tempFolder.getChildFile ("forkline-render-output.wav"));
    else
        temp.emplace (out);
    const auto outName = options.outputToStdout ? juce::String ("standard output") : quoted (out.getFullPathName());

    MeteredWriter final;
    if (auto error = openWriter (final, *format, temp->getFile(), sampleRate, channels, sampleFormat.bits, reader->metadataValues);
        error.isNotEmpty())
        return error;

    // --normalize needs the whole render's peak before it writes a sample, so
    // the render goes to a float file first and is scaled on the way out.
    std::optional<juce::TemporaryFile> unscaled;
    MeteredWriter first;
    if (options.normalize)
    {
        unscaled.emplace (tempFolder.getChildFile ("forkline-render-unscaled.wav"));
        juce::WavAudioFormat wav;
        if (auto error = openWriter (first, wav, unscaled->getFile(), sampleRate, channels, 32, {}); error.isNotEmpty())
            return error;
    }
    auto& renderTarget = options.normalize ? first : final;
    const BlockSink sink = [&renderTarget] (const juce::AudioBuffer<float>& b, int start, int count)
    { return renderTarget.write (b, start, count); };
    const auto writeFailed = [&] { return "cannot write " + outName + " (disk full?)"; };

    TailGate gate (channels, inputLength, latency, sampleRate, options.blockSize);
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0;
    while (processed < totalToProcess && ! gate.finished())
    {
        const int n = (int) std::min<juce::int64> (options.blockSize, totalToProcess - processed);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        if (processed < inputLength)
        {
            const int fromFile = (int) std::min<juce::int64> (n, inputLength - processed);
            if (! reader->read (&buffer, 0, fromFile, processed, true, channels > 1))
                return "cannot read " + inName + " at sample " + juce::String (processed);
        }

        playHead.position = processed;
        processor->processBlock (buffer, midi);

        // The first `latency` samples out are the effect filling up: drop them.
        const juce::int64 skip = std::max<juce::int64> (0, latency - processed);
        if (skip < n && ! gate.push (buffer, (int) skip, n - (int) skip, processed + skip - latency, sink))
            return writeFailed();

        processed += n;
        if (progress)
            progress ((double) processed / (double) totalToProcess);
    }
    processor->releaseResources();
    if (! gate.flush (sink))
        return writeFailed();

    if (options.normalize)
    {
        first.writer.reset();
        std::unique_ptr<juce::AudioFormatReader> back (formats.createReaderFor (unscaled->getFile()));
        if (back == nullptr)
            return "cannot read back the render from " + quoted (unscaled->getFile().getFullPathName());
        const float gain = first.peak > 0.0f ? normalizedPeak / first.peak : 1.0f;
        constexpr int chunk = 1 << 16;
        juce::AudioBuffer<float> scaled (channels, chunk);
        for (juce::int64 pos = 0; pos < back->lengthInSamples; pos += chunk)
        {
            const int n = (int) std::min<juce::int64> (chunk, back->lengthInSamples - pos);
            if (! back->read (&scaled, 0, n, pos, true, channels > 1))
                return "cannot read back the render from " + quoted (unscaled->getFile().getFullPathName());
            scaled.applyGain (0, n, gain);
            if (! final.write (scaled, 0, n))
                return writeFailed();
        }
    }

    const auto written = final.length;
    final.writer.reset(); // finishes the file's header
    if (options.outputToStdout)
    {
        if (auto error = copyToStandardOutput (temp->getFile()); error.isNotEmpty())
            return error;
    }
    else if (! temp->overwriteTargetFileWithTemporary())
    {
        return "cannot write " + outName;
    }

    if (summary != nullptr)
        *summary = { sampleRate,        channels,           inputLength,     written,
                     latency,           format->getFormatName(), sampleFormat.bits, sampleFormat.integer,
                     final.peak,        sampleFormat.integer ? final.beyondFullScale : 0 };
    return {};
}
} // namespace forkline::render
