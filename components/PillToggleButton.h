#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An on/off switch drawn as a capsule with a text inside. It shrinks a little
// while pressed and flips on a clean release. Its timer runs only while the
// capsule is still easing towards its size.
class PillToggleButton : public juce::Component,
                         public juce::SettableTooltipClient,
                         private juce::Timer
{
public:
    PillToggleButton (juce::String text, juce::Colour offTextColour,
                      juce::Colour onColour, juce::Colour onTextColour);
    ~PillToggleButton() override;

    std::function<void (bool)> onToggle;

    void setOn (bool newState, bool notify);
    bool getOn() const noexcept { return isOn; }
    float getPillScale() const noexcept { return pillScale; }
    float getPillTargetScale() const noexcept { return pillTargetScale; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One step of the press animation (what the 16 ms timer runs).
    void timerCallback() override;
    using juce::Timer::isTimerRunning;

private:
    juce::String text;
    juce::Colour offTextColour, onColour, onTextColour;
    bool isOn = false;
    float pillScale = 1.0f;
    float pillTargetScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggleButton)
};
