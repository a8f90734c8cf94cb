// The engine's block and frame work: which piece runs when, and what each is given.
#include "engine/SpectralEngine.h"
#include "engine/DspMath.h"
#include "engine/ProductRules.h"
#include <limits>

namespace forkline
{
namespace
{
using P = EngineParameters;
// An echo leaves the output up to this many FFT lengths after its delay: the
// analysis window and the synthesis window each spread it by one.
constexpr double windowSpreadFrames = 2.0;
} // namespace

// Everything is sized here once for the largest case, motion for maxNumBins, so that a later
// change of FFT size can run on the audio thread by resetting and refilling what is already
// allocated.
void SpectralEngine::ChannelState::prepare (uint64_t delayMemorySize)
{
    rings.prepare();
    tables.prepare();
    delayLine.prepare (delayMemorySize);
    feedbackLoop.prepare();
    motion.prepare (maxNumBins);
}

// Leaves motion alone: it can only be synced to finished tables, which setFftSize does at the end
// of the engine's reset.
void SpectralEngine::ChannelState::reset() noexcept
{
    rings.reset();
    tables.reset();
    delayLine.reset();
    feedbackLoop.reset();
}

SpectralEngine::SpectralEngine (const EngineParameters& parameterView, SharedState& sharedState)
    : params (parameterView), shared (sharedState), lfos (parameterView, sharedState), freeze (parameterView)
{
    // Sized for the largest FFT and never resized, so the pointer handed to the tables and to
    // motion stays valid through every size change.
    binFeedback.assign (maxNumBins, 0.0f);
    mix.prepare();
    routing.prepare();

    framing.setSize (2);
    // A provisional geometry at 44.1 kHz, so that the band map and the geometry agree before
    // prepare() brings the real rate.
    geometry = { 44100.0, framing.size(), framing.hop(), framing.numBins(),
                 SpectralDelayLine::maxDelayFrames (44100.0, framing.hop()) };
    bandMap.update (lastNumBands, geometry.numBins, geometry.sampleRate, geometry.fftSize);
    lfos.setModulatedToBase();
}

SpectralEngine::~SpectralEngine() = default;

// The block size is ignored because process() cuts any block at the frame boundaries, so no buffer
// here depends on it. The rate has to be stored before the memory is sized, and the channels have
// to exist before reset(), which fills their tables.
void SpectralEngine::prepare (double newSampleRate, int, int numChannels)
{
    geometry.sampleRate = dsp::sanitisedSampleRate (newSampleRate);
    // The tail length is worked out from this atomic copy, not from geometry, which the audio
    // thread works with.
    preparedSampleRate.store (geometry.sampleRate);
    delayMemorySize = SpectralDelayLine::memorySizeFor (geometry.sampleRate);

    channels.resize ((size_t) std::max (0, numChannels));
    for (auto& channel : channels)
        channel.prepare (delayMemorySize);
    freeze.prepare();
    reset();
}

uint32_t SpectralEngine::soloMask (int numBands) const noexcept
{
    // Drops the solo bits of bands beyond the current count: with 4 bands the mask is 10000b - 1 =
    // 1111b, so a solo left on the fifth band neither mutes the others nor forces the mix to wet.
    // The shift needs numBands below 32.
    return shared.controls.bandSoloMask.load() & ((1u << numBands) - 1u);
}

// Takes the parameters over without any glide. The band count, solo mask, cuts and zero-latency
// state are set first because setFftSize, run last, builds the band map and the bin tables from
// them.
void SpectralEngine::reset() noexcept
{
    bandMap.reset();
    std::fill (binFeedback.begin(), binFeedback.end(), 0.0f);
    for (auto& channel : channels)
        channel.reset();
    freeze.reset();
    freezeActive = false;
    shared.monitor.frozen.store (false);

    lastNumBands = params.numBands();
    lastSoloMask = soloMask (lastNumBands);

    lfos.setEffectiveCuts (P::read (params.lowCut, rules::lowCutHz), P::read (params.highCut, rules::highCutHz));
    // Any solo in force means fully wet, whatever Mix says; process() applies the same rule to the
    // mix target in every block.
    mix.reset (geometry.sampleRate, lastSoloMask != 0 ? 1.0f : P::read (params.mix, rules::mixPercent) * 0.01f);
    setZeroLatency (P::readBool (params.zeroLatency), false);
    duck.reset();
    lfos.reset();
    routing.reset (P::read (params.shift, rules::shiftSemitones), P::readBool (params.pingPong));

    setFftSize (P::readChoice (params.fftSize, numFftSizes));
}

double SpectralEngine::getTailLengthSeconds() const noexcept
{
    // A frozen sound keeps entering the delays after the input has stopped: it never dies away.
    if (P::readBool (params.freeze) || shared.monitor.frozen.load (std::memory_order_relaxed))
        return std::numeric_limits<double>::infinity();
    return getEchoTailLengthSeconds();
}

double SpectralEngine::getEchoTailLengthSeconds() const noexcept
{
    // A newly chosen size takes effect only at the next process(), so the larger of the chosen
    // size and the one in force keeps the tail long enough on both sides of the change.
    const int chosen = fftSizeForIndex (P::readChoice (params.fftSize, numFftSizes));
    // At zero latency an echo leaves the output one FFT length sooner, unless
    // its delay is held at the FFT length (then up to one FFT length later than its delay).
    const bool sooner = zeroLatencyInForce.load() && shared.monitor.bandsHeldToFftLength.load() == 0;
    // At 2048 points and 48 kHz the spread adds 2 * 2048 / 48000 s, about 85 ms, or about 43 ms
    // when the echoes leave sooner.
    return lfos.values().getTailLengthSeconds()
           + (windowSpreadFrames - (sooner ? 1.0 : 0.0)) * std::max (chosen, fftSizeInForce.load()) / preparedSampleRate.load();
}

// outputAdvance also serves as the audio thread's record of whether zero latency is on: process()
// compares the parameter with it. It has to be set before the publishing below, which reads it.
void SpectralEngine::setZeroLatency (bool on, bool crossfade) noexcept
{
    mix.setZeroLatency (on, crossfade);
    outputAdvance = on ? overlap : 0;
    zeroLatencyInForce.store (on);
    publishBandsHeldToFftLength();
}

// Sets bit k for each band whose shorter side delay is below one FFT length, and clears the whole
// mask when zero latency is off. At 2048 points and 48 kHz the limit is 42.7 ms, so a band with 30
// ms left and 100 ms right is marked. It has to run again whenever the delays, the FFT size, the
// band count or zero latency change.
void SpectralEngine::publishBandsHeldToFftLength() noexcept
{
    uint32_t held = 0;
    if (outputAdvance > 0)
    {
        const auto& values = lfos.getModulatedValues();
        const double fftMs = 1000.0 * geometry.fftSize / geometry.sampleRate;
        for (int k = 0; k < lastNumBands; ++k)
            if (std::min (values[(size_t) (3 * k + kindDelayL)], values[(size_t) (3 * k + kindDelayR)]) < fftMs)
                held |= 1u << k;
    }
    shared.monitor.bandsHeldToFftLength.store (held);
}

// Restarts the engine at another frame geometry, so the sound in the rings and the delay memory is
// dropped. The order matters: framing gives the geometry, the geometry lays out the band map, and
// the bin tables need both as well as the reset band smoothers. Motion comes after the tables it
// is synced to.
void SpectralEngine::setFftSize (int index) noexcept
{
    framing.setSize (index);
    geometry.fftSize = framing.size();
    geometry.hop = framing.hop();
    geometry.numBins = framing.numBins();
    geometry.maxDelayFrames = SpectralDelayLine::maxDelayFrames (geometry.sampleRate, geometry.hop);
    fftSizeInForce.store (geometry.fftSize);

    bandMap.update (lastNumBands, geometry.numBins, geometry.sampleRate, geometry.fftSize);
    bandMap.setSolo (lastSoloMask);
    // The solo gains jump to their targets here, since gains faded for the old bins mean nothing
    // in the new layout.
    bandMap.snapSoloGains();
    // Solo fades over about 30 ms.
    soloFadeCoeff = (float) (1.0 - std::exp (-geometry.hop / (geometry.sampleRate * 0.03)));

    lfos.resetBandSmoothers (geometry.sampleRate, geometry.hop);
    freeze.restart (geometry.sampleRate, framing);
    // The smoother moves one step per frame, so its length counts frames: a hop of 512 at 48 kHz
    // gives 93.75 frames a second and floor (9.375) = 9 steps.
    spraySmoother.reset ((int) std::floor (geometry.sampleRate / geometry.hop * 0.1));
    sprayMs = P::read (params.spray, rules::sprayMs);
    spraySmoother.setCurrentAndTargetValue (sprayMs);

    hopCounter = 0;
    for (auto& channel : channels)
    {
        channel.rings.reset();
        // One row more than the longest delay, because the ring holds the frame being written as
        // well: reading 100 frames back takes 101 rows.
        channel.delayLine.restart (geometry.maxDelayFrames + 1, geometry.numBins);
        channel.feedbackLoop.reset();
    }
    routing.restart();

    cutWeights.invalidate();
    updateBinTables();
    // Motion starts from the tables just built, so that no bin glides from a delay that belonged
    // to the old layout.
    for (auto& channel : channels)
        channel.motion.sync (channel.tables.forMotion (binFeedback.data()), geometry.numBins);
    publishBandsHeldToFftLength();
}

// Rebuilds every channel's tables from the modulated band values, the effective cuts and sprayMs.
// The feedback per bin comes first because the tables are built from it.
void SpectralEngine::updateBinTables() noexcept
{
    cutWeights.update (lfos.getEffectiveLowCut(), lfos.getEffectiveHighCut(), geometry.numBins, geometry.sampleRate,
                       geometry.fftSize);
    const float* cut = cutWeights.weights();
    const float* values = lfos.getModulatedValues().data();

    constexpr float maxFeedback = maxFeedbackPercent / 100.0f;
    // The cut weight scales the feedback before the clamp: 80 percent at a weight of 0.5 gives
    // 0.4. The upper limit, below 1, keeps each bin's loop decaying.
    bandMap.interpolate (values, kindFeedback, binFeedback.data(),
                         [cut] (int b, float percent) { return juce::jlimit (0.0f, maxFeedback, percent * 0.01f * cut[b]); });

    // Channel 0 takes the L delays, every other channel the R delays; with equal
    // L and R values (as while linked) and no spray (whose pattern differs
    // between the sides) the R tables are a copy of the L ones.
    bool sidesEqual = sprayMs == 0.0f;
    for (int k = 0; k < lastNumBands; ++k)
        sidesEqual = sidesEqual && values[3 * k + kindDelayL] == values[3 * k + kindDelayR];

    // Ascending order is required: channel 1 may copy channel 0, and the channels from 2 up copy
    // channel 1, so the source has to be up to date by then.
    for (size_t s = 0; s < channels.size(); ++s)
    {
        if (s >= 2 || (s == 1 && sidesEqual))
            channels[s].tables.copyFrom (channels[s == 1 ? 0 : 1].tables, geometry.numBins);
        else
            channels[s].tables.update (bandMap, values, (int) s, sprayMs, cut, binFeedback.data(), geometry);
    }
}

void SpectralEngine::process (float* const* data, int numChannels, int numSamples, const Transport& transport) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    shared.monitor.currentBpm.store (transport.bpm);

