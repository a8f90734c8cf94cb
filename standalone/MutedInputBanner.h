#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The strip above the editor in the desktop app while its audio input is
// muted. The app starts muted so that a microphone near the speakers cannot
// howl; the strip says so in plain words and offers to unmute or to open the
// audio settings.
namespace forkline::standalone
{
class MutedInputBanner : public juce::Component
{
public:
    static constexpr int height = 34;

    MutedInputBanner();
    ~MutedInputBanner() override;

    std::function<void()> onUnmute, onSettings;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The message and the buttons, as laid out at the current width.
    const juce::Label& message() const noexcept { return text; }
    const juce::TextButton& unmuteButton() const noexcept { return unmute; }
    const juce::TextButton& settingsButton() const noexcept { return settings; }

    // The width a button needs to show its whole text.
    static int buttonWidthFor (const juce::TextButton&);

    // The app's text face at a size, whatever the default look and feel.
    static juce::Font textFont (float height);

private:
    // Draws the buttons as filled plates in the banner's own colours.
    struct ButtonLook : juce::LookAndFeel_V4
    {
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

    ButtonLook look;
    juce::Label text;
    juce::TextButton unmute, settings;
};
} // namespace forkline::standalone
