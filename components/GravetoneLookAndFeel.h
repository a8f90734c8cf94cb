#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the knobs, the linear sliders and the text buttons, and resolves every
// font to the embedded Roboto Mono. Sets no colour ids, so JUCE's own windows
// keep the default dark scheme.
class GravetoneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GravetoneLookAndFeel();
    ~GravetoneLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // The closed regular heptagon of the knob body, first vertex straight above the centre.
    static juce::Path heptagon (juce::Point<float> centre, float radius);

    // Alpha byte of a fraction: 0 up to 0, 255 from 1, else round-half-even of v * 255.
    static juce::uint8 alphaByte (float fraction) noexcept;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GravetoneLookAndFeel)
};
