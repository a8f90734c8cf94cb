/*
 * Both hooks ask the watched component afresh whether it is showing, so the callback may get the
 * same state twice in a row.
 */
#include "components/ShowingWatcher.h"

ShowingWatcher::ShowingWatcher (juce::Component& c, std::function<void (bool)> callback)
    : juce::ComponentMovementWatcher (&c), watched (c), onChange (std::move (callback))
{
}

ShowingWatcher::~ShowingWatcher() = default;

void ShowingWatcher::componentVisibilityChanged()
{
    if (onChange)
        onChange (watched.isShowing());
}

void ShowingWatcher::componentPeerChanged()
{
    if (onChange)
        onChange (watched.isShowing());
}