    // The size is changed before zero latency is looked at, so that the held bands are published
    // for the new FFT length. Both are checked once a block, never in the middle of one.
    if (const auto index = P::readChoice (params.fftSize, numFftSizes); index != framing.sizeIndex())
        setFftSize (index);
    if (const bool zeroLatency = P::readBool (params.zeroLatency); zeroLatency != (outputAdvance > 0))
        setZeroLatency (zeroLatency, true);

    // Channels beyond the second are not touched and keep what the caller put in them.
    const int n = std::min ({ (int) channels.size(), numChannels, 2 });

    const auto mask = soloMask (params.numBands());
    mix.setTarget (mask != 0 ? 1.0f : P::read (params.mix, rules::mixPercent) * 0.01f);

    // The block in stretches that end at most at the next frame.
    int j = 0;
    while (j < numSamples)
    {
        // With a hop of 512, a counter at 400 and 300 samples to go, the first stretch is 112
        // samples and ends in a frame; the second is 188 and leaves the counter at 188. The
        // counter stays below the hop between stretches, so each stretch has at least one sample.
        const int count = std::min (numSamples - j, geometry.hop - hopCounter);
        // Advanced once per stretch, outside the channel loop, so that the channels share one
        // course of the mix.
        mix.advance (count, mask != 0);
        for (int c = 0; c < n; ++c)
            mix.apply (data[c] + j, channels[(size_t) c].rings, count, geometry.fftSize);

        j += count;
        hopCounter += count;
        if (hopCounter >= geometry.hop)
        {
            hopCounter = 0;
            // j - 1 is the last sample of the stretch just finished; runFrame adds 1 again to get
            // the number of samples of the block that precede the frame's time.
            runFrame (j - 1, n, transport);
        }
    }
}

