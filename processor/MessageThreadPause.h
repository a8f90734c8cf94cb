#pragma once

#include <juce_events/juce_events.h>
#include <chrono>
#include <memory>

// Holds the framework's message thread still (waiting at a message of its
// own) from begin() until this is destroyed, when begun on another thread.
//
// A host may destroy the processor on a thread that is not the framework's
// message thread: on Linux a VST3's messages run on a thread of the plug-in's
// own until the host attaches its run loop. The processor's timer and the
// parameter state's timer run there, and the state's timer starts itself
// again at the end of each tick; a tick running while the members went (or
// restarting a timer just stopped) read freed memory (a host test hung in the
// parameter state's destructor). Held through the members' destruction, no
// tick runs or restarts meanwhile.
//
// If the message thread does not come round within the limit (no loop is
// running it, or it waits for the destroying thread), nothing is held and the
// destruction goes on as before, rather than waiting for ever.
class MessageThreadPause
{
public:
    MessageThreadPause() = default;
    ~MessageThreadPause();

    void begin (std::chrono::milliseconds limit);
    bool isHeld() const noexcept { return held; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPause)
};
