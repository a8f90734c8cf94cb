/*
 * Draws one LFO's waveform with its read position and turns pencil strokes into table edits.
 * showLfo copies the shape from the shared state into the view's own points, which valueAt reads
 * for paint and drawStep edits and sends back through storeShape. refresh reloads that copy when
 * the shapes' version or the drawn flag differs, then picks the areas to repaint. A stroke lies
 * inside one beginEdit and endEdit pair, which finishStroke closes on release or when the view is
 * destroyed midway.
 */
#include "editor/ShapeDisplay.h"
#include "components/Palette.h"
#include "engine/ProductRules.h"
#include "processor/PluginProcessor.h"
#include <cmath>

namespace
{
constexpr float leftInset = 8.0f;
constexpr float topInset = 10.0f;
constexpr int numPoints = forkline::LfoShape::numPoints;
} // namespace

// The callbacks hold the processor by reference and the amounts point to its parameters' atomics,
// so the processor must outlive the source and any display built from it.
ShapeSource ShapeSource::of (ForklineAudioProcessor& processor)
{
    ShapeSource source { processor.getSharedState(), {},
                         [&processor] (int lfo, const float* values, bool persist) { processor.setShape (lfo, values, persist); },
                         [&processor] (int lfo, bool drawn) { processor.setShapeDrawn (lfo, drawn); },
                         [&processor] { processor.getEditHistory().beginStep(); },
                         [&processor] { processor.getEditHistory().endStep(); } };
    for (int t = 0; t < forkline::numLfos; ++t)
        source.amountPercent[(size_t) t] = processor.parameters.getRawParameterValue (forkline::ids::lfo (t, forkline::lfoAmount));
    return source;
}

ShapeDisplay::ShapeDisplay (ShapeSource shapeSource) : source (std::move (shapeSource)) {}

ShapeDisplay::~ShapeDisplay()
{
    finishStroke();
}

// A view of 216 by 100 gives a plot of 200 by 80 at (8, 10); one smaller than the insets gives an
// empty plot, not a negative size.
juce::Rectangle<float> ShapeDisplay::getPlotArea() const noexcept
{
    return { leftInset, topInset, (float) juce::jmax (getWidth() - 16, 0), (float) juce::jmax (getHeight() - 20, 0) };
}

