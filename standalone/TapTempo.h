#pragma once

#include <array>
#include <optional>

// The tempo a user taps: each tap is a time in seconds; from the second tap on
// the tempo is 60 over the mean of the last intervals (up to four), within the
// app's tempo limits. A pause of restartSeconds or more, or a time earlier than
// the last tap, begins a new count with that tap.
namespace forkline::standalone
{
class TapTempo
{
public:
    static constexpr double restartSeconds = 2.0;
    static constexpr int maximumIntervals = 4;

    TapTempo (double minimumBpm, double maximumBpm) noexcept : minimum (minimumBpm), maximum (maximumBpm) {}

    // The tempo the taps so far give, or nothing while this tap is the first of a count.
    std::optional<double> tap (double seconds) noexcept;
    void reset() noexcept { count = 0; }

private:
    double minimum, maximum;
    // The last taps of the count, oldest first.
    std::array<double, maximumIntervals + 1> taps {};
    int count = 0;
};
} // namespace forkline::standalone
