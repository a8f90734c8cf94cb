// The STFT engine: preparation, the per-bin tables and the block and frame work.
#include "engine/SpectralEngine.h"
#include "engine/Vectorise.h"
#include <cmath>

namespace forkline
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float twoPiF = 6.2831853f;

// Rounds to the nearest integer, halves away from zero.
int64_t roundHalfAway (double x) noexcept
{
    return (int64_t) std::round (x);
}

// Input beyond this is clipped, and a sample that is not a number becomes
// silence, so that one bad sample cannot overflow the transforms and poison
// the feedback memory for good.
constexpr float inputLimit = 1.0e6f;

inline float sanitisedInput (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

double sanitisedSampleRate (double fs) noexcept
{
    return (std::isfinite (fs) && fs > 0.0) ? fs : 44100.0;
}

// sin x and cos x for |x| <= pi / 4 (the truncation error is below 1e-8).
inline float sinPoly (float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f)))));
}

inline float cosPoly (float x) noexcept
{
    const float x2 = x * x;
    return 1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f + x2 * (-1.0f / 3628800.0f)))));
}

// 2^52 + 2^51: adding and subtracting it rounds a double to an integer (ties
// to even) for magnitudes below 2^51, in a form that vectorises.
constexpr double roundingShift = 6755399441055744.0;

// Per sample: the input goes into the ring, the ring's oldest sample comes out
// as dry, the overlap-added output as wet, mixed by m (one value, or one per sample).
FORKLINE_VECTOR_CLONES
void mixIntoRings (float* __restrict io, float* __restrict inputRing, float* __restrict outputRing, float m, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        const float dry = inputRing[i];
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m) * dry + m * wet;
    }
}

FORKLINE_VECTOR_CLONES
void mixIntoRings (float* __restrict io, float* __restrict inputRing, float* __restrict outputRing,
                   const float* __restrict m, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = sanitisedInput (io[i]);
        const float dry = inputRing[i];
        inputRing[i] = x;
        const float wet = outputRing[i];
        outputRing[i] = 0.0f;
        io[i] = (1.0f - m[i]) * dry + m[i] * wet;
    }
}

// The windowed frame, oldest sample first: the ring from pos, then from its start.
FORKLINE_VECTOR_CLONES
void windowFrame (const float* __restrict window, const float* __restrict ring, int pos, int n, float* __restrict frame) noexcept
{
    const int tail = n - pos;
    for (int i = 0; i < tail; ++i)
        frame[i] = window[i] * ring[pos + i];
    for (int i = tail; i < n; ++i)
        frame[i] = window[i] * ring[i - tail];
}

FORKLINE_VECTOR_CLONES
void overlapAdd (const float* __restrict window, const float* __restrict frame, int pos, int n, float* __restrict ring) noexcept
{
    const int tail = n - pos;
    for (int i = 0; i < tail; ++i)
        ring[pos + i] += window[i] * frame[i];
    for (int i = tail; i < n; ++i)
        ring[i - tail] += window[i] * frame[i];
}

// One step of the solo fade; true if any gain moved.
FORKLINE_VECTOR_CLONES
bool fadeGains (float* __restrict gain, const float* __restrict target, float coeff, int count) noexcept
{
    int moved = 0;
    for (int i = 0; i < count; ++i)
    {
        const float next = gain[i] + (target[i] - gain[i]) * coeff;
        moved |= next != gain[i] ? 1 : 0;
        gain[i] = next;
    }
    return moved != 0;
}

// Whole frames, and the remainder r in samples kept as turns: the rotation is
// -2 pi f r / fs = 2 pi (-b r / N), reduced in double to quarter turns plus at
// most an eighth of a turn; the correction is 1 / cos (2 pi r / 2N).
FORKLINE_VECTOR_CLONES
void delayFramesAndTurns (const float* __restrict delayMs, const float* __restrict cutWeight, double fs, double hop,
                          int fftSize, int maxFrames, int count, int* __restrict frames, int* __restrict quadrant,
                          float* __restrict turns, float* __restrict halfTurns) noexcept
{
    const double binToTurns = 1.0 / fftSize, halfTurnsPerSample = 0.5 / fftSize;
    for (int b = 0; b < count; ++b)
    {
        const double f = delayMs[b] * 0.001 * cutWeight[b] * fs / hop;
        int n = (int) f;
        n += (f - n >= 0.5) ? 1 : 0;
        n = std::min (n, maxFrames);
        frames[b] = n;
        const double r = (f - n) * hop;
        const double u = -(b * binToTurns) * r;
        const double q = (4.0 * u + roundingShift) - roundingShift;
        quadrant[b] = (int) q;
        turns[b] = (float) (u - 0.25 * q);
        halfTurns[b] = (float) (r * halfTurnsPerSample);
    }
}

