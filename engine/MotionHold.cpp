// Holding the rotation of moving delays: see MotionHold.h.
#include "engine/MotionHold.h"

namespace forkline
{
void MotionHold::prepare (int maxBins)
{
    const auto n = (size_t) maxBins;
    track.prepare (n);
    modes.prepare (n);
    powers.prepare (n);
    held.prepare (n);
    exact.prepare (n);
    peaks.prepare (n);
    numHeld = 0;
}

void MotionHold::sync (const Tables& t, int numBins) noexcept
{
    for (int b = 0; b < numBins; ++b)
    {
        const auto i = (size_t) b;
        held.rotation[i] = { t.rotation[2 * b], t.rotation[2 * b + 1] };
        held.remainder[i] = track.exactRemainder[i] = (float) t.remainder[b];
        track.velocity[i] = 0.0f;
        // Played and exact frames start out equal, so the next apply() sees only motion that
        // happens after this point.
        track.exactFrames[i] = track.playedFrames[i] = t.frames[b];
        modes.transient[i] = 0;
        modes.mode[i] = motion::BinMode::exact;
        modes.stillFrames[i] = 0;
        modes.late[i] = 0;
        powers.measured[i] = 0;
        peaks.measured[i] = 0;
    }
    numHeld = 0;
}

bool MotionHold::apply (const Tables& t, const DelayMemoryView& memory, int numBins, int fftSize) noexcept
{
    using namespace motion;
    if (classifyTurns (t, track, modes, numBins, fftSize))
        placeMeetings (modes, powers, numBins);
    // With no bin moving, the tables already hold what should be played, so the remaining passes
    // are skipped.
    if (! followDelays (t, track, modes, powers, held, numBins, fftSize))
    {
        numHeld = 0;
        return false;
    }
    // An onset cancels its bins' steps, so rotations are advanced only if some step is left, using
    // the powers just measured.
    if (watchOnsets (t, memory, track, modes, powers, held, numBins, fftSize))
        advanceHeldRotations (t, memory, track, modes, powers, peaks, held, numBins);
    numHeld = glideBack (t, track, modes, held, numBins, fftSize);
    findLoopCorrections (t, modes, held, numBins, fftSize);
    // Comes last because it overwrites the tables, whose exact values the passes above read;
    // glideBack() has chosen which bins play held values.
    return playHeld (t, track, held, exact, numBins);
}
} // namespace forkline
