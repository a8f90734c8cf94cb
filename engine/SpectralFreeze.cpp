#include "engine/SpectralFreeze.h"
#include "engine/DspMath.h"
#include "engine/StftFraming.h"
#include "engine/Vectorise.h"

namespace forkline
{
namespace
{
using P = EngineParameters;

// An onset: the frame's spectral flux (the rise of every bin's magnitude over
// its recent high, summed, over the frame's summed magnitude) above its running
// mean by onsetDeviations times its running mean deviation plus onsetMargin.
// Both follow over about half a second; a frame above the threshold only
// counts once the flux has fallen below it again, and onsets are at least
// minOnsetSpacing apart.
constexpr double onsetDeviations = 4.0;
constexpr double onsetMargin = 0.1;
constexpr double fluxMeanSeconds = 0.5;
constexpr double minOnsetSpacingSeconds = 0.1;
// Each bin's rise is taken over its recent high, which falls with this time
// constant: two partials too close to be told apart beat, and their leakage
// would pass for onsets against the frame before.
constexpr double recentHighSeconds = 0.04;
// Below this summed magnitude per bin and per sample of the frame (about -110
// dBFS of white noise) the frame is silence.
constexpr double silentMagnitude = 1.0e-7;
// An onset's capture must bring something new: of the chosen frame's power,
// at least newShare must be new (a bin's rise over its power in the frame
// before the onset), or the new power must reach addedShare of that frame's
// (a hit over a sound that carries on). A sine that stops abruptly leaves 28
// to 40 % of the frame new, 11 to 15 % of what played before (at every FFT
// size). Nor is a frame below quietestCapture (its mean power, about -90
// dBFS) a capture.
constexpr double newShare = 0.7;
constexpr double addedShare = 0.25;
constexpr double quietestCapture = 1.0e-9;
// An onset's capture is the frame after it with the most new power; but
// where what played before is louder than quietBefore of that (-20 dB), the
// last of the frames whose new power is within nearlyMostNew of it (about 1
// dB), which holds less of what played before.
constexpr double quietBefore = 0.01;
// A sound that takes the place of a louder one is a capture down to this share
// of its power (-30 dB); quieter, it is taken for what is left as that one stops.
constexpr double quietestChange = 0.001;
constexpr double nearlyMostNew = 0.8;
// A capture's level is measured over the frames it plays first: this many,
// whose overlap-add is whole over trialFrames - overlap + 1 hops.
constexpr int trialFrames = 2 * overlap - 1;
// The most a capture's level is corrected by, either way.
constexpr float maxLevelCorrection = 2.0f;

double sanitisedTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm >= 1.0 ? std::min (bpm, 1000.0) : 120.0;
}

// Each bin from a to b: its power on the straight line between theirs, its
// phase turning from a's to b's the shorter way round. A linear mix of two
// sources that are alike but for their phase (a partial held a while, against
// the same partial live) would dip where they meet out of phase.
void blendBins (const float* a, const float* b, float t, float* out, int count) noexcept
{
    const float u = 1.0f - t;
    for (int k = 0; k < count; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        const float pa = ar * ar + ai * ai, pb = br * br + bi * bi;
        const float magnitude = std::sqrt (u * pa + t * pb);
        if (pa <= 0.0f || pb <= 0.0f)
        {
            // One side silent: the other's phase.
            const float scale = pa > 0.0f ? magnitude / std::sqrt (pa) : (pb > 0.0f ? magnitude / std::sqrt (pb) : 0.0f);
            out[2 * k] = (pa > 0.0f ? ar : br) * scale;
            out[2 * k + 1] = (pa > 0.0f ? ai : bi) * scale;
            continue;
        }
        // b over a, and a's phase turned by t times the angle between them.
        const float dr = br * ar + bi * ai, di = bi * ar - br * ai;
        const float turn = t * std::atan2 (di, dr);
        const float c = std::cos (turn), s = std::sin (turn);
        const float scale = magnitude / std::sqrt (pa);
        out[2 * k] = (ar * c - ai * s) * scale;
        out[2 * k + 1] = (ar * s + ai * c) * scale;
    }
}

// A fade's share of the power, from its linear progress: sin^2, so that a
// sound fading to silence does so as cos, with no corner at either end.
float eased (float x) noexcept
{
    const float s = std::sin (0.25f * dsp::twoPiF * x);
    return s * s;
}

// out = in times rotation, bin by bin (interleaved complex).
FORKLINE_VECTORISED (void, rotateBins, (const float* __restrict in, const float* __restrict rotation,
                                        float* __restrict out, int count),
                     (in, rotation, out, count))
{
    for (int k = 0; k < count; ++k)
    {
        const float xr = in[2 * k], xi = in[2 * k + 1], re = rotation[2 * k], im = rotation[2 * k + 1];
        out[2 * k] = xr * re - xi * im;
        out[2 * k + 1] = xr * im + xi * re;
    }
}

// Every bin's rise over its recent high, which then follows the bin (falling
// by decay a frame), and the bins' magnitudes: their sums into sums[0] and
// sums[1]. A magnitude is taken as 0.960 max + 0.398 min of |re| and |im|
// (within 4 %), which needs no square root.
FORKLINE_VECTORISED (void, fluxOfFrame, (const float* __restrict spectrum, float* __restrict recent, float decay, int count,
                                         float* __restrict sums),
                     (spectrum, recent, decay, count, sums))
{
    constexpr int lanes = 8;
    float rise[lanes] = {}, total[lanes] = {};
    const auto step = [&] (int k, int lane)
    {
        const float x = std::abs (spectrum[2 * k]), y = std::abs (spectrum[2 * k + 1]);
        const float m = 0.96043387f * std::max (x, y) + 0.39782473f * std::min (x, y);
        rise[lane] += std::max (0.0f, m - recent[k]);
        total[lane] += m;
        recent[k] = std::max (m, recent[k] * decay);
    };
    int k = 0;
    for (; k + lanes <= count; k += lanes)
        for (int j = 0; j < lanes; ++j)
            step (k + j, j);
    for (; k < count; ++k)
        step (k, 0);
    sums[0] = sums[1] = 0.0f;
    for (int j = 0; j < lanes; ++j)
    {
        sums[0] += rise[j];
        sums[1] += total[j];
    }
}
} // namespace

