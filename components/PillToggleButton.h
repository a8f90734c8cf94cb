#pragma once

#include "components/Easing.h"
#include <juce_gui_basics/juce_gui_basics.h>

// An on/off switch drawn as a capsule with a text inside. It shrinks a little
// while pressed and flips on a clean release. It has no timer: its owner's
// tick steps the capsule while it eases towards its size (see tick).
class PillToggleButton : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    PillToggleButton (juce::String text, juce::Colour offTextColour,
                      juce::Colour onColour, juce::Colour onTextColour);
    ~PillToggleButton() override;

    std::function<void (bool)> onToggle;
    // Its animation; easing.onStart is called when it starts, so the owner ticks it (every 16 ms).
    Easing easing;

    void setOn (bool newState, bool notify);
    bool getOn() const noexcept { return isOn; }
    // Drawn as if on while set, whatever its state (a clicked switch still
    // flips its state): for a switch whose effect outlasts it.
    void setLit (bool newLit);
    bool isLit() const noexcept { return isOn || lit; }
    // The capsule's size at rest and its text height (32 by 16, 11 unless set).
    void setPillSize (float width, float height, float textHeight);
    float getPillScale() const noexcept { return pillScale; }
    float getPillTargetScale() const noexcept { return pillTargetScale; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One step of the press animation, at 16 ms; true while it still eases.
    bool tick();
    bool isEasing() const noexcept { return easing.isActive(); }

private:
    juce::String text;
    juce::Colour offTextColour, onColour, onTextColour;
    bool isOn = false;
    bool lit = false;
    float pillWidth = 32.0f, pillHeight = 16.0f, fontHeight = 11.0f;
    float pillScale = 1.0f;
    float pillTargetScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggleButton)
};
