/*
 * Draws no pixels here: it works out which parts of the band view need repainting and turns mouse
 * input into delay edits. On each tick the analyser is updated, the values drawn over the curve
 * are read into a snapshot, and the repaint tracker compares both with what it saw before to give
 * the areas to repaint. A press picks a solo box, the left margin or a band column; only a column
 * starts a drag, which then moves delays by vertical distance or strokes across columns. The
 * parameter writes go through the drag object, which holds the host gestures open until the mouse
 * is released. Geometry is rebuilt from the current size and band count on every use, so it can't
 * go stale.
 */
#include "components/BandSpectrumComponent.h"
#include "engine/ProductRules.h"

BandSpectrumComponent::BandSpectrumComponent (const BandViewSource& viewSource) : source (viewSource)
{
    // Sized once to the largest number of points, so that ticks can fill it without allocating.
    curveHeights.assign ((size_t) BandViewRepaintTracker::maxCurvePoints, 0.0f);
    // Samples that queued up while no view existed are stale: skip them.
    analyser.skipStale();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

BandSpectrumComponent::~BandSpectrumComponent() = default;

void BandSpectrumComponent::showingChanged (bool isShowing)
{
    // What queued up while nobody could see the view is as stale as what
    // queued up before it existed.
    if (isShowing)
        analyser.skipStale();
}

void BandSpectrumComponent::setSelectedBand (int band)
{
    // The all-bands value must pass unclamped; any other value is forced into the range of real
    // bands.
    selectedBand = band == forkline::rules::allBands ? band : juce::jlimit (0, forkline::maxBands - 1, band);
    repaint();
}

BandViewGeometry BandSpectrumComponent::geometry() const noexcept
{
    return { getWidth(), getHeight(), source.bandValues.getNumBands() };
}

float BandSpectrumComponent::bandLevelAt (float x0, float x1) const noexcept
{
    const auto layout = geometry();
    return analyser.levelBetween (layout.frequencyForX (x0), layout.frequencyForX (x1));
}

// A side without a sync parameter counts as unsynced; the switch is a float, on from 0.5 upwards.
bool BandSpectrumComponent::sideSynced (int side) const noexcept
{
    const auto* v = source.syncOn[(size_t) side];
    return v != nullptr && v->load() >= 0.5f;
}

juce::RangedAudioParameter* BandSpectrumComponent::divisionParameter (int band, int side) const noexcept
{
    const auto& parameters = source.bands[(size_t) band];
    return side == 0 ? parameters.divisionL : parameters.divisionR;
}

float BandSpectrumComponent::delayOf (int band, int side) const noexcept
{
    // Band values lie in one flat run of three per band, so band 2's start at index 6, and the
    // kind picks one of them.
    return source.bandValues.getModulatedBandValue (band * 3 + (side == 0 ? forkline::kindDelayL : forkline::kindDelayR));
}

// Goes from the parameter's 0 to 1 value back to its own range, snaps to a legal step and rounds,
// so float error can't land on the neighbouring division.
int BandSpectrumComponent::divisionIndexOf (const juce::RangedAudioParameter& param) noexcept
{
    const auto& range = param.getNormalisableRange();
    const auto value = range.snapToLegalValue (range.convertFrom0to1 (param.getValue()));
    return juce::jlimit (0, forkline::numBandDivisions - 1, juce::roundToInt (value));
}

//==============================================================================
bool BandSpectrumComponent::tick()
{
    // Refreshes the tracker's areas that the loop below reads, so it has to come first.
    takeRepaintArea();
    for (int i = 0; i < repaints.getNumAreas(); ++i)
        repaint (repaints.getArea (i));
    return repaints.getNumAreas() > 0;
}

juce::Rectangle<int> BandSpectrumComponent::takeRepaintArea()
{
    const bool spectrumMoved = analyser.update();
    // Both checks run into variables before the test: joined in one short-circuiting condition, a
    // moved spectrum would skip the overlay comparison.
    const bool overlayMoved = repaints.overlayChanged (readOverlay());
    if (! spectrumMoved && ! overlayMoved)
        return repaints.takeNothing();

    const auto layout = geometry();
    const auto plot = layout.plotArea();
    const auto points = BandViewRepaintTracker::pointsAcross (plot);
    for (int i = 0; i < juce::jmin (points, BandViewRepaintTracker::maxCurvePoints); ++i)
    {
        // Each point covers two pixels: point 10 takes the level between 20 and 22 pixels right of
        // the plot's left edge.
        const auto x = plot.getX() + 2.0f * (float) i;
        curveHeights[(size_t) i] = layout.yForLevel (analyser.levelBetween (layout.frequencyForX (x), layout.frequencyForX (x + 2.0f)));
    }
    // The new heights go to the tracker even when the overlay moved and the whole view is taken
    // instead.
    const auto curveArea = repaints.takeCurveChanges (plot, getLocalBounds(), curveHeights.data(), points);
    return overlayMoved ? repaints.takeWhole (getLocalBounds()) : curveArea;
}

// Reports the areas left by the last tick; it measures nothing itself.
juce::RectangleList<int> BandSpectrumComponent::getRepaintAreas() const
{
    juce::RectangleList<int> areas;
    for (int i = 0; i < repaints.getNumAreas(); ++i)
        areas.add (repaints.getArea (i));
    return areas;
}

// Gathers what the tracker compares between ticks. Missing cut parameters read as 0, and a
// negative selection or a missing division gives -1.
BandViewRepaintTracker::Overlay BandSpectrumComponent::readOverlay() const noexcept
{
    BandViewRepaintTracker::Overlay overlay;
    overlay.numBands = source.bandValues.getNumBands();
    overlay.soloMask = source.shared.controls.bandSoloMask.load();
    overlay.lowCut = source.lowCutHz != nullptr ? source.lowCutHz->load() : 0.0f;
    overlay.highCut = source.highCutHz != nullptr ? source.highCutHz->load() : 0.0f;
    for (int s = 0; s < 2; ++s)
    {
        overlay.synced[(size_t) s] = sideSynced (s);
        const auto* division = selectedBand < 0 ? nullptr : divisionParameter (selectedBand, s);
        overlay.selectedDivisions[(size_t) s] = division != nullptr ? divisionIndexOf (*division) : -1;
    }
    for (int b = 0; b < juce::jmin (overlay.numBands, forkline::maxBands); ++b)
    {
        // Sides are interleaved: band 3 fills entries 6 and 7, left first.
        overlay.delays[(size_t) b * 2] = delayOf (b, 0);
        overlay.delays[(size_t) b * 2 + 1] = delayOf (b, 1);
    }
    overlay.frozen = showsFrozen();
    overlay.heldMask = heldBands();
    return overlay;
}

bool BandSpectrumComponent::showsFrozen() const noexcept
{
    return source.shared.monitor.frozen.load();
}

uint32_t BandSpectrumComponent::heldBands() const noexcept
{
    if (source.zeroLatency == nullptr || source.zeroLatency->load() < 0.5f)
        return 0;
    const auto n = juce::jlimit (0, forkline::maxBands, source.bandValues.getNumBands());
    // Keeps only the bits of bands in use: with 4 bands the mask is 15, bits 0 to 3.
    return source.shared.monitor.bandsHeldToFftLength.load() & ((1u << (unsigned) n) - 1u);
}

//==============================================================================
void BandSpectrumComponent::mouseMove (const juce::MouseEvent& e)
{
    // The hand cursor marks the same two places that mouseDown treats as clicks and not drags.
    const auto layout = geometry();
    const bool pointing = e.position.x < layout.plotArea().getX() || layout.soloBoxAt (e.position) >= 0;
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::UpDownResizeCursor);
}

void BandSpectrumComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto layout = geometry();
    const auto solo = layout.soloBoxAt (e.position);
    if (solo >= 0)
    {
        auto& soloMask = source.shared.controls.bandSoloMask;
        soloMask.exchange (soloMask.load() ^ (1u << solo));
        repaint();
        return;
    }

    if (e.position.x < layout.plotArea().getX())
    {
        // Returning without setting a pressed side makes mouseDrag ignore the movement that
        // follows.
        if (onBandClicked)
            onBandClicked (forkline::rules::allBands);
        return;
    }

    const int b = layout.bandAtX (e.position.x);
    if (onBandClicked)
        onBandClicked (b);

    // The press picks the side under it; with the link the other side follows.
    const int pressed = e.position.x >= layout.bandColumnArea (b).getCentreX() ? 1 : 0;
    pressedBand = b;
    pressedSide = pressed;
    stroking = false;
    lastStrokePoint = e.position;
    offsetting = e.mods.isShiftDown();
    if (offsetting)
    {
        // With Shift, the pressed side of every band moves. When linked, the other side also
        // starts from the pressed side's delay, not its own: left at 300 ms and right at 120 ms
        // both move from 300.
        std::vector<BandDelayDrag::Start> starts;
        for (int band = 0; band < layout.numBands; ++band)
        {
            starts.push_back ({ &delayParameter (band, pressed), delayOf (band, pressed) });
            if (delayLink)
                starts.push_back ({ &delayParameter (band, 1 - pressed), delayOf (band, pressed) });
        }
        drag.beginOffset (starts);
        return;
    }
    drag.begin (delayParameter (b, pressed), delayParameter (b, 1 - pressed), delayLink, delayOf (b, pressed));
}