SpectralFreeze::SpectralFreeze (const EngineParameters& parameterView) noexcept : params (parameterView) {}

void SpectralFreeze::prepare()
{
    for (auto& ch : channels)
    {
        for (auto& c : ch.captures)
        {
            c.spectrum.assign (2 * (size_t) maxNumBins, 0.0f);
            c.partials.assign ((size_t) maxNumBins, {});
        }
        ch.previous.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.magnitudes.assign ((size_t) maxNumBins, 0.0f);
        ch.newest.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.older.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.earlier.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.reference.assign ((size_t) maxNumBins, 0.0f);
        for (auto& c : ch.candidates)
            c.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.chosen.assign (2 * (size_t) maxNumBins, 0.0f);
        ch.chosenPrevious.assign (2 * (size_t) maxNumBins, 0.0f);
    }
    powers.assign ((size_t) maxNumBins, 0.0f);
    rotations.assign (2 * (size_t) maxNumBins, 0.0f);
    trialTurns.assign (2 * (size_t) maxNumBins, 0.0);
    trialOutput.assign ((size_t) (trialFrames - 1 + overlap) * (size_t) (maxFftSize / overlap), 0.0f);
    reset();
}

void SpectralFreeze::dropCaptures() noexcept
{
    for (auto& ch : channels)
        for (auto& c : ch.captures)
            c.valid = false;
    haveCapture = false;
    capturePending = captureNow = false;
    havePrevious = storePrevious = false;
    amount = 0.0f;
    crossfade = 1.0f;
    measureFluxNow = fluxCounts = fluxMeasured = haveMagnitudes = false;
    armed = true;
    meanPrimed = false;
    meanFlux = meanDeviation = 0.0;
    candidatesWanted = nextCandidate = 0;
    captureChosen = chosenNow = collectingNow = false;
    framesSinceOnset = 1 << 20;
}