FORKLINE_VECTOR_CLONES
void rotationsAndCorrections (const int* __restrict quadrant, const float* __restrict turns, const float* __restrict halfTurns,
                              int count, float* __restrict rotation, float* __restrict correction) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        const float x = twoPiF * turns[b];
        const float s = sinPoly (x), co = cosPoly (x);
        const int q = quadrant[b];
        const bool odd = (q & 1) != 0;
        const float sinAbs = odd ? co : s;
        const float cosAbs = odd ? s : co;
        rotation[2 * b] = ((q + 1) & 2) != 0 ? -cosAbs : cosAbs;
        rotation[2 * b + 1] = (q & 2) != 0 ? -sinAbs : sinAbs;
        correction[b] = 1.0f / cosPoly (twoPiF * halfTurns[b]);
    }
}

// The per-bin pass over a stretch of bins that share one whole-frame delay.
// x: the frame's spectrum, replaced by the wet output; source: the memory
// frame that is read (null: silence); write: the memory frame being written.
FORKLINE_VECTOR_CLONES
void delayStretch (float* __restrict x, const float* __restrict source, float* __restrict write,
                          const float* __restrict rotation, const float* __restrict feedback,
                          const float* __restrict correction, const float* __restrict gain, int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float sr = source[2 * b], si = source[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        const float yr = sr * rr - si * ri;
        const float yi = sr * ri + si * rr;
        write[2 * b] = xr + feedback[b] * yr;
        write[2 * b + 1] = xi + feedback[b] * yi;
        const float g = correction[b] * gain[b];
        x[2 * b] = yr * g;
        x[2 * b + 1] = yi * g;
    }
}

// A stretch without delay: the bin itself, rotated, and written back unchanged.
FORKLINE_VECTOR_CLONES
void undelayedStretch (float* __restrict x, float* __restrict write, const float* __restrict rotation,
                              const float* __restrict correction, const float* __restrict gain, int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1];
        const float rr = rotation[2 * b], ri = rotation[2 * b + 1];
        write[2 * b] = xr;
        write[2 * b + 1] = xi;
        const float g = correction[b] * gain[b];
        x[2 * b] = (xr * rr - xi * ri) * g;
        x[2 * b + 1] = (xr * ri + xi * rr) * g;
    }
}

// A stretch whose source frame lies before the first frame: it reads silence.
FORKLINE_VECTOR_CLONES
void silentStretch (float* __restrict x, float* __restrict write, int count) noexcept
{
    for (int b = 0; b < 2 * count; ++b)
    {
        write[b] = x[b];
        x[b] = 0.0f;
    }
}
using P = EngineParameters;
} // namespace

SpectralEngine::SpectralEngine (const EngineParameters& parameterView, SharedState& sharedState)
    : params (parameterView), shared (sharedState), lfos (parameterView, sharedState)
{
    for (int i = 0; i < numFftSizes; ++i)
    {
        const int n = fftSizeTable[(size_t) i];
        ffts[(size_t) i] = std::make_unique<FftEngine> (n);
        auto& w = windows[(size_t) i];
        w.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
            w[(size_t) k] = (float) std::sqrt (0.5 - 0.5 * std::cos (twoPi * k / n));
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += (double) w[(size_t) (k * n / 4)] * w[(size_t) (k * n / 4)];
        windowGains[(size_t) i] = (float) (1.0 / sum);

        // gain * w / N rounds exactly like gain * w followed by 1 / N, a power of two.
        auto& s = synthesisWindows[(size_t) i];
        s.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
            s[(size_t) k] = windowGains[(size_t) i] * w[(size_t) k] / (float) n;
    }

    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);
    binLowWeight.assign (maxNumBins, 1.0f);
    binHighWeight.assign (maxNumBins, 1.0f);
    binCutWeight.assign (maxNumBins, 1.0f);
    scratchDelayMs.assign (maxNumBins, 0.0f);
    scratchTurns.assign (maxNumBins, 0.0f);
    scratchHalfTurns.assign (maxNumBins, 0.0f);
    scratchQuadrant.assign (maxNumBins, 0);
    mixScratch.assign (maxFftSize / 4, 0.0f);

    sampleRate = 44100.0;
    fftSizeIndex = 2;
    fftSize = fftSizeTable[2];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    delayFrames = maxDelayFrames + 1;
    lastNumBands = 10;
    lastSoloMask = 0;
    updateBandMap (lastNumBands);
    lfos.setModulatedToBase();
}

