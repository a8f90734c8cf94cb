/*
 * Builds a strip with a two-line message on the left and two buttons on the right. The constructor
 * sets up the children and forwards clicks to the public callbacks. On each resize the buttons are
 * measured from their text and placed from the right edge inwards, and the message gets what
 * remains.
 */
#include "standalone/MutedInputBanner.h"
#include "components/Palette.h"

namespace forkline::standalone
{
namespace
{
const juce::Colour ground { 0xFFFFF1CCu }, rule { 0xFFC9A640u }, ink { 0xFF1A1A1Au }, buttonFace { 0xFF3B3350u };
constexpr int margin = 8, gap = 8, buttonPadding = 12;
} // namespace

MutedInputBanner::MutedInputBanner()
    : text ("mutedInputMessage",
            "Input muted: speakers could feed back into the microphone.\n"
            "For the effect on your input, use headphones and press Unmute."),
      unmute ("Unmute"),
      settings ("Settings")
{
    // Holds because paint() fills the whole area with a colour of full alpha.
    setOpaque (true);
    setLookAndFeel (&look);
    text.setFont (textFont (13.0f));
    text.setColour (juce::Label::textColourId, ink);
    text.setJustificationType (juce::Justification::centredLeft);
    text.setBorderSize ({});
    text.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (text);

    for (auto* button : { &unmute, &settings })
    {
        button->setColour (juce::TextButton::buttonColourId, buttonFace);
        button->setColour (juce::TextButton::buttonOnColourId, buttonFace);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button->setColour (juce::ComboBox::outlineColourId, buttonFace);
        addAndMakeVisible (*button);
    }
    unmute.setTooltip ("Lets the input through; with speakers near a microphone this can howl");
    // The callback is looked up at each click, so it may be set after construction; an empty one
    // is skipped.
    unmute.onClick = [this] { if (onUnmute) onUnmute(); };
    settings.onClick = [this] { if (onSettings) onSettings(); };
}

MutedInputBanner::~MutedInputBanner()
{
    // look is destroyed before the Component base that refers to it, so the reference is dropped
    // first.
    setLookAndFeel (nullptr);
}

juce::Font MutedInputBanner::textFont (float fontHeight)
{
    // The typeface is created once, on the first call; if that gives null, the default face is
    // used.
    static const auto face = [] {
        const auto data = Palette::textFont();
        return juce::Typeface::createSystemTypefaceFor (data.data, data.size);
    }();
    return face != nullptr ? juce::Font (face).withHeight (fontHeight) : juce::Font (fontHeight);
}

juce::Font MutedInputBanner::ButtonLook::getTextButtonFont (juce::TextButton&, int)
{
    return textFont (13.0f);
}

int MutedInputBanner::buttonWidthFor (const juce::TextButton& button)
{
    // The button finds ButtonLook through its parent, so it must already be a child of the banner
    // to be measured in the font it is drawn with.
    const auto font = button.getLookAndFeel().getTextButtonFont (const_cast<juce::TextButton&> (button), height - 2 * 6);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 2 * buttonPadding;
}

void MutedInputBanner::paint (juce::Graphics& g)
{
    g.fillAll (ground);
    g.setColour (rule);
    g.fillRect (getLocalBounds().removeFromBottom (1));
}

void MutedInputBanner::resized()
{
    auto area = getLocalBounds().withTrimmedBottom (1).reduced (margin, 6);
    settings.setBounds (area.removeFromRight (buttonWidthFor (settings)));
    area.removeFromRight (gap);
    unmute.setBounds (area.removeFromRight (buttonWidthFor (unmute)));
    area.removeFromRight (gap);
    // Uses the full 33 px above the rule, since two 13 px lines need 26 and the buttons' area has
    // only 21.
    text.setBounds (getLocalBounds().withTrimmedBottom (1).withLeft (margin).withRight (area.getRight()));
}
} // namespace forkline::standalone
