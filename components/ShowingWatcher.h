#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Reports when a component starts or stops being on screen: its own
// visibility, that of any parent and a minimised window all count. Views use
// it to work only while someone can see them. A new window (peer) around the
// component is reported too, as the state it leaves the component in.
class ShowingWatcher : private juce::ComponentMovementWatcher
{
public:
    ShowingWatcher (juce::Component& watched, std::function<void (bool isShowing)> onChange);
    ~ShowingWatcher() override;

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;

    juce::Component& watched;
    std::function<void (bool)> onChange;

    JUCE_DECLARE_NON_COPYABLE (ShowingWatcher)
};
