#pragma once

#include "engine/Parameters.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

// Works out which parts of the band view a tick has to repaint: everything
// when anything besides the spectrum changed (a bar, the pill, a cut, a solo
// box, the band count, the frozen tag, a held band's mark), else the rows of
// the plot that the old and the new curve pass through, in a few slices
// across, or nothing while the picture stands still.
class BandViewRepaintTracker
{
public:
    // Everything besides the spectrum that the view draws from its source.
    struct Overlay
    {
        int numBands = 0;
        uint32_t soloMask = 0;
        float lowCut = 0.0f, highCut = 0.0f;
        std::array<bool, 2> synced {};
        std::array<int, 2> selectedDivisions {};
        std::array<float, 2 * forkline::maxBands> delays {};
        // The sound entering the delays is frozen; the bands held to the FFT length (Zero Latency).
        bool frozen = false;
        uint32_t heldMask = 0;

        bool operator== (const Overlay&) const noexcept;
        bool operator!= (const Overlay& other) const noexcept { return ! (*this == other); }
    };

    // The curve has a point every 2 units across the plot; wider plots than
    // this many points are always repainted whole.
    static constexpr int maxCurvePoints = 2048;

    BandViewRepaintTracker();

    // Remembers the overlay; true if it differs from the last one (or is the first).
    bool overlayChanged (const Overlay&);
    // Forgets this tick's areas (nothing moved).
    juce::Rectangle<int> takeNothing() noexcept;
    // Compares the curve's heights (at plot x + 2 i, for the plot's points,
    // at most maxCurvePoints of them) with the last ones and keeps the slices
    // that changed. Returns their bounds.
    juce::Rectangle<int> takeCurveChanges (juce::Rectangle<float> plot, juce::Rectangle<int> bounds,
                                           const float* heights, int numPoints);
    // Replaces this tick's areas with the whole view.
    juce::Rectangle<int> takeWhole (juce::Rectangle<int> bounds) noexcept;

    // Number of points the curve has across a plot.
    static int pointsAcross (juce::Rectangle<float> plot) noexcept;

    int getNumAreas() const noexcept { return numAreas; }
    juce::Rectangle<int> getArea (int index) const noexcept { return areas[(size_t) index]; }

private:
    static constexpr int numCurveSlices = 16;
    static constexpr int maxSeparateAreas = 3;

    Overlay shownOverlay;
    bool overlayShown = false;
    std::vector<float> shownCurve;
    int shownCurvePoints = 0;
    std::array<juce::Rectangle<int>, numCurveSlices> areas {};
    int numAreas = 0;
};
