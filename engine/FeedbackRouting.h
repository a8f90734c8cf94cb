#pragma once

#include "engine/SpectralDelayLine.h"
#include "engine/SpectralShift.h"
#include "engine/TimeDomainFeedbackLoop.h"
#include <array>
#include <vector>

namespace forkline
{
// Where the feedback goes on each pass, for the first two channels: Shift
// moves the pitch of every frame written into the delay memory (input and
// spectral feedback alike) and of every frame the time-domain loop adds to it,
// each stream with a shifter of its own, so that echo k is shifted k times;
// Ping-Pong hands each side's feedback to the other side's memory, so that the
// repeats alternate. Both glide when they change (the shift in about 30 ms,
// the crossing over 50 ms), and with Shift at 0 and Ping-Pong off nothing here
// touches the sound.
class FeedbackRouting
{
public:
    // Allocates the shifters and the copies of the input spectra.
    void prepare();
    // Starts at these settings, without a glide, and forgets every spectrum. Allocates nothing.
    void reset (float shiftSemitones, bool pingPong) noexcept;
    // A new FFT size: the shifters start afresh.
    void restart() noexcept;

    // Whether the input is one channel copied to both sides: with Ping-Pong
    // on, only the left side's memory takes it, so that the repeats alternate.
    void setMonoInput (bool isMono) noexcept { monoInput = isMono; }

    // Once a frame, before the channels' frames: moves the glides on.
    void beginFrame (float shiftSemitones, bool pingPong, int numActiveChannels, double sampleRate, int hop) noexcept;
    bool active() const noexcept { return shifting || crossing; }

    // Channel c's analysed spectrum, before the per-bin pass replaces it.
    void keepInput (int channel, const float* spectrum, int numBins) noexcept;
    // How channel c's time-domain loop adds what it feeds back; other is the other side's delay line, if any.
    TimeDomainFeedbackLoop::Routing loopRouting (int channel, SpectralDelayLine* other) noexcept;
    // After every channel's frame: crosses the feedback of the frames just
    // written (right may be null) and shifts them.
    void endFrame (SpectralDelayLine& left, SpectralDelayLine* right, int numBins) noexcept;

private:
    static constexpr int sides = 2;
    std::array<SpectralShift, sides> rowShift, loopShift;
    std::array<std::vector<float>, sides> input;
    // The shift in force, and the one the shifters' ratio was last set for.
    float semitones = 0.0f, ratioSemitones = 0.0f, crossGain = 0.0f;
    bool shifting = false, crossing = false, monoInput = false;
};
} // namespace forkline