void SpectralFreeze::reset() noexcept
{
    dropCaptures();
    settleFrames = overlap + 1;
    wasOn = false;
    captureCount = onsetCount = 0;
    beats = 0.0;
    haveCycle = false;
}

void SpectralFreeze::restart (double newSampleRate, StftFraming& newFraming) noexcept
{
    framing = &newFraming;
    sampleRate = newSampleRate;
    const int newFftSize = newFraming.size();
    fftSize = newFftSize;
    hop = newFftSize / overlap;
    numBins = newFftSize / 2 + 1;
    if (! wasOn && amount <= 0.0f)
        return;
    // The delay lines start again from silence: the new capture fades in from the live input.
    dropCaptures();
    capturePending = wasOn;
    settleFrames = overlap + 1;
}

bool SpectralFreeze::tempoBoundary (const Transport& transport, int samplesIntoBlock, double periodBeats) noexcept
{
    const double bpm = sanitisedTempo (transport.bpm);
    if (transport.playing && transport.ppqValid && std::isfinite (transport.ppqPosition))
        beats = samplesIntoBlock / sampleRate * bpm / 60.0 + transport.ppqPosition;
    else
        beats += hop / sampleRate * bpm / 60.0;
    const auto cycle = (int64_t) std::floor (beats / periodBeats);
    const bool boundary = haveCycle && cycle != lastCycle;
    lastCycle = cycle;
    haveCycle = true;
    return boundary;
}

bool SpectralFreeze::onsetSeen() noexcept
{
    if (! fluxMeasured)
        return false;
    fluxMeasured = false;
    framesSinceOnset = std::min (framesSinceOnset + 1, 1 << 20);
    // Silence counts as no flux (and is no onset), so that a sound starting from it is one.
    const bool silent = magnitudeSum < silentMagnitude * fftSize * numBins;
    const double flux = silent ? 0.0 : fluxSum / magnitudeSum;
    if (! meanPrimed)
    {
        // The first flux measured sets the mean: nothing before it to rise over.
        meanPrimed = true;
        meanFlux = flux;
        meanDeviation = 0.0;
        framesMeasured = 1;
        return false;
    }
    const double threshold = meanFlux + onsetDeviations * meanDeviation + onsetMargin;
    const bool above = flux > threshold;
    const int spacing = (int) std::ceil (minOnsetSpacingSeconds * sampleRate / hop);
    framesMeasured = std::min (framesMeasured + 1, 1 << 20);
    const bool onset = above && armed && ! silent && framesSinceOnset >= spacing && framesMeasured > spacing;
    armed = ! above;
    // Until the means have seen as many frames as they follow, they are plain averages.
    const double a = std::max (1.0 - std::exp (-hop / (sampleRate * fluxMeanSeconds)), 1.0 / framesMeasured);
    const double counted = std::min (flux, threshold);
    meanDeviation += a * (std::abs (counted - meanFlux) - meanDeviation);
    meanFlux += a * (counted - meanFlux);
    if (onset)
    {
        framesSinceOnset = 0;
        ++onsetCount;
    }
    return onset;
}

