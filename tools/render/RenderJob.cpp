#include "RenderJob.h"
#include <cmath>
#include <cstdlib>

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

int chooseBitDepth (juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    const auto depths = format.getPossibleBitDepths();
    if (depths.contains ((int) reader.bitsPerSample))
        return (int) reader.bitsPerSample;
    if (reader.usesFloatingPointData && depths.contains (32))
        return 32;
    int best = 0;
    for (auto d : depths)
        if (d <= 24)
            best = std::max (best, d);
    return best > 0 ? best : (depths.isEmpty() ? 16 : depths.getLast());
}
} // namespace

juce::String usage()
{
    return "Usage: forkline-render IN OUT [options]\n"
           "Runs an audio file through the Forkline effect and writes the result.\n"
           "\n"
           "  IN                 a WAV, AIFF, FLAC or Ogg Vorbis file, mono or stereo\n"
           "  OUT                the file to write, at the input's sample rate; its extension\n"
           "                     (.wav, .aif, .aiff, .flac, .ogg) picks the format, and\n"
           "                     without one the input's format is used\n"
           "  --state FILE       load a saved state first (as the app's \"Save current state...\" writes)\n"
           "  --set ID=VALUE     set a parameter in its own unit after the state, e.g.\n"
           "                     --set mix=50 --set band3_delayL=400 --set fftSize=1024;\n"
           "                     choices take a name or an index, switches on/off; repeatable\n"
           "  --tempo BPM        host tempo for synced delays and LFOs (default 120)\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --tail             keep rendering after the input ends for the effect's tail\n"
           "  --help             show this help\n"
           "\n"
           "The output is lined up with the input (the effect's latency is compensated).\n"
           "Errors print one line and exit with status 2; OUT is then left untouched.\n";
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
        if (a == "--tail")
        {
            o.tail = true;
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
    o.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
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
            if (*v < info->minValue || *v > info->maxValue)
                return "value " + quoted (text) + " for " + id + " is out of range (" + formatNumber (info->minValue)
                       + " to " + formatNumber (info->maxValue) + (info->label.isNotEmpty() ? " " + info->label : juce::String()) + ")";
            value = (float) *v;
            break;
        }
    }

    param->setValueNotifyingHost (param->convertTo0to1 (value));
    return {};
}

juce::String renderFile (const Options& options, const std::function<void (double)>& progress, Summary* summary)
{
    const auto& in = options.input;
    const auto& out = options.output;

    if (! in.existsAsFile())
        return "cannot read " + quoted (in.getFullPathName()) + ": no such file";
    {
        juce::FileInputStream probe (in);
        if (probe.failedToOpen())
            return "cannot read " + quoted (in.getFullPathName()) + ": " + probe.getStatus().getErrorMessage();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    if (reader == nullptr)
        return quoted (in.getFullPathName()) + " is not a WAV, AIFF, FLAC or Ogg Vorbis file";
    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return quoted (in.getFullPathName()) + " has " + juce::String (channels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return quoted (in.getFullPathName()) + " has an unusable sample rate (" + juce::String (sampleRate) + " Hz)";

    juce::AudioFormat* format = nullptr;
    if (out.getFileExtension().isEmpty())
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
    if (! out.getParentDirectory().isDirectory())
        return "cannot write " + quoted (out.getFullPathName()) + ": the folder does not exist";
    if (out.isDirectory())
        return "cannot write " + quoted (out.getFullPathName()) + ": it is a folder";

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
        const int before = processor->shapeVersion.load();
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        if (processor->shapeVersion.load() == before)
            return quoted (stateFile.getFullPathName()) + " is not a Forkline state";
    }
    for (const auto& s : options.settings)
        if (auto error = applySetting (*processor, s); error.isNotEmpty())
            return error;

    FixedTempoPlayHead playHead;
    playHead.bpm = options.tempo;
    playHead.sampleRate = sampleRate;
    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);

    const int latency = processor->getLatencySamples();
    const juce::int64 inputLength = playableLength (*reader, in);
    const juce::int64 tailLength = options.tail ? (juce::int64) std::ceil (processor->getTailLengthSeconds() * sampleRate) : 0;
    const juce::int64 outputLength = inputLength + tailLength;
    const juce::int64 totalToProcess = outputLength + latency;

    // Written beside the target and moved into place only once complete.
    juce::TemporaryFile temp (out);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (stream->failedToOpen())
            return "cannot write " + quoted (out.getFullPathName()) + ": " + stream->getStatus().getErrorMessage();
        const auto qualities = format->getQualityOptions();
        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                               chooseBitDepth (*format, *reader), reader->metadataValues,
                                               qualities.isEmpty() ? 0 : qualities.size() - 1));
        if (writer == nullptr)
            return format->getFormatName() + " cannot store this audio (" + juce::String (channels) + " channels, "
                   + juce::String (sampleRate) + " Hz)";
        stream.release(); // now owned by the writer
    }

    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0;
    while (processed < totalToProcess)
    {
        const int n = (int) std::min<juce::int64> (options.blockSize, totalToProcess - processed);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        if (processed < inputLength)
        {
            const int fromFile = (int) std::min<juce::int64> (n, inputLength - processed);
            if (! reader->read (&buffer, 0, fromFile, processed, true, channels > 1))
                return "cannot read " + quoted (in.getFullPathName()) + " at sample " + juce::String (processed);
        }

        playHead.position = processed;
        processor->processBlock (buffer, midi);

        // The first `latency` samples out are the effect filling up: drop them.
        const juce::int64 skip = std::max<juce::int64> (0, latency - processed);
        if (skip < n && ! writer->writeFromAudioSampleBuffer (buffer, (int) skip, n - (int) skip))
            return "cannot write " + quoted (out.getFullPathName()) + " (disk full?)";

        processed += n;
        if (progress)
            progress ((double) processed / (double) totalToProcess);
    }
    processor->releaseResources();

    writer.reset(); // finishes the file's header
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot write " + quoted (out.getFullPathName());

    if (summary != nullptr)
        *summary = { sampleRate, channels, inputLength, outputLength, latency, format->getFormatName() };
    return {};
}
} // namespace forkline::render
