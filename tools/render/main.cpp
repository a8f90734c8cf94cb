// forkline-render: runs audio files through the Forkline effect, offline.
#include "RenderJob.h"
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace
{
// A bar on stderr, shown only on a terminal and only once a render has taken
// more than a second, so short renders and scripts stay quiet.
class ProgressBar
{
public:
    ProgressBar() : enabled (isatty (STDERR_FILENO) != 0), start (std::chrono::steady_clock::now()) {}

    void update (double fraction)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        // After the first second, redraws are at least 100 ms apart, however often the render
        // reports.
        if (now - start < std::chrono::seconds (1) || now - lastDraw < std::chrono::milliseconds (100))
            return;
        lastDraw = now;
        constexpr int width = 40;
        // fraction must lie between 0 and 1, since both string lengths below come from it; 0.5
        // gives 20 marks, 20 spaces and 50%.
        const int filled = (int) (fraction * width);
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
        std::fflush (stderr);
        shown = true;
    }

    void finish()
    {
        // The bar takes 47 columns, so 50 spaces wipe it, and the last carriage return lets the
        // next message start at the left edge.
        if (shown)
            std::fprintf (stderr, "\r%*s\r", 50, "");
    }

private:
    bool enabled, shown = false;
    std::chrono::steady_clock::time_point start, lastDraw {};
};
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = forkline::render::parseArguments (args);
    const auto& options = parsed.options;
    // Files in the user's preset folder that are not presets, one line each.
    const auto printNotices = [] (const juce::StringArray& notices)
    {
        for (const auto& notice : notices)
            std::fprintf (stderr, "forkline-render: %s\n", notice.toRawUTF8());
    };
    printNotices (options.notices);
    // Tested before parsed.error, so a request for information is answered with exit code 0 even
    // when parsing also reported an error. If several are set, help wins, then version, presets
    // and parameters.
    if (options.help || options.version || options.listParams || options.listPresets)
    {
        juce::StringArray notices;
        const auto text = options.help          ? forkline::render::usage()
                          : options.version     ? forkline::render::versionText()
                          : options.listPresets ? forkline::render::presetList (forkline::userPresets::defaultFolder(), &notices)
                                                : forkline::render::parameterList();
        // Notices go to stderr, which leaves only the requested text on stdout for a pipe.
        printNotices (notices);
        std::fputs (text.toRawUTF8(), stdout);
        return 0;
    }
    // Bad arguments and a failed render both end with exit code 2.
    if (parsed.error.isNotEmpty())
    {
        std::fprintf (stderr, "forkline-render: %s\n", parsed.error.toRawUTF8());
        return 2;
    }

    // Has to live until the render is over, so it is declared in main's own scope; the exits above
    // do without it.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ProgressBar bar;
    forkline::render::Summary summary;
    // The callback holds a reference to bar, which outlives the call. The rendered audio may
    // itself go to standard output, so progress and messages keep to stderr.
    const auto error = forkline::render::renderFile (options, [&bar] (double f) { bar.update (f); }, &summary);
    // Clears the bar before anything else is printed, on success and on failure alike.
    bar.finish();
    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "forkline-render: %s\n", error.toRawUTF8());
        return 2;
    }
    // Clipping is only a warning: the output is already in place and the exit code stays 0.
    if (const auto warning = forkline::render::clipWarning (summary); warning.isNotEmpty())
        std::fprintf (stderr, "forkline-render: %s\n", warning.toRawUTF8());
    return 0;
}
