// Everything the editor draws beneath its children: background and grain,
// panels, titles, the band header, cards, dividers, warnings and the
// modulation rings of the knobs whose LFO is active.
#include "editor/PluginEditor.h"
#include <cmath>

using namespace forkline;

namespace
{
juce::Font sectionFont()
{
    return juce::Font (13.0f, juce::Font::bold).withExtraKerningFactor (0.12f);
}

// An outline drawn on pixel centres: half a unit in and one unit smaller.
juce::Rectangle<float> outlineArea (juce::Rectangle<int> r)
{
    return { (float) r.getX() + 0.5f, (float) r.getY() + 0.5f,
             juce::jmax (0.0f, (float) r.getWidth() - 1.0f), juce::jmax (0.0f, (float) r.getHeight() - 1.0f) };
}
} // namespace

void ForklineAudioProcessorEditor::paintGround (juce::Graphics& g) const
{
    // Background and grain in window pixels, so the grain stays fine at any size.
    g.setGradientFill (juce::ColourGradient::vertical (Palette::lavender, 0.0f, Palette::blush, (float) getHeight()));
    g.fillAll();

    g.setOpacity (0.015f);
    for (int x = 0; x < getWidth(); x += grainImage.getWidth())
        for (int y = 0; y < getHeight(); y += grainImage.getHeight())
            g.drawImageTransformed (grainImage, juce::AffineTransform::translation ((float) x, (float) y));
    g.setOpacity (1.0f);

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (uiScale));
    for (const auto& panel : { timePanel, shaperPanel, bandBarPanel, spectrumPanel })
    {
        g.setColour (Palette::frost);
        g.fillRoundedRectangle (panel.toFloat(), 10.0f);
        g.setColour (Palette::inkFaint);
        g.drawRoundedRectangle (outlineArea (panel), 10.0f, 1.0f);
    }
}

void ForklineAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The ground depends on the size alone, and the views above it repaint
    // many times a second: at one device pixel per unit it is drawn once into
    // an image and copied from there, pixel for pixel the same.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        if (groundImage.getWidth() != getWidth() || groundImage.getHeight() != getHeight())
        {
            groundImage = juce::Image (juce::Image::RGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
            juce::Graphics ground (groundImage);
            paintGround (ground);
        }
        g.drawImageAt (groundImage, 0, 0);
    }
    else
    {
        paintGround (g);
    }

    // The views above repaint small areas many times a second, and a path
    // filled under a clip made of many rectangles costs a pass over the clip
    // for each: what lies wholly outside the areas being painted is left out.
    // Asked before the design transform, while the clip can still be read
    // rectangle by rectangle (a scaled context only answers for its bounds).
    const auto design = juce::AffineTransform::scale (uiScale);
    const auto shows = [&g, &design] (juce::Rectangle<int> area)
    {
        return g.clipRegionIntersects (area.toFloat().transformedBy (design).getSmallestIntegerContainer().expanded (3));
    };
    const auto titleRow = [] (juce::Rectangle<int> panel) { return panel.withHeight (juce::jlimit (0, 30, panel.getHeight())); };
    // The TIME panel's title is its page captions (a child); the band
    // header, the cards, the warnings and the rings belong to the TIME page.
    const bool onTimePage = timePage == timePageTime;
    const bool timeTitleShows = onTimePage && shows (titleRow (timePanel)), shaperTitleShows = shows (titleRow (shaperPanel));
    std::array<bool, 3> cardShows {};
    const std::array<juce::Rectangle<int>, 3> cards { delayLCard, delayRCard, feedbackCard };
    for (size_t i = 0; i < cards.size(); ++i)
        cardShows[i] = onTimePage && shows (cards[i]);
    const bool lfoHeaderShows = shows (lfoHeaderArea);
    std::array<bool, numLfos> ringShows {};
    for (size_t i = 0; i < ringShows.size(); ++i)
        ringShows[i] = onTimePage && targetKnobs[i] != nullptr && shows (targetKnobs[i]->slider.getBounds().expanded (4));

    // Everything else in design units.
    g.addTransform (design);

    if (timeTitleShows)
    {
        // Band header, in the section font, at the right of the title row.
        g.setFont (sectionFont());
        g.setColour (Palette::plum);
        g.drawText (bandHeaderText (selectedBand, numBands),
                    juce::Rectangle<int> (timePanel.getX() + 14, timePanel.getY(), juce::jmax (0, timePanel.getWidth() - 28), 30),
                    juce::Justification::centredRight, true);
    }
    if (shaperTitleShows)
        drawSectionTitle (g, shaperPanel, shaperTitleText (linked, selectedLfo));

    // Highlight cards behind the band knobs.
    for (size_t i = 0; i < cards.size(); ++i)
    {
        if (! cardShows[i])
            continue;
        g.setColour (Palette::plum.withAlpha ((juce::uint8) 0x0D));
        g.fillRoundedRectangle (cards[i].toFloat(), 8.0f);
        g.setColour (Palette::plum.withAlpha ((juce::uint8) 0x73));
        g.drawRoundedRectangle (outlineArea (cards[i]), 8.0f, 1.0f);
    }

    // Dividers of the bottom bar.
    g.setColour (Palette::inkFaint);
    const int top = bandBarPanel.getY() + 9, bottom = bandBarPanel.getBottom() - 9;
    for (const int x : { bandsDividerX, actionsDividerX })
        if (bottom > top)
            g.fillRect (x, top, 1, bottom - top);

    if (syncTooLong[0] && onTimePage)
        drawSyncWarning (g, delayLKnob);
    if (syncTooLong[1] && onTimePage)
        drawSyncWarning (g, delayRKnob);

    // The PLAY page's rules between its rows.
    if (! onTimePage)
    {
        g.setColour (Palette::inkFaint);
        for (const int y : playDividerY)
            g.fillRect (timePanel.getX() + 24, y, timePanel.getWidth() - 48, 1);
    }

    if (lfoHeaderShows)
    {
        g.setFont (sectionFont());
        g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x8C));
        g.drawText ("LFO", lfoHeaderArea, juce::Justification::centredLeft, true);
    }

    for (int i = 0; i < numLfos; ++i)
        if (ringShows[(size_t) i])
            drawModulationRing (g, i);
}

