/*
 * Limits an editor's size to what its constrainer allows and, during a drag of the resize corner,
 * to the room left on the display. The base class applies its own limits first; the room is then
 * measured from the window's edges, converted to the editor's units, and a size beyond it is
 * replaced by the largest that fits.
 */
#include "editor/OnScreenConstrainer.h"

juce::Point<int> largestSizeWithin (const juce::ComponentBoundsConstrainer& limits, juce::Point<int> room)
{
    auto w = juce::jmin (room.x, limits.getMaximumWidth());
    auto h = juce::jmin (room.y, limits.getMaximumHeight());
    const double aspect = limits.getFixedAspectRatio();
    if (aspect > 0.0)
    {
        // The height follows the width as the constrainer rounds it (w / aspect
        // is at most h, so the rounded height is too).
        w = juce::jmin (w, (int) std::floor (h * aspect));
        // With an aspect of 2 and a room of 1000 x 400, the width drops to 800 and the height
        // becomes 400.
        h = juce::roundToInt (w / aspect);
    }
    return { juce::jmax (limits.getMinimumWidth(), w), juce::jmax (limits.getMinimumHeight(), h) };
}

void OnScreenConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                       const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
    const auto* corner = editor.resizableCorner.get();
    if (corner == nullptr || ! corner->isMouseButtonDown() || ! editor.isShowing())
        return;

    auto* window = editor.getTopLevelComponent();
    auto windowArea = window->getScreenBounds();
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            windowArea = frame->addedTo (windowArea);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (windowArea);
    if (display == nullptr)
        return;

    // The corner moves the editor's bottom right, and the window's with it.
    const auto screen = display->userArea;
    // Screen units per editor unit: an editor 800 wide that covers 1200 on screen gives 1.5, so
    // 300 free on the screen are 200 for the editor. The lower limits prevent a division by zero.
    const double scale = juce::jmax (1.0e-3, (double) editor.getScreenBounds().getWidth() / juce::jmax (1, editor.getWidth()));
    // Added to the previous size, because the window on the screen still has that size while the
    // new bounds are being checked.
    const juce::Point<int> room { previous.getWidth() + (int) std::floor ((screen.getRight() - windowArea.getRight()) / scale),
                                  previous.getHeight() + (int) std::floor ((screen.getBottom() - windowArea.getBottom()) / scale) };
    if (bounds.getWidth() > room.x || bounds.getHeight() > room.y)
    {
        const auto largest = largestSizeWithin (*this, room);
        bounds.setSize (largest.x, largest.y);
    }
}
