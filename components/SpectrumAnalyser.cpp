/*
 * Turns a stream of samples into smoothed levels per frequency bin. take fills the ring, update
 * transforms it into target levels and moves the shown levels towards them, and levelBetween reads
 * the shown levels. Samples collected by separate take calls stay marked in ringChanged until an
 * update transforms them.
 */
#include "components/SpectrumAnalyser.h"
#include <cmath>

SpectrumAnalyser::SpectrumAnalyser (forkline::AnalysisFeed& analysisFeed) : feed (analysisFeed)
{
    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1)));
    ring.assign ((size_t) fftSize, 0.0f);
    // The transform works in place and needs twice fftSize floats.
    fftData.assign ((size_t) fftSize * 2, 0.0f);
    displaySpectrum.assign ((size_t) numDisplayBins, floorDb);
    targetSpectrum.assign ((size_t) numDisplayBins, floorDb);
}

double SpectrumAnalyser::getSampleRate() const noexcept
{
    const auto sr = feed.getSampleRate();
    return sr > 0.0 ? sr : 44100.0;
}

bool SpectrumAnalyser::take()
{
    const bool ringWasSilent = trailingZeros >= fftSize;
    const auto store = [this] (const float* source, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ring[(size_t) ringWriteIndex] = source[i];
            ringWriteIndex = (ringWriteIndex + 1) % fftSize;
            trailingZeros = source[i] == 0.0f ? juce::jmin (trailingZeros + 1, fftSize) : 0;
        }
    };
    const int numTaken = feed.drain (store);
    // Zeros arriving in a ring already full of zeros change nothing, which spares a transform
    // during silence. The count starts at fftSize because the ring starts out all zeros.
    const bool changed = numTaken > 0 && ! (ringWasSilent && trailingZeros >= fftSize);
    ringChanged = ringChanged || changed;
    return changed;
}

bool SpectrumAnalyser::update()
{
    take();

    const auto sr = getSampleRate();
    // A new sample rate moves every bin's frequency and so its tilt, even with the same samples.
    // The stored rate starts at 0, so the first update always transforms.
    if (ringChanged || sr != targetSampleRate)
    {
        ringChanged = false;
        // ringWriteIndex points at the oldest sample, so reading from there puts the samples in
        // time order under the window.
        for (int i = 0; i < fftSize; ++i)
            fftData[(size_t) i] = ring[(size_t) ((ringWriteIndex + i) % fftSize)] * window[(size_t) i];
        std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);

        fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

        // Bin 0 is skipped because the logarithm of 0 Hz has no finite value; it stays at floorDb.
        for (int k = 1; k < numDisplayBins; ++k)
        {
            const auto fk = (double) k * sr / (double) fftSize;
            // A full-scale sine centred on a bin peaks near 4096 / 2 * 0.5 = 1024 under a Hann
            // window, so it reads about 0 dB before the tilt.
            const auto a = fftData[(size_t) k] / 1024.0f;
            const auto level = a > 0.0f ? juce::jmax (20.0f * std::log10 (a), -168.0f) : -168.0f;
            targetSpectrum[(size_t) k] = juce::jmax (level + 3.0f * (float) std::log2 (fk / 1000.0), floorDb);
        }
        targetSampleRate = sr;
    }

    bool moved = false;
    for (int k = 1; k < numDisplayBins; ++k)
    {
        auto& shown = displaySpectrum[(size_t) k];
        const auto next = juce::jmax (shown - 1.5f, targetSpectrum[(size_t) k]);
        moved = moved || next != shown;
        shown = next;
    }
    return moved;
}

float SpectrumAnalyser::levelBetween (double hz0, double hz1) const noexcept
{
    const auto sr = getSampleRate();
    const auto b0 = hz0 * fftSize / sr;
    const auto b1 = hz1 * fftSize / sr;
    const auto last = numDisplayBins - 1;

    if (b0 >= (double) last)
        return floorDb;

    if (b1 - b0 < 1.0)
    {
        const auto m = juce::jlimit (1.0, (double) last, (b0 + b1) / 2.0);
        // Stops one short of the last bin so that i + 1 exists. At 44.1 kHz, 100 to 105 Hz covers
        // bins 9.29 to 9.75, so it blends bins 9 and 10 at about 0.52.
        const int i = juce::jmin ((int) std::floor (m), last - 1);
        const auto frac = (float) (m - i);
        const auto lo = displaySpectrum[(size_t) i], hi = displaySpectrum[(size_t) i + 1];
        return lo + frac * (hi - lo);
    }

    auto level = floorDb;
    const int from = juce::jmax ((int) std::ceil (b0), 1);
    const int to = (int) juce::jmin (std::floor (b1), (double) last);
    for (int k = from; k <= to; ++k)
        level = juce::jmax (level, displaySpectrum[(size_t) k]);
    return level;
}
