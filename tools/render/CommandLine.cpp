/*
 * Turns the renderer's argument list into an Options record, and builds the texts for help, preset
 * listing and version. parseArguments walks the arguments once and hands an option's value to a
 * small reader, which stores it in Options and returns an error line, or an empty string on
 * success. The first error ends the walk. Syntax and fixed ranges are checked here; whatever
 * depends on the opened input, the output format or the final band count is left to the render
 * job. Settings, timed settings, shapes and solo bands collect in the order given, which matters
 * because the job applies settings and shapes in that order.
 */
#include "CommandLine.h"
#include "AudioFiles.h"
#include "TextValues.h"
#include "processor/FactoryPresets.h"

namespace forkline::render
{
namespace
{
// The value of each option that takes one; an empty string when it takes none.
juce::String valueNeeded (const juce::String& option)
{
    // The phrases finish the message "--state needs a file", and a non-empty one is also how
    // parseArguments recognises an option with a value. An option added here needs a branch in
    // readOption too, otherwise its value is consumed and ignored. --at is absent because it takes
    // two arguments.
    if (option == "--state") return "a file";
    if (option == "--preset") return "a preset name";
    if (option == "--set") return "ID=VALUE";
    if (option == "--link") return "on or off";
    if (option == "--shape") return "LFO=SHAPE";
    if (option == "--solo") return "a band number or a list like 2,5";
    if (option == "--bits") return "16, 24 or 32f";
    if (option == "--tempo") return "a tempo in BPM";
    if (option == "--block") return "a block size";
    // Empty sends parseArguments on to its tests for unknown options and file names.
    return {};
}

// "2.5", "2.5 s" or "2500 ms": seconds into the input.
std::optional<double> parseSeconds (const juce::String& text)
{
    const auto t = text.trim();
    // Tested before the plain "s", which "2500 ms" also ends with: dropping one character would
    // leave "2500 m".
    if (t.endsWithIgnoreCase ("ms"))
    {
        // "2500 ms" loses its last two characters and becomes 2500 / 1000 = 2.5 seconds. Text that
        // is no number stays nullopt, so the caller can word the error.
        const auto ms = parseNumber (t.dropLastCharacters (2));
        return ms ? std::optional<double> (*ms / 1000.0) : std::nullopt;
    }
    return parseNumber (t.endsWithIgnoreCase ("s") ? t.dropLastCharacters (1) : t);
}

// "--at TIME ID=VALUE". Whether TIME is inside the input is known only once
// the input is open: the job checks it.
juce::String readAt (const juce::String& time, const juce::String& assignment, Options& o)
{
    const auto seconds = parseSeconds (time);
    if (! seconds)
        return "--at " + quoted (time) + " is not a time in seconds (e.g. 2.5, 2.5 s or 2500 ms)";
    // Only the lower end can be checked here; scheduleAutomation compares the time with the
    // input's length.
    if (*seconds < 0.0)
        return "--at " + quoted (time) + " is before the start of the input (times count from 0 s)";
    // indexOfChar gives -1 without a '=' and 0 when nothing stands before it, so one test refuses
    // both "freeze" and "=on".
    const auto eq = assignment.indexOfChar ('=');
    if (eq <= 0)
        return "--at " + time + " expects ID=VALUE, got " + quoted (assignment);
    // A vector, because one assignment can stand for several settings, as the all_ forms do for
    // the bands. They are collected here first, so that a failed assignment adds nothing to the
    // automation.
    std::vector<Setting> read;
    if (auto error = parseParameterAssignment (assignment, eq, read); error.isNotEmpty())
        return "--at " + time + ": " + error;
    // All settings from one assignment share its time and keep their order, which the job's stable
    // sort preserves.
    for (const auto& s : read)
        o.automation.push_back ({ *seconds, time.trim(), s });
    return {};
}

// Repeated --solo options add to the same list. Naming a band twice does no harm, since the job
// sets one mask bit per band.
juce::String readSolo (const juce::String& v, Options& o)
{
    for (const auto& band : juce::StringArray::fromTokens (v, ",", {}))
    {
        // The range is tested on the double, before the cast to int, so a huge number cannot
        // overflow it; 2.5 is refused rather than cut to 2. The limit is the most bands there can
        // be; applySettingsAndSolo checks against the count in use once the settings are in.
        const auto n = parseNumber (band);
        if (! n || *n != std::floor (*n) || *n < 0.0 || *n >= maxBands)
            return "--solo " + quoted (v) + " is not a list of band numbers from 0 to " + juce::String (maxBands - 1) + " (e.g. 3 or 2,5)";
        o.soloBands.push_back ((int) *n);
    }
    return {};
}

// The match is exact, so "32F" is refused. Without --bits the field stays automatic, and
// chooseSampleFormat settles the depth once the output format is known.
juce::String readBits (const juce::String& v, Options& o)
{
    if (v == "16")
        o.sampleFormat = SampleFormat::int16;
    else if (v == "24")
        o.sampleFormat = SampleFormat::int24;
    else if (v == "32f")
        o.sampleFormat = SampleFormat::float32;
    else
        return "--bits " + quoted (v) + " is not 16, 24 or 32f";
    return {};
}

// Factory names are looked up first, so a user preset with the same name is not reached. Both
// fields are overwritten on each call, so the last --preset wins and the job never has a factory
// and a user preset to apply together.
juce::String readPreset (const juce::String& v, Options& o, const juce::File& userPresetFolder)
{
    o.preset = presets::indexOf (v);
    o.userPreset.reset();
    if (o.preset >= 0)
        return {};
    // The folder is read only when no factory preset matched. Its notices are kept even if the
    // name is not found there either, as a skipped file may be the one that was meant.
    const auto users = userPresets::list (userPresetFolder);
    o.notices.addArray (users.notices);
    if (const int index = users.indexOf (v); index >= 0)
    {
        // Just the file is remembered; the job reads its contents in loadState and reports a
        // damaged one then.
        o.userPreset = users.presets[(size_t) index].file;
        return {};
    }
    return "unknown preset " + quoted (v) + "; the nearest are " + listWithOr (presets::nearestNames (v)) + " (--list-presets lists them)";
}

// The LFOs' IDs, three to a line of the help.
juce::String lfoIdLines()
{
    const juce::StringArray ids (lfoIds.data(), numLfos);
    juce::String text;
    // The last ID gets no separator, and that test comes first so that a list ending on a full
    // line adds no empty one. Otherwise indices 2, 5, 8... break the line: seven IDs would print
    // as 3, 3 and 1. The spaces after the break match the indent of the descriptions in usage().
    for (int i = 0; i < ids.size(); ++i)
        text << ids[i] << (i + 1 == ids.size() ? "" : i % 3 == 2 ? ",\n                     " : ", ");
    return text;
}

// The option stays unset when --link is not given, which leaves the LINK switch as the preset or
// state had it; "off" is therefore different from saying nothing.
juce::String readLink (const juce::String& v, Options& o)
{
    if (v == "on" || v == "off")
    {
        o.link = v == "on";
        return {};
    }
    return "--link " + quoted (v) + " is not on or off";
}

// "lfoDelayL=square": read as a factory preset's shapes are, so both take the same forms.
juce::String readShape (const juce::String& v, Options& o)
{
    // Without a '=' this returns the whole text, so "lfoDelayL" alone would pass as a valid ID;
    // the containsChar test below catches that.
    const auto lfo = v.upToFirstOccurrenceOf ("=", false, false);
    // The distance from the start of the table is the LFO's index. An unknown name gives the
    // table's end, which the test against numLfos refuses before t is used as an index.
    const auto t = (int) (std::find_if (lfoIds.begin(), lfoIds.end(), [&] (const char* id) { return lfo == id; }) - lfoIds.begin());
    if (! v.containsChar ('=') || t >= numLfos)
        return "--shape " + quoted (v) + " does not name an LFO (" + juce::StringArray (lfoIds.data(), numLfos).joinIntoString (", ")
               + ") before '='";
    // The preset reader takes the whole text, ID and '=' included, and fills values for a full
    // program; only entry t is then copied out.
    presets::ProgramValues values;
    if (auto error = presets::read ({ "--shape", {}, {}, v }, values); error.isNotEmpty())
        return error;
    // The drawn flag travels with the points because the job sets the points first and the flag
    // after them. A later --shape for the same LFO is applied last and so replaces this one.
    o.shapes.push_back ({ t, values.shapes[(size_t) t], values.drawn[(size_t) t] });
    return {};
}

// Fractions such as 97.5 are allowed, and the upper limit itself is valid. Zero is not: the job's
// play head works out its beat position as seconds * BPM / 60 (one second at 120 BPM is 2 beats),
// which would stand still.
juce::String readTempo (const juce::String& v, Options& o)
{
    const auto bpm = parseNumber (v);
    if (! bpm || *bpm <= 0.0 || *bpm > maxTempo)
        return "--tempo " + quoted (v) + " is not a tempo above 0 and up to " + juce::String ((int) maxTempo) + " BPM";
    o.tempo = *bpm;
    return {};
}

// The size is both what the processor is prepared for and the longest block it is given; blocks
// may be shorter at an --at time or at the end. With 0 the render loop would make no progress,
// hence the minimum of 1.
juce::String readBlock (const juce::String& v, Options& o)
{
    const auto n = parseNumber (v);
    if (! n || *n != std::floor (*n) || *n < 1.0 || *n > maxBlockSize)
        return "--block " + quoted (v) + " is not a whole number from 1 to " + juce::String (maxBlockSize);
    o.blockSize = (int) *n;
    return {};
}

// One option with its value.
juce::String readOption (const juce::String& option, const juce::String& v, Options& o, const juce::File& userPresetFolder)
{
    // juce::File needs an absolute path, so a relative name is resolved against the working
    // directory, while an absolute one is kept as it is. Whether the file exists is checked by the
    // job.
    if (option == "--state")
        o.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (v);
    else if (option == "--preset")
        return readPreset (v, o, userPresetFolder);
    else if (option == "--set")
        return parseSetting (v, o.settings);
    else if (option == "--link")
        return readLink (v, o);
    else if (option == "--shape")
        return readShape (v, o);
    else if (option == "--solo")
        return readSolo (v, o);
    else if (option == "--bits")
        return readBits (v, o);
    else if (option == "--tempo")
        return readTempo (v, o);
    else if (option == "--block")
        return readBlock (v, o);
    // Reached after --state, which has nothing to refuse at this point; the other branches return
    // their reader's result.
    return {};
}

// Runs after the whole list is read, since options may stand before, between or after the two
// names. With more than two, the message names the first surplus one.
juce::String readFiles (const juce::StringArray& positional, Options& o)
{
    if (positional.size() != 2)
        return positional.size() < 2 ? "expected an input and an output file (see --help)"
                                     : "unexpected argument " + quoted (positional[2]) + " (see --help)";
    // For "-" the matching File stays empty, so code that uses input or output has to look at
    // these flags first.
    o.inputFromStdin = positional[0] == "-";
    o.outputToStdout = positional[1] == "-";
    if (! o.inputFromStdin)
        o.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    if (! o.outputToStdout)
        o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return {};
}
} // namespace

// An option's value is taken as it comes, even when it starts with '-': in "--state --help" the
// second word is a file name. A lone "-" is no option but counts as a file name, for standard
// input or output.
ParsedArguments parseArguments (const juce::StringArray& args, const juce::File& userPresetFolder)
{
    ParsedArguments result;
    auto& o = result.options;
    juce::StringArray positional;

    // The body moves i past the values it consumes, so each pass starts on an option or a file
    // name.
    for (int i = 0; i < args.size() && result.error.isEmpty(); ++i)
    {
        const auto& a = args[i];
        // Help and version work at any place in the list as long as nothing before them failed.
        // The listing options must stand alone, so "--list-params in.wav" is an error instead of a
        // listing that ignores the file.
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if ((a == "--list-params" || a == "--list-presets") && args.size() > 1)
            result.error = a + " takes no other arguments";
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        // Returning here skips readFiles, which would otherwise demand an input and an output for
        // a plain --help.
        if (o.help || o.version || o.listParams || o.listPresets || result.error.isNotEmpty())
            return result;

        if (a == "--tail")
            o.tail = true;
        else if (a == "--normalize")
            o.normalize = true;
        else if (a == "--stereo")
            o.stereo = true;
        else if (a == "--at")
        {
            // Both values must exist: with five arguments and --at at index 2, the last one read
            // is 4, just inside the list.
            result.error = i + 2 < args.size() ? readAt (args[i + 1], args[i + 2], o) : "--at needs a time in seconds and ID=VALUE";
            i += 2;
        }
        else if (const auto what = valueNeeded (a); what.isNotEmpty())
            result.error = i + 1 < args.size() ? readOption (a, args[++i], o, userPresetFolder) : a + " needs " + what;
        else if (a.startsWith ("-") && a.length() > 1)
            result.error = "unknown option " + quoted (a) + " (see --help)";
        else
            positional.add (a);
    }
    // Skipped after an error, so that the first problem is reported and not a file count that is
    // wrong because the walk stopped early.
    if (result.error.isEmpty())
        result.error = readFiles (positional, o);
    return result;
}

// Format names, extensions and LFO IDs come from the code, but the limits and defaults are typed
// into the text. A change to maxTempo, maxBlockSize or the defaults in Options must be repeated
// here.
juce::String usage()
{
    return juce::String ("Usage: forkline-render [OPTION]... IN OUT\n"
           "  or:  forkline-render --list-params\n"
           "  or:  forkline-render --list-presets\n"
           "Runs an audio file through the Forkline effect and writes the result.\n"
           "\n"
           "  IN                 a ") + listWithOr (readableFormatNames()) + " file, mono or stereo;\n"
           "                     - reads it from standard input\n"
           "  OUT                the file to write, at the input's sample rate; its extension\n"
           "                     (" + writableExtensions().joinIntoString (", ") + ") picks the format, and\n"
           "                     without one the input's format is used; - writes a WAV\n"
           "                     file to standard output; never the same file as IN\n"
           "  --preset NAME      start from a factory preset or one of your own, saved\n"
           "                     from the editor's preset chooser (--list-presets shows\n"
           "                     them; the name in any case, quoted when it has spaces);\n"
           "                     a --state and --set given with it change it further\n"
           "  --state FILE       load a saved state first: a file that the app's\n"
           "                     \"Save current state...\" writes, or the app's own settings\n"
           "                     file (Forkline.settings), which holds its last state\n"
           "  --set ID=VALUE     set a parameter in its own unit after the state, e.g.\n"
           "                     --set mix=50 --set band3_delayL=400 --set fftSize=1024,\n"
           "                     or as the editor's value box takes it: \"400 ms\", \"1.5 s\",\n"
           "                     \"1.2 kHz\", \"35 %\", \"off\" for a cut, \"1/8D\";\n"
           "                     choices take a name (or an index, unless the names are\n"
           "                     numbers, as for bands and fftSize), switches on/off;\n"
           "                     all_delayL, all_delayR, all_feedback, all_divL and\n"
           "                     all_divR set that parameter on every band, as the\n"
           "                     editor's ALL column does; repeatable;\n"
           "                     --list-params shows every ID with its range\n"
           "  --at TIME ID=VALUE\n"
           "                     from TIME on, set a parameter as --set does, the way a\n"
           "                     host's automation would: the render's blocks are split\n"
           "                     at TIME and the effect's own smoothing applies; TIME\n"
           "                     counts seconds into the input (2.5, \"2.5 s\" or\n"
           "                     \"2500 ms\"), from 0 to the input's length (not into\n"
           "                     the --tail); --set applies from the start and an --at\n"
           "                     overrides it (one at 0 is where the render starts, with\n"
           "                     no glide); several at one time apply in the order\n"
           "                     given; a setting that acts on the output, such as mix,\n"
           "                     is heard from one latency before TIME, as the output\n"
           "                     is lined up with the input; fftSize and zeroLatency,\n"
           "                     which change the latency, only at 0; repeatable, e.g.\n"
           "                     freeze a moment with\n"
           "                     --at 2.0 freeze=on --at 6.5 freeze=off\n"
           "  --link on|off      the LINK switch (the right delays follow the left ones),\n"
           "                     after the state\n"
           "  --shape LFO=SHAPE  draw an LFO's shape after the state, as the factory\n"
           "                     presets write it; LFO is one of\n"
           "                     " + lfoIdLines() + "\n"
           "                     and SHAPE sine (the undrawn sine), triangle, rampUp,\n"
           "                     rampDown, square, or points from -1 to 1 spread over\n"
           "                     one cycle (e.g. 0,1,0,-1); repeatable\n"
           "  --solo BAND[,BAND...]\n"
           "                     hear only these bands, as the editor's solo boxes do;\n"
           "                     bands count from 0 (the lowest) to the band count - 1\n"
           "  --bits 16|24|32f   output samples: 16- or 24-bit integer, or 32-bit float;\n"
           "                     by default 32f for WAV and AIFF, and the input's depth\n"
           "                     (16 or 24) for FLAC\n"
           "  --normalize        scale the output so that its highest peak is at -1 dBFS\n"
           "  --tempo BPM        host tempo for synced delays and LFOs, above 0 and up to\n"
           "                     1000 (default 120)\n"
           "  --block N          samples per processing block, 1 to 65536 (default 512)\n"
           "  --tail             keep rendering after the input ends until the output has\n"
           "                     died away below -100 dBFS (at most the effect's reported\n"
           "                     tail plus 10 seconds); the file ends one FFT length\n"
           "                     after the last sound\n"
           "  --stereo           render a mono input to a stereo output, through the\n"
           "                     plug-in's mono-in, stereo-out layout, so that different\n"
           "                     L and R delays spread it (a stereo input stays stereo;\n"
           "                     without it a mono input renders to mono)\n"
           "  --list-params      print every parameter, one per line, tab-separated: ID,\n"
           "                     name, unit, minimum, maximum, default, choices (a choice\n"
           "                     has no minimum or maximum: its names are its range),\n"
           "                     then the all_ forms\n"
           "  --list-presets     print every factory preset, one per line: its name, a\n"
           "                     tab and what it does; then your own presets the same\n"
           "                     way, each followed by a tab and \"user\"\n"
           "  --help             show this help and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "The output is lined up with the input (the effect's latency is compensated;\n"
           "with zeroLatency on there is none to compensate).\n"
           "When a 16- or 24-bit output clips, one warning line on standard error gives\n"
           "the number of clipped samples and the peak; the render still completes.\n"
           "Progress is shown on standard error only when it is a terminal.\n"
           "Errors print one line and exit with status 2; OUT is then left untouched.\n"
           "\n"
           "Example: forkline-render in.wav - --set mix=40 --solo 3 --bits 24 | aplay\n";
}

// Scripts can tell the two kinds apart by the end of the line: a user preset has one more tab and
// "user". Factory presets come first, in their index order.
juce::String presetList (const juce::File& userPresetFolder, juce::StringArray* notices)
{
    juce::String out;
    for (int i = 0; i < presets::count(); ++i)
        out << presets::get (i).name << '\t' << presets::get (i).description << '\n';
    const auto users = userPresets::list (userPresetFolder);
    for (const auto& preset : users.presets)
        out << preset.name << '\t' << preset.description << "\tuser\n";
    // Skipped files are reported apart from the text, so that the list holds nothing but presets;
    // a caller that passes null does not hear of them.
    if (notices != nullptr)
        notices->addArray (users.notices);
    return out;
}

juce::String versionText()
{
    // The version is the plug-in's own, from the macro JUCE's plug-in build defines. The first
    // piece has to be a juce::String, since '+' cannot join two plain literals.
    return juce::String ("forkline-render ") + JucePlugin_VersionString + "\n";
}
} // namespace forkline::render
