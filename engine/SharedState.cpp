/*
 * Starts each LFO on a sine cycle held as 128 points and reads its waveform back at a phase, using
 * those points only once the drawn flag is set.
 */
#include "engine/SharedState.h"
#include "engine/DspMath.h"
#include <cmath>

namespace forkline
{
float sineShapePoint (int k) noexcept
{
    return (float) std::sin ((double) k * (1.0 / 128.0) * dsp::twoPi);
}

SharedState::SharedState()
{
    for (auto& shape : controls.lfoShapes)
    {
        for (int k = 0; k < LfoShape::numPoints; ++k)
            shape.points[(size_t) k].store (sineShapePoint (k));
        shape.drawn.store (false);
    }
    for (int t = 0; t < numLfos; ++t)
    {
        monitor.lfoOutputs[(size_t) t].store (0.0f);
        monitor.lfoPhases[(size_t) t].store (0.0);
    }
}

float SharedState::shapeValueAt (int lfoIndex, double phase) const noexcept
{
    const auto& shape = controls.lfoShapes[(size_t) juce::jlimit (0, numLfos - 1, lfoIndex)];
    if (! shape.drawn.load())
        return (float) std::sin (phase * dsp::twoPi);

    // Linear interpolation between neighbouring points: phase 0.999 gives pos 127.872, so i is 127
    // and b wraps to point 0, which closes the cycle. Limiting pos before the cast keeps a huge
    // phase within int range.
    const double pos = phase * 128.0;
    const int i = juce::jlimit (0, 127, (int) juce::jlimit (-1.0, 128.0, pos));
    const float a = shape.points[(size_t) i].load();
    const float b = shape.points[(size_t) ((i + 1) % 128)].load();
    const auto f = (float) (pos - i);
    return a + f * (b - a);
}
} // namespace forkline