// Settles everything the channels share before any channel runs: LFOs, band layout, solo, tables,
// duck, freeze and routing. Changes of parameters inside it are therefore heard from whole frames
// on, and both sides see the same state.
void SpectralEngine::runFrame (int sampleIndex, int numActiveChannels, const Transport& transport) noexcept
{
    lfos.advance (transport, geometry.sampleRate, geometry.hop, sampleIndex + 1);
    mix.setLfoTarget (lfos.getOutput (targetMix), geometry.hop);

    bool tablesChanged = false;
    const int nb = params.numBands();
    const bool bandCountChanged = nb != lastNumBands;
    if (bandCountChanged)
    {
        lastNumBands = nb;
        bandMap.update (nb, geometry.numBins, geometry.sampleRate, geometry.fftSize);
        tablesChanged = true;
    }

    const auto mask = soloMask (nb);
    // A new band count needs the solo set again even with an equal mask, since the same bits now
    // stand for other ranges of bins.
    if (bandCountChanged || mask != lastSoloMask)
    {
        lastSoloMask = mask;
        bandMap.setSolo (mask);
    }
    bandMap.fadeSoloGains (soloFadeCoeff);

    if (lfos.updateBandValues())
        tablesChanged = true;
    spraySmoother.setTargetValue (P::read (params.spray, rules::sprayMs));
    if (const float spray = spraySmoother.getNextValue(); spray != sprayMs)
    {
        sprayMs = spray;
        tablesChanged = true;
    }
    // While a channel holds moving bins, the exact tables are built every frame for it to glide back to.
    bool holding = false;
    for (int c = 0; c < numActiveChannels; ++c)
        holding = holding || channels[(size_t) c].motion.active();
    if (tablesChanged || holding)
        updateBinTables();
    // Holding alone rebuilds the tables without changing a band value, so the held bands need no
    // new publishing then.
    if (tablesChanged && outputAdvance > 0)
        publishBandsHeldToFftLength();
    duck.beginFrame (P::read (params.duck, rules::duckPercent) * 0.01f, P::read (params.duckRelease, rules::duckReleaseMs),
                     geometry.sampleRate, geometry.fftSize);

    freezeActive = freeze.beginFrame (transport, sampleIndex + 1);
    if (const bool frozen = freeze.frozen(); frozen != shared.monitor.frozen.load (std::memory_order_relaxed))
        shared.monitor.frozen.store (frozen, std::memory_order_relaxed);

    routing.beginFrame (P::read (params.shift, rules::shiftSemitones), P::readBool (params.pingPong), numActiveChannels,
                        geometry.sampleRate, geometry.hop);
    for (int c = 0; c < numActiveChannels; ++c)
    {
        auto& channel = channels[(size_t) c];
        // The same condition as for the rebuild above: updateBinTables has just overwritten the
        // held delays with the exact ones, so the hold has to be put back before the channel reads
        // its tables.
        if (tablesChanged || holding)
            applyMotionHold (channel);
        processChannelFrame (c);
    }
    // Runs after the channel loop, when both delay lines have written this frame.
    if (routing.active() && numActiveChannels > 0)
        routing.endFrame (channels[0].delayLine, numActiveChannels > 1 ? &channels[1].delayLine : nullptr, geometry.numBins);
}