SpectralEngine::~SpectralEngine() = default;

void SpectralEngine::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = sanitisedSampleRate (newSampleRate);

    delayMemorySize = 0;
    for (const auto n : fftSizeTable)
    {
        const auto frames = (uint64_t) roundHalfAway (2.0 * sampleRate / (n / 4)) + 1;
        delayMemorySize = std::max (delayMemorySize, frames * (uint64_t) (n / 2 + 1));
    }

    channels.resize ((size_t) std::max (0, numChannels));
    for (auto& state : channels)
    {
        state.inputRing.reserve (maxFftSize);
        state.outputRing.reserve (maxFftSize);
        state.delayMemory.reserve ((size_t) delayMemorySize);
        state.binDelayFrames.reserve (maxNumBins);
        state.binRotation.reserve (maxNumBins);
        state.binCorrection.reserve (maxNumBins);
        state.delayRuns.reserve (maxNumBins);
    }
    reset();
}

void SpectralEngine::reset() noexcept
{
    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);

    for (auto& state : channels)
    {
        state.inputRing.assign (maxFftSize, 0.0f);
        state.outputRing.assign (maxFftSize, 0.0f);
        state.delayMemory.assign ((size_t) delayMemorySize, {});
        state.binDelayFrames.assign (maxNumBins, 0);
        state.binRotation.assign (maxNumBins, { 1.0f, 0.0f });
        state.binCorrection.assign (maxNumBins, 1.0f);
        state.delayRuns.assign (maxNumBins, {});
        state.numDelayRuns = 0;
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    lastNumBands = params.numBands();
    lastSoloMask = shared.controls.bandSoloMask.load() & ((1u << lastNumBands) - 1u);

    lfos.setEffectiveCuts (P::readFloat (params.lowCut, 20.0f, 2000.0f, 20.0f), P::readFloat (params.highCut, 200.0f, 20000.0f, 20000.0f));

    mixSmoother.reset (sampleRate, 0.05);
    mixSmoother.setCurrentAndTargetValue (lastSoloMask != 0 ? 1.0f : P::readFloat (params.mix, 0.0f, 100.0f, 100.0f) * 0.01f);

    lfos.reset();
    mixLfoValue = 0.0f;
    mixLfoStep = 0.0f;

    setFftSize (P::readChoice (params.fftSize, numFftSizes));
}

