#include "components/TickPacer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

// Whatever the blanks' rate (100 Hz on a virtual display, 60 Hz, or an odd
// one), the views refresh every 33 ms on average while something changes,
// every 100 ms at rest (an animation does not keep them going), and an
// animation steps every 16 ms (or at every blank where blanks come slower).
TEST (TickPacer, GivesItsPeriodsOnAverageWhateverTheBeat)
{
    struct Row { const char* name; double beatMs; bool changing; bool animating; double viewsPeriodMs; };
    const std::vector<Row> rows {
        { "100 Hz, changing", 10.0, true, false, TickPacer::framePeriodMs },
        { "100 Hz, still", 10.0, false, false, TickPacer::restingPeriodMs },
        { "100 Hz, animating", 10.0, true, true, TickPacer::framePeriodMs },
        { "60 Hz, changing", 1000.0 / 60.0, true, false, TickPacer::framePeriodMs },
        { "60 Hz, still", 1000.0 / 60.0, false, false, TickPacer::restingPeriodMs },
        { "60 Hz, still but animating", 1000.0 / 60.0, false, true, TickPacer::restingPeriodMs },
        { "every 7 ms, animating", 7.0, true, true, TickPacer::framePeriodMs },
    };
    constexpr double durationMs = 6000.0;
    for (const auto& row : rows)
    {
        TickPacer pacer;
        if (row.animating)
            pacer.wake (true);
        int views = 0, steps = 0;
        for (double now = 1000.0; now < 1000.0 + durationMs; now += row.beatMs)
        {
            const auto due = pacer.at (now);
            if (due.views)
            {
                ++views;
                pacer.viewsRefreshed (row.changing);
            }
            if (due.animations)
            {
                ++steps;
                pacer.animationsStepped (row.animating);
            }
        }
        const auto expected = [&row] (double periodMs) { return durationMs / std::max (periodMs, row.beatMs); };
        // The first refreshes come at the frame's rate before a rest.
        EXPECT_NEAR (views, expected (row.viewsPeriodMs), 4.0) << row.name;
        EXPECT_NEAR (steps, row.animating ? expected (TickPacer::animationPeriodMs) : 0.0, 2.0) << row.name;
        EXPECT_EQ (pacer.isResting(), ! row.changing) << row.name;
    }
}

TEST (TickPacer, RestsAfterStillRefreshesAndWakesAtTheNextBlank)
{
    // At 100 Hz blanks: each step is a blank (with what the refresh and the
    // steps it gave found) or a wake between blanks.
    struct Step
    {
        enum Kind { blank, wake, wakeAnimation } kind;
        bool changed = false, easing = false;
        bool viewsDue = false, animationsDue = false; // blank: what the pacer gives
    };
    const auto blank = [] (bool viewsDue, bool changed = false, bool animationsDue = false, bool easing = false)
    { return Step { Step::blank, changed, easing, viewsDue, animationsDue }; };
    const Step wake { Step::wake }, wakeAnimation { Step::wakeAnimation };
    // From t = 0: still refreshes at 0, 40 and 70 ms (the period averages
    // 33 ms over 10 ms blanks), after which the pacer rests.
    const std::vector<Step> toRest { blank (true), blank (false), blank (false), blank (false), blank (true),
                                     blank (false), blank (false), blank (true) };
    const auto then = [&toRest] (const std::vector<Step>& more)
    {
        auto steps = toRest;
        for (const auto& step : more)
            steps.push_back (step);
        return steps;
    };
    auto restingLooks = then ({ blank (false), blank (false), blank (true) }); // at 100 ms, due since 99
    for (int i = 0; i < 9; ++i)
        restingLooks.push_back (blank (false));
    restingLooks.push_back (blank (true)); // 100 ms later

    struct Row { const char* name; std::vector<Step> steps; bool restingAtEnd; };
    const std::vector<Row> rows {
        { "three still refreshes, then a look every 100 ms", restingLooks, true },
        { "a wake at rest: a refresh at the next blank, then frames",
          then ({ blank (false), wake, blank (true, true), blank (false), blank (false), blank (false), blank (true) }), false },
        { "a look at rest that finds a change brings the frames back at once",
          then ({ blank (false), blank (false), blank (true, true), blank (false), blank (false), blank (false), blank (true) }),
          false },
        { "a wake at the frame's pace waits for the next frame",
          { blank (true, true), wake, blank (false), blank (false), blank (false), blank (true) }, false },
        { "an animation steps from the next blank until it settles",
          then ({ wakeAnimation, blank (false, false, true, true), blank (false), blank (true, false, true, false),
                  blank (false), blank (false) }), true },
    };
    for (const auto& row : rows)
    {
        TickPacer pacer;
        double now = 0.0;
        for (size_t i = 0; i < row.steps.size(); ++i)
        {
            const auto& step = row.steps[i];
            if (step.kind != Step::blank)
            {
                pacer.wake (step.kind == Step::wakeAnimation);
                continue;
            }
            const auto due = pacer.at (now);
            EXPECT_EQ (due.views, step.viewsDue) << row.name << ", step " << i << " at " << now << " ms";
            EXPECT_EQ (due.animations, step.animationsDue) << row.name << ", step " << i << " at " << now << " ms";
            if (due.views)
                pacer.viewsRefreshed (step.changed);
            if (due.animations)
                pacer.animationsStepped (step.easing);
            now += 10.0;
        }
        EXPECT_EQ (pacer.isResting(), row.restingAtEnd) << row.name;
    }
}
