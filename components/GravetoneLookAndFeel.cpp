/*
 * Paints sliders and knobs from the bounds and positions JUCE passes in. The one thing it keeps
 * between calls is the typeface that the constructor loads, which then answers each font lookup.
 * The heptagon and the alpha conversion are static, so painting code elsewhere can use them
 * without an instance. Corners and pointer share one convention: angles run clockwise from
 * straight up.
 */
#include "components/GravetoneLookAndFeel.h"
#include "components/Palette.h"
#include <cmath>

GravetoneLookAndFeel::GravetoneLookAndFeel()
{
    const auto font = Palette::textFont();
    typeface = juce::Typeface::createSystemTypefaceFor (font.data, font.size);
}

GravetoneLookAndFeel::~GravetoneLookAndFeel() = default;

// The requested name and style are ignored, so a bold font also gets this typeface.
juce::Typeface::Ptr GravetoneLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return typeface;
}

void GravetoneLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
    // Text buttons show only their text.
}

juce::Font GravetoneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (15.0f, juce::Font::bold).withExtraKerningFactor (0.08f);
}

void GravetoneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, float, float,
                                             juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto centreY = (float) y + (float) height / 2.0f;

    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x29));
    g.fillRoundedRectangle ((float) x, centreY - 7.0f, (float) width, 14.0f, 7.0f);

    // A slider can carry a "thumbScale" property to resize its thumb; without one the scale is 1.
    // A scale of 0.5 gives a thumb of 13 by 11.
    const auto& scaleVar = slider.getProperties()["thumbScale"];
    const auto s = scaleVar.isVoid() ? 1.0f : (float) (double) scaleVar;
    const auto thumbW = 26.0f * s, thumbH = 22.0f * s;
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (sliderPos - thumbW / 2.0f, centreY - thumbH / 2.0f, thumbW, thumbH, 0.4f * thumbH);
}

juce::Path GravetoneLookAndFeel::heptagon (juce::Point<float> centre, float radius)
{
    juce::Path p;
    for (int k = 0; k < 7; ++k)
    {
        // Sine for x and minus cosine for y, because y grows downwards. With radius 10, vertex 1
        // lies about 7.8 right of the centre and 6.2 above it.
        const auto theta = juce::MathConstants<float>::twoPi * (float) k / 7.0f;
        const juce::Point<float> v { centre.x + radius * std::sin (theta), centre.y - radius * std::cos (theta) };
        if (k == 0)
            p.startNewSubPath (v);
        else
            p.lineTo (v);
    }
    p.closeSubPath();
    return p;
}

juce::uint8 GravetoneLookAndFeel::alphaByte (float fraction) noexcept
{
    // Written as a negated comparison so that NaN also gives 0 and never reaches the cast.
    if (! (fraction > 0.0f))
        return 0;
    // Fractions from 1 upwards stop here, which keeps the cast below within a byte. 0.5 gives
    // 127.5, which rounds to 128.
    if (fraction >= 1.0f)
        return 255;
    // nearbyint rounds half to even in the default rounding mode.
    return (juce::uint8) std::nearbyint (fraction * 255.0f);
}

void GravetoneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider&)
{
    // The shorter side sets the radius, less 4 pixels of margin: 60 by 80 gives 26.
    const auto r = (float) juce::jmin (width, height) / 2.0f - 4.0f;
    const juce::Point<float> c { (float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f };
    const auto body = heptagon (c, r);

    juce::DropShadow (juce::Colour (0x40000000u), 8, { 0, 3 }).drawForPath (g, body);
    g.setColour (Palette::ink);
    g.fillPath (body);

    // The pointer's line ends at 0.85 r. The heptagon's sides come no nearer the centre than about
    // 0.90 r, so that end stays inside the body at any angle.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path pointer;
    pointer.startNewSubPath (c);
    pointer.lineTo (c.x + 0.85f * r * std::sin (angle), c.y - 0.85f * r * std::cos (angle));
    g.setColour (juce::Colours::white);
    g.strokePath (pointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
