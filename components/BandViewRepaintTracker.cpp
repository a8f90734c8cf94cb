#include "components/BandViewRepaintTracker.h"
#include <limits>

bool BandViewRepaintTracker::Overlay::operator== (const Overlay& other) const noexcept
{
    return numBands == other.numBands && soloMask == other.soloMask && lowCut == other.lowCut
           && highCut == other.highCut && synced == other.synced && selectedDivisions == other.selectedDivisions
           && delays == other.delays && frozen == other.frozen && heldMask == other.heldMask;
}

BandViewRepaintTracker::BandViewRepaintTracker()
{
    shownCurve.assign ((size_t) maxCurvePoints, 0.0f);
}

bool BandViewRepaintTracker::overlayChanged (const Overlay& overlay)
{
    const bool changed = ! overlayShown || overlay != shownOverlay;
    shownOverlay = overlay;
    overlayShown = true;
    return changed;
}

int BandViewRepaintTracker::pointsAcross (juce::Rectangle<float> plot) noexcept
{
    return plot.getWidth() >= 0.0f ? (int) std::floor (plot.getWidth() / 2.0f) + 1 : 0;
}

juce::Rectangle<int> BandViewRepaintTracker::takeNothing() noexcept
{
    numAreas = 0;
    return {};
}

juce::Rectangle<int> BandViewRepaintTracker::takeWhole (juce::Rectangle<int> bounds) noexcept
{
    areas[0] = bounds;
    numAreas = 1;
    return bounds;
}

juce::Rectangle<int> BandViewRepaintTracker::takeCurveChanges (juce::Rectangle<float> plot, juce::Rectangle<int> bounds,
                                                               const float* heights, int points)
{
    numAreas = 0;
    const auto plotArea = plot.getSmallestIntegerContainer().getIntersection (bounds);
    if (points > maxCurvePoints || plotArea.isEmpty() || points != shownCurvePoints)
    {
        // A new size (or none to compare with): the whole plot, and remember the curve.
        std::copy (heights, heights + juce::jmin (points, maxCurvePoints), shownCurve.begin());
        shownCurvePoints = points > maxCurvePoints ? 0 : points;
        areas[0] = plotArea;
        numAreas = plotArea.isEmpty() ? 0 : 1;
        return plotArea;
    }

    // Pixels above both curves or below both show the same thing as before.
    // The stroke's mitred joints reach up to three widths beyond a point.
    constexpr float reach = 5.0f;
    juce::Rectangle<int> changedBounds;
    const int perSlice = (points + numCurveSlices - 1) / numCurveSlices;
    for (int first = 0; first < points; first += perSlice)
    {
        const int last = juce::jmin (points, first + perSlice) - 1;
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        bool changed = false;
        // The segments to the neighbouring points are drawn across this slice's edges.
        for (int i = juce::jmax (0, first - 1); i <= juce::jmin (points - 1, last + 1); ++i)
        {
            const auto y = heights[i];
            auto& old = shownCurve[(size_t) i];
            const auto previous = old;
            changed = changed || y != previous;
            top = juce::jmin (top, y, previous);
            bottom = juce::jmax (bottom, y, previous);
            if (i >= first && i <= last)
                old = y;
        }
        if (! changed)
            continue;
        const auto left = plot.getX() + 2.0f * (float) (first - 1) - reach;
        const auto right = plot.getX() + 2.0f * (float) (last + 1) + reach;
        const auto slice = juce::Rectangle<float>::leftTopRightBottom (left, top - reach, right, bottom + reach)
                               .getSmallestIntegerContainer()
                               .getIntersection (plotArea);
        if (! slice.isEmpty())
        {
            areas[(size_t) numAreas++] = slice;
            changedBounds = changedBounds.isEmpty() ? slice : changedBounds.getUnion (slice);
        }
    }
    shownCurvePoints = points;
    // Many small areas make a clip that every path drawn beneath and above
    // the view has to be cut against, once per area: past a few, their
    // bounds are cheaper to draw than the cutting.
    if (numAreas > maxSeparateAreas)
    {
        areas[0] = changedBounds;
        numAreas = 1;
    }
    return changedBounds;
}
