#pragma once

#include "components/BandDelayDrag.h"
#include "components/BandViewGeometry.h"
#include "components/BandViewRepaintTracker.h"
#include "components/BandViewSource.h"
#include "components/ShowingWatcher.h"
#include "components/SpectrumAnalyser.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// The editor's central display: the live spectrum on a log frequency axis, one
// column per band with its left and right delays, the cut regions, the ALL
// column, labels and solo boxes. Dragging in a column edits the band's delay;
// a stroke on across other columns sets each it crosses to the pointer's
// height; Shift+drag moves every band's delay by the same amount.
// The spectrum comes from a SpectrumAnalyser, the layout from
// BandViewGeometry, what to repaint from a BandViewRepaintTracker and the drag
// from a BandDelayDrag; this class paints and takes the mouse. It has no
// timer of its own: the window's one tick calls tick().
class BandSpectrumComponent : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    explicit BandSpectrumComponent (const BandViewSource& source);
    ~BandSpectrumComponent() override;

    // Called on a click: rules::allBands for the ALL column, else the band index.
    std::function<void (int)> onBandClicked;

    // Keeps rules::allBands (ALL), clamps anything else to a band, then repaints.
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    // Left and right delays are dragged together while set (the editor keeps it in step).
    bool delayLink = false;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Repaints what takeRepaintArea reports; true if anything changed. Ticked
    // every 33 ms while the view is on screen and something moves.
    bool tick();
    // Between ticks: takes what arrived from the audio thread (the tick shows
    // it); true if it was anything but silence after silence.
    bool takeArrivals() { return analyser.take(); }

    // Updates the spectrum and works out which parts of the view changed
    // since the last call (see BandViewRepaintTracker). Returns their bounds;
    // the tick repaints them.
    juce::Rectangle<int> takeRepaintArea();
    // The parts that the last takeRepaintArea found changed.
    juce::RectangleList<int> getRepaintAreas() const;

    // The layout at the current size and band count.
    BandViewGeometry geometry() const noexcept;
    const SpectrumAnalyser& getAnalyser() const noexcept { return analyser; }
    // The spectrum level shown for the pixel span [x0, x1].
    float bandLevelAt (float x0, float x1) const noexcept;

    // Whether the view shows the FROZEN tag, and the bands it marks as held
    // to the FFT length (bit b for band b; only while Zero Latency is on).
    bool showsFrozen() const noexcept;
    uint32_t heldBands() const noexcept;
    // Where the FROZEN tag is drawn.
    juce::Rectangle<float> frozenTagArea() const;
    static juce::String frozenTagText() { return "FROZEN"; }

    // The text of the value pill above a band ("150 ms", "150 | 300 ms", "1/8 | 1/4").
    juce::String valuePillText (int band) const;

    int getDragCount() const noexcept { return drag.getNumParameters(); }
    // The delay at a height of the plot (its bottom is 0 ms, its top the longest delay).
    float delayAtY (float y) const noexcept;

private:
    bool sideSynced (int side) const noexcept;
    juce::RangedAudioParameter* divisionParameter (int band, int side) const noexcept;
    float delayOf (int band, int side) const noexcept;
    static int divisionIndexOf (const juce::RangedAudioParameter&) noexcept;
    void drawBandBars (juce::Graphics&, juce::Rectangle<float> area, float vL, float vR,
                       bool isSelected, bool allSelected) const;
    void drawHeldMark (juce::Graphics&, juce::Rectangle<float> column) const;
    void drawFrozenTag (juce::Graphics&) const;
    void drawValuePill (juce::Graphics&, const BandViewGeometry&, int band, float vL, float vR) const;
    void drawCutRegions (juce::Graphics&, const BandViewGeometry&) const;
    void drawLabelsAndSoloBoxes (juce::Graphics&, const BandViewGeometry&, uint32_t soloMask) const;
    BandViewRepaintTracker::Overlay readOverlay() const noexcept;
    void showingChanged (bool isShowing);

    const BandViewSource source;
    SpectrumAnalyser analyser { source.feed };
    BandViewRepaintTracker repaints;
    // The curve's heights at this tick, one every 2 units as paint draws it.
    std::vector<float> curveHeights;
    BandDelayDrag drag;
    // The press of the drag in progress: its band and side (-1 when the press began no drag).
    int pressedBand = -1, pressedSide = -1;
    bool stroking = false, offsetting = false;
    juce::Point<float> lastStrokePoint;
    juce::RangedAudioParameter& delayParameter (int band, int side) const noexcept;
    void strokeTo (juce::Point<float>);
    int selectedBand = 0;

    ShowingWatcher showingWatcher { *this, [this] (bool showing) { showingChanged (showing); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandSpectrumComponent)
};
