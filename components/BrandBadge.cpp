/*
 * Draws a clickable badge whose pointer swings with the mouse. Entering or leaving only sets a
 * target and starts the easing; each tick then moves hoverAmount towards that target, and paint
 * turns hoverAmount into the pointer's angle and the text's opacity. The swing moves only while
 * the owner keeps calling tick.
 */
#include "components/BrandBadge.h"
#include "components/GravetoneLookAndFeel.h"
#include <cmath>

#ifndef FORKLINE_MAKER_URL
 #define FORKLINE_MAKER_URL "https://kestrelab.example"
#endif

const char* const BrandBadge::brandText = "KESTRELAB";
const char* const BrandBadge::pageAddress = FORKLINE_MAKER_URL;

BrandBadge::BrandBadge (juce::Colour colour)
    : badgeColour (colour), versionText ("v1.1")
{
    setTitle (brandText);
    setDescription (juce::String ("Opens ") + pageAddress);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

BrandBadge::~BrandBadge() = default;

void BrandBadge::setTypeface (juce::Typeface::Ptr newTypeface)
{
    typeface = std::move (newTypeface);
    repaint();
}

juce::Font BrandBadge::brandFont() const
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (17.0f)
                                    : juce::Font (17.0f, juce::Font::bold);
    return font.withExtraKerningFactor (0.06f);
}

juce::Font BrandBadge::versionFont()
{
    return juce::Font (9.5f, juce::Font::plain).withExtraKerningFactor (0.14f);
}

int BrandBadge::getPreferredWidth() const
{
    const auto widest = juce::jmax (versionFont().getStringWidthFloat (versionText),
                                    brandFont().getStringWidthFloat (brandText));
    // The 41 is where paint starts the text: a 3 px margin plus 38. Change them together, or the
    // longer line gets cut off. The last 2 px are spare.
    return (int) std::ceil (widest + 41.0f) + 2;
}

void BrandBadge::mouseEnter (const juce::MouseEvent&)
{
    hoverTarget = 1.0f;
    easing.start();
}

void BrandBadge::mouseExit (const juce::MouseEvent&)
{
    hoverTarget = 0.0f;
    easing.start();
}

bool BrandBadge::tick()
{
    if (! easing.isActive())
        return false;
    // The two weights add up to 1, so the remaining gap shrinks to 89.4 % per tick. Going from 0
    // to 1 gives 0.106, then about 0.201, and takes about 62 ticks, roughly a second at 16 ms.
    hoverAmount = 0.894f * hoverAmount + 0.106f * hoverTarget;
    if (std::abs (hoverAmount - hoverTarget) < 0.001f)
    {
        // Landing exactly on the target ends the approach, which would otherwise creep on in ever
        // smaller steps. Settling also lets the next start call onStart again.
        hoverAmount = hoverTarget;
        easing.settle();
    }
    repaint();
    return easing.isActive();
}

void BrandBadge::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto p = e.getPosition();
    // JUCE sends the release to the component that was pressed, even when the mouse is elsewhere
    // by then, so the position is checked too.
    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight())
        openPage (juce::URL (pageAddress));
}

void BrandBadge::openPage (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}

void BrandBadge::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto a = juce::jmin (w, 3.0f);
    const juce::Point<float> k { a + 14.0f, h / 2.0f - 1.0f };
    const auto body = GravetoneLookAndFeel::heptagon (k, 14.0f);

    juce::DropShadow (juce::Colour (0x38000000u), 5, { 0, 2 }).drawForPath (g, body);
    g.setColour (badgeColour);
    g.fillPath (body);

    // Maps 0..1 to -1.05..+1.05 radians, about 60 degrees either side of straight up; 0.5 points
    // straight up.
    const auto angle = hoverAmount * 2.1f - 1.05f;
    juce::Path pointer;
    pointer.startNewSubPath (k);
    pointer.lineTo (k.x + 10.92f * std::sin (angle), k.y - 10.92f * std::cos (angle));
    g.setColour (juce::Colours::white);
    g.strokePath (pointer, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The name goes from 80 % opaque at rest to 100 % hovered, and the version line from 44 % to
    // 55 %.
    const auto t = 0.8f + 0.2f * hoverAmount;
    const auto tx = (int) std::lround (a + juce::jmin (w - a, 38.0f));

    g.setColour (badgeColour.withAlpha (GravetoneLookAndFeel::alphaByte (t)));
    g.setFont (brandFont());
    g.drawSingleLineText (brandText, tx, (int) std::nearbyint (h / 2.0f));

    g.setColour (badgeColour.withAlpha (GravetoneLookAndFeel::alphaByte (0.55f * t)));
    g.setFont (versionFont());
    g.drawSingleLineText (versionText, tx, (int) std::nearbyint (h / 2.0f + 12.0f));
}