bool SpectralFreeze::beginFrame (const Transport& transport, int samplesIntoBlock) noexcept
{
    // After a reset or a new size the analysis starts from silence: the first
    // frames hold less than a whole frame of the input, and are not captured,
    // nor is the first whole one (the frame before it, partly silence, would
    // set its partials turning at the wrong pitch).
    if (settleFrames > 0)
        --settleFrames;
    const bool on = P::readBool (params.freeze);
    if (! on && ! wasOn && amount <= 0.0f)
        return false;

    const int mode = P::readChoice (params.freezeMode, numFreezeModes);
    const double fadeFrames = std::max (1.0, std::round (P::read (params.freezeFade, rules::freezeFadeMs) * 0.001
                                                         * sampleRate / hop));
    havePrevious = storePrevious;

    if (on && ! wasOn)
    {
        capturePending = true;
        armed = true;
        meanPrimed = false;
        candidatesWanted = 0;
        captureChosen = false;
    }
    wasOn = on;

    double periodFrames = 0.0;
    // The last frame's flux, if it had the magnitudes of the frame before to rise over.
    fluxMeasured = fluxCounts;
    if (on && mode == freezeOnsets)
    {
        // The onset's frame is the last one processed; the frames after it are
        // collected, and once the last is in, one of them is chosen.
        if (collectingNow)
            ++nextCandidate;
        if (candidatesWanted > 0 && nextCandidate >= onsetFrames)
            chooseCandidate();
        if (onsetSeen() && candidatesWanted == 0)
        {
            candidatesWanted = onsetFrames;
            nextCandidate = 0;
            candidatePower.fill (0.0);
            candidateNew.fill (0.0);
            referencePower = 0.0;
        }
    }
    else
    {
        candidatesWanted = 0;
        captureChosen = false;
    }

    if (on && mode == freezeTempo)
    {
        const double periodBeats = lfoDivisionTable[(size_t) P::readChoice (params.freezeDiv, numLfoDivisions)].wholeNotes * 4.0;
        if (tempoBoundary (transport, samplesIntoBlock, periodBeats))
        {
            capturePending = true;
            captureChosen = false;
        }
        periodFrames = periodBeats * 60.0 / sanitisedTempo (transport.bpm) * sampleRate / hop;
    }
    else
    {
        haveCycle = false;
    }

    if (! on)
        capturePending = captureChosen = false;

    // Crossfades run one at a time: a capture waits for the one before it.
    if (crossfade < 1.0f)
        crossfade = std::min (1.0f, crossfade + crossfadeStep);
    captureNow = capturePending && havePrevious && crossfade >= 1.0f && settleFrames == 0;
    chosenNow = captureNow && captureChosen;
    if (captureNow)
    {
        capturePending = captureChosen = false;
        ++captureCount;
        if (haveCapture && amount > 0.0f)
        {
            newestSlot ^= 1;
            const double frames = periodFrames >= 1.0 ? std::min (fadeFrames, std::floor (periodFrames)) : fadeFrames;
            crossfadeStep = (float) (1.0 / frames);
            crossfade = std::min (1.0f, crossfadeStep);
        }
        haveCapture = true;
    }

    const auto fadeStep = (float) (1.0 / fadeFrames);
    amount = on && haveCapture ? std::min (1.0f, amount + fadeStep) : std::max (0.0f, amount - fadeStep);

    if (! on && amount <= 0.0f)
    {
        // Faded out: nothing is left that could come back.
        dropCaptures();
        return false;
    }

    measureFluxNow = on && mode == freezeOnsets;
    fluxCounts = measureFluxNow && haveMagnitudes;
    haveMagnitudes = measureFluxNow;
    collectingNow = measureFluxNow && candidatesWanted > 0;
    fluxSum = magnitudeSum = 0.0;
    storePrevious = true;
    return true;
}

void SpectralFreeze::measureFlux (Channel& ch, const float* spectrum) noexcept
{
    if (! fluxCounts)
        std::fill (ch.magnitudes.begin(), ch.magnitudes.begin() + numBins, 0.0f);
    const auto recentDecay = (float) std::exp (-hop / (sampleRate * recentHighSeconds));
    std::array<float, 2> sums {};
    fluxOfFrame (spectrum, ch.magnitudes.data(), recentDecay, numBins, sums.data());
    fluxSum += sums[0];
    magnitudeSum += sums[1];
}