void SpectralEngine::applyMotionHold (ChannelState& channel) noexcept
{
    const bool framesChanged = channel.motion.apply (channel.tables.forMotion (binFeedback.data()),
                                                     channel.delayLine.memoryView(), geometry.numBins, geometry.fftSize);
    // The runs group bins by their whole-frame delay, so they are rebuilt only when motion reports
    // that those delays changed.
    if (framesChanged)
        channel.tables.rebuildRuns (geometry.numBins);
}

// One channel's frame: analyse the newest N samples, delay and feed back every
// bin, resynthesise into the output ring, then run the time-domain loop.
void SpectralEngine::processChannelFrame (int channelIndex) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    const int N = geometry.fftSize;
    const int pos = channel.rings.pos;
    auto& fft = framing.fft();

    // Decided once, before detect() can change what running() returns, so that detect and apply go
    // together within a frame. The channel limit keeps the index inside the duck's per-channel
    // arrays.
    const bool ducking = duck.running() && channelIndex < SpectralDuck::maxChannels;

    framing.analyse (channel.rings.input.data(), pos, N);
    fft.forward();
    // The ducking follows the dry input, before a freeze takes its place.
    if (ducking)
        duck.detect (channelIndex, fft.spectrum(), bandMap, geometry.numBins);
    if (freezeActive)
        freeze.process (channelIndex, fft.spectrum());
    // Ping-Pong keeps the spectrum the per-bin pass writes as the frame's input: keep this just before it.
    if (routing.active())
        routing.keepInput (channelIndex, fft.spectrum(), geometry.numBins);
    // The spectrum goes in as the frame's input and comes out as the wet sound. The frame number
    // returned tells the feedback loop which row of the memory to add its part to.
    const auto frame = channel.delayLine.process (fft.spectrum(), channel.tables, bandMap.soloGains(),
                                                  channel.feedbackLoop.feedbackSpectrum(), outputAdvance);
    if (ducking)
        duck.apply (channelIndex, fft.spectrum(), bandMap, geometry.numBins);
    fft.inverse();
    framing.overlapAdd (framing.synthesisWindow(), channel.rings.output.data(), pos, N);

    if (! routing.active())
    {
        channel.feedbackLoop.process (frame, framing, channel.tables, channel.delayLine);
        return;
    }
    // The loop of a side feeds the other side with Ping-Pong (only the first two channels cross).
    auto* other = channelIndex < 2 && channels.size() > 1 ? &channels[(size_t) (1 - channelIndex)].delayLine : nullptr;
    const auto loopRouting = routing.loopRouting (channelIndex, other);
    channel.feedbackLoop.process (frame, framing, channel.tables, channel.delayLine, &loopRouting);
}

// Channels, feedback and several other entries are references into the engine, so a view must not
// outlive it and shows later changes.
SpectralEngine::View SpectralEngine::inspect() const noexcept
{
    return { channels, bandMap.inspect(), binFeedback, lfos.getStates(), lfos.getModulatedValues(),
             lfos.getEffectiveLowCut(), lfos.getEffectiveHighCut(), geometry.fftSize, geometry.hop, geometry.numBins,
             geometry.maxDelayFrames, delayMemorySize, freeze.inspect() };
}
} // namespace forkline
