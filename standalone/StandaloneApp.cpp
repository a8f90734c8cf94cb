// The desktop application: the app's window around the processor, with the
// app's name, version and settings file, and its own entry point.
#include "standalone/AppStart.h"
#include "standalone/AppWindow.h"
#include "standalone/QueuedInputWake.h"
#include "standalone/SettingsLocation.h"
#include <ForklineIcon.h>
#include <csignal>
#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif
#ifdef _WIN32
 #include <windows.h>
namespace juce
{
extern HWND juce_messageWindowHandle;
}
#endif

namespace
{
// Set by SIGTERM (a plain kill, a session ending). On Linux the handler also
// writes a byte into a pipe that the message loop watches, so nothing has to
// wake up to look; elsewhere the message thread polls the flag.
volatile std::sig_atomic_t terminationRequested = 0;

#if JUCE_LINUX || JUCE_BSD
 #define FORKLINE_TERMINATION_PIPE 1
int terminationPipe[2] = { -1, -1 };
#else
 #define FORKLINE_TERMINATION_PIPE 0
#endif

#if ! JUCE_WINDOWS
extern "C" void requestTermination (int)
{
    terminationRequested = 1;
   #if FORKLINE_TERMINATION_PIPE
    // write() is safe in a signal handler; a full pipe already holds a request.
    if (terminationPipe[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (terminationPipe[1], &byte, 1);
    }
   #endif
}
#endif

#if FORKLINE_TERMINATION_PIPE
// A non-blocking pipe, closed on exec; false if the system gives none.
bool openTerminationPipe()
{
    if (::pipe (terminationPipe) != 0)
        return false;
    for (const int fd : terminationPipe)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}
#endif

#if JUCE_WINDOWS
// The framework's hidden message window is a top-level window, so a close
// sent to every top-level window of the program (taskkill without /F, a task
// list's "end task") reaches it too, and the system's answer to a close is to
// destroy the window. Every message the framework posts after that is lost,
// the quit that the main window's close asked for among them, and the program
// runs on without a window. Whether the quit got through first depended on how
// busy the program was as the closes came. The message window ignores closes.
WNDPROC messageWindowProcedure = nullptr;

LRESULT CALLBACK messageWindowIgnoringClose (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        return 0;
    return CallWindowProcW (messageWindowProcedure, window, message, wParam, lParam);
}

void keepTheMessageWindowOpen()
{
    if (juce::juce_messageWindowHandle != nullptr && messageWindowProcedure == nullptr)
        messageWindowProcedure = reinterpret_cast<WNDPROC> (
            SetWindowLongPtrW (juce::juce_messageWindowHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&messageWindowIgnoringClose)));
}

// The framework's windows repaint what changed only on the display's vertical
// blank, which it waits for through DXGI. Where the display gives no blanks
// (Wine on a display without a graphics card: the wait fails every time),
// nothing that changed was ever painted: a clicked switch, a lit menu item
// stayed as they were, and only what the system repainted (a resized or new
// window) showed. While no blank has come for a quarter second the
// outstanding repaints of every window are made on a timer instead.
class RepaintsWithoutVerticalBlank : private juce::Timer,
                                     private juce::ComponentPeer::VBlankListener
{
public:
    explicit RepaintsWithoutVerticalBlank (juce::Component& w) : window (w) { startTimerHz (60); }
    ~RepaintsWithoutVerticalBlank() override { detach(); }

private:
    void onVBlank() override { lastBlank = juce::Time::getMillisecondCounter(); }

    void timerCallback() override
    {
        if (auto* peer = window.getPeer(); peer != attached)
        {
            detach();
            if (peer != nullptr)
                peer->addVBlankListener (this);
            attached = peer;
            lastBlank = juce::Time::getMillisecondCounter();
        }
        if (juce::Time::getMillisecondCounter() - lastBlank < 250)
            return;
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }

    void detach()
    {
        if (attached != nullptr && juce::ComponentPeer::isValidPeer (attached))
            attached->removeVBlankListener (this);
        attached = nullptr;
    }

    juce::Component& window;
    juce::ComponentPeer* attached = nullptr;
    juce::uint32 lastBlank = 0;
};
#endif

// The app's icon at the given size, drawn from the same SVG as the icons the
// installer puts in the desktop's icon theme.
juce::Image appIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    if (auto drawable = juce::Drawable::createFromImageData (ForklineIcon::forkline_svg, (size_t) ForklineIcon::forkline_svgSize))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

// On a machine without any audio device (no sound card, as under Wine on a
// server) the device manager is left without a device type, and the device
// panel then shows an empty type list and no device rows at all. With the
// first type chosen, the panel says "<< none >>" for output and input, as it
// does wherever a type has no devices. The saved device setup is left as it was.
void chooseADeviceTypeWhenNoneOpened (juce::AudioDeviceManager& devices)
{
    if (devices.getCurrentAudioDevice() != nullptr || devices.getCurrentAudioDeviceType().isNotEmpty())
        return;
    const auto& types = devices.getAvailableDeviceTypes();
    if (! types.isEmpty())
        devices.setCurrentAudioDeviceType (types.getFirst()->getTypeName(), false);
}

class ForklineStandaloneApp : public juce::JUCEApplication,
                              private juce::Timer
{
public:
    ForklineStandaloneApp()
    {
        appProperties.setStorageParameters (forkline::standalone::settingsOptions());
    }

    const juce::String getApplicationName() override { return forkline::standalone::applicationName; }
    const juce::String getApplicationVersion() override { return forkline::standalone::applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
       #if JUCE_WINDOWS
        keepTheMessageWindowOpen();
       #endif
        // The background is taken from the default look and feel before the
        // editor installs its own.
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel()
                                    .findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<forkline::standalone::AppWindow> (getApplicationName(), background,
                                                                        *appProperties.getUserSettings());
        chooseADeviceTypeWhenNoneOpened (mainWindow->holder().deviceManager);
        mainWindow->setVisible (true);
        // The framework has its own connection to the display now.
        forkline::standalone::releaseStartDisplay();
        // The title bar shows the icon; the window manager (task bar, window
        // switcher) takes it from the native window.
        mainWindow->setIcon (appIcon (64));
        if (auto* peer = mainWindow->getPeer())
            peer->setIcon (appIcon (256));
       #if JUCE_WINDOWS
        repaints = std::make_unique<RepaintsWithoutVerticalBlank> (*mainWindow);
       #endif
        queuedInput = std::make_unique<forkline::standalone::QueuedInputWake> (*mainWindow);

       #if ! JUCE_WINDOWS
        // A termination request quits the way the window's close button does,
        // so the state is saved.
        struct sigaction action {};
        action.sa_handler = requestTermination;
        sigemptyset (&action.sa_mask);
       #if FORKLINE_TERMINATION_PIPE
        if (openTerminationPipe())
            juce::LinuxEventLoop::registerFdCallback (terminationPipe[0], [this] (int fd)
            {
                char bytes[16];
                while (::read (fd, bytes, sizeof bytes) > 0) {}
                takeTerminationRequest();
            });
        else
       #endif
            startTimer (200);
        sigaction (SIGTERM, &action, nullptr);
       #endif
    }

    void timerCallback() override
    {
        takeTerminationRequest();
    }

    // Quits the way the window's close button does, once, after a SIGTERM.
    void takeTerminationRequest()
    {
        if (terminationRequested != 0 && ! terminationTaken)
        {
            terminationTaken = true;
            stopTimer();
            systemRequestedQuit();
        }
    }

    void shutdown() override
    {
        stopTimer();
        queuedInput = nullptr;
       #if JUCE_WINDOWS
        repaints = nullptr;
       #endif
       #if FORKLINE_TERMINATION_PIPE
        // The pipe stays open until the process ends: a late signal still
        // writes into it, never into a file that took its number.
        if (terminationPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (terminationPipe[0]);
       #endif
        // A quit that does not come through the window (Ctrl+C in the terminal
        // that started the app) must not lose the state either.
        if (mainWindow != nullptr)
            mainWindow->holder().savePluginState();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->holder().savePluginState();
       #if JUCE_WINDOWS
        // At the end of a Windows session this is the answer to
        // WM_QUERYENDSESSION, and the process may be ended right after it,
        // before shutdown() runs: the settings file is written now.
        appProperties.saveIfNeeded();
       #endif

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    bool terminationTaken = false;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<forkline::standalone::AppWindow> mainWindow;
    std::unique_ptr<forkline::standalone::QueuedInputWake> queuedInput;
   #if JUCE_WINDOWS
    std::unique_ptr<RepaintsWithoutVerticalBlank> repaints;
   #endif
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new ForklineStandaloneApp(); }

// The framework's entry point, after the checks that need no window: a start
// without a display ends here with one line instead of a crash in the
// framework, and --help and --version answer without opening a window.
extern "C" JUCE_MAIN_FUNCTION
{
   #if ! JUCE_WINDOWS
    if (const auto status = forkline::standalone::handleStartBeforeFramework (argc, argv))
        return *status;
    forkline::standalone::quietenJackLibrary();
   #endif
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
