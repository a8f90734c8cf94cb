// The X headers and the framework's X11 access are wanted here only.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "standalone/QueuedInputWake.h"

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// The framework's hidden window, whose events it reads and drops.
extern ::Window juce_messageWindowHandle;
}
#endif

namespace forkline::standalone
{
#if JUCE_LINUX || JUCE_BSD
// Stays registered for vertical blanks with whichever native peer the window has at the moment,
// and runs the queue check on each blank.
struct QueuedInputWake::Watcher : private juce::ComponentMovementWatcher,
                                  private juce::ComponentPeer::VBlankListener
{
    explicit Watcher (juce::Component& w) : ComponentMovementWatcher (&w), window (w) { attach(); }
    ~Watcher() override { detach(); }

    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}
    void componentPeerChanged() override { attach(); }

    void onVBlank() override { wakeIfEventsWait(); }

    void attach()
    {
        // Leaving the old peer first keeps the listener on one peer at a time, also when attach()
        // runs again for the same one.
        detach();
        peer = window.getPeer();
        if (peer != nullptr)
            peer->addVBlankListener (this);
    }

    void detach()
    {
        // The old peer may already be destroyed when the change is reported, so the pointer is
        // checked against the live peers before it is used.
        if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);
        peer = nullptr;
    }

    juce::Component& window;
    juce::ComponentPeer* peer = nullptr;
};

bool QueuedInputWake::wakeIfEventsWait()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return false;
    auto* x11 = juce::X11Symbols::getInstance();
    // Held until the return, so the queue check and the send happen under one lock.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what the library already holds: this reads nothing from the server.
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return false;
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.message_type = XA_CARDINAL;
    wake.xclient.format = 32;
    // With an empty event mask the server delivers the event to the client that created the
    // window, so it comes back over the app's own connection as fresh data.
    x11->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    // XSendEvent only buffers the request; unflushed, the wake could itself sit unsent.
    x11->xFlush (display);
    return true;
}
#else
struct QueuedInputWake::Watcher
{
    explicit Watcher (juce::Component&) {}
};

bool QueuedInputWake::wakeIfEventsWait() { return false; }
#endif

QueuedInputWake::QueuedInputWake (juce::Component& window) : watcher (std::make_unique<Watcher> (window)) {}
// Defined here because deleting the Watcher needs its complete type, which the header only
// declares.
QueuedInputWake::~QueuedInputWake() = default;
} // namespace forkline::standalone
