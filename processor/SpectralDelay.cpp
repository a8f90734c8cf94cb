// The STFT engine: preparation, the per-bin tables and the block and frame work.
#include "processor/PluginProcessor.h"
#include <cmath>

using namespace forkline;

namespace
{
constexpr double twoPi = 6.283185307179586;

// Rounds to the nearest integer, halves away from zero.
int64_t roundHalfAway (double x) noexcept
{
    return (int64_t) std::round (x);
}

// Input beyond this is clipped, and a sample that is not a number becomes
// silence, so that one bad sample cannot overflow the transforms and poison
// the feedback memory for good.
constexpr float inputLimit = 1.0e6f;

float sanitisedInput (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

double sanitisedSampleRate (double fs) noexcept
{
    return (std::isfinite (fs) && fs > 0.0) ? fs : 44100.0;
}
} // namespace

void ForklineAudioProcessor::initialiseConfiguration()
{
    for (int i = 0; i < numFftSizes; ++i)
    {
        const int n = fftSizeTable[(size_t) i];
        // Order 9 + i is a transform of 512 << i points, so entry i of fftSizeTable has to hold
        // exactly that size or the windows and buffers would not match the transform.
        ffts[(size_t) i] = std::make_unique<juce::dsp::FFT> (9 + i);
        auto& w = windows[(size_t) i];
        w.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
            w[(size_t) k] = (float) std::sqrt (0.5 - 0.5 * std::cos (twoPi * k / n));
        double sum = 0.0;
        // The root-Hann window is applied before the forward and again after the inverse
        // transform, so a sample is weighted by its square. Four frames overlap at a hop of n / 4,
        // and their squares at 0, n/4, n/2 and 3n/4 add up to 0 + 0.5 + 1 + 0.5 = 2, which gives a
        // gain of 0.5.
        for (int k = 0; k < 4; ++k)
            sum += (double) w[(size_t) (k * n / 4)] * w[(size_t) (k * n / 4)];
        windowGains[(size_t) i] = (float) (1.0 / sum);
    }

    fftBuffer.assign (2 * maxFftSize, 0.0f);
    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);

    sampleRate = 44100.0;
    fftSizeIndex = 2;
    fftSize = fftSizeTable[2];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    delayFrames = maxDelayFrames + 1;
    lastNumBands = 10;
    lastSoloMask = 0;
    effectiveLowCut = -1.0f;
    effectiveHighCut = -1.0f;
    updateBandMap (lastNumBands);
    for (int i = 0; i < numBandTargets; ++i)
        modulatedValues[(size_t) i] = getBandBaseValue (i);
}

void ForklineAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = sanitisedSampleRate (newSampleRate);
    fftBuffer.assign (2 * maxFftSize, 0.0f);

    // Reserves room for the hungriest transform size, so that setFftSize can switch sizes from
    // processBlock without allocating. At 44100 Hz a 2048-point transform needs 173 frames of 1025
    // bins.
    delayMemorySize = 0;
    for (const auto n : fftSizeTable)
    {
        const auto frames = (uint64_t) roundHalfAway (2.0 * sampleRate / (n / 4)) + 1;
        delayMemorySize = std::max (delayMemorySize, frames * (uint64_t) (n / 2 + 1));
    }

    binBand.assign (maxNumBins, 0);
    binFrac.assign (maxNumBins, 0.0f);
    binFeedback.assign (maxNumBins, 0.0f);
    binGainTarget.assign (maxNumBins, 1.0f);
    binGain.assign (maxNumBins, 1.0f);

    const auto numStates = (size_t) std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    channels.resize (numStates);
    for (auto& state : channels)
    {
        state.inputRing.assign (maxFftSize, 0.0f);
        state.outputRing.assign (maxFftSize, 0.0f);
        state.delayMemory.assign ((size_t) delayMemorySize, {});
        state.binDelayFrames.assign (maxNumBins, 0);
        state.binRotation.assign (maxNumBins, { 1.0f, 0.0f });
        state.binCorrection.assign (maxNumBins, 1.0f);
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    // The band count, solo mask and effective cuts must be in place before setFftSize below, which
    // builds the band map, solo gains and bin tables from them.
    lastNumBands = getNumBands();
    lastSoloMask = bandSoloMask.load() & ((1u << lastNumBands) - 1u);

    effectiveLowCut = readFloat (lowCutParam, 20.0f, 2000.0f, 20.0f);
    effectiveHighCut = readFloat (highCutParam, 200.0f, 20000.0f, 20000.0f);

    mixSmoother.reset (sampleRate, 0.05);
    mixSmoother.setCurrentAndTargetValue (lastSoloMask != 0 ? 1.0f : readFloat (mixParam, 0.0f, 100.0f, 100.0f) * 0.01f);

    resetLfos();
    mixLfoValue = 0.0f;
    mixLfoStep = 0.0f;

    setFftSize (readChoice (fftSizeParam, numFftSizes));

    if (getLatencySamples() != fftSize)
        setLatencySamples (fftSize);
}

