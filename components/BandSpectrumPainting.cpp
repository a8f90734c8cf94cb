// The band view's painting: the plot, the curve, the band bars and the
// value pill, the cut regions, the labels and the solo boxes.
#include "components/BandSpectrumComponent.h"
#include "components/Palette.h"
#include "engine/ProductRules.h"
#include <cmath>

namespace
{
// Paints the band view from back to front, starting in paint(). It fetches one layout and one solo
// mask and passes them to the helpers that need them; the band and ALL columns share one bar
// routine. The plot's background goes first, then the curve, the band columns and the cut shading
// inside a clip, and last the ALL bars, the labels and the frozen tag outside it. Delays arrive in
// milliseconds and scale against maxDelay, so a bar at full height is the longest delay. The
// drawing helpers are const and only read the component's state, such as selectedBand.
constexpr float margin = BandViewGeometry::margin;
constexpr float maxDelay = forkline::rules::delayMs.max;

// Alpha runs from 0 to 255 here, so 0x80 is about half. The cast selects JUCE's byte overload of
// withAlpha; the float overload expects 0 to 1.
juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}
} // namespace

// Serves a band's column and the ALL column alike. isSelected is tested first, so it wins over
// allSelected, which gives a fainter plate and outline but the same plum bars.
void BandSpectrumComponent::drawBandBars (juce::Graphics& g, juce::Rectangle<float> r, float vL, float vR,
                                          bool isSelected, bool allSelected) const
{
    juce::Colour barColour = Palette::inkMedium;
    if (isSelected)
    {
        g.setColour (withAlphaByte (Palette::plum, 0x1F));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (withAlphaByte (Palette::plum, 0xCC));
        // A stroke is centred on its outline, so insetting by half of its 1.5 width keeps the line
        // within the column.
        g.drawRoundedRectangle (r.reduced (0.75f), 4.0f, 1.5f);
        barColour = Palette::plum;
    }
    else if (allSelected)
    {
        g.setColour (withAlphaByte (Palette::plum, 0x0F));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (withAlphaByte (Palette::plum, 0x59));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        barColour = Palette::plum;
    }
    else
    {
        g.setColour (withAlphaByte (Palette::ink, 0x0A));
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Bars stop widening once a column is 60 across; in narrower columns they shrink with it.
    const auto bw = juce::jmin (r.getWidth(), 60.0f);
    const auto c = r.getCentreX();
    // The fraction is clamped before scaling, so a delay beyond maxDelay stops at the column's
    // top, and half of maxDelay fills half the height.
    const auto heightOf = [&r] (float v) { return juce::jlimit (0.0f, 1.0f, v / maxDelay) * r.getHeight(); };

    g.setColour (barColour);
    const auto bar = [&g, &r] (float centre, float w, float h)
    {
        // Written as a negated comparison so that a NaN height is dropped along with zero.
        if (! (h > 0.0f))
            return;
        juce::Path p;
        // Only the two top corners are rounded; the foot stays flat on the column's bottom. The
        // radii are capped at half the bar's size, so a very short bar still has a valid shape.
        p.addRoundedRectangle (centre - w / 2.0f, r.getBottom() - h, w, h,
                               juce::jmin (w / 2.0f, 2.5f), juce::jmin (h / 2.0f, 2.5f),
                               true, true, false, false);
        g.fillPath (p);
    };

    // Sides less than half a millisecond apart share one wide bar, drawn from the left value:
    // 150.0 and 150.4 give one bar, 150 and 300 give two.
    if (std::abs (vL - vR) < 0.5f)
    {
        bar (c, 0.5f * bw, heightOf (vL));
    }
    else
    {
        // With bw at 60 each bar is 13.2 wide and centred 8.4 from the middle, which leaves a gap
        // of 3.6 between left and right.
        bar (c - 0.14f * bw, 0.22f * bw, heightOf (vL));
        bar (c + 0.14f * bw, 0.22f * bw, heightOf (vR));
    }
}

void BandSpectrumComponent::drawHeldMark (juce::Graphics& g, juce::Rectangle<float> column) const
{
    // While Zero Latency is on, this band's echo comes after the FFT length,
    // not at the delay set: a violet bracket across the column's foot, over
    // its bars, wider than they are.
    const auto w = juce::jmax (0.0f, column.getWidth() - 6.0f);
    // The bracket keeps 3 units free at either side and spans from 9 to 2 units above the column's
    // bottom. Columns narrower than 6 give it zero width, not a negative one.
    const juce::Rectangle<float> foot { column.getCentreX() - w / 2.0f, column.getBottom() - 9.0f, w, 7.0f };
    g.setColour (Palette::violet.withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (foot, 2.0f);
    g.setColour (Palette::violet);
    g.drawRoundedRectangle (foot.reduced (0.75f), 2.0f, 1.5f);
}

juce::Rectangle<float> BandSpectrumComponent::frozenTagArea() const
{
    // At the top of the ALL column: it tells of the whole sound.
    const auto all = geometry().allColumnArea();
    // In an ALL column narrower than 4 this width turns negative; drawFrozenTag sees that as an
    // empty area and draws nothing.
    const auto w = juce::jmin (all.getWidth() - 4.0f, 46.0f);
    return { all.getCentreX() - w / 2.0f, all.getY() + 4.0f, w, juce::jmin (all.getHeight(), 16.0f) };
}

void BandSpectrumComponent::drawFrozenTag (juce::Graphics& g) const
{
    const auto tag = frozenTagArea();
    if (tag.isEmpty())
        return;
    g.setColour (Palette::plum);
    g.fillRoundedRectangle (tag, tag.getHeight() / 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (9.5f, juce::Font::bold).withExtraKerningFactor (0.04f));
    g.drawText (frozenTagText(), tag, juce::Justification::centred, false);
}

juce::String BandSpectrumComponent::valuePillText (int band) const
{
    // Clamped so that any index, including one outside the bands, reads a valid entry in the
    // lookups below.
    const auto b = juce::jlimit (0, forkline::maxBands - 1, band);
    const auto vL = delayOf (b, 0);
    const auto vR = delayOf (b, 1);

    juce::String text[2];
    bool synced[2];
    for (int s = 0; s < 2; ++s)
    {
        synced[s] = sideSynced (s);
        const auto* division = divisionParameter (b, s);
        // The division's name needs both sync on that side and a division parameter to read it
        // from; otherwise the side shows its delay in whole milliseconds.
        if (synced[s] && division != nullptr)
            text[s] = forkline::bandDivisionTable[(size_t) divisionIndexOf (*division)].name;
        else
            text[s] = juce::String (juce::roundToInt (s == 0 ? vL : vR));
    }

    // The texts must match as well as the delays: 149.8 and 150.2 both round to 150 and give "150
    // ms", while 150.4 and 150.6 are just as close but give "150 | 151 ms".
    if (std::abs (vL - vR) < 0.5f && text[0] == text[1])
        return synced[0] ? text[0] : text[0] + " ms";

    auto combined = text[0];
    // The unit follows the left value only when the right one is a division, as in "150 ms | 1/4".
    // With two plain values it appears once, at the end: "150 | 300 ms".
    if (! synced[0] && synced[1])
        combined << " ms";
    combined << " | " << text[1];
    if (! synced[1])
        combined << " ms";
    return combined;
}

void BandSpectrumComponent::drawValuePill (juce::Graphics& g, const BandViewGeometry& layout, int band, float vL, float vR) const
{
    const auto text = valuePillText (band);
    const auto font = juce::Font (11.0f, juce::Font::bold);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The pill is sized from the measured glyphs of the whole line, plus 5 units of padding at
    // each end.
    const auto pw = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;

    const auto plot = layout.plotArea();
    // Starts 20 units above the height of the longer delay, so a pill 16 high leaves a gap of 4
    // over the taller bar.
    const auto top = plot.getBottom() - juce::jmax (vL, vR) * plot.getHeight() / maxDelay - 20.0f;
    // Keeps the pill inside the plot, with margin taken as the plot's top. A bar near full height
    // therefore has the pill over it instead of above it. The inner jmax stops the lower limit
    // from rising past margin when the plot is less than 16 high.
    const auto y = top < margin ? margin : juce::jmin (top, margin + juce::jmax (plot.getHeight() - 16.0f, 0.0f));
    const auto px = layout.bandColumnArea (band).getCentreX() - pw / 2.0f;
    // The same clamp sideways: a pill wider than its column slides inwards at the plot's edges,
    // and one wider than the plot starts at its left edge.
    const auto x = px < plot.getX() ? plot.getX() : juce::jmin (px, plot.getX() + juce::jmax (plot.getWidth() - pw, 0.0f));
    const juce::Rectangle<float> pill { x, y, juce::jmin (plot.getWidth(), pw), juce::jmin (plot.getHeight(), 16.0f) };

    g.setColour (Palette::lilac);
    g.fillRoundedRectangle (pill, 8.0f);
    g.setColour (Palette::plum);
    g.drawRoundedRectangle (pill.reduced (0.5f), 8.0f, 1.0f);
    g.setFont (font);
    g.drawText (text, pill, juce::Justification::centred, true);
}

void BandSpectrumComponent::drawCutRegions (juce::Graphics& g, const BandViewGeometry& layout) const
{
    const auto plot = layout.plotArea();
    // A cut near or beyond the plot's edge can give a span of zero or negative width, which is
    // skipped here.
    const auto fillIfWide = [&g] (juce::Rectangle<float> r)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.fillRect (r);
    };
    const auto transparentInk = Palette::ink.withAlpha ((juce::uint8) 0);

    // Each cut fades in over the third of an octave beyond its frequency.
    const auto lowCutRange = forkline::rules::lowCutHz;
    // Without a parameter the cut counts as resting at the end of its range, and a cut resting
    // there draws nothing.
    const auto lowCut = source.lowCutHz != nullptr ? source.lowCutHz->load() : lowCutRange.min;
    if (lowCut > lowCutRange.min)
    {
        // For a low cut at 200 Hz, x1 lies at about 158.7 Hz: solid shade left of it, fading to
        // clear at 200 Hz.
        const auto x1 = layout.xForFrequency (lowCut * std::exp2 (-1.0 / 3.0));
        const auto x2 = layout.xForFrequency (lowCut);
        g.setColour (Palette::inkLight);
        fillIfWide ({ plot.getX(), margin, x1 - plot.getX(), plot.getHeight() });
        g.setGradientFill (juce::ColourGradient (Palette::inkLight, x1, 0.0f, transparentInk, x2, 0.0f, false));
        fillIfWide ({ x1, margin, x2 - x1, plot.getHeight() });
    }

    const auto highCutRange = forkline::rules::highCutHz;
    const auto highCut = source.highCutHz != nullptr ? source.highCutHz->load() : highCutRange.max;
    if (highCut < highCutRange.max)
    {
        // The mirror image of the low cut: for 8000 Hz the shade starts clear there and is solid
        // from about 10079 Hz to the plot's right edge.
        const auto x1 = layout.xForFrequency (highCut);
        const auto x2 = layout.xForFrequency (highCut * std::exp2 (1.0 / 3.0));
        g.setGradientFill (juce::ColourGradient (transparentInk, x1, 0.0f, Palette::inkLight, x2, 0.0f, false));
        fillIfWide ({ x1, margin, x2 - x1, plot.getHeight() });
        g.setColour (Palette::inkLight);
        fillIfWide ({ x2, margin, plot.getRight() - x2, plot.getHeight() });
    }
}

void BandSpectrumComponent::drawLabelsAndSoloBoxes (juce::Graphics& g, const BandViewGeometry& layout, uint32_t soloMask) const
{
    for (int b = 0; b < layout.numBands; ++b)
    {
        const bool selected = b == selectedBand;
        g.setFont (BandViewGeometry::labelFont (selected));
        g.setColour (selected ? Palette::plum : withAlphaByte (Palette::ink, 0x99));
        g.drawText (BandViewGeometry::bandLabelText (b, layout.numBands), layout.labelArea (b), juce::Justification::centred, true);

        const auto box = layout.soloBoxArea (b);
        // Bit b of the mask belongs to band b. A soloed band gets a filled box with a white
        // letter, the others an outline with a faint one; the colour set last in either branch is
        // the letter's.
        if ((soloMask & (1u << b)) != 0)
        {
            g.setColour (Palette::plum);
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (juce::Colours::white);
        }
        else
        {
            g.setColour (withAlphaByte (Palette::ink, 0x4C));
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
            g.setColour (withAlphaByte (Palette::ink, 0x80));
        }
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("S", box, juce::Justification::centred, false);
    }

    const auto all = layout.allColumnArea();
    g.setFont (BandViewGeometry::labelFont (selectedBand == forkline::rules::allBands));
    g.setColour (selectedBand == forkline::rules::allBands ? Palette::plum : withAlphaByte (Palette::ink, 0x99));
    g.drawText ("ALL", juce::Rectangle<float> (margin, all.getBottom(), all.getWidth(), 22.0f), juce::Justification::centred, true);
}

// Later drawing covers earlier drawing, so the order of the steps matters. Anything new drawn from
// the source also needs a field in BandViewRepaintTracker::Overlay, whose comparison is what
// reveals a change besides the curve's.
void BandSpectrumComponent::paint (juce::Graphics& g)
{
    const auto layout = geometry();
    const auto plot = layout.plotArea();
    const auto all = layout.allColumnArea();
    const auto plotBottom = plot.getBottom();
    const auto plotRight = plot.getRight();
    const int n = layout.numBands;
    // Loaded once, so that the dimmed columns and the solo boxes agree within a frame even if the
    // mask changes meanwhile.
    const auto mask = source.shared.controls.bandSoloMask.load();

    g.setColour (Palette::lilac);
    g.fillRoundedRectangle (plot, 6.0f);
    g.fillRoundedRectangle (all, 6.0f);

    g.setColour (withAlphaByte (Palette::ink, 0x0F));
    for (int q = 1; q <= 3; ++q)
    {
        // Rounded to a whole unit so that the quarter lines, one unit thick, don't smear across
        // two rows at normal scale.
        const auto y = (float) juce::roundToInt (plotBottom - (float) q * plot.getHeight() / 4.0f);
        if (plot.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (plot.getX(), y, plot.getWidth(), 1.0f));
        if (all.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (margin, y, all.getWidth(), 1.0f));
    }

    {
        // Limits the curve, columns, pill and cut shading to the plot. The clip ends with this
        // block, because the ALL column and the labels lie outside the plot.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot.toNearestInt());

        juce::Path curve, fill;
        // The fill runs from the bottom left along the curve and down to the bottom right. The
        // curve is kept as a separate open path so that the stroke doesn't outline the sides and
        // base.
        fill.startNewSubPath (plot.getX(), plotBottom);
        bool first = true;
        // The step of 2 and the inclusive end must match the repaint tracker, which expects
        // heights at plot x + 2 i: a plot 100 wide has 51 points in both. With another step its
        // slices would no longer cover the parts of the curve that moved.
        for (auto x = plot.getX(); x <= plotRight; x += 2.0f)
        {
            const juce::Point<float> pt { x, layout.yForLevel (bandLevelAt (x, x + 2.0f)) };
            if (first)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
            first = false;
            fill.lineTo (pt);
        }
        fill.lineTo (plotRight, plotBottom);
        fill.closeSubPath();
        g.setColour (withAlphaByte (Palette::violet, 0x47));
        g.fillPath (fill);
        g.setColour (withAlphaByte (Palette::violet, 0xA6));
        g.strokePath (curve, juce::PathStrokeType (1.2f));

        // Only the bits of the n bands in view count: with 10 bands the mask is 0x3FF, so a solo
        // left on a higher band doesn't dim these columns.
        const auto anySolo = mask & ((1u << n) - 1u);
        const auto held = heldBands();
        for (int b = 0; b < n; ++b)
        {
            const auto vL = delayOf (b, 0);
            const auto vR = delayOf (b, 1);
            const auto column = layout.bandColumnArea (b);
            drawBandBars (g, column, vL, vR, b == selectedBand, selectedBand == forkline::rules::allBands);
            if ((held & (1u << b)) != 0)
                drawHeldMark (g, column);
            // While some band is soloed, the others get a translucent veil over their bars and
            // held mark. The selected band's pill is drawn after its veil and so keeps full
            // strength.
            if (anySolo != 0 && (mask & (1u << b)) == 0)
            {
                g.setColour (withAlphaByte (Palette::lilac, 0x99));
                g.fillRoundedRectangle (column, 4.0f);
            }
            if (b == selectedBand)
                drawValuePill (g, layout, b, vL, vR);
        }

        // Comes after the columns so that the shade lies over the bars and the pill as well as the
        // curve.
        drawCutRegions (g, layout);
    }

    // The ALL column shows the mean delay per side over the bands in view: 100, 200 and 300 ms
    // give bars at 200 ms.
    float sumL = 0.0f, sumR = 0.0f;
    for (int b = 0; b < n; ++b)
    {
        sumL += delayOf (b, 0);
        sumR += delayOf (b, 1);
    }
    drawBandBars (g, layout.allBarsArea(), sumL / (float) n, sumR / (float) n, selectedBand == forkline::rules::allBands, false);

    drawLabelsAndSoloBoxes (g, layout, mask);
    // Drawn last because the tag sits at the top of the ALL column, where tall bars would
    // otherwise cover it.
    if (showsFrozen())
        drawFrozenTag (g);
}
