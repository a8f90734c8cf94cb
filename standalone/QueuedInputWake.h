#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// On Linux the framework reads the X server's events only when the connection
// to the server has data waiting. A request that waits for the server's answer
// (where the pointer is, which window has the focus: for 2 s after the pointer
// moves, while the tooltip watches it, the app asked 22 times a second) reads every event
// that came before the answer into the X library's own queue, and the
// connection then has nothing more to read. Those events stayed in the queue
// until the next data came: a click made while the pointer stood still did
// nothing until the pointer moved again (the app tests' close click right
// after a start went unanswered for 30 s in 1 of 40 starts, and in 5 of 46
// with the protocol traced, which makes each answer slower; 0 of 48 traced
// with this in place). At each vertical blank of the
// window this looks at that queue and, when events wait in it, sends the app
// an empty message through the server, so that the framework reads the
// connection again and handles them. Elsewhere it does nothing.
namespace forkline::standalone
{
class QueuedInputWake
{
public:
    explicit QueuedInputWake (juce::Component& window);
    ~QueuedInputWake();

    // Sends the wake when events wait in the X library's queue; true if it did.
    static bool wakeIfEventsWait();

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (QueuedInputWake)
};
} // namespace forkline::standalone