void SpectralEngine::setFftSize (int index)
{
    fftSizeIndex = juce::jlimit (0, numFftSizes - 1, index);
    fftSize = fftSizeTable[(size_t) fftSizeIndex];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    pendingLatency.store (fftSize);

    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    delayFrames = maxDelayFrames + 1;

    updateBandMap (lastNumBands);
    updateSoloGains (lastSoloMask);
    std::copy_n (binGainTarget.begin(), numBins, binGain.begin());

    gainSmoothingCoeff = (float) (1.0 - std::exp (-hopSize / (sampleRate * 0.03)));

    lfos.resetBandSmoothers (sampleRate, hopSize);

    // The delay memory needs no clearing: with the frame counter back at 0 a
    // frame is only ever read after it has been written again.
    hopCounter = 0;
    for (auto& state : channels)
    {
        std::fill (state.inputRing.begin(), state.inputRing.end(), 0.0f);
        std::fill (state.outputRing.begin(), state.outputRing.end(), 0.0f);
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    cutWeightsValid = false;
    updateBinTables();
}

void SpectralEngine::updateBandMap (int numBands)
{
    binBand[0] = 0;
    binFrac[0] = 0.0f;
    const double octavesPerBand = 9.0 / (numBands - 1);
    for (int i = 1; i < numBins; ++i)
    {
        auto x = std::log2 ((i * sampleRate / fftSize) / 31.25) / octavesPerBand;
        x = juce::jlimit (0.0, (double) (numBands - 1), x);
        const int band = std::min (numBands - 2, (int) std::floor (x));
        binBand[(size_t) i] = band;
        binFrac[(size_t) i] = (float) (x - band);
    }

    // The band index never decreases with the bin, so each band is one stretch of bins.
    int bin = 0;
    for (int k = 0; k <= maxBands; ++k)
    {
        while (bin < numBins && binBand[(size_t) bin] < k)
            ++bin;
        bandFirstBin[(size_t) k] = bin;
    }
}

void SpectralEngine::updateSoloGains (uint32_t mask)
{
    for (int i = 0; i < numBins; ++i)
    {
        if (mask == 0)
        {
            binGainTarget[(size_t) i] = 1.0f;
            continue;
        }
        const auto band = (uint32_t) binBand[(size_t) i];
        const auto t = binFrac[(size_t) i];
        const auto lower = (float) ((mask >> band) & 1u);
        const auto upper = (float) ((mask >> (band + 1)) & 1u);
        binGainTarget[(size_t) i] = (1.0f - t) * lower + t * upper;
    }
    gainsSettled = false;
}

// The low and high cut weights of every bin. Away from the cut frequencies a
// weight is exactly 0 or 1; only the bins within a third of an octave of a cut
// (plus a margin far larger than any rounding) need the logarithm.
void SpectralEngine::updateCutWeights()
{
    const float lowCut = lfos.getEffectiveLowCut(), highCut = lfos.getEffectiveHighCut();
    const bool lowChanged = ! cutWeightsValid || lowCut != weightsLowCut;
    const bool highChanged = ! cutWeightsValid || highCut != weightsHighCut;
    if (! lowChanged && ! highChanged)
        return;

    constexpr float third = 1.0f / 3.0f;
    const double binsPerHz = fftSize / sampleRate;
    const auto binAt = [this, binsPerHz] (double hz, bool roundUp)
    {
        const double bin = hz * binsPerHz;
        return (int) juce::jlimit (0.0, (double) numBins, roundUp ? std::ceil (bin) + 1.0 : std::floor (bin));
    };
    const auto frequencyOf = [this] (int b) { return (float) (b * sampleRate / fftSize); };

    if (lowChanged)
    {
        float* w = binLowWeight.data();
        if (lowCut <= 20.0f)
        {
            std::fill (w, w + numBins, 1.0f);
        }
        else
        {
            const int from = binAt (0.99 * lowCut * 0.7937005259840998, false);
            const int to = binAt (1.01 * lowCut, true);
            std::fill (w, w + from, 0.0f);
            for (int b = from; b < to; ++b)
            {
                const float g = frequencyOf (b);
                w[b] = g <= 0.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, (std::log2 (g / lowCut) + third) / third);
            }
            std::fill (w + to, w + numBins, 1.0f);
        }
    }

    if (highChanged)
    {
        float* w = binHighWeight.data();
        if (highCut >= 20000.0f)
        {
            std::fill (w, w + numBins, 1.0f);
        }
        else
        {
            const int from = binAt (0.99 * highCut, false);
            const int to = binAt (1.01 * highCut * 1.2599210498948732, true);
            std::fill (w, w + from, 1.0f);
            for (int b = from; b < to; ++b)
            {
                const float g = frequencyOf (b);
                w[b] = g <= 0.0f ? 1.0f : juce::jlimit (0.0f, 1.0f, (third - std::log2 (g / highCut)) / third);
            }
            std::fill (w + to, w + numBins, 0.0f);
        }
    }

    const float* low = binLowWeight.data();
    const float* high = binHighWeight.data();
    float* c = binCutWeight.data();
    for (int b = 0; b < numBins; ++b)
        c[b] = low[b] * high[b];

    weightsLowCut = lowCut;
    weightsHighCut = highCut;
    cutWeightsValid = true;
}

void SpectralEngine::updateBinTables()
{
    updateCutWeights();

    const auto& v = lfos.getModulatedValues();
    const float* c = binCutWeight.data();
    const float* frac = binFrac.data();
    float* feedback = binFeedback.data();
    for (int k = 0; k + 1 < lastNumBands; ++k)
    {
        const float lower = v[(size_t) (3 * k + 2)], upper = v[(size_t) (3 * k + 5)];
        for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
            feedback[b] = juce::jlimit (0.0f, 0.95f, ((1.0f - frac[b]) * lower + frac[b] * upper) * 0.01f * c[b]);
    }

    // Channel 0 takes the L delays, every other channel the R delays; with equal
    // L and R values (as while linked) the R tables are a copy of the L ones.
    bool sidesEqual = true;
    for (int k = 0; k < lastNumBands; ++k)
        sidesEqual = sidesEqual && v[(size_t) (3 * k)] == v[(size_t) (3 * k + 1)];

    for (size_t s = 0; s < channels.size(); ++s)
    {
        if (s >= 2 || (s == 1 && sidesEqual))
            copyChannelTables (channels[s == 1 ? 0 : 1], channels[s]);
        else
            updateChannelTables (channels[s], (int) s);
    }
}