// Switches the transform size and restarts the signal path from silence, since ring positions and
// stored spectra of one size mean nothing in another. It runs from prepareToPlay and, when the
// choice changes, from processBlock, so it only refills buffers that are already large enough. The
// latency is just stored here; prepareToPlay reports it to the host itself.
void ForklineAudioProcessor::setFftSize (int index)
{
    fftSizeIndex = juce::jlimit (0, numFftSizes - 1, index);
    fftSize = fftSizeTable[(size_t) fftSizeIndex];
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    pendingLatency.store (fftSize);

    maxDelayFrames = (int) roundHalfAway (2.0 * sampleRate / hopSize);
    // One slot more than the longest delay, so the oldest frame still wanted is never the one
    // being written. At 44100 Hz and a hop of 512, 2 seconds round to 172 frames and the ring has
    // 173.
    delayFrames = maxDelayFrames + 1;

    updateBandMap (lastNumBands);
    updateSoloGains (lastSoloMask);
    // Starts the gains on their targets; otherwise the solo state would fade in again after each
    // size change.
    std::copy_n (binGainTarget.begin(), numBins, binGain.begin());

    // A one-pole step per hop with a 30 ms time constant: at 48000 Hz and a hop of 512 each frame
    // covers about 30% of the remaining distance.
    gainSmoothingCoeff = (float) (1.0 - std::exp (-hopSize / (sampleRate * 0.03)));

    resetBandSmoothers();

    hopCounter = 0;
    for (auto& state : channels)
    {
        std::fill (state.inputRing.begin(), state.inputRing.end(), 0.0f);
        std::fill (state.outputRing.begin(), state.outputRing.end(), 0.0f);
        std::fill (state.delayMemory.begin(), state.delayMemory.end(), std::complex<float> {});
        state.ringPos = 0;
        state.frameCounter = 0;
    }

    updateBinTables();
}

// Places each bin between two neighbouring bands spread evenly over nine octaves from 31.25 Hz, as
// a lower band and a fraction towards the next. With 10 bands, 1000 Hz is five octaves up and
// lands on band 5 with fraction 0. It needs at least two bands, and fftSize and numBins already
// set. Bin 0 is set by hand because its logarithm is not finite.
void ForklineAudioProcessor::updateBandMap (int numBands)
{
    binBand[0] = 0;
    binFrac[0] = 0.0f;
    const double octavesPerBand = 9.0 / (numBands - 1);
    for (int i = 1; i < numBins; ++i)
    {
        auto x = std::log2 ((i * sampleRate / fftSize) / 31.25) / octavesPerBand;
        x = juce::jlimit (0.0, (double) (numBands - 1), x);
        // Stops one short of the last band so that band + 1 exists; the top of the range becomes
        // the second-last band with fraction 1.
        const int band = std::min (numBands - 2, (int) std::floor (x));
        binBand[(size_t) i] = band;
        binFrac[(size_t) i] = (float) (x - band);
    }
}

// Crossfades between soloed and silent bands using the map from updateBandMap, which must be
// current. With only band 3 soloed, a bin a quarter of the way from band 3 to 4 gets 0.75. An
// empty mask lets everything through.
void ForklineAudioProcessor::updateSoloGains (uint32_t mask)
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
}

