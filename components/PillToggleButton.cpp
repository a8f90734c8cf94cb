/*
 * Keeps a switch's state apart from the press animation. A press or release sets a target scale
 * and starts the easing, and tick moves pillScale towards it for paint to use. The state changes
 * through setOn or a click, and both store it before calling onToggle, so a callback that reads
 * getOn sees the new value.
 */
#include "components/PillToggleButton.h"
#include <cmath>

PillToggleButton::PillToggleButton (juce::String textToShow, juce::Colour offText,
                                    juce::Colour onFill, juce::Colour onText)
    : text (std::move (textToShow)), offTextColour (offText), onColour (onFill), onTextColour (onText)
{
}

PillToggleButton::~PillToggleButton() = default;

void PillToggleButton::setOn (bool newState, bool notify)
{
    // Setting the state it already has neither repaints nor notifies, so a callback may set the
    // same value again without looping.
    if (newState == isOn)
        return;
    isOn = newState;
    repaint();
    if (notify && onToggle)
        onToggle (isOn);
}

void PillToggleButton::setLit (bool newLit)
{
    // Compares the combined look, because changing lit while the switch is on alters nothing
    // visible.
    const bool wasLit = isLit();
    lit = newLit;
    if (isLit() != wasLit)
        repaint();
}

void PillToggleButton::setPillSize (float width, float height, float textHeight)
{
    pillWidth = width;
    pillHeight = height;
    fontHeight = textHeight;
    repaint();
}

void PillToggleButton::mouseDown (const juce::MouseEvent&)
{
    pillTargetScale = 0.95f;
    easing.start();
}

void PillToggleButton::mouseUp (const juce::MouseEvent& e)
{
    // Comes before the drag check, so a release after a drag still brings the capsule back to full
    // size.
    pillTargetScale = 1.0f;
    easing.start();
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    isOn = ! isOn;
    repaint();
    if (onToggle)
        onToggle (isOn);
}

bool PillToggleButton::tick()
{
    if (! easing.isActive())
        return false;
    const auto next = 0.78f * pillScale + 0.22f * pillTargetScale;
    // Measures the step, not the gap: a step is 22 % of the gap, so it rests once the gap is about
    // 0.0023 or less. A press from 1.0 towards 0.95 first steps to 0.989.
    if (std::abs (next - pillScale) <= 0.0005f)
    {
        // The last steps would not show: settle on the target and rest.
        pillScale = pillTargetScale;
        easing.settle();
        return false;
    }
    pillScale = next;
    repaint();
    return true;
}

void PillToggleButton::paint (juce::Graphics& g)
{
    const auto s = pillScale;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Scales around the component's centre: at 0.95 a 32 by 16 capsule is drawn 30.4 by 15.2.
    const juce::Rectangle<float> pill { w / 2.0f - pillWidth / 2.0f * s, h / 2.0f - pillHeight / 2.0f * s, pillWidth * s, pillHeight * s };

    juce::Path outline;
    outline.addRoundedRectangle (pill, pillHeight / 2.0f * s);
    const bool shownOn = isLit();
    if (shownOn)
    {
        g.setColour (onColour);
        g.fillPath (outline);
    }
    else
    {
        g.setColour (juce::Colour (0xFFBBBBBBu));
        g.strokePath (outline, juce::PathStrokeType (1.2f));
    }

    g.setColour (shownOn ? onTextColour : offTextColour);
    g.setFont (juce::Font (fontHeight, juce::Font::bold));
    g.drawText (text, pill, juce::Justification::centred, true);
}
