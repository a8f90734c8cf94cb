#pragma once

#include "engine/EngineParameters.h"
#include "engine/Modulation.h"
#include "engine/StftFraming.h"
#include <cstdint>
#include <vector>

namespace forkline
{
// Freeze: while on, what enters the delay lines is a captured moment of the
// input, sustained, in place of the live input's spectrum (the dry path is not
// touched). A capture keeps the analysed frame and, from the phase difference
// to the frame before it, the frequency of every partial: each partial (its
// peak bin and the bins around it down to the valleys on either side) turns
// frame by frame at its peak's frequency, every bin of it alike, so the bins
// keep their phase offsets to the peak and the frames overlap-add into the
// held sound at its own level. Noise turns the same way and stays noise;
// its turned frames agree less with each other, so each capture's level is
// measured on the frames it will play and matched to the input's.
//
// "Hold" captures when Freeze is switched on, "Onsets" again after every
// onset of the input (spectral flux against an adaptive threshold, with a
// minimum spacing), "Tempo" at every Freeze Rate of the tempo. An onset's
// capture is the one of the frames after it (up to a frame length on) that
// holds the most of what is new against the frame before the onset (over a
// sound that played before, the last that holds nearly as much): a short hit
// where the window weights it fully, a new sustained sound once it fills the
// frame. An onset that brings too little that is new (a sound stopping,
// silence) is no capture: the last one holds. A capture crossfades with the
// last over Freeze Fade (a new one waits for the crossfade before it to end;
// with Tempo the crossfade takes at most one Rate, so that captures stay on
// the beat), and switching Freeze on or off fades between the live and the
// frozen spectrum over Freeze Fade. The fades move every bin's power along the
// line between its two sources' (with a sin^2 progress) and turn its phase
// from one to the other, so the level holds whether the sources are alike,
// alike but out of phase (a partial held a while against the same one live)
// or unrelated.
//
// One for the engine, holding both channels; every capture and every decision
// is taken for both alike, so the stereo image is frozen whole. Off, and not
// fading, it does nothing at all. Audio thread: nothing allocates.
class SpectralFreeze
{
public:
    static constexpr int maxChannels = 2;
    // The frames after an onset that may be its capture: up to the first that lies wholly past it.
    static constexpr int onsetFrames = overlap;

    explicit SpectralFreeze (const EngineParameters&) noexcept;

    // Sizes everything for maxNumBins bins and two channels, then reset(). Allocates.
    void prepare();
    // Forgets every capture, fade and measurement: off and silent. Allocates nothing.
    void reset() noexcept;
    // A new FFT size (the framing's, whose transform and synthesis window a
    // capture borrows to measure its level) or sample rate: captures in the old bins are dropped;
    // if Freeze is on, a new one is taken and fades in from the live input.
    // After this and after reset() the analysis starts from silence, so no
    // capture is taken until a whole frame of input has come in, and a whole
    // frame before it (whose phases give the capture its pitch).
    void restart (double sampleRate, StftFraming&) noexcept;

    // Once per frame, before the channels: reads the parameters, moves the fades
    // and decides whether this frame captures. samplesIntoBlock locates the
    // frame's end in the block (for the host's beat position). False if the
    // frame needs nothing of it (off and not fading): then process() must not run.
    bool beginFrame (const Transport&, int samplesIntoBlock) noexcept;
    // One channel's analysed spectrum (numBins interleaved complex values), replaced by what enters the delays.
    void process (int channel, float* spectrum) noexcept;

    // The frozen sound is heard entering the delays (including the fades).
    bool frozen() const noexcept { return amount > 0.0f; }

    struct View
    {
        float amount;    // 0 live, 1 frozen
        float crossfade; // 0 the previous capture, 1 the newest
        int64_t captures, onsets;
        int numPartials; // in channel 0's newest capture
        bool capturePending;
    };
    View inspect() const noexcept;

private:
    // One partial of a capture: its bins, and its turn per frame and so far.
    struct Partial
    {
        int begin = 0, end = 0, peak = 0;
        double stepRe = 1.0, stepIm = 0.0, turnRe = 1.0, turnIm = 0.0;
    };

    struct Capture
    {
        std::vector<float> spectrum; // interleaved complex, as analysed
        std::vector<Partial> partials;
        int numPartials = 0;
        uint32_t framesPlayed = 0;
        bool valid = false;
    };

    struct Channel
    {
        std::array<Capture, 2> captures;
        std::vector<float> previous;      // the last live frame, interleaved complex
        std::vector<float> magnitudes;    // every bin's recent high, for the onset flux
        std::vector<float> newest, older; // the captures resynthesised this frame
        std::vector<float> earlier;       // the live frame before `previous` (Onsets)
        std::vector<float> reference;     // every bin's power in the frame before the onset
        // The onset's frame and the frames after it (interleaved complex), and
        // the one chosen to capture with the frame before it.
        std::array<std::vector<float>, onsetFrames + 1> candidates;
        std::vector<float> chosen, chosenPrevious;
    };

    void capture (Capture&, const float* spectrum, const float* previous) noexcept;
    void matchLevel (Capture&) noexcept;
    void resynthesise (Capture&, float* out) noexcept;
    void measureFlux (Channel&, const float* spectrum) noexcept;
    void collectCandidate (Channel&, const float* spectrum) noexcept;
    void chooseCandidate() noexcept;
    bool onsetSeen() noexcept;
    bool tempoBoundary (const Transport&, int samplesIntoBlock, double periodBeats) noexcept;
    void dropCaptures() noexcept;

    const EngineParameters& params;
    std::array<Channel, maxChannels> channels;
    std::vector<float> powers;    // scratch for capture
    std::vector<float> rotations; // every bin's turn this frame, interleaved complex
    std::vector<double> trialTurns; // each partial's turn, for matchLevel()
    std::vector<float> trialOutput; // matchLevel()'s overlap-added frames
    StftFraming* framing = nullptr;

    double sampleRate = 48000.0;
    int fftSize = 2048, hop = 512, numBins = 1025;

    bool wasOn = false, haveCapture = false;
    bool capturePending = false, captureNow = false;
    // Whether the last frame stored its live frames in `previous`, and whether this one does.
    bool havePrevious = false, storePrevious = false;
    float amount = 0.0f, amountStep = 1.0f;
    float crossfade = 1.0f, crossfadeStep = 1.0f;
    int newestSlot = 0;
    int settleFrames = 0; // frames to wait after a reset or a new size before capturing
    int64_t captureCount = 0, onsetCount = 0;

    // The onset detector: the flux of the frame just processed (both channels), its mean, and the spacing.
    bool measureFluxNow = false, fluxCounts = false, fluxMeasured = false, haveMagnitudes = false, armed = true, meanPrimed = false;
    double fluxSum = 0.0, magnitudeSum = 0.0, meanFlux = 0.0, meanDeviation = 0.0;
    int framesSinceOnset = 0, framesMeasured = 0;
    // The frames after the last onset: how many are collected (0: none wanted),
    // the next one's index, and each one's power and new power (both channels).
    int candidatesWanted = 0, nextCandidate = 0;
    std::array<double, onsetFrames + 1> candidatePower {}, candidateNew {};
    double referencePower = 0.0;
    // The capture pending is of the chosen frame (else of the live one).
    bool captureChosen = false;
    // This frame captures the chosen frame; this frame is one after an onset, collected.
    bool chosenNow = false, collectingNow = false;

    // The beat clock for Tempo.
    double beats = 0.0;
    int64_t lastCycle = 0;
    bool haveCycle = false;
};
} // namespace forkline
