#pragma once

#include "engine/EngineParameters.h"
#include "engine/SharedState.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <limits>

namespace forkline
{
// The host's transport as the engine needs it for one block.
struct Transport
{
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool ppqValid = false;
    bool playing = false;
};

// The length of a band division (index into bandDivisionTable, clamped) at a tempo, in ms.
double divisionLengthMs (int divisionIndex, double bpm) noexcept;

// The values of the band targets as the parameters, the tempo and the LFOs
// make them. Reads only atomics, so any thread may call it.
class BandValues
{
public:
    BandValues (const EngineParameters&, const SharedState&) noexcept;

    int getNumBands() const noexcept;
    float getBandBaseValue (int targetIndex) const noexcept;
    // The same for a band and kind in range, with the kind's sync switch and the tempo already read.
    float baseValue (int band, int kind, bool synced, double bpm) const noexcept;
    float getModulatedBandValue (int targetIndex) const noexcept;
    float getMaxModulatedBandValue (int band, int kind) const noexcept;
    double getTailLengthSeconds() const noexcept;

    // The LFO that modulates a per-band target: delay R follows the L Delay LFO while linked.
    int lfoKindForTarget (int targetIndex) const noexcept;
    // An LFO's amount as a factor (amounts within 0.05 % of zero are off).
    float lfoAmountScale (int lfoIndex) const noexcept;

    static float modulateTarget (int kind, float base, float mod) noexcept;
    static float getSyncedDelayMs (int divisionIndex, double bpm) noexcept;
    static float getBandCentreFrequency (int band, int numBands) noexcept;

private:
    const EngineParameters& params;
    const SharedState& shared;
};

// The six LFOs and the smoothed, modulated band values. Audio thread only:
// advanced once per frame by the engine.
class LfoBank
{
public:
    struct LfoState
    {
        double phase = 0.0;
        float value = 0.0f;
        float jitterTarget = 0.0f;
        int64_t lastCycle = std::numeric_limits<int64_t>::min();
        int64_t seed = 0;
    };

    LfoBank (const EngineParameters&, SharedState&) noexcept;

    // Back to phase 0 with fresh jitter seeds; the outputs go to 0.
    void reset() noexcept;
    // One frame of hopSize samples; samplesIntoBlock locates the frame's end in the block for the host's beat position.
    void advance (const Transport&, double sampleRate, int hopSize, int samplesIntoBlock) noexcept;
    // Moves the band smoothers one frame and re-applies the LFOs; true if any modulated value or effective cut changed.
    bool updateBandValues() noexcept;
    // Smoothers that reach a new base value over 0.1 s of frames, starting at the current values.
    void resetBandSmoothers (double sampleRate, int hopSize) noexcept;
    // The modulated values from the unsmoothed base values, before the first frame.
    void setModulatedToBase() noexcept;

    float getOutput (int lfoIndex) const noexcept;
    const BandValues& values() const noexcept { return bandValues; }
    const std::array<LfoState, numLfos>& getStates() const noexcept { return states; }
    const std::array<float, numBandTargets>& getModulatedValues() const noexcept { return modulatedValues; }
    float getEffectiveLowCut() const noexcept { return effectiveLowCut; }
    float getEffectiveHighCut() const noexcept { return effectiveHighCut; }
    void setEffectiveCuts (float low, float high) noexcept;

    // One jitter draw for a cycle index and seed, in [-1, 1).
    static float jitterValue (int64_t cycle, int64_t seed) noexcept;

private:
    const EngineParameters& params;
    SharedState& shared;
    BandValues bandValues;
    std::array<LfoState, numLfos> states {};
    std::array<juce::SmoothedValue<float>, numBandTargets> bandSmoothers;
    std::array<float, numBandTargets> modulatedValues {};
    float effectiveLowCut = -1.0f, effectiveHighCut = -1.0f;
};
} // namespace forkline
