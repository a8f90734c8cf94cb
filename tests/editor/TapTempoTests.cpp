// The tap tempo's count: taps (seconds) in, the tempo the field takes out.
#include "standalone/TapTempo.h"
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{
using forkline::standalone::TapTempo;

struct Row
{
    const char* name;
    // The moments of the taps in seconds, fed in this order to one counter; the intervals are the
    // differences between neighbours.
    std::vector<double> taps;
    std::optional<double> expected; // after the last tap; nothing while a count has one tap
};
} // namespace

TEST (TapTempo, TheLastIntervalsGiveTheTempoWithinTheLimits)
{
    // In the sixth-tap row the intervals are 1.5, 0.5, 0.5, 0.5 and 0.5 s: the last four average
    // 0.5 s, so 60 / 0.5 = 120, while all five would average 0.7 s and give about 85.7.
    const std::vector<Row> rows {
        { "one tap sets nothing", { 10.0 }, std::nullopt },
        { "two taps 0.5 s apart", { 10.0, 10.5 }, 120.0 },
        { "three taps average their two intervals", { 0.0, 0.4, 1.0 }, 120.0 },
        { "five taps: the four intervals", { 0.0, 0.5, 1.0, 1.6, 2.0 }, 120.0 },
        { "a sixth tap drops the oldest interval", { 0.0, 1.5, 2.0, 2.5, 3.0, 3.5 }, 120.0 },
        { "the oldest of many intervals is forgotten", { 0.0, 1.9, 3.8, 4.4, 5.0, 5.6, 6.2 }, 100.0 },
        { "an interval just under 2 s still counts", { 0.0, 1.999 }, 60.0 / 1.999 },
        { "a pause of 2 s starts a new count", { 0.0, 0.5, 2.5 }, std::nullopt },
        { "after the pause only the new taps count", { 0.0, 0.5, 1.0, 4.0, 4.75 }, 80.0 },
        { "a pause longer than 2 s, then a second tap", { 0.0, 7.0, 7.6 }, 100.0 },
        { "taps too fast stop at 300", { 0.0, 0.1, 0.2 }, 300.0 },
        { "two taps in the same instant give the top", { 3.0, 3.0 }, 300.0 },
        { "the slowest tap that counts, 30 BPM, is within the limits", { 0.0, 1.99 }, 60.0 / 1.99 },
        { "a time before the last tap starts a new count", { 5.0, 5.5, 4.0 }, std::nullopt },
        { "and counts on from there", { 5.0, 5.5, 4.0, 4.6 }, 100.0 },
    };
    for (const auto& row : rows)
    {
        TapTempo taps (20.0, 300.0);
        std::optional<double> tempo;
        // Only the answer to the last tap is kept, so a pause at the end leaves no tempo even if
        // an earlier tap gave one.
        for (const auto t : row.taps)
            tempo = taps.tap (t);
        // Stops the whole test on a mismatch, before an empty tempo could be read below.
        ASSERT_EQ (tempo.has_value(), row.expected.has_value()) << row.name;
        if (row.expected)
        {
            EXPECT_NEAR (*tempo, *row.expected, 1e-9) << row.name;
        }
    }
}

// The lower limit holds when a narrower range asks for it, and a reset forgets the count.
TEST (TapTempo, LowerLimitAndReset)
{
    TapTempo taps (40.0, 300.0);
    taps.tap (0.0);
    EXPECT_EQ (taps.tap (1.9), 40.0) << "31.6 BPM is raised to the lowest tempo";
    taps.reset();
    // The tap at 2.4 comes 0.5 s after the one at 1.9, so without the reset it would count on and
    // give a tempo.
    EXPECT_FALSE (taps.tap (2.4).has_value()) << "the first tap after a reset";
    EXPECT_NEAR (*taps.tap (2.9), 120.0, 1e-9);
}