void SpectralEngine::updateChannelTables (ChannelState& state, int side)
{
    const auto& v = lfos.getModulatedValues();
    const float* c = binCutWeight.data();
    const float* frac = binFrac.data();

    float* delayMs = scratchDelayMs.data();
    for (int k = 0; k + 1 < lastNumBands; ++k)
    {
        const float lower = v[(size_t) (3 * k + side)], upper = v[(size_t) (3 * k + 3 + side)];
        for (int b = bandFirstBin[(size_t) k]; b < bandFirstBin[(size_t) k + 1]; ++b)
            delayMs[b] = juce::jlimit (0.0f, maxDelayMs, (1.0f - frac[b]) * lower + frac[b] * upper);
    }

    delayFramesAndTurns (delayMs, c, sampleRate, hopSize, fftSize, maxDelayFrames, numBins, state.binDelayFrames.data(),
                         scratchQuadrant.data(), scratchTurns.data(), scratchHalfTurns.data());
    rotationsAndCorrections (scratchQuadrant.data(), scratchTurns.data(), scratchHalfTurns.data(), numBins,
                             reinterpret_cast<float*> (state.binRotation.data()), state.binCorrection.data());

    updateDelayRuns (state);
}

void SpectralEngine::copyChannelTables (const ChannelState& from, ChannelState& to)
{
    std::copy_n (from.binDelayFrames.begin(), numBins, to.binDelayFrames.begin());
    std::copy_n (from.binRotation.begin(), numBins, to.binRotation.begin());
    std::copy_n (from.binCorrection.begin(), numBins, to.binCorrection.begin());
    std::copy_n (from.delayRuns.begin(), from.numDelayRuns, to.delayRuns.begin());
    to.numDelayRuns = from.numDelayRuns;
}

void SpectralEngine::updateDelayRuns (ChannelState& state)
{
    // Without branches: while the tables move, runs start at unpredictable bins.
    const int* frames = state.binDelayFrames.data();
    auto* runs = state.delayRuns.data();
    runs[0].begin = 0;
    int count = 1;
    for (int b = 1; b < numBins; ++b)
    {
        runs[count].begin = b; // kept only if a run starts here
        count += frames[b] != frames[b - 1] ? 1 : 0;
    }
    for (int r = 0; r < count; ++r)
    {
        runs[r].end = r + 1 < count ? runs[r + 1].begin : numBins;
        runs[r].delay = frames[runs[r].begin];
    }
    state.numDelayRuns = count;
}

void SpectralEngine::process (float* const* data, int numChannels, int numSamples, const Transport& transport) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    shared.monitor.currentBpm.store (transport.bpm);

    if (const auto index = P::readChoice (params.fftSize, numFftSizes); index != fftSizeIndex)
        setFftSize (index);

    const int n = std::min ({ (int) channels.size(), numChannels, 2 });

    const auto mask = shared.controls.bandSoloMask.load() & ((1u << params.numBands()) - 1u);
    mixSmoother.setTargetValue (mask != 0 ? 1.0f : P::readFloat (params.mix, 0.0f, 100.0f, 100.0f) * 0.01f);

    // The block in stretches that end at most at the next frame.
    int j = 0;
    while (j < numSamples)
    {
        const int count = std::min (numSamples - j, hopSize - hopCounter);

        // The mix of every sample of the stretch; when neither the smoother nor
        // the Mix LFO ramp moves, it is one value for the whole stretch.
        float* mix = mixScratch.data();
        const bool smoothing = mixSmoother.isSmoothing();
        const bool constantMix = ! smoothing && (mask != 0 || mixLfoStep == 0.0f);
        float fixedMix = 0.0f;
        if (constantMix)
        {
            // The ramp still advances sample by sample (in the same rounding) while
            // a solo holds the mix; a step of 0 leaves it where it is.
            if (mixLfoStep != 0.0f)
            {
                float lfo = mixLfoValue;
                for (int i = 0; i < count; ++i)
                    lfo += mixLfoStep;
                mixLfoValue = lfo;
            }
            fixedMix = mixSmoother.getTargetValue();
            if (mask == 0)
                fixedMix = juce::jlimit (0.0f, 100.0f, 100.0f * fixedMix + 100.0f * mixLfoValue) * 0.01f;
        }
        else
        {
            float lfo = mixLfoValue;
            const float step = mixLfoStep;
            for (int i = 0; i < count; ++i)
            {
                lfo += step;
                float m = mixSmoother.getNextValue();
                if (mask == 0)
                    m = juce::jlimit (0.0f, 100.0f, 100.0f * m + 100.0f * lfo) * 0.01f;
                mix[i] = m;
            }
            mixLfoValue = lfo;
        }

        for (int c = 0; c < n; ++c)
        {
            auto& state = channels[(size_t) c];
            float* io = data[c] + j;
            int done = 0;
            while (done < count)
            {
                const int pos = state.ringPos;
                const int len = std::min (count - done, fftSize - pos);
                if (constantMix)
                    mixIntoRings (io + done, state.inputRing.data() + pos, state.outputRing.data() + pos, fixedMix, len);
                else
                    mixIntoRings (io + done, state.inputRing.data() + pos, state.outputRing.data() + pos, mix + done, len);
                state.ringPos = (pos + len) % fftSize;
                done += len;
            }
        }

        j += count;
        hopCounter += count;
        if (hopCounter >= hopSize)
        {
            hopCounter = 0;
            runFrame (j - 1, n, transport);
        }
    }
}