// A synced side is edited through its division, an unsynced one through its delay. The pointer is
// dereferenced unchecked, so it must be set for any band passed in.
juce::RangedAudioParameter& BandSpectrumComponent::delayParameter (int band, int side) const noexcept
{
    const auto& parameters = source.bands[(size_t) band];
    if (sideSynced (side))
        return *(side == 0 ? parameters.divisionL : parameters.divisionR);
    return *(side == 0 ? parameters.delayL : parameters.delayR);
}

float BandSpectrumComponent::delayAtY (float y) const noexcept
{
    const auto plot = geometry().plotArea();
    // Written as a negation so that a NaN height is caught along with zero, before the division
    // below.
    if (! (plot.getHeight() > 0.0f))
        return 0.0f;
    // The plot's bottom is 0 ms and its top the maximum, so halfway up gives half the maximum,
    // before clamping to the allowed range.
    return forkline::rules::delayMs.clamp ((plot.getBottom() - y) * forkline::rules::delayMs.max / plot.getHeight());
}

void BandSpectrumComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() || pressedSide < 0)
        return;
    const auto layout = geometry();
    const double bpm = source.shared.monitor.currentBpm.load();
    // Leaving the pressed column turns the drag into a stroke, and it stays one even if the
    // pointer comes back. A Shift drag never strokes.
    if (! offsetting && (stroking || layout.bandAtX (e.position.x) != pressedBand))
    {
        strokeTo (e.position);
        return;
    }
    // Measured from the press, not from the last event, so rounding doesn't build up over a long
    // drag.
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    drag.moveTo (dy, layout.plotArea().getHeight(), bpm);
    // Kept current so that a stroke begins where the pointer last was inside the pressed column.
    lastStrokePoint = e.position;
}

void BandSpectrumComponent::strokeTo (juce::Point<float> point)
{
    // Every column between the last point and this one takes the height the
    // line between them has at the column's centre.
    if (! stroking)
        drag.stopFollowing();
    stroking = true;
    const auto layout = geometry();
    const double bpm = source.shared.monitor.currentBpm.load();
    const auto from = lastStrokePoint;
    // Ordering the two ends lets a leftward stroke visit its columns too.
    const int first = layout.bandAtX (juce::jmin (from.x, point.x));
    const int last = layout.bandAtX (juce::jmax (from.x, point.x));
    for (int band = first; band <= last; ++band)
    {
        const auto centre = layout.bandColumnArea (band).getCentreX();
        // From (100, 50) to (200, 150), a column centred at 150 gets t = 0.5 and height 100.
        // Centres beyond either end take that end's height; a purely vertical move uses 1, which
        // avoids dividing by zero and takes the new point's height.
        const auto t = point.x == from.x ? 1.0f : juce::jlimit (0.0f, 1.0f, (centre - from.x) / (point.x - from.x));
        const auto ms = delayAtY (from.y + t * (point.y - from.y));
        drag.setTo (delayParameter (band, pressedSide), ms, bpm);
        if (delayLink)
            drag.setTo (delayParameter (band, 1 - pressedSide), ms, bpm);
    }
    lastStrokePoint = point;
}

void BandSpectrumComponent::mouseUp (const juce::MouseEvent&)
{
    // Ends the host gestures; the cleared side then keeps mouseDrag idle until the next press on a
    // column.
    drag.end();
    pressedBand = pressedSide = -1;
    stroking = offsetting = false;
}

void BandSpectrumComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto layout = geometry();
    if (e.position.x < layout.plotArea().getX() || layout.soloBoxAt (e.position) >= 0)
        return;

    const auto& band = source.bands[(size_t) layout.bandAtX (e.position.x)];
    // Resets delays and divisions alike, whether or not the sides are synced, along with the
    // band's feedback.
    BandDelayDrag::resetToDefaults ({ band.delayL, band.delayR, band.feedback, band.divisionL, band.divisionR });
}
