#pragma once

#include "components/GravetoneLookAndFeel.h"
#include "engine/AnalysisFeed.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers shared by the component tests: synthetic mouse events, rendering
// into images, pixel reading and saving the images for a person to look at.
namespace forkline::test
{
// Feeds a component press, drag and release events as the mouse would, with
// the press position and "dragged" flag JUCE keeps between them.
struct Mouse
{
    explicit Mouse (juce::Component& target) : component (target) {}

    void press (juce::Point<float> p, int clicks = 1);
    void drag (juce::Point<float> p);
    void release (juce::Point<float> p);
    void click (juce::Point<float> p) { press (p); release (p); }
    void doubleClick (juce::Point<float> p);
    void wheel (juce::Point<float> p, float deltaY);
    void enter (juce::Point<float> p);
    void exit (juce::Point<float> p);
    void move (juce::Point<float> p);

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods, int clicks) const;

    juce::Component& component;
    // Keys held through press, drag and release (Shift, Alt...).
    juce::ModifierKeys held;
    juce::Point<float> downPosition;
    juce::Time downTime;
    bool dragged = false;
};

// Paints the component, with its children, into a transparent ARGB image.
juce::Image render (juce::Component& component);

// Saves an image as PNG under the artefacts folder; returns the file.
juce::File saveArtefact (const juce::Image& image, const juce::String& name);

// The colour at a pixel, with its alpha.
juce::Colour pixel (const juce::Image& image, int x, int y);

// True when two colours differ by at most `tolerance` in every channel.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3);
::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3);

// The colour a translucent paint leaves over an opaque background.
juce::Colour over (juce::Colour background, juce::Colour paint);

// Bounding box of the pixels that match a colour, in the given area.
juce::Rectangle<int> boundsOfColour (const juce::Image&, juce::Colour, juce::Rectangle<int> area, int tolerance = 3);

// Pushes count samples of a sine (sampled at sampleRate) into an analysis feed.
void queueSine (forkline::AnalysisFeed&, double frequency, double sampleRate, int count, float amplitude = 0.5f);
// The loudest bin of a spectrum, bin 0 aside.
int peakBin (const std::vector<float>& spectrum);

// Installs the product's look and feel as the default for a test's lifetime.
struct ScopedDefaultLookAndFeel
{
    ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    GravetoneLookAndFeel lookAndFeel;
};
} // namespace forkline::test
