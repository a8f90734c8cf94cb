// The desktop app's wake for X events left in the X library's queue: a click
// that came in while the app's connection waited for an answer is handled,
// where without the wake it waits until the next event arrives.
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <thread>
// The X headers (whose macros the test framework's headers must not see) and
// the framework's X11 access, before any of the framework's headers.
#if defined (__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "standalone/QueuedInputWake.h"
#include "MessageLoop.h"

#if JUCE_LINUX
namespace
{
struct Target : juce::Component
{
    int presses = 0;
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
};

// Another client sends a press and its release into the window; then the
// app's own connection makes a round trip, whose answer comes after the two
// events, so the X library reads both into its queue and the connection has
// nothing more to read (what a tooltip asking where the pointer is does).
bool clickWaitingInTheQueue (::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = x11->xOpenDisplay (nullptr);
    if (other == nullptr)
        return false;
    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.window = window;
        e.xbutton.root = x11->xRootWindow (other, x11->xDefaultScreen (other));
        e.xbutton.x = e.xbutton.y = 20;
        e.xbutton.button = Button1;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        x11->xSendEvent (other, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    x11->xSync (other, False);
    x11->xCloseDisplay (other);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xSync (display, False);
    return x11->xEventsQueued (display, QueuedAlready) >= 2;
}
} // namespace

TEST (QueuedInputWake, AClickLeftInTheQueueIsHandled)
{
    // The framework ignores the X errors of its window set-up in an app (an
    // atom a window manager would have made is missing here); a test program
    // has no such handler, and the library's own ends the program.
    ASSERT_NE (juce::XWindowSystem::getInstance()->getDisplay(), nullptr) << "no X display"; // also loads the X library
    auto* x11 = juce::X11Symbols::getInstance();
    const auto previousHandler = x11->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    struct Row { const char* name; bool wake; int expectedPresses; };
    // The row without the wake shows that the fixture leaves the click where the fault left it.
    const std::vector<Row> rows { { "without the wake the click waits", false, 0 }, { "with the wake", true, 1 } };
    for (const auto& row : rows)
    {
        Target target;
        target.setBounds (100, 100, 200, 120);
        target.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        target.setVisible (true);
        std::unique_ptr<forkline::standalone::QueuedInputWake> wake;
        if (row.wake)
            wake = std::make_unique<forkline::standalone::QueuedInputWake> (target);
        // Mapped, exposed, everything the server had to say read.
        forkline::test::runMessagesFor (std::chrono::milliseconds (300));
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr) << row.name;
        ASSERT_TRUE (clickWaitingInTheQueue ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle())) << row.name;
        // Ten vertical blanks and more at the display's 100 Hz.
        forkline::test::runMessagesFor (std::chrono::milliseconds (300));
        EXPECT_EQ (target.presses, row.expectedPresses) << row.name;
        wake = nullptr;
        target.removeFromDesktop();
    }
    x11->xSetErrorHandler (previousHandler);
}
#endif