// Keeps the frame (the onset's own first, which only serves as the one
// before the next) and measures its power and, against the frame before the
// onset, how much of it is new.
void SpectralFreeze::collectCandidate (Channel& ch, const float* spectrum) noexcept
{
    const int index = nextCandidate;
    if (index == 0)
    {
        // The onset's frame is `previous`; the one before it, `earlier`.
        std::copy (ch.previous.begin(), ch.previous.begin() + 2 * numBins, ch.candidates[0].begin());
        double total = 0.0;
        for (int k = 0; k < numBins; ++k)
        {
            const float p = ch.earlier[2 * (size_t) k] * ch.earlier[2 * (size_t) k]
                            + ch.earlier[2 * (size_t) k + 1] * ch.earlier[2 * (size_t) k + 1];
            ch.reference[(size_t) k] = p;
            total += p;
        }
        referencePower += total;
    }
    auto& kept = ch.candidates[(size_t) index + 1];
    std::copy (spectrum, spectrum + 2 * numBins, kept.begin());
    double total = 0.0, rise = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        const float p = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
        const float r = ch.reference[(size_t) k];
        total += p;
        rise += std::max (0.0f, p - r);
    }
    candidatePower[(size_t) index + 1] += total;
    candidateNew[(size_t) index + 1] += rise;
}

// Of the frames after the onset that bring enough that is new and are no
// silence, the one with the most new power, or over a sound that played
// before, the last that holds nearly as much (the later, the less of that
// sound it holds). None: no capture.
void SpectralFreeze::chooseCandidate() noexcept
{
    candidatesWanted = 0;
    double mostNew = 0.0;
    for (int i = 1; i <= onsetFrames; ++i)
        mostNew = std::max (mostNew, candidateNew[(size_t) i]);
    // Whether the onset is a sound over quiet (a hit, a sound from silence), or a change of what plays.
    const bool overQuiet = referencePower <= quietBefore * mostNew;
    const auto bringsSound = [this, overQuiet] (int i)
    {
        const double power = candidatePower[(size_t) i], rise = candidateNew[(size_t) i];
        // The mean power of the input the frame was analysed from (as matchLevel() measures it), both channels.
        if (4.0 * power / ((double) fftSize * fftSize) <= quietestCapture)
            return false;
        if (overQuiet || rise >= addedShare * referencePower)
            return rise >= newShare * power || rise >= addedShare * referencePower;
        // A quieter sound in place of the one before: only the frame wholly past the onset shows it alone.
        return i == onsetFrames && rise >= newShare * power && power >= quietestChange * referencePower;
    };
    int most = 0;
    for (int i = 1; i <= onsetFrames; ++i)
        if (bringsSound (i) && (most == 0 || candidateNew[(size_t) i] > candidateNew[(size_t) most]))
            most = i;
    if (most == 0)
        return;
    int best = most;
    if (! overQuiet)
        for (best = onsetFrames; best > most; --best)
            if (bringsSound (best) && candidateNew[(size_t) best] >= nearlyMostNew * candidateNew[(size_t) most])
                break;
    for (auto& ch : channels)
    {
        std::copy (ch.candidates[(size_t) best].begin(), ch.candidates[(size_t) best].begin() + 2 * numBins, ch.chosen.begin());
        std::copy (ch.candidates[(size_t) best - 1].begin(), ch.candidates[(size_t) best - 1].begin() + 2 * numBins,
                   ch.chosenPrevious.begin());
    }
    capturePending = captureChosen = true;
}