void ForklineAudioProcessor::updateBinTables()
{
    const auto& v = modulatedValues;
    const float lowCut = effectiveLowCut, highCut = effectiveHighCut;
    constexpr float third = 1.0f / 3.0f;

    for (int b = 0; b < numBins; ++b)
    {
        const double f = b * sampleRate / fftSize;
        const auto g = (float) f;

        // Each cut is a ramp a third of an octave wide lying outside the kept range: the weight is
        // 1 at the cut itself and reaches 0 a third of an octave beyond. A low cut at 20 Hz or a
        // high cut at 20 kHz is off.
        float lowWeight = 1.0f;
        if (lowCut > 20.0f)
            lowWeight = g <= 0.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, (std::log2 (g / lowCut) + third) / third);

        float highWeight = 1.0f;
        if (! (highCut >= 20000.0f || g <= 0.0f))
            highWeight = juce::jlimit (0.0f, 1.0f, (third - std::log2 (g / highCut)) / third);

        // This weight scales delay and feedback, not level, so bins outside the cuts pass through
        // undelayed instead of being removed.
        const float c = lowWeight * highWeight;
        const int k = binBand[(size_t) b];
        const float t = binFrac[(size_t) b];

        // Band values lie in threes: first-channel delay, second-channel delay, feedback in
        // percent. Offsets 3 to 5 are therefore the next band's. The 0.95 ceiling keeps the
        // feedback loop decaying.
        binFeedback[(size_t) b] = juce::jlimit (0.0f, 0.95f, ((1.0f - t) * v[(size_t) (3 * k + 2)] + t * v[(size_t) (3 * k + 5)]) * 0.01f * c);

        for (size_t s = 0; s < channels.size(); ++s)
        {
            const auto side = (size_t) (s == 0 ? 0 : 1);
            auto& state = channels[s];
            const float d = juce::jlimit (0.0f, maxDelayMs, (1.0f - t) * v[3 * (size_t) k + side] + t * v[3 * (size_t) k + 3 + side]);
            const double frames = d * 0.001 * c * sampleRate / hopSize;
            // The delay is split into whole frames, read from memory, and a remainder of r samples
            // made by turning the phase. 100 ms at 48000 Hz with a hop of 512 is 9.375 frames: n
            // is 9 and r is 192 samples. Rounding to nearest can make r negative, which turns the
            // phase the other way.
            const auto n = (int) std::min ((int64_t) maxDelayFrames, roundHalfAway (frames));
            state.binDelayFrames[(size_t) b] = n;
            const double r = (frames - n) * hopSize;
            const double theta = -twoPi * f * r / sampleRate;
            state.binRotation[(size_t) b] = { (float) std::cos (theta), (float) std::sin (theta) };
            // Shifting a frame by r samples moves its analysis window off the synthesis window,
            // which lowers the overlapped sum by about cos(pi r / fftSize). Dividing by it
            // restores the level; at half a hop the boost is about 1.08.
            state.binCorrection[(size_t) b] = (float) (1.0 / std::cos (juce::MathConstants<double>::pi * r / fftSize));
        }
    }
}

void ForklineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();

    for (int c = totalIn; c < std::min (totalOut, bufferChannels); ++c)
        buffer.clear (c, 0, numSamples);

    ppqValid = false;
    hostPlaying = false;
    double bpm = 120.0;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto hostBpm = position->getBpm(); hostBpm && std::isfinite (*hostBpm) && *hostBpm > 0.0)
                bpm = *hostBpm;
            if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite (*ppq))
            {
                ppqPosition = *ppq;
                ppqValid = true;
            }
            hostPlaying = position->getIsPlaying();
        }
    }
    currentBpm.store (bpm);

    if (const auto index = readChoice (fftSizeParam, numFftSizes); index != fftSizeIndex)
        setFftSize (index);

    // At most two channels are processed, matching the size of the pointer array below.
    const int n = std::min ({ (int) channels.size(), totalIn, bufferChannels, 2 });
    if (n >= 1)
        writeAnalysis (buffer, n);

    const auto mask = bandSoloMask.load() & ((1u << getNumBands()) - 1u);
    // Soloing forces the mix fully wet, because the dry signal would otherwise let the muted bands
    // be heard.
    mixSmoother.setTargetValue (mask != 0 ? 1.0f : readFloat (mixParam, 0.0f, 100.0f, 100.0f) * 0.01f);

    std::array<float*, 2> data {};
    for (int c = 0; c < n; ++c)
        data[(size_t) c] = buffer.getWritePointer (c);

    for (int j = 0; j < numSamples; ++j)
    {
        mixLfoValue += mixLfoStep;
        float m = mixSmoother.getNextValue();
        if (mask == 0)
            m = juce::jlimit (0.0f, 100.0f, 100.0f * m + 100.0f * mixLfoValue) * 0.01f;

        for (int c = 0; c < n; ++c)
        {
            auto& state = channels[(size_t) c];
            const auto pos = (size_t) state.ringPos;
            const float x = sanitisedInput (data[(size_t) c][j]);
            // The slot about to be overwritten holds the input from fftSize samples ago, so dry
            // and wet carry the same delay and can be mixed without combing.
            const float dry = state.inputRing[pos];
            state.inputRing[pos] = x;
            const float wet = state.outputRing[pos];
            // Cleared once read, because later frames add into this slot.
            state.outputRing[pos] = 0.0f;
            state.ringPos = (state.ringPos + 1) % fftSize;
            data[(size_t) c][j] = (1.0f - m) * dry + m * wet;
        }

        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            runFrame (j, n);
        }
    }
}

