#include "standalone/TapTempo.h"
#include <algorithm>

namespace forkline::standalone
{
std::optional<double> TapTempo::tap (double seconds) noexcept
{
    if (count > 0)
    {
        const double sinceLast = seconds - taps[(size_t) count - 1];
        if (sinceLast < 0.0 || sinceLast >= restartSeconds)
            count = 0;
    }
    if (count == (int) taps.size())
    {
        std::rotate (taps.begin(), taps.begin() + 1, taps.end());
        --count;
    }
    taps[(size_t) count++] = seconds;
    if (count < 2)
        return std::nullopt;
    const double span = taps[(size_t) count - 1] - taps[0];
    // Taps in the same instant (two keys taken together) are as fast as it gets.
    if (span <= 0.0)
        return maximum;
    return std::clamp (60.0 * (count - 1) / span, minimum, maximum);
}
} // namespace forkline::standalone
