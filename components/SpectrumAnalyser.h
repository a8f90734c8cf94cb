#pragma once

#include "engine/AnalysisFeed.h"
#include <juce_dsp/juce_dsp.h>
#include <vector>

// The band view's live spectrum: drains the analysis feed into a ring of the
// last fftSize samples, transforms it under a Hann window and keeps levels per
// bin, tilted by 3 dB per octave about 1 kHz, that rise at once and fall by
// 1.5 dB a tick. A plain class: no window needed to run or test it.
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numDisplayBins = fftSize / 2 + 1;
    static constexpr float floorDb = -84.0f;

    explicit SpectrumAnalyser (forkline::AnalysisFeed& feed);

    // Takes what the feed holds and moves the shown levels one tick; true if
    // any shown level changed. Allocates nothing.
    bool update();
    // Takes what the feed holds into the ring without moving the levels; true
    // if the ring changed (anything but silence on silence arrived). The next
    // update shows it. Allocates nothing.
    bool take();
    // Drops what waits in the feed unseen.
    void skipStale() noexcept { feed.skipStale(); }

    // The rate the feed's samples run at; 44.1 kHz until one is known.
    double getSampleRate() const noexcept;
    // The level shown for the frequencies from hz0 to hz1: the highest bin
    // among those it covers, or between two neighbouring bins where it covers
    // less than one.
    float levelBetween (double hz0, double hz1) const noexcept;
    const std::vector<float>& getDisplaySpectrum() const noexcept { return displaySpectrum; }

private:
    forkline::AnalysisFeed& feed;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window;
    std::vector<float> ring;
    std::vector<float> fftData;
    std::vector<float> displaySpectrum;
    // The tilted levels of the last transform, reused while the ring cannot
    // have changed (nothing arrived, or silence on silence).
    std::vector<float> targetSpectrum;
    double targetSampleRate = 0.0;
    int ringWriteIndex = 0;
    int trailingZeros = fftSize;
    // The ring changed since the last transform.
    bool ringChanged = false;

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