void ForklineAudioProcessorEditor::drawSectionTitle (juce::Graphics& g, juce::Rectangle<int> panel, const juce::String& text) const
{
    g.setFont (sectionFont());
    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x8C));
    const juce::Rectangle<int> area (panel.getX() + 14, panel.getY(), juce::jmax (0, panel.getWidth() - 28),
                                     juce::jlimit (0, 30, panel.getHeight()));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

void ForklineAudioProcessorEditor::drawSyncWarning (juce::Graphics& g, const LabelledKnob& knob) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (knob.valueLabel.getFont(), knob.valueLabel.getText(), 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    const auto label = knob.valueLabel.getBounds().toFloat();
    const float left = label.getX() + label.getWidth() / 2.0f + textWidth / 2.0f + 10.0f - 5.5f;
    const float top = label.getY() + label.getHeight() / 2.0f - 5.0f;
    const float apex = left + 5.5f;

    juce::Path triangle;
    triangle.addTriangle (apex, top, left + 11.0f, top + 10.0f, left, top + 10.0f);
    g.setColour (Palette::plum);
    g.fillPath (triangle);

    g.setColour (juce::Colour (0xFFFFFFFFu));
    g.drawLine (apex, top + 3.5f, apex, top + 6.8f, 1.3f);
    g.fillEllipse (apex - 0.75f, top + 7.6f, 1.5f, 1.5f);
}

void ForklineAudioProcessorEditor::drawModulationRing (juce::Graphics& g, int target) const
{
    int lfoIndex = target;
    const float amount = lfoAmountFor (target, lfoIndex);
    if (! amountIsActive (amount))
        return;
    const float m = audioProcessor.getSharedState().monitor.lfoOutputs[(size_t) lfoIndex].load();

    auto& slider = targetKnobs[(size_t) target]->slider;
    const auto bounds = slider.getBounds().toFloat();
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float r = bounds.getWidth() / 2.0f - 1.5f;
    const auto rotary = slider.getRotaryParameters();
    const float s = rotary.startAngleRadians, e = rotary.endAngleRadians;

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, s, e, true);
    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x1F));
    g.strokePath (track, juce::PathStrokeType (1.2f));

    const double value = slider.getValue();
    const float p0 = juce::jlimit (0.0f, 1.0f, (float) slider.valueToProportionOfLength (value));
    float p1;
    if (target < 2 && syncOn[(size_t) target])
        p1 = syncedKnobProportion (value, m, audioProcessor.getSharedState().monitor.currentBpm.load());
    else
        p1 = (float) slider.valueToProportionOfLength (forkline::BandValues::modulateTarget (target, (float) value, m));
    p1 = juce::jlimit (0.0f, 1.0f, p1);

    const float a0 = s + (e - s) * p0, a1 = s + (e - s) * p1;
    juce::Path excursion;
    excursion.addCentredArc (cx, cy, r, r, 0.0f, a0, a1, true);
    g.setColour (Palette::plum.withAlpha ((juce::uint8) 0xCC));
    g.strokePath (excursion, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::plum);
    g.fillEllipse (cx + r * std::sin (a1) - 3.0f, cy - r * std::cos (a1) - 3.0f, 6.0f, 6.0f);
}