void SpectralFreeze::capture (Capture& c, const float* x, const float* previous) noexcept
{
    for (int k = 0; k < numBins; ++k)
        powers[(size_t) k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];

    // The peaks, then the valleys between them: each partial reaches from one valley to the next.
    int n = 0;
    for (int k = 0; k < numBins; ++k)
    {
        const float p = powers[(size_t) k];
        const bool overLeft = k == 0 || p > powers[(size_t) k - 1];
        const bool overRight = k + 1 == numBins || p >= powers[(size_t) k + 1];
        if (overLeft && overRight)
            c.partials[(size_t) n++].peak = k;
    }
    if (n == 0)
        c.partials[(size_t) n++].peak = 0;
    c.partials[0].begin = 0;
    for (int i = 1; i < n; ++i)
    {
        int valley = c.partials[(size_t) i - 1].peak + 1;
        for (int k = valley + 1; k < c.partials[(size_t) i].peak; ++k)
            if (powers[(size_t) k] < powers[(size_t) valley])
                valley = k;
        c.partials[(size_t) i - 1].end = valley + 1;
        c.partials[(size_t) i].begin = valley + 1;
    }
    c.partials[(size_t) n - 1].end = numBins;
    c.numPartials = n;

    // A partial turns a frame by what its peak turned from the frame before.
    // The first frame played is the one captured (turned by nothing).
    for (int i = 0; i < n; ++i)
    {
        auto& partial = c.partials[(size_t) i];
        const int k = partial.peak;
        const double re = (double) x[2 * k] * previous[2 * k] + (double) x[2 * k + 1] * previous[2 * k + 1];
        const double im = (double) x[2 * k + 1] * previous[2 * k] - (double) x[2 * k] * previous[2 * k + 1];
        const double length = std::sqrt (re * re + im * im);
        partial.stepRe = length > 0.0 ? re / length : 1.0;
        partial.stepIm = length > 0.0 ? im / length : 0.0;
        partial.turnRe = partial.stepRe;
        partial.turnIm = -partial.stepIm;
    }
    std::copy (x, x + 2 * numBins, c.spectrum.begin());
    c.framesPlayed = 0;
    c.valid = true;
}

// What a capture plays is its frame turned partial by partial, and where the
// frame is one of partials that are steady and resolved, the frames overlap-add
// into the sound at its level. Where it is not (noise, partials too close
// to be told apart), the turned frames agree less with each other and add up
// quieter (frozen white noise by about 1.6 dB). So the frames it plays first
// are overlap-added here, on the engine's own transform and synthesis window,
// and the capture is scaled to bring their power to the power of the input
// the frame was analysed from (by Parseval, its summed power over the summed
// squared analysis window).
void SpectralFreeze::matchLevel (Capture& c) noexcept
{
    auto& fft = framing->fft();
    const float* window = framing->synthesisWindow();
    const int n = fftSize;
    std::fill (trialOutput.begin(), trialOutput.begin() + (trialFrames - 1 + overlap) * hop, 0.0f);
    for (int i = 0; i < c.numPartials; ++i)
    {
        trialTurns[2 * (size_t) i] = 1.0;
        trialTurns[2 * (size_t) i + 1] = 0.0;
    }
    for (int m = 0; m < trialFrames; ++m)
    {
        for (int i = 0; i < c.numPartials; ++i)
        {
            const auto& partial = c.partials[(size_t) i];
            double& re = trialTurns[2 * (size_t) i];
            double& im = trialTurns[2 * (size_t) i + 1];
            if (m > 0)
            {
                const double r = re * partial.stepRe - im * partial.stepIm;
                im = re * partial.stepIm + im * partial.stepRe;
                re = r;
            }
            for (int k = partial.begin; k < partial.end; ++k)
            {
                rotations[2 * (size_t) k] = (float) re;
                rotations[2 * (size_t) k + 1] = (float) im;
            }
        }
        rotateBins (c.spectrum.data(), rotations.data(), fft.spectrum(), numBins);
        fft.inverse();
        const float* frame = fft.output();
        float* out = trialOutput.data() + m * hop;
        for (int j = 0; j < n; ++j)
            out[j] += window[j] * frame[j];
    }
    double played = 0.0;
    for (int j = (overlap - 1) * hop; j < trialFrames * hop; ++j)
        played += (double) trialOutput[(size_t) j] * trialOutput[(size_t) j];
    played /= (trialFrames - overlap + 1) * hop;

    double analysed = 0.0;
    for (int k = 0; k < numBins; ++k)
        analysed += (k == 0 || k == numBins - 1 ? 1.0 : 2.0)
                    * ((double) c.spectrum[2 * (size_t) k] * c.spectrum[2 * (size_t) k]
                       + (double) c.spectrum[2 * (size_t) k + 1] * c.spectrum[2 * (size_t) k + 1]);
    // The sqrt-Hann analysis window's squares sum to N / 2.
    analysed /= (double) n * (0.5 * n);

    if (! (played > 0.0 && analysed > 0.0))
        return;
    const auto gain = juce::jlimit (1.0f / maxLevelCorrection, maxLevelCorrection, (float) std::sqrt (analysed / played));
    for (int k = 0; k < 2 * numBins; ++k)
        c.spectrum[(size_t) k] *= gain;
}

