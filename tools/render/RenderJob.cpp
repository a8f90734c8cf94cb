#include "RenderJob.h"
#include "AudioFiles.h"
#include "FileIdentity.h"
#include "TailGate.h"
#include "TextValues.h"
#include "processor/FactoryPresets.h"
#include <algorithm>
#include <cmath>

namespace forkline::render
{
namespace
{
// The key under which the app's window keeps the plug-in state in its settings
// file (base64 text, as the framework's standalone window writes it).
const juce::String savedStateKey { "filterState" };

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

// One render, as a sequence of steps that each either succeed or give the
// error line that ends the render. What a step sets up, the later ones use.
class Job
{
public:
    Job (const Options& o, const std::function<void (double)>& p) : options (o), progress (p) { formats.registerBasicFormats(); }

    juce::String run (Summary* summary)
    {
        using Step = juce::String (Job::*)();
        for (const Step step : { &Job::openInput, &Job::chooseOutput, &Job::createProcessor, &Job::loadState, &Job::applySettingsAndSolo,
                                 &Job::prepare, &Job::openOutputs, &Job::renderBlocks, &Job::normalize, &Job::deliver })
            if (auto error = (this->*step)(); error.isNotEmpty())
                return error;
        if (summary != nullptr)
            *summary = { sampleRate,        outputChannels,     inputLength,          written,
                         latency,           format->getFormatName(), sampleFormat.bits, sampleFormat.integer,
                         final.peak,        sampleFormat.integer ? final.beyondFullScale : 0 };
        return {};
    }

private:
    // Standard input is kept in a temporary file for the length of the render.
    juce::String openInput()
    {
        in = options.input;
        inName = quoted (in.getFullPathName());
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

        // Without an extension to go by (standard input), every format is tried.
        reader.reset (options.inputFromStdin ? formats.createReaderFor (std::make_unique<juce::FileInputStream> (in))
                                             : formats.createReaderFor (in));
        if (reader == nullptr)
            return (options.inputFromStdin ? juce::String ("standard input") : inName) + " is not a " + listWithOr (readableFormatNames())
                   + " file";
        channels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        if (channels < 1 || channels > 2)
            return inName + " has " + juce::String (channels) + " channels; only mono and stereo are supported";
        // --stereo runs a mono input as a host's mono track into a stereo bus would.
        outputChannels = options.stereo ? 2 : channels;
        if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
            return inName + " has an unusable sample rate (" + juce::String (sampleRate) + " Hz)";
        inputLength = playableLength (*reader, in);
        return {};
    }

    juce::String chooseOutput()
    {
        const auto& out = options.output;
        // Checked before anything else about OUT: the render would replace
        // the very file it reads.
        if (! options.outputToStdout && ! options.inputFromStdin && isSameFile (out, options.input))
            return quoted (out.getFullPathName()) + " is the input file; name another output";
        if (! options.outputToStdout && options.stateFile && isSameFile (out, *options.stateFile))
            return quoted (out.getFullPathName()) + " is the --state file; name another output";
        format = outputFormat (formats, options, *reader);
        if (format == nullptr)
            return "unsupported output format " + quoted (out.getFileExtension()) + " (use " + listWithOr (writableExtensions()) + ")";
        if (! format->getPossibleSampleRates().contains ((int) sampleRate) && ! format->getPossibleSampleRates().isEmpty())
            return format->getFormatName() + " cannot store " + juce::String (sampleRate) + " Hz audio";
        sampleFormat = chooseSampleFormat (*format, *reader, options.sampleFormat);
        if (sampleFormat.error.isNotEmpty())
            return sampleFormat.error;
        if (options.outputToStdout)
            return {};
        if (! out.getParentDirectory().isDirectory())
            return "cannot write " + quoted (out.getFullPathName()) + ": the folder does not exist";
        if (out.isDirectory())
            return "cannot write " + quoted (out.getFullPathName()) + ": it is a folder";
        return {};
    }

    // The processor, set up as a host would before starting playback.
    juce::String createProcessor()
    {
        processor = std::make_unique<ForklineAudioProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputChannels));
        if (! processor->setBusesLayout (layout))
            return "the effect cannot run with " + juce::String (channels) + " channels"
                   + (outputChannels != channels ? " in and " + juce::String (outputChannels) + " out" : juce::String());
        return {};
    }

