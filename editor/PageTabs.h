#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The captions in a panel's header that choose which of its pages shows
// ("TIME" and "PLAY"): the shown one in the header's ink with a plum line
// under it, the others fainter until the pointer is over them. A click, or
// the arrow keys while it has the keys, chooses.
class PageTabs : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    explicit PageTabs (juce::StringArray captions);
    ~PageTabs() override;

    // Called with the page the user chose.
    std::function<void (int)> onChange;

    // Shows a page without calling onChange.
    void setPage (int page);
    int getPage() const noexcept { return page; }
    int getNumPages() const noexcept { return captions.size(); }

    // The caption's area in the component (where a click chooses it).
    juce::Rectangle<int> captionArea (int index) const;
    // The width the captions take, for the component's bounds.
    int preferredWidth() const;

    static juce::Font captionFont();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    static constexpr int captionGap = 18;
    int captionAt (juce::Point<int>) const;
    void choose (int index);

    juce::StringArray captions;
    int page = 0, hovered = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageTabs)
};