void SpectralFreeze::resynthesise (Capture& c, float* out) noexcept
{
    if (! c.valid)
    {
        std::fill (out, out + 2 * numBins, 0.0f);
        return;
    }
    // Kept on the unit circle now and then, or the turns' rounding would drift the level over minutes.
    const bool normalise = ++c.framesPlayed % 64 == 0;
    float* rotation = rotations.data();
    for (int i = 0; i < c.numPartials; ++i)
    {
        auto& partial = c.partials[(size_t) i];
        double re = partial.turnRe * partial.stepRe - partial.turnIm * partial.stepIm;
        double im = partial.turnRe * partial.stepIm + partial.turnIm * partial.stepRe;
        if (normalise)
        {
            const double scale = 1.0 / std::sqrt (re * re + im * im);
            re *= scale;
            im *= scale;
        }
        partial.turnRe = re;
        partial.turnIm = im;
        for (int k = partial.begin; k < partial.end; ++k)
        {
            rotation[2 * k] = (float) re;
            rotation[2 * k + 1] = (float) im;
        }
    }
    rotateBins (c.spectrum.data(), rotation, out, numBins);
}

void SpectralFreeze::process (int channel, float* spectrum) noexcept
{
    auto& ch = channels[(size_t) channel];
    if (measureFluxNow)
    {
        measureFlux (ch, spectrum);
        if (collectingNow)
            collectCandidate (ch, spectrum);
    }
    if (captureNow)
    {
        if (chosenNow)
            capture (ch.captures[(size_t) newestSlot], ch.chosen.data(), ch.chosenPrevious.data());
        else
            capture (ch.captures[(size_t) newestSlot], spectrum, ch.previous.data());
    }
    if (measureFluxNow)
        std::copy (ch.previous.begin(), ch.previous.begin() + 2 * numBins, ch.earlier.begin());
    // (Every frame that runs this keeps its live frame: storePrevious is set for all of them.)
    std::copy (spectrum, spectrum + 2 * numBins, ch.previous.begin());
    if (captureNow)
    {
        // The level is measured on the transform whose spectrum this is: it is put back after.
        matchLevel (ch.captures[(size_t) newestSlot]);
        std::copy (ch.previous.begin(), ch.previous.begin() + 2 * numBins, spectrum);
    }
    if (amount <= 0.0f)
        return;

    float* frozenFrame = ch.newest.data();
    resynthesise (ch.captures[(size_t) newestSlot], frozenFrame);
    if (crossfade < 1.0f)
    {
        resynthesise (ch.captures[(size_t) (newestSlot ^ 1)], ch.older.data());
        blendBins (ch.older.data(), frozenFrame, eased (crossfade), frozenFrame, numBins);
    }
    if (amount < 1.0f)
        blendBins (spectrum, frozenFrame, eased (amount), spectrum, numBins);
    else
        std::copy (frozenFrame, frozenFrame + 2 * numBins, spectrum);
}

SpectralFreeze::View SpectralFreeze::inspect() const noexcept
{
    return { amount, crossfade, captureCount, onsetCount, channels[0].captures[(size_t) newestSlot].numPartials,
             capturePending };
}
} // namespace forkline
