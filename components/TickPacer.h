#pragma once

// Paces the one tick that refreshes a window's views, on beats that come
// anyway (the window's vertical blank, 60 to 100 times a second, which the
// framework's own repaint timer delivers), so the tick never wakes the
// program on its own. At a beat it says what is due: the views' refresh
// every 33 ms while something on screen changes, and only every 100 ms once a
// few refreshes in a row found nothing changed (a look that finds out whether
// anything started moving); the animations' steps every 16 ms while one
// eases. A change noticed between beats (a parameter edited on screen, a
// hover) brings the views' refresh or the animations back at the next beat.
// A plain class: times come from the caller.
class TickPacer
{
public:
    static constexpr double framePeriodMs = 33.0;
    static constexpr double animationPeriodMs = 16.0;
    static constexpr double restingPeriodMs = 100.0;
    // Still refreshes after which the views' refresh slows to resting.
    static constexpr int stillTicksBeforeRest = 3;

    struct Due
    {
        bool views = false;
        bool animations = false;
    };

    // At a beat: what is due now. A due refresh or step is taken, so the
    // caller runs it and reports back below.
    Due at (double nowMs) noexcept;
    // After the views' refresh: whether it changed anything on screen.
    void viewsRefreshed (bool changed) noexcept;
    // After the animations' steps: whether any still eases.
    void animationsStepped (bool easing) noexcept;

    // Something changed between beats: the views' refresh (or, for an
    // animation, its steps) is due at the next beat.
    void wake (bool animation) noexcept;

    bool isResting() const noexcept { return stillTicks >= stillTicksBeforeRest; }
    bool isAnimating() const noexcept { return animating; }
    double getViewsPeriodMs() const noexcept { return isResting() ? restingPeriodMs : framePeriodMs; }

private:
    // Due times advance by whole periods, so beats that do not divide the
    // period still give it on average; one that fell behind starts again.
    static bool takeIfDue (double& nextMs, double periodMs, double nowMs) noexcept;

    double nextViewsMs = 0.0;
    double nextAnimationMs = 0.0;
    int stillTicks = 0;
    bool animating = false;
};