void ShapeDisplay::showLfo (int t)
{
    lfoIndex = juce::jlimit (0, forkline::numLfos - 1, t);
    const auto& shape = source.shared.controls.lfoShapes[(size_t) lfoIndex];
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = shape.points[k].load();
    drawn = shape.drawn.load();
    seenVersion = source.shared.controls.shapeVersion.load();
    lastIndex = -1;
    setMouseCursor (drawn ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

// beginEdit and endEdit may be empty, and calling an empty std::function throws, hence the tests;
// storeDrawn must be set. showLfo comes last because it reads the flag back from the shared state.
void ShapeDisplay::setDrawn (int lfo, bool isDrawn)
{
    if (source.beginEdit)
        source.beginEdit();
    source.storeDrawn (lfo, isDrawn);
    if (source.endEdit)
        source.endEdit();
    showLfo (lfo);
}

juce::RectangleList<int> ShapeDisplay::refresh()
{
    if (source.shared.controls.shapeVersion.load() != seenVersion
        || source.shared.controls.lfoShapes[(size_t) lfoIndex].drawn.load() != drawn)
        showLfo (lfoIndex);

    phase = source.shared.monitor.lfoPhases[(size_t) lfoIndex].load (std::memory_order_relaxed);
    lfoValue = source.shared.monitor.lfoOutputs[(size_t) lfoIndex].load (std::memory_order_relaxed);

    // The picture depends on the read position and on whether the LFO counts
    // as active. While neither changes (no audio, say) nothing is drawn; while
    // only the position moves, only the strips of the old and new line and
    // marker are.
    juce::RectangleList<int> areas;
    const bool active = isActive();
    // shownPhase starts at -1, so the first call repaints the whole view; a flip of the active
    // look does too, since it recolours the curve.
    if (shownPhase >= 0.0 && shownActive == active)
    {
        if (shownPhase != phase)
        {
            areas.add (readPositionArea (shownPhase));
            areas.add (readPositionArea (phase));
        }
    }
    else
    {
        areas.add (getLocalBounds());
    }
    shownPhase = phase;
    shownActive = active;

    for (const auto& area : areas)
        repaint (area);
    return areas;
}

juce::Rectangle<int> ShapeDisplay::readPositionArea (double p) const noexcept
{
    // The line is one unit wide at the rounded position and the marker 7
    // units across around it; 5 units each side cover both with their edges.
    const auto px = leftInset + (float) p * getPlotArea().getWidth();
    // With a plot 200 wide, p = 0.25 puts the line at 58 and the strip runs from 53 to 63.
    // Fractions widen outward to whole units.
    return juce::Rectangle<float> (px - 5.0f, 0.0f, 10.0f, (float) getHeight()).getSmallestIntegerContainer();
}

// A nonzero output counts as active whatever the amount says. At zero output the amount decides,
// and a null amount pointer means inactive.
bool ShapeDisplay::isActive() const noexcept
{
    if (lfoValue != 0.0f)
        return true;
    const auto* amount = source.amountPercent[(size_t) lfoIndex];
    return amount != nullptr && forkline::rules::lfoIsActive (amount->load());
}

float ShapeDisplay::valueAt (double p) const noexcept
{
    // The same reading as the audio thread's, from the view's own copy.
    if (! drawn)
        return (float) std::sin (p * juce::MathConstants<double>::twoPi);
    // A position of 2.25 reads a quarter of the way from point 2 to point 3. After the last point
    // the wrap leads back to point 0, so the cycle closes on itself.
    const double pos = p * (double) numPoints;
    const int i = juce::jlimit (0, numPoints - 1, (int) juce::jlimit (-1.0, (double) numPoints, pos));
    const float a = points[(size_t) i];
    const float b = points[(size_t) ((i + 1) % numPoints)];
    return a + (float) (pos - i) * (b - a);
}

void ShapeDisplay::drawStep (juce::Point<float> position)
{
    const auto plot = getPlotArea();
    // An empty plot cannot map a position; nothing that is not a number may
    // reach the processor's table.
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;

    const auto rawIndex = (position.x - leftInset) / plot.getWidth() * (float) numPoints;
    // Limits the value before the cast, as converting a float outside int's range is undefined;
    // the outer limit then moves -1 and numPoints to the nearest end of the table.
    const int index = juce::jlimit (0, numPoints - 1, (int) juce::jlimit (-1.0f, (float) numPoints, rawIndex));

    const auto half = plot.getHeight() / 2.0f;
    // The inverse of paint's yFor: in a plot 80 high, half is 40 and y = 30 gives (40 + 10 - 30) /
    // 40 = 0.5. Beyond the plot the value stays at 1 or -1.
    auto value = (half + topInset - position.y) / half;
    value = value < -1.0f ? -1.0f : juce::jmin (1.0f, value);

    if (lastIndex < 0)
    {
        points[(size_t) index] = value;
    }
    else
    {
        const int step = index >= lastIndex ? 1 : -1;
        // Fills the points between two mouse events, in either direction, so a fast stroke leaves
        // no gaps. From point 10 at 0 to point 14 at 1, point 11 gets 0.25. A step that stays on
        // one point uses t = 1, which takes the new value and avoids dividing by zero.
        for (int i = lastIndex;; i += step)
        {
            const auto t = index == lastIndex ? 1.0f : (float) (i - lastIndex) / (float) (index - lastIndex);
            points[(size_t) i] = lastValue + (value - lastValue) * t;
            if (i == index)
                break;
        }
    }

    lastIndex = index;
    lastValue = value;
    // Not persisted while the stroke runs; mouseUp stores the finished table with persist set,
    // before it closes the undo step.
    source.storeShape (lfoIndex, points.data(), false);
    repaint();
}

void ShapeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! drawn)
        return;
    lastIndex = -1;
    // A second press before the release joins the step already open, so one endEdit is enough to
    // close it.
    if (! stroking && source.beginEdit)
        source.beginEdit();
    stroking = true;
    drawStep (e.position);
}

void ShapeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (! drawn)
        return;
    drawStep (e.position);
}

void ShapeDisplay::mouseUp (const juce::MouseEvent&)
{
    // The drawn flag can go off during a stroke, for example when refresh reloads the shape; the
    // open step must still be closed.
    if (! drawn)
    {
        finishStroke();
        return;
    }
    lastIndex = -1;
    source.storeShape (lfoIndex, points.data(), true);
    finishStroke();
}

void ShapeDisplay::finishStroke()
{
    if (stroking && source.endEdit)
        source.endEdit();
    stroking = false;
}

void ShapeDisplay::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    const auto plot = getPlotArea();
    const auto plotW = plot.getWidth(), plotH = plot.getHeight();
    const auto yFor = [&] (float v) { return topInset + plotH / 2.0f - v * plotH / 2.0f; };

    g.setColour (Palette::lilac);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    if (width > 0)
    {
        g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x0F));
        for (int k = 1; k <= 3; ++k)
            g.fillRect (0, (int) std::nearbyint ((double) k * height * 0.25), width, 1);
    }

    // About one segment per unit of width; the minimum of 2 keeps j / n defined when the plot is
    // empty.
    const int n = juce::jmax (2, (int) std::nearbyint (plotW));
    juce::Path curve;
    curve.preallocateSpace (3 * (n + 1));
    for (int j = 0; j <= n; ++j)
    {
        const double t = (double) j / (double) n;
        const juce::Point<float> pt { leftInset + (float) t * plotW, yFor (valueAt (juce::jmin (t, 0.99999))) };
        if (j == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }

    const bool active = isActive();
    g.setColour (active ? Palette::plum : Palette::ink.withAlpha ((juce::uint8) 0x73));
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto px = leftInset + (float) phase * plotW;
    g.setColour (Palette::ink.withAlpha ((juce::uint8) (active ? 0x40 : 0x1F)));
    if (plotH > 0.0f)
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (px), topInset, 1.0f, plotH));

    if (active)
    {
        g.setColour (Palette::plum);
        g.fillEllipse (px - 3.5f, yFor (valueAt (phase)) - 3.5f, 7.0f, 7.0f);
    }
}

//==============================================================================
juce::Path createPencilIcon()
{
    juce::Path outline;
    outline.startNewSubPath (3.0f, 17.0f);
    outline.lineTo (4.2f, 12.6f);
    outline.lineTo (13.0f, 3.8f);
    outline.lineTo (16.2f, 7.0f);
    outline.lineTo (7.4f, 15.8f);
    outline.closeSubPath();
    outline.startNewSubPath (11.0f, 5.8f);
    outline.lineTo (14.2f, 9.0f);
    outline.startNewSubPath (4.2f, 12.6f);
    outline.lineTo (7.4f, 15.8f);

    // ShapeButton fills its path, so the open lines are first turned into filled strokes 1.6 units
    // thick.
    juce::Path stroked;
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (stroked, outline);
    return stroked;
}

void setupPencilButton (juce::ShapeButton& button, ShapeDisplay& display, std::function<int()> selectedLfo)
{
    button.setColours (Palette::ink.withAlpha ((juce::uint8) 0x99), Palette::ink, Palette::plum);
    button.setOnColours (Palette::plum, Palette::plum.brighter (0.2f), Palette::plum.darker (0.2f));
    button.shouldUseOnColours (true);
    button.setShape (createPencilIcon(), false, true, false);
    button.setClickingTogglesState (true);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The toggle state has already flipped when onClick runs, so it is the new flag. The display
    // is held by reference and must exist for as long as the button can be clicked.
    button.onClick = [&button, &display, selectedLfo = std::move (selectedLfo)]
    {
        display.setDrawn (selectedLfo ? selectedLfo() : display.getLfoIndex(), button.getToggleState());
    };
}
