#include "standalone/AppStart.h"
#include "standalone/SettingsLocation.h"
#include <juce_core/juce_core.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace forkline::standalone
{
namespace
{
void printUsage (std::FILE* out)
{
    std::fprintf (out,
        "Usage: forkline [--help | --version]\n"
        "Opens the Forkline spectral delay in a window of its own, on the X display\n"
        "named by DISPLAY, with the audio devices chosen in its Options menu.\n"
        "\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Settings (audio devices, tempo, the last state): %s\n",
        settingsOptions().getDefaultFile().getFullPathName().toRawUTF8());
}

#if JUCE_LINUX || JUCE_BSD
// The connection the start check made, kept open until the framework has its
// own: an X server with no client left may reset, and while it resets it
// refuses new connections (73 of 3000 opens made right after the only client
// closed, on a virtual display). Closed at once, the check's own connection
// would leave the framework's first one to meet that reset, and the
// framework goes on to build the window on no display and crashes.
struct HeldDisplay
{
    void* library = nullptr;
    void* display = nullptr;
    int (*close) (void*) = nullptr;
};
HeldDisplay held;

// Whether an X connection can be made, asked the way the framework will ask
// (libX11 loaded at run time, the display named by DISPLAY). The connection
// stays open (see HeldDisplay).
bool displayAnswers()
{
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    releaseStartDisplay();
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        x11 = dlopen ("libX11.so", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    void* display = open != nullptr && close != nullptr ? open (nullptr) : nullptr;
    if (display == nullptr)
    {
        dlclose (x11);
        return false;
    }
    held = { x11, display, close };
    return true;
}

void dropJackMessage (const char*) {}
#endif
} // namespace

std::optional<int> handleStartBeforeFramework (int argc, const char* const* argv)
{
    // Each path through the body returns, so the first argument alone decides: "--version --help"
    // prints the version and gives 0. An unknown option gives 2, apart from the 1 used for display
    // failures.
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp (arg, "--help") == 0 || std::strcmp (arg, "-h") == 0)
        {
            printUsage (stdout);
            return 0;
        }
        if (std::strcmp (arg, "--version") == 0)
        {
            std::printf ("%s %s\n", applicationName, applicationVersion);
            return 0;
        }
        std::fprintf (stderr, "forkline: unknown option '%s' (forkline --help lists the options)\n", arg);
        return 2;
    }

   #if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::fprintf (stderr, "Forkline needs a display to open its window, and none is set (DISPLAY is empty).\n");
        return 1;
    }
    if (! displayAnswers())
    {
        std::fprintf (stderr, "Forkline cannot open its window: the display \"%s\" does not answer.\n", display);
        return 1;
    }
   #endif
    return std::nullopt;
}

void releaseStartDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    if (held.display != nullptr)
        held.close (held.display);
    if (held.library != nullptr)
        dlclose (held.library);
    held = {};
   #endif
}

void quietenJackLibrary()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework opens "libjack.so.0" by the same name later and so gets
    // this same, already quietened, library.
    void* jack = dlopen ("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        jack = dlopen ("libjack.so", RTLD_LAZY);
    if (jack == nullptr)
        return;
    using SetHandler = void (*) (void (*) (const char*));
    // A setter the library lacks is skipped. The handle is not closed, which keeps the library
    // loaded with these handlers in place.
    for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<SetHandler> (dlsym (jack, setter)))
            set (dropJackMessage);
   #endif
}
} // namespace forkline::standalone
