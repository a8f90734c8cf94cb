#include "components/TickPacer.h"

namespace
{
// A beat up to this early still counts (beats are whole milliseconds apart).
constexpr double earlyBeatMs = 1.0;
} // namespace

bool TickPacer::takeIfDue (double& nextMs, double periodMs, double nowMs) noexcept
{
    if (nowMs + earlyBeatMs < nextMs)
        return false;
    nextMs += periodMs;
    if (nextMs <= nowMs)
        nextMs = nowMs + periodMs;
    return true;
}

TickPacer::Due TickPacer::at (double nowMs) noexcept
{
    Due due;
    due.views = takeIfDue (nextViewsMs, getViewsPeriodMs(), nowMs);
    due.animations = animating && takeIfDue (nextAnimationMs, animationPeriodMs, nowMs);
    return due;
}

void TickPacer::viewsRefreshed (bool changed) noexcept
{
    const bool wasResting = isResting();
    stillTicks = changed ? 0 : stillTicks + 1;
    // The first refresh that finds a change after a rest brings the frames
    // back from it, not a resting period later.
    if (wasResting && ! isResting())
        nextViewsMs -= restingPeriodMs - framePeriodMs;
}

void TickPacer::animationsStepped (bool easing) noexcept
{
    animating = easing;
}

void TickPacer::wake (bool animation) noexcept
{
    if (animation)
    {
        if (! animating)
            nextAnimationMs = 0.0;
        animating = true;
        return;
    }
    if (isResting())
        nextViewsMs = 0.0;
    stillTicks = 0;
}
