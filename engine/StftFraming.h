#pragma once

#include "engine/FftEngine.h"
#include "engine/Parameters.h"
#include <memory>
#include <vector>

namespace forkline
{
// Frames overlap this many times: a frame every N / overlap samples. Every
// constant of the framing and the feedback loop that depends on it is derived from it.
constexpr int overlap = 4;

// The short-time Fourier transform's frames at every size: the transforms, the
// analysis window (sqrt of hann), the output's synthesis window (the same,
// times the overlap gain and 1 / N) and the feedback loop's synthesis window
// (sin^3, scaled so that with the analysis window it still overlaps to 1).
// Built once, off the audio thread; switching size allocates nothing.
class StftFraming
{
public:
    StftFraming();
    ~StftFraming();

    // Chooses the size by its index in fftSizeTable (clamped).
    void setSize (int sizeIndex) noexcept;

    int sizeIndex() const noexcept { return index; }
    int size() const noexcept { return n; }
    int hop() const noexcept { return n / overlap; }
    int numBins() const noexcept { return n / 2 + 1; }

    FftEngine& fft() noexcept { return *ffts[(size_t) index]; }
    const float* analysisWindow() const noexcept { return analysisWindows[(size_t) index].data(); }
    const float* synthesisWindow() const noexcept { return synthesisWindows[(size_t) index].data(); }
    const float* loopSynthesisWindow() const noexcept { return loopSynthesisWindows[(size_t) index].data(); }

    // The analysis window times n samples of a ring of ringLength samples
    // from pos on (wrapping round), into the transform's input.
    void analyse (const float* ring, int pos, int ringLength) noexcept;
    // Adds window times the transform's output into a ring from pos on (wrapping round).
    void overlapAdd (const float* window, float* ring, int pos, int ringLength) noexcept;

    struct View
    {
        int fftSize, hopSize, numBins;
    };
    View inspect() const noexcept { return { size(), hop(), numBins() }; }

private:
    int index = 2, n = 2048;
    std::array<std::unique_ptr<FftEngine>, numFftSizes> ffts;
    std::array<std::vector<float>, numFftSizes> analysisWindows, synthesisWindows, loopSynthesisWindows;

    JUCE_DECLARE_NON_COPYABLE (StftFraming)
};
} // namespace forkline
