#pragma once

#include "engine/Parameters.h"
#include <atomic>
#include <cstdint>

namespace forkline
{
// One cycle of an LFO waveform: the sine, or 128 points drawn with the pencil.
struct LfoShape
{
    static constexpr int numPoints = 128;
    std::array<std::atomic<float>, numPoints> points {};
    std::atomic<bool> drawn { false };
};

// Point k of the sine cycle a shape holds until one is drawn.
float sineShapePoint (int k) noexcept;

// What the message thread and the audio thread tell each other outside the
// parameters. The processor owns it; every field is a lock-free atomic.
struct SharedState
{
    SharedState();

    // Written on the message thread (editor, band view, state loading), read by the audio thread.
    struct Controls
    {
        std::array<LfoShape, numLfos> lfoShapes;
        // Bumped whenever every shape was replaced at once (a state was loaded).
        std::atomic<int> shapeVersion { 0 };
        std::atomic<bool> delayLink { false };
        std::atomic<uint32_t> bandSoloMask { 0 };
    } controls;

    // Written by the audio thread, read by the editor and the band view.
    struct Monitor
    {
        std::atomic<double> currentBpm { 120.0 };
        std::array<std::atomic<float>, numLfos> lfoOutputs {};
        std::array<std::atomic<double>, numLfos> lfoPhases {};
        // True while what enters the delay lines is a frozen capture (or fading into or out of one).
        std::atomic<bool> frozen { false };
        // With Zero Latency on, the bands whose set delay is shorter than the FFT length (bit b for band b).
        std::atomic<uint32_t> bandsHeldToFftLength { 0 };
    } monitor;

    // An LFO's waveform at a phase in [0, 1): the sine until a shape is drawn.
    float shapeValueAt (int lfoIndex, double phase) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SharedState)
};
} // namespace forkline
