#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// A/B compare in the editor's header: two capsules, A and B, the one shown
// and heard filled, and COPY, which puts the sound shown into the other slot.
// Clicking the slot not shown switches to it.
class CompareButtons : public juce::Component
{
public:
    CompareButtons();

    std::function<void()> onSwitch, onCopy;

    // Which slot is shown, 0 for A and 1 for B; repaints only when it changes.
    void setShown (int slot);
    int getShown() const noexcept { return shown; }

    juce::Button& slotButton (int slot) noexcept { return *slots[(size_t) (slot & 1)]; }
    juce::Button& copyButton() noexcept { return *copy; }

    // Width and height in design units.
    static constexpr int preferredWidth = 106, preferredHeight = 28;
    void resized() override;

private:
    struct Capsule : juce::Button
    {
        explicit Capsule (const juce::String& caption);
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    std::array<std::unique_ptr<Capsule>, 2> slots;
    std::unique_ptr<Capsule> copy;
    int shown = 0;

    void describe();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompareButtons)
};