    // A state as the app's "Save current state..." writes it, or the app's
    // settings file, which keeps the last state as its window saved it.
    juce::String loadState()
    {
        // A preset is where the state and the settings start from.
        if (options.preset >= 0)
            presets::apply (options.preset, *processor);
        if (options.userPreset)
        {
            userPresets::Preset preset;
            juce::MemoryBlock blob;
            if (auto error = userPresets::read (*options.userPreset, preset, blob); error.isNotEmpty())
                return error;
            if (! processor->chooseUserPreset (blob))
                return options.userPreset->getFileName() + " is damaged";
        }
        if (! options.stateFile)
            return {};
        const auto name = quoted (options.stateFile->getFullPathName());
        juce::MemoryBlock blob;
        if (! options.stateFile->existsAsFile())
            return "cannot read state " + name + ": no such file";
        if (! options.stateFile->loadFileAsData (blob))
            return "cannot read state " + name;
        if (processor->loadState (blob.getData(), (int) blob.getSize()))
            return {};

        juce::PropertiesFile::Options readOnly;
        readOnly.storageFormat = juce::PropertiesFile::storeAsXML;
        readOnly.doNotSave = true;
        juce::PropertiesFile settings (*options.stateFile, readOnly);
        if (settings.getAllProperties().size() > 0 && ! settings.containsKey (savedStateKey))
            return name + " holds no saved Forkline state";
        juce::MemoryBlock saved;
        if (saved.fromBase64Encoding (settings.getValue (savedStateKey)) && processor->loadState (saved.getData(), (int) saved.getSize()))
            return {};
        return name + " is not a Forkline state";
    }

    juce::String applySettingsAndSolo()
    {
        applySettings (*processor, options.settings);
        if (options.link)
            processor->setDelayLink (*options.link);
        for (const auto& shape : options.shapes)
        {
            processor->setShape (shape.lfo, shape.points.data(), true);
            processor->setShapeDrawn (shape.lfo, shape.drawn);
        }

        // Checked once the band count is final, whichever came first on the
        // command line. The solo boxes can only reach the bands there are, so
        // neither can --solo.
        if (auto error = scheduleAutomation(); error.isNotEmpty())
            return error;
        const int bands = processor->getBandValues().getNumBands();
        if (auto error = checkBandCount (options.settings, bands); error.isNotEmpty())
            return error;
        std::vector<Setting> automated;
        for (const auto& timed : options.automation)
            automated.push_back (timed.setting);
        if (auto error = checkBandCount (automated, bands, "--at"); error.isNotEmpty())
            return error;
        uint32_t soloMask = 0;
        for (const auto band : options.soloBands)
        {
            if (band >= bands)
                return "--solo band " + juce::String (band) + " is outside the " + juce::String (bands) + " bands (0 to "
                       + juce::String (bands - 1) + ")";
            soloMask |= 1u << band;
        }
        processor->getSharedState().controls.bandSoloMask.store (soloMask);
        return {};
    }

    // The --at settings as sample positions in the input, in time order (those
    // at one time in the order given). A time past the input's length is
    // refused, with --tail too: the tail has no length to count in until it
    // has been rendered. Those at the very start are part of the state the
    // render starts from, as --set is, so nothing glides to them.
    juce::String scheduleAutomation()
    {
        auto inTimeOrder = options.automation;
        std::stable_sort (inTimeOrder.begin(), inTimeOrder.end(), [] (const TimedSetting& a, const TimedSetting& b) { return a.seconds < b.seconds; });
        for (const auto& timed : inTimeOrder)
        {
            const auto position = (juce::int64) std::llround (timed.seconds * sampleRate);
            if (position > inputLength)
                return "--at " + timed.time + " is past the end of the input (" + formatNumber ((float) ((double) inputLength / sampleRate))
                       + " s, " + juce::String (inputLength) + " samples)";
            // The output is lined up with the input by the latency the effect
            // reports when it is prepared.
            if (position > 0 && (timed.setting.id == ids::fftSize || timed.setting.id == ids::zeroLatency))
                return "--at " + timed.time + " cannot change " + timed.setting.id
                       + ": it changes the latency, which the render lines up once (use --set or --at 0)";
            if (position == 0)
                applySetting (*processor, timed.setting);
            else
                events.push_back ({ position, timed.setting });
        }
        return {};
    }

    juce::String prepare()
    {
        playHead.bpm = options.tempo;
        playHead.sampleRate = sampleRate;
        processor->setPlayHead (&playHead);
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor->prepareToPlay (sampleRate, options.blockSize);

        // The latency in force is what the output is trimmed by (none at zero
        // latency); the tail's window spread follows the FFT size either way.
        latency = processor->getLatencySamples();
        fftSize = processor->getEngine().inspect().fftSize;
        // With --tail the render goes on until the output dies away, but never
        // longer than the reported tail plus ten seconds (a feedback near 95 %
        // can take minutes to reach -100 dBFS). A frozen sound never dies
        // away: the render then holds it for the echoes' tail plus ten seconds.
        const juce::int64 outputLimit = inputLength
                                        + (options.tail ? (juce::int64) std::ceil ((processor->getEngine().getEchoTailLengthSeconds() + 10.0) * sampleRate) : 0);
        totalToProcess = outputLimit + latency;
        return {};
    }

