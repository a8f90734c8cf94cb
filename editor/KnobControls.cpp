#include "editor/KnobControls.h"
#include "components/Palette.h"

KnobSlider::~KnobSlider() = default;

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    if (onPress)
        onPress();
    userAdjusting = true;
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    userAdjusting = false;
}

void KnobSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    userAdjusting = true;
    if (isEnabled())
        juce::Slider::mouseDoubleClick (e);
    userAdjusting = false;
}

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    userAdjusting = true;
    juce::Slider::mouseWheelMove (e, wheel);
    userAdjusting = false;
}

//==============================================================================
void updateValueText (LabelledKnob& knob)
{
    if (knob.valueToText)
        knob.valueLabel.setText (knob.valueToText (knob.slider.getValue()), juce::dontSendNotification);
}

void setupKnob (juce::Component& owner, LabelledKnob& knob, const juce::String& caption,
                std::function<juce::String (double)> valueToText)
{
    knob.valueToText = std::move (valueToText);

    knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.slider.onValueChange = [&knob] { updateValueText (knob); };
    owner.addAndMakeVisible (knob.slider);

    knob.captionLabel.setText (caption, juce::dontSendNotification);
    knob.captionLabel.setJustificationType (juce::Justification::centred);
    knob.captionLabel.setColour (juce::Label::textColourId, Palette::ink);
    knob.captionLabel.setFont (juce::Font (15.0f, juce::Font::bold).withExtraKerningFactor (0.08f));
    knob.captionLabel.setInterceptsMouseClicks (false, false);
    owner.addAndMakeVisible (knob.captionLabel);

    knob.valueLabel.setJustificationType (juce::Justification::centred);
    knob.valueLabel.setColour (juce::Label::textColourId, Palette::ink.withAlpha ((juce::uint8) 0xB2));
    knob.valueLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    knob.valueLabel.setInterceptsMouseClicks (false, false);
    owner.addAndMakeVisible (knob.valueLabel);
}

//==============================================================================
SegmentSwitch::SegmentSwitch (juce::String off, juce::String onLabel)
    : offText (std::move (off)), onText (std::move (onLabel))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SegmentSwitch::~SegmentSwitch() = default;

void SegmentSwitch::setOn (bool newOn)
{
    if (newOn == on)
        return;
    on = newOn;
    repaint();
}

void SegmentSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const auto p = e.getPosition();
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
        return;
    const bool newOn = e.position.x >= (float) getWidth() * 0.5f;
    if (newOn == on)
        return;
    on = newOn;
    repaint();
    if (onChange)
        onChange (on);
}

juce::Font SegmentSwitch::textFont() const
{
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    return juce::Font (h * 0.62f, juce::Font::bold).withExtraKerningFactor (0.04f);
}

void SegmentSwitch::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    const auto half = w * 0.5f;
    const auto r = h * 0.5f;

    g.setColour (Palette::plum);
    g.fillRoundedRectangle (on ? w + 0.5f - half : 0.5f, 0.5f, half, h, r);

    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, r, 1.0f);

    g.setFont (textFont());
    g.setColour (on ? Palette::inkMedium : juce::Colours::white);
    g.drawText (offText, juce::Rectangle<float> (0.5f, 0.5f, half, h), juce::Justification::centred, true);
    g.setColour (on ? juce::Colours::white : Palette::inkMedium);
    g.drawText (onText, juce::Rectangle<float> (half + 0.5f, 0.5f, w - half, h), juce::Justification::centred, true);
}
