#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The largest size the limits (smallest and largest size, aspect ratio) allow
// that is no larger than room; never below the smallest size.
juce::Point<int> largestSizeWithin (const juce::ComponentBoundsConstrainer& limits, juce::Point<int> room);

// An editor's size limits, and one more while its resize corner is dragged:
// the window that holds the editor grows only as far as its display has room
// beyond the window's bottom right, so that the window and the corner stay on
// the screen. Sizes set in any other way (a host's, the window's own border,
// a stored width) are not held back here.
class OnScreenConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit OnScreenConstrainer (juce::AudioProcessorEditor& constrained) : editor (constrained) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool top, bool left, bool bottom, bool right) override;

private:
    juce::AudioProcessorEditor& editor;
};