    // Written beside the target (or in the temporary folder for standard
    // output) and moved into place only once complete.
    juce::String openOutputs()
    {
        if (options.outputToStdout)
            temp.emplace (tempFolder.getChildFile ("forkline-render-output.wav"));
        else
            temp.emplace (options.output);
        outName = options.outputToStdout ? juce::String ("standard output") : quoted (options.output.getFullPathName());
        if (auto error = openWriter (final, *format, temp->getFile(), sampleRate, outputChannels, sampleFormat.bits, reader->metadataValues);
            error.isNotEmpty())
            return error;
        if (! options.normalize)
            return {};

        // --normalize needs the whole render's peak before it writes a sample,
        // so the render goes to a float file first and is scaled on the way out.
        unscaled.emplace (tempFolder.getChildFile ("forkline-render-unscaled.wav"));
        juce::WavAudioFormat wav;
        return openWriter (first, wav, unscaled->getFile(), sampleRate, outputChannels, 32, {});
    }

    juce::String renderBlocks()
    {
        auto& target = options.normalize ? first : final;
        const BlockSink sink = [&target] (const juce::AudioBuffer<float>& b, int start, int count) { return target.write (b, start, count); };
        TailGate gate (outputChannels, inputLength, fftSize, sampleRate, options.blockSize);
        juce::AudioBuffer<float> buffer (outputChannels, options.blockSize);
        juce::MidiBuffer midi;
        juce::int64 processed = 0;
        size_t nextEvent = 0;
        while (processed < totalToProcess && ! gate.finished())
        {
            // The settings due now go in before the block that starts here, and
            // the block ends where the next one is due.
            for (; nextEvent < events.size() && events[nextEvent].position <= processed; ++nextEvent)
                applySetting (*processor, events[nextEvent].setting);
            const auto blockEnd = nextEvent < events.size() ? std::min (totalToProcess, events[nextEvent].position) : totalToProcess;
            const int n = (int) std::min<juce::int64> (options.blockSize, blockEnd - processed);
            buffer.setSize (outputChannels, n, false, false, true);
            buffer.clear();
            if (processed < inputLength)
            {
                const int fromFile = (int) std::min<juce::int64> (n, inputLength - processed);
                if (! reader->read (&buffer, 0, fromFile, processed, true, channels > 1))
                    return "cannot read " + inName + " at sample " + juce::String (processed);
                // A mono input into a stereo output fills the first channel only, as hosts do.
                for (int c = channels; c < outputChannels; ++c)
                    buffer.clear (c, 0, fromFile);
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
        return gate.flush (sink) ? juce::String() : writeFailed();
    }

    juce::String normalize()
    {
        if (! options.normalize)
            return {};
        first.writer.reset();
        const auto readBackFailed = "cannot read back the render from " + quoted (unscaled->getFile().getFullPathName());
        std::unique_ptr<juce::AudioFormatReader> back (formats.createReaderFor (unscaled->getFile()));
        if (back == nullptr)
            return readBackFailed;
        const float gain = first.peak > 0.0f ? normalizedPeak / first.peak : 1.0f;
        constexpr int chunk = 1 << 16;
        juce::AudioBuffer<float> scaled (outputChannels, chunk);
        for (juce::int64 pos = 0; pos < back->lengthInSamples; pos += chunk)
        {
            const int n = (int) std::min<juce::int64> (chunk, back->lengthInSamples - pos);
            if (! back->read (&scaled, 0, n, pos, true, outputChannels > 1))
                return readBackFailed;
            scaled.applyGain (0, n, gain);
            if (! final.write (scaled, 0, n))
                return writeFailed();
        }
        return {};
    }

    juce::String deliver()
    {
        written = final.length;
        final.writer.reset(); // finishes the file's header
        const bool floatWav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr && ! sampleFormat.integer;
        if (floatWav && ! completeFloatWavHeader (temp->getFile(), written))
            return "cannot write " + outName;
        if (options.outputToStdout)
            return copyToStandardOutput (temp->getFile());
        return temp->overwriteTargetFileWithTemporary() ? juce::String() : "cannot write " + outName;
    }

    juce::String writeFailed() const { return "cannot write " + outName + " (disk full?)"; }

    const Options& options;
    const std::function<void (double)>& progress;
    const juce::File tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::AudioFormatManager formats;

    std::optional<juce::TemporaryFile> spooled;
    juce::File in;
    juce::String inName, outName;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 0, outputChannels = 0;
    double sampleRate = 0.0;
    juce::int64 inputLength = 0, totalToProcess = 0, written = 0;

    juce::AudioFormat* format = nullptr;
    SampleFormatChoice sampleFormat;

    struct Event
    {
        juce::int64 position = 0;
        Setting setting;
    };
    std::vector<Event> events;

    FixedTempoPlayHead playHead;
    std::unique_ptr<ForklineAudioProcessor> processor;
    int latency = 0, fftSize = 2048;

    // Each writer is declared after its file, so that it is closed before the
    // file is removed.
    std::optional<juce::TemporaryFile> temp, unscaled;
    MeteredWriter final, first;
};
} // namespace

void applySetting (ForklineAudioProcessor& processor, const Setting& s)
{
    if (auto* param = processor.parameters.getParameter (s.id))
        param->setValueNotifyingHost (param->convertTo0to1 (s.value));
}

void applySettings (ForklineAudioProcessor& processor, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        applySetting (processor, s);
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
    return Job (options, progress).run (summary);
}
} // namespace forkline::render
