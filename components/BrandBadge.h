#pragma once

#include "components/Easing.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The maker's badge: a small heptagon knob, the maker's name and the version.
// Hovering swings the pointer over; a clean click opens the maker's page.
// It has no timer: its owner's tick steps the swing while it eases (see tick).
class BrandBadge : public juce::Component
{
public:
    explicit BrandBadge (juce::Colour badgeColour);
    ~BrandBadge() override;

    void setTypeface (juce::Typeface::Ptr newTypeface);
    int getPreferredWidth() const;
    // Its animation; easing.onStart is called when it starts, so the owner ticks it (every 16 ms).
    Easing easing;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getHoverAmount() const noexcept { return hoverAmount; }
    float getHoverTarget() const noexcept { return hoverTarget; }
    const juce::String& getVersionText() const noexcept { return versionText; }

    static const char* const brandText;
    static const char* const pageAddress;

    // One step of the hover animation, at 16 ms; true while it still eases.
    bool tick();
    bool isEasing() const noexcept { return easing.isActive(); }

protected:
    // Opens the page in the system's browser; a seam so a test can watch it.
    virtual void openPage (const juce::URL& url);

private:
    juce::Font brandFont() const;
    static juce::Font versionFont();

    juce::Colour badgeColour;
    juce::String versionText;
    juce::Typeface::Ptr typeface;
    float hoverAmount = 0.0f;
    float hoverTarget = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandBadge)
};
