#pragma once

// Real FFTs of one size N on FFTW3f: planned once, when constructed (off the
// audio thread), with aligned buffers that it owns, out of place. The spectrum
// is N / 2 + 1 complex values, real and imaginary interleaved, the layout of
// juce::dsp::FFT's real-only forward transform.
//
// FFTW's estimated plans for complex transforms are far better than those for
// real ones, so a real transform of N points is done as a complex one of N / 2
// points (even samples as real parts, odd ones as imaginary parts) and one
// pass that untangles (or, for the inverse, tangles) the two halves.
namespace forkline
{
class FftEngine
{
public:
    explicit FftEngine (int size);
    ~FftEngine();

    FftEngine (const FftEngine&) = delete;
    FftEngine& operator= (const FftEngine&) = delete;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    // N samples that forward() reads.
    float* input() noexcept { return timeIn; }
    // N / 2 + 1 interleaved complex values: written by forward(), read by inverse().
    float* spectrum() noexcept { return freq; }
    // N samples that inverse() writes.
    const float* output() const noexcept { return timeOut; }

    void forward() noexcept;
    // Not scaled: a forward() then inverse() gives N times the input. The
    // imaginary parts of the first and last bins are ignored.
    void inverse() noexcept { inverseFrom (freq); }
    // inverse() of another spectrum of N / 2 + 1 interleaved complex values
    // (not spectrum()), read in place: spectrum() is left as it was.
    void inverseFrom (const float* spectrumIn) noexcept;

    // The same transforms between caller-owned buffers, through the engine's
    // own (copies in and out): forward into numBins interleaved complex
    // values, inverse scaled by 1 / N, as juce::dsp::FFT does.
    void forward (const float* in, float* spectrumOut) noexcept;
    void inverseScaled (const float* spectrumIn, float* out) noexcept;

private:
    int size;
    float* timeIn = nullptr;   // N floats, read as N / 2 complex values
    float* halfSpectrum = nullptr; // N / 2 complex values
    float* freq = nullptr;     // N / 2 + 1 complex values
    float* timeOut = nullptr;  // N floats
    // exp (-2 pi i k / N) for k = 1 to N / 4, real and imaginary parts.
    float* twiddleRe = nullptr;
    float* twiddleIm = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace forkline
