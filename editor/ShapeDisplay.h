#pragma once

#include "engine/SharedState.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

class ForklineAudioProcessor;

// What the shape display reads and edits, without the plug-in around it: the
// shapes, phases and outputs in the shared state, the LFO amounts, and where
// an edited table or drawn flag goes to be kept.
struct ShapeSource
{
    forkline::SharedState& shared;
    std::array<std::atomic<float>*, forkline::numLfos> amountPercent {};
    // Stores an edited table; with persist set it also goes into the saved state.
    std::function<void (int lfoIndex, const float* points, bool persist)> storeShape;
    std::function<void (int lfoIndex, bool drawn)> storeDrawn;
    // Open and close one undoable edit around a stroke or a switch of the pencil (may be empty).
    std::function<void()> beginEdit, endEdit;

    static ShapeSource of (ForklineAudioProcessor&);
};

// Shows the selected LFO's waveform, its read position and a marker, and takes
// pencil strokes while the LFO plays its drawn table.
class ShapeDisplay : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit ShapeDisplay (ShapeSource source);
    ~ShapeDisplay() override;

    // Loads LFO t's table and drawn flag and ends any stroke.
    void showLfo (int lfoIndex);
    // Timer tick: reloads if the shapes changed behind the view, takes the
    // LFO's display phase and output, and repaints what they change: the
    // strips of the read position's old and new place, or everything when the
    // active look flips. Returns the areas it repainted for them.
    juce::RectangleList<int> refresh();
    // The strip of the view that the read position's line and marker cover at a phase.
    juce::Rectangle<int> readPositionArea (double phase) const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Stores the drawn flag of an LFO, then shows that LFO.
    void setDrawn (int lfoIndex, bool drawn);

    int getLfoIndex() const noexcept { return lfoIndex; }
    bool isDrawn() const noexcept { return drawn; }
    const std::array<float, forkline::LfoShape::numPoints>& getPoints() const noexcept { return points; }
    bool isActive() const noexcept;

    juce::Rectangle<float> getPlotArea() const noexcept;

private:
    void drawStep (juce::Point<float> position);
    float valueAt (double phase) const noexcept;

    const ShapeSource source;
    int lfoIndex = 0;
    std::array<float, forkline::LfoShape::numPoints> points {};
    bool drawn = false;
    int lastIndex = -1;
    bool stroking = false;
    void finishStroke();
    float lastValue = 0.0f;
    double phase = 0.0;
    float lfoValue = 0.0f;
    int seenVersion = 0;
    double shownPhase = -1.0;
    bool shownActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeDisplay)
};

// The pencil icon's outline, in icon units (the button scales it to fit).
juce::Path createPencilIcon();

// Sets up the pencil button over the display: icon, colours, toggling on click,
// pointing-hand cursor. Its click stores the new toggle state as the drawn flag
// of the LFO that selectedLfo() names, then shows that LFO in the display.
void setupPencilButton (juce::ShapeButton& button, ShapeDisplay& display, std::function<int()> selectedLfo);
