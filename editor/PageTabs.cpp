/*
 * Draws a row of page captions and turns clicks and arrow keys into a choice of page. Painting,
 * hit testing and the preferred width all rest on captionArea(), so they agree on where each
 * caption stands. User input goes through choose(), which calls onChange; setPage() only stores
 * and repaints, so an owner can call it from that callback without a loop.
 */
#include "editor/PageTabs.h"
#include "components/Palette.h"
#include <cmath>

PageTabs::PageTabs (juce::StringArray texts) : captions (std::move (texts))
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PageTabs::~PageTabs() = default;

juce::Font PageTabs::captionFont()
{
    // The panels' title font.
    return juce::Font (13.0f, juce::Font::bold).withExtraKerningFactor (0.12f);
}

// Adds up widths and gaps from the left. Captions 40 and 38 wide stand at 0 and 58, as the gap is
// 18. An index without a caption gives an empty area.
juce::Rectangle<int> PageTabs::captionArea (int index) const
{
    const auto font = captionFont();
    int x = 0;
    for (int i = 0; i < captions.size(); ++i)
    {
        const int w = (int) std::ceil (font.getStringWidthFloat (captions[i]));
        if (i == index)
            return { x, 0, w, getHeight() };
        x += w + captionGap;
    }
    return {};
}

int PageTabs::preferredWidth() const
{
    // The right edge of the last caption, with no gap after it: 96 for widths 40 and 38.
    return captions.isEmpty() ? 0 : captionArea (captions.size() - 1).getRight();
}

void PageTabs::setPage (int newPage)
{
    newPage = juce::jlimit (0, juce::jmax (0, captions.size() - 1), newPage);
    if (newPage == page)
        return;
    page = newPage;
    repaint();
}

void PageTabs::choose (int index)
{
    // Also stops the -1 that captionAt() gives for a point beside the captions.
    if (index < 0 || index >= captions.size() || index == page)
        return;
    setPage (index);
    if (onChange)
        onChange (page);
}

// Looks at x alone. With the first caption 40 wide and a gap of 18, x = 48 still belongs to it and
// x = 49 to the second.
int PageTabs::captionAt (juce::Point<int> p) const
{
    for (int i = 0; i < captions.size(); ++i)
    {
        const auto area = captionArea (i);
        // The gap between two captions goes half to each.
        if (p.x >= area.getX() - captionGap / 2 && p.x < area.getRight() + captionGap / 2)
            return i;
    }
    return -1;
}

void PageTabs::paint (juce::Graphics& g)
{
    g.setFont (captionFont());
    for (int i = 0; i < captions.size(); ++i)
    {
        const auto area = captionArea (i);
        const bool shown = i == page;
        g.setColour (Palette::ink.withAlpha ((juce::uint8) (shown || i == hovered ? 0x8C : 0x4C)));
        // The text may use all the room to the component's right edge, so a width rounded slightly
        // short does not cut it.
        g.drawText (captions[i], area.withWidth (getWidth() - area.getX()), juce::Justification::centredLeft, true);
        if (shown)
        {
            g.setColour (Palette::plum);
            g.fillRect (juce::Rectangle<float> ((float) area.getX(), (float) getHeight() / 2.0f + 8.0f, (float) area.getWidth(), 1.5f));
        }
    }
}

void PageTabs::mouseUp (const juce::MouseEvent& e)
{
    // A drag, or a release outside the component, chooses nothing.
    if (! e.mouseWasDraggedSinceMouseDown() && getLocalBounds().contains (e.getPosition()))
        choose (captionAt (e.getPosition()));
}

void PageTabs::mouseMove (const juce::MouseEvent& e)
{
    const int over = captionAt (e.getPosition());
    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

void PageTabs::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

bool PageTabs::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
    {
        // Stops at the last page without wrapping: choose() ignores the page already shown, and
        // the key still counts as used.
        choose (juce::jmin (page + 1, captions.size() - 1));
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
    {
        choose (juce::jmax (page - 1, 0));
        return true;
    }
    return false;
}