void SpectralEngine::runFrame (int sampleIndex, int numActiveChannels, const Transport& transport)
{
    lfos.advance (transport, sampleRate, hopSize, sampleIndex + 1);
    mixLfoStep = (lfos.getOutput (targetMix) - mixLfoValue) / (float) hopSize;

    bool tablesChanged = false;
    const int nb = params.numBands();
    const bool bandCountChanged = nb != lastNumBands;
    if (bandCountChanged)
    {
        lastNumBands = nb;
        updateBandMap (nb);
        tablesChanged = true;
    }

    const auto mask = shared.controls.bandSoloMask.load() & ((1u << nb) - 1u);
    if (bandCountChanged || mask != lastSoloMask)
    {
        lastSoloMask = mask;
        updateSoloGains (mask);
    }

    if (! gainsSettled)
        gainsSettled = ! fadeGains (binGain.data(), binGainTarget.data(), gainSmoothingCoeff, numBins);

    if (lfos.updateBandValues())
        tablesChanged = true;
    if (tablesChanged)
        updateBinTables();

    for (int c = 0; c < numActiveChannels; ++c)
        processChannelFrame (channels[(size_t) c]);
}

void SpectralEngine::processChannelFrame (ChannelState& state)
{
    auto& fft = *ffts[(size_t) fftSizeIndex];
    const int N = fftSize;
    const int pos = state.ringPos;

    windowFrame (windows[(size_t) fftSizeIndex].data(), state.inputRing.data(), pos, N, fft.input());

    const int64_t f = state.frameCounter++;
    auto* memory = reinterpret_cast<float*> (state.delayMemory.data());
    const auto rowLength = (size_t) (2 * numBins);
    float* writeRow = memory + (size_t) (f % delayFrames) * rowLength;

    fft.forward();

    float* spectrum = fft.spectrum();
    const float* rotation = reinterpret_cast<const float*> (state.binRotation.data());
    const float* correction = state.binCorrection.data();
    const float* gain = binGain.data();
    const float* feedback = binFeedback.data();

    for (int r = 0; r < state.numDelayRuns; ++r)
    {
        const auto& run = state.delayRuns[(size_t) r];
        const int b = run.begin, count = run.end - run.begin;
        if (run.delay < 1)
        {
            undelayedStretch (spectrum + 2 * b, writeRow + 2 * b, rotation + 2 * b, correction + b, gain + b, count);
        }
        else if (f - run.delay < 0)
        {
            silentStretch (spectrum + 2 * b, writeRow + 2 * b, count);
        }
        else
        {
            const float* readRow = memory + (size_t) ((f - run.delay) % delayFrames) * rowLength;
            delayStretch (spectrum + 2 * b, readRow + 2 * b, writeRow + 2 * b, rotation + 2 * b, feedback + b,
                          correction + b, gain + b, count);
        }
    }

    fft.inverse();
    overlapAdd (synthesisWindows[(size_t) fftSizeIndex].data(), fft.output(), pos, N, state.outputRing.data());
}

SpectralEngine::View SpectralEngine::inspect() const noexcept
{
    return { channels, binBand, binFrac, binFeedback, binGainTarget, binGain, lfos.getStates(), lfos.getModulatedValues(),
             lfos.getEffectiveLowCut(), lfos.getEffectiveHighCut(), fftSize, hopSize, numBins, maxDelayFrames, delayMemorySize };
}
} // namespace forkline