void ForklineAudioProcessor::runFrame (int sampleIndex, int numActiveChannels)
{
    advanceLfos (sampleIndex + 1);
    // Spreads the change over the coming hop, so the per-sample steps in processBlock arrive at
    // the new LFO value just as the next frame is due.
    mixLfoStep = (lfoOutputs[targetMix].load (std::memory_order_relaxed) - mixLfoValue) / (float) hopSize;

    bool tablesChanged = false;
    const int nb = getNumBands();
    const bool bandCountChanged = nb != lastNumBands;
    if (bandCountChanged)
    {
        lastNumBands = nb;
        updateBandMap (nb);
        tablesChanged = true;
    }

    const auto mask = bandSoloMask.load() & ((1u << nb) - 1u);
    // A new band count moves bins to other bands, so the gains are rebuilt even when the mask is
    // the same.
    if (bandCountChanged || mask != lastSoloMask)
    {
        lastSoloMask = mask;
        updateSoloGains (mask);
    }

    for (int i = 0; i < numBins; ++i)
        binGain[(size_t) i] += (binGainTarget[(size_t) i] - binGain[(size_t) i]) * gainSmoothingCoeff;

    // Called on every frame, even when the tables are already due for a rebuild, and before
    // updateBinTables, which reads the band values.
    if (updateBandValues())
        tablesChanged = true;
    if (tablesChanged)
        updateBinTables();

    for (int c = 0; c < numActiveChannels; ++c)
        processChannelFrame (channels[(size_t) c]);
}

void ForklineAudioProcessor::processChannelFrame (ChannelState& state)
{
    const auto& w = windows[(size_t) fftSizeIndex];
    auto& fft = *ffts[(size_t) fftSizeIndex];
    const int N = fftSize;
    float* buf = fftBuffer.data();

    // ringPos has already moved past the newest sample, so it points at the oldest and the frame
    // is unrolled in time order.
    for (int i = 0; i < N; ++i)
        buf[i] = w[(size_t) i] * state.inputRing[(size_t) ((state.ringPos + i) % N)];
    std::fill (buf + N, buf + 2 * N, 0.0f);

    fft.performRealOnlyForwardTransform (buf, true);

    const int64_t f = state.frameCounter++;
    auto* memory = state.delayMemory.data();
    auto* writeFrame = memory + (size_t) (f % delayFrames) * (size_t) numBins;
    auto* spectrum = reinterpret_cast<std::complex<float>*> (buf);

    for (int b = 0; b < numBins; ++b)
    {
        const auto x = spectrum[b];
        const int d = state.binDelayFrames[(size_t) b];
        std::complex<float> source = x;
        if (d >= 1)
        {
            const int64_t readFrame = f - d;
            // Frames from before the start count as silence. With 173 slots, frame 200 at a delay
            // of 172 reads slot 28 while writing slot 27.
            source = readFrame < 0 ? std::complex<float> {}
                                   : memory[(size_t) (readFrame % delayFrames) * (size_t) numBins + (size_t) b];
        }
        const auto y = source * state.binRotation[(size_t) b];
        // What is stored is the input plus the attenuated echo, so echoes repeat. Window
        // correction and solo gain go only to the output: the correction does not build up with
        // each repeat, and muted bands keep their echoes running. With no whole-frame delay, y
        // comes from the current frame and is not fed back.
        writeFrame[b] = d < 1 ? x : x + binFeedback[(size_t) b] * y;
        spectrum[b] = y * (state.binCorrection[(size_t) b] * binGain[(size_t) b]);
    }

    fft.performRealOnlyInverseTransform (buf);

    const float gain = windowGains[(size_t) fftSizeIndex];
    // Adds onto what earlier frames left in the same slots; a slot is complete by the time
    // processBlock reads it.
    for (int i = 0; i < N; ++i)
        state.outputRing[(size_t) ((state.ringPos + i) % N)] += gain * w[(size_t) i] * buf[i];
}
