/*
 * Shows which of two slots is current and passes clicks on to its owner, holding no sounds itself.
 * A click on the other slot calls onSwitch, and the buttons change only once setShown is called
 * with the new slot. That call updates the fills, tooltips and accessibility texts together
 * through describe, so they agree on the slot shown.
 */
#include "editor/CompareButtons.h"
#include "components/Palette.h"

CompareButtons::Capsule::Capsule (const juce::String& caption) : juce::Button (caption)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CompareButtons::Capsule::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Half a pixel in, the 1 px outline lies wholly inside the bounds instead of being clipped at
    // the edges.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    const bool on = getToggleState();
    g.setColour (on ? Palette::plum : Palette::frost);
    g.fillRoundedRectangle (area, 8.0f);
    // Being on wins over hover and press, so the filled capsule looks the same under the mouse.
    g.setColour (on ? Palette::plum : isHighlighted || isDown ? Palette::plum.withAlpha ((juce::uint8) 0x99) : Palette::inkLight);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
    g.setColour (on ? juce::Colours::white : Palette::ink);
    g.setFont (juce::Font (12.5f, juce::Font::bold).withExtraKerningFactor (0.03f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

CompareButtons::CompareButtons()
{
    slots = { std::make_unique<Capsule> ("A"), std::make_unique<Capsule> ("B") };
    copy = std::make_unique<Capsule> ("COPY");
    for (int s = 0; s < 2; ++s)
    {
        auto& button = *slots[(size_t) s];
        button.onClick = [this, s]
        {
            // A click on the slot already shown does nothing, since onSwitch carries no slot
            // number and would move away from it.
            if (s != shown && onSwitch)
                onSwitch();
            // Read after the callback, which may have changed shown through setShown. If it did
            // not, the clicked button stays unfilled.
            slots[(size_t) s]->setToggleState (s == shown, juce::dontSendNotification);
        };
        addAndMakeVisible (button);
    }
    copy->onClick = [this]
    {
        if (onCopy)
            onCopy();
    };
    addAndMakeVisible (*copy);
    setTitle ("A/B compare");
    setDescription ("Two sounds to compare: click A or B to hear it, COPY puts the one shown into the other.");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // Needed here because shown starts at 0 and setShown (0) returns early, which would leave the
    // buttons without texts or a fill. It must follow the creation of all three buttons.
    describe();
}

void CompareButtons::describe()
{
    for (int s = 0; s < 2; ++s)
    {
        auto& button = *slots[(size_t) s];
        const juce::String letter = s == 0 ? "A" : "B", other = s == 0 ? "B" : "A";
        // Without a notification, setting the fill from code does not count as a click and cannot
        // call onSwitch.
        button.setToggleState (s == shown, juce::dontSendNotification);
        button.setTitle ("Sound " + letter);
        button.setDescription (s == shown ? "Sound " + letter + " is shown and heard."
                                          : "Switches to sound " + letter + ", keeping sound " + other + " as it is.");
        button.setTooltip (s == shown ? "Sound " + letter + " is the one you hear. Click " + other + " to compare; the undo arrow takes a switch back."
                                      : "Click to hear sound " + letter + "; " + other + " is kept as it is. The undo arrow takes a switch back.");
    }
    const juce::String from = shown == 0 ? "A" : "B", to = shown == 0 ? "B" : "A";
    copy->setTitle ("Copy " + from + " to " + to);
    copy->setDescription ("Puts the sound shown, " + from + ", into " + to + ".");
    copy->setTooltip ("Copies the sound you hear (" + from + ") into " + to + ", replacing what " + to + " held.");
}

void CompareButtons::setShown (int slot)
{
    // Any value other than 1 counts as slot 0, so shown stays a valid index.
    slot = slot == 1 ? 1 : 0;
    if (slot == shown)
        return;
    shown = slot;
    describe();
    repaint();
}

void CompareButtons::resized()
{
    auto area = getLocalBounds();
    const int capsule = 26, gap = 4;
    slots[0]->setBounds (area.removeFromLeft (capsule));
    area.removeFromLeft (gap);
    slots[1]->setBounds (area.removeFromLeft (capsule));
    area.removeFromLeft (gap);
    // COPY takes whatever is left: at the preferred width of 106 that is 106 - 26 - 4 - 26 - 4 =
    // 46.
    copy->setBounds (area);
}
